// Back-end selection and the parts both video back ends share.
#include <atomic>
#include <bit>
#include <cstring>
#include <ctime>

#include "host/backend.h"
#include "host/host.h"
#include "png/png.h"

namespace host {

uint8_t g_frame640[480][640];
uint8_t g_palette[16][3];

namespace {
VideoOptions g_opt;
// Read by the tick thread (fkeys_held, beeper) while the main thread opens and closes.
std::atomic<bool> g_open{false};
// Set once at start-up; read by the tick thread through fkeys_held.
std::atomic<const PointerSink*> g_pointer{nullptr};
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
    int rc = g_opt.backend == Backend::Sdl ? sdl::open(g_opt.fullscreen) : headless::open();
    g_open.store(rc == 0);
    return rc;
}

const char* video_error() {
    return g_opt.backend == Backend::Sdl ? sdl::error() : "";
}

void present(const uint8_t picture[kPicH][kPicW], const uint8_t palette[16][3]) {
    std::memcpy(g_palette, palette, sizeof g_palette);
    // Each row is doubled four pixels at a time (bytes spread into a 64-bit word, which puts
    // them in order on a little-endian machine), then copied.
    static_assert(std::endian::native == std::endian::little);
    for (int j = 0; j < kPicH; ++j) {
        uint8_t* d0 = g_frame640[2 * j];
        const uint8_t* src = picture[j];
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
    if (!g_open) return;
    if (g_opt.backend == Backend::Sdl)
        sdl::present();
    else
        headless::present();
}

void text_mode() {
    if (!g_open.exchange(false)) return;
    if (g_opt.backend == Backend::Sdl)
        sdl::close();
    else
        headless::close();
}

const uint8_t* last_frame640() {
    return &g_frame640[0][0];
}

const uint8_t (*last_palette())[3] {
    return g_palette;
}

bool save_last_png(const char* path, std::string* err) {
    std::string why;
    const bool ok = png_write_indexed(path, 640, 480, &g_frame640[0][0], g_palette, 1, &why);
    if (!ok && err) *err = why;
    return ok;
}

void pace() {
    if (g_opt.backend == Backend::Sdl && g_open)
        sdl::pace();
    else
        headless::pace();
}

int key_read() {
    return g_opt.backend == Backend::Sdl && g_open ? sdl::key_read() : headless::key_read();
}

// The keyboard's F1..F4 and the pointers on the soft keys add up.
uint8_t fkeys_held() {
    const uint8_t keys =
        g_opt.backend == Backend::Sdl && g_open ? sdl::fkeys_held() : headless::fkeys_held();
    return static_cast<uint8_t>(keys | (pointer_sink() ? pointer_sink()->held() : 0));
}

void beeper(bool on) {
    if (g_opt.backend == Backend::Sdl && g_open)
        sdl::beeper(on);
    else
        headless::beeper(on);
}

}  // namespace host
