// Back-end selection and the parts both video back ends share.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/backend.h"
#include "host/host.h"
#include "host/redraw.h"
#include "png/png.h"

namespace host {

uint8_t g_picture[kPicH][kPicW];
uint8_t g_palette[16][3];
int g_changed_from = 0, g_changed_to = 0;
int g_changed_left = 0, g_changed_right = kPicW;

namespace {
uint8_t g_frame640[480][640];
bool g_doubled = true;  // g_frame640 holds g_picture doubled (main thread only)
VideoOptions g_opt;
// The back end in use: headless until the chosen one opened, and again after it closed. Read by
// the tick thread (fkeys_held, beeper) while the main thread opens and closes.
std::atomic<const VideoBackend*> g_active{&kHeadlessBackend};
std::atomic<bool> g_open{false};
// Set once at start-up; read by the tick thread through fkeys_held.
std::atomic<const PointerSink*> g_pointer{nullptr};

const VideoBackend& chosen() {
    return g_opt.backend == Backend::Sdl ? kSdlBackend : kHeadlessBackend;
}

const VideoBackend& active() {
    return *g_active.load();
}
}  // namespace

void video_set_pointer_sink(const PointerSink& sink) {
    g_pointer.store(&sink);
}

const PointerSink* pointer_sink() {
    return g_pointer.load();
}

void video_configure(const VideoOptions& opt) {
    g_opt = opt;
}

int video_open() {
    const int rc = chosen().open(g_opt.fullscreen);
    g_open.store(rc == 0);
    if (rc == 0) g_active.store(&chosen());
    return rc;
}

const char* video_error() {
    return chosen().error();
}

namespace {
std::atomic<uint32_t> g_passes{0};

bool same8(const uint8_t* a, const uint8_t* b) {
    uint64_t u, v;
    std::memcpy(&u, a, 8);
    std::memcpy(&v, b, 8);
    return u == v;
}
}  // namespace

uint32_t passes() {
    return g_passes.load(std::memory_order_relaxed);
}

void present(const uint8_t picture[kPicH][kPicW], const uint8_t palette[16][3]) {
    g_passes.fetch_add(1, std::memory_order_relaxed);
    // The rows that changed since the last picture: the back end sends only those.
    int y0 = 0, y1 = kPicH;
    if (std::memcmp(g_palette, palette, sizeof g_palette) == 0) {
        while (y0 < kPicH && std::memcmp(g_picture[y0], picture[y0], kPicW) == 0) ++y0;
        while (y1 > y0 && std::memcmp(g_picture[y1 - 1], picture[y1 - 1], kPicW) == 0) --y1;
    }
    // and the columns in them, narrowed to whole 32-bit words
    int x0 = 0, x1 = kPicW;
    if (y0 < y1 && (y0 > 0 || y1 < kPicH)) {
        x0 = kPicW;
        x1 = 0;
        for (int y = y0; y < y1; ++y) {
            const uint8_t* a = g_picture[y];
            const uint8_t* b = picture[y];
            // Eight bytes a time while they can, then byte by byte.
            int l = 0, r = kPicW;
            while (l + 8 <= x0 && same8(a + l, b + l)) l += 8;
            while (l < x0 && a[l] == b[l]) ++l;
            while (r - 8 >= x1 && r - 8 >= l && same8(a + r - 8, b + r - 8)) r -= 8;
            while (r > x1 && r > l && a[r - 1] == b[r - 1]) --r;
            if (l < r) {
                x0 = std::min(x0, l);
                x1 = std::max(x1, r);
            }
        }
        if (x0 >= x1) x0 = 0, x1 = kPicW;
    }
    g_changed_from = y0;
    g_changed_to = y1;
    g_changed_left = x0;
    g_changed_right = x1;
    if (y0 < y1) {
        std::memcpy(g_palette, palette, sizeof g_palette);
        std::memcpy(g_picture[y0], picture[y0], static_cast<size_t>(y1 - y0) * kPicW);
        g_doubled = false;
    }
    if (g_open) active().present();
}

bool picture_changed() {
    return g_changed_from < g_changed_to;
}

void text_mode() {
    if (!g_open.exchange(false)) return;
    const VideoBackend& b = active();
    g_active.store(&kHeadlessBackend);
    b.close();
}

const uint8_t (*last_picture())[kPicW] {
    return g_picture;
}

const uint8_t* last_frame640() {
    if (!g_doubled) {
        // Each row is doubled four pixels at a time (bytes spread into a 64-bit word, which
        // puts them in order on a little-endian machine), then copied.
        static_assert(std::endian::native == std::endian::little);
        for (int j = 0; j < kPicH; ++j) {
            uint8_t* d0 = g_frame640[2 * j];
            const uint8_t* src = g_picture[j];
            for (int x = 0; x < kPicW; x += 4) {
                uint32_t v;
                std::memcpy(&v, src + x, 4);
                uint64_t w = v;
                w = (w | (w << 16)) & 0x0000FFFF0000FFFFull;
                w = (w | (w << 8)) & 0x00FF00FF00FF00FFull;
                w |= w << 8;
                std::memcpy(d0 + 2 * x, &w, 8);
            }
            std::memcpy(g_frame640[2 * j + 1], d0, 640);
        }
        g_doubled = true;
    }
    return &g_frame640[0][0];
}

const uint8_t (*last_palette())[3] {
    return g_palette;
}

bool save_last_png(const char* path, std::string* err) {
    std::string why;
    const bool ok = png::png_write_indexed(path, 640, 480, last_frame640(), g_palette, 1, &why);
    if (!ok && err) *err = why;
    return ok;
}

void pace() {
    active().pace();
}

int key_read() {
    return active().key_read();
}

// The keyboard's F1..F4 and the pointers on the soft keys add up.
uint8_t fkeys_held() {
    const uint8_t keys = active().fkeys_held();
    return static_cast<uint8_t>(keys | (pointer_sink() ? pointer_sink()->held() : 0));
}

void beeper(bool on) {
    active().beeper(on);
}

namespace {
std::mutex g_wake_mu;
std::condition_variable g_wake_cv;
bool g_woken = false;
}  // namespace

void redraw_wake() {
    {
        std::lock_guard<std::mutex> lock(g_wake_mu);
        g_woken = true;
    }
    g_wake_cv.notify_one();
    active().wake();
}

void redraw_sleep(uint64_t timeout_ns) {
    std::unique_lock<std::mutex> lock(g_wake_mu);
    g_wake_cv.wait_for(lock, std::chrono::nanoseconds(timeout_ns), [] { return g_woken; });
    g_woken = false;
}

void redraw_wait(uint64_t timeout_ns) {
    active().wait(timeout_ns);
    std::lock_guard<std::mutex> lock(g_wake_mu);
    g_woken = false;
}

}  // namespace host
