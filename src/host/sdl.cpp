// The SDL2 back end: a 640 x 480 window (integer scaling when it is larger, full screen on
// request; KMSDRM works without X on a panel PC), keys, the beeper, and a screenshot key.
#include <SDL.h>
#include <glob.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "host/backend.h"
#include "host/host.h"
#include "host/redraw.h"
#include "host/sdl_x11.h"
#include "log/log.h"
#include "png/png.h"
#include "record/record.h"

namespace host {
namespace sdl {

void wake();

namespace {

SDL_Window* g_win = nullptr;
SDL_Renderer* g_ren = nullptr;
SDL_Texture* g_tex = nullptr;
SDL_AudioDeviceID g_audio = 0;
std::atomic<bool> g_beep{false};
std::atomic<uint8_t> g_fkeys{0};
uint32_t g_pixels[kPicH * kPicW];
uint64_t g_last_pace = 0;
// While the loop paces itself (the picture moves by itself), the window's events are fetched
// at most every kPumpGapNs, not on every pass: each fetch asks the X server's connection several
// times, and the keys count only at the button byte's rhythm (about 55 ms) anyway. After a wait
// for events they are always fetched.
constexpr uint64_t kPumpGapNs = 40000000;
bool g_paced = false;  // the loop paced itself since the last fetch
uint64_t g_last_pump = 0;

// Waking the main loop from other threads (the tick) with an event of our own, while SDL's
// event queue is there; a driver whose wait for events is a poll in 1 ms steps (KMSDRM) is not
// waited on, the main loop then sleeps on its own and looks for input between.
Uint32 g_wake_event = static_cast<Uint32>(-1);
bool g_real_wait = false;
std::mutex g_wake_mu;  // wake against close
bool g_events_up = false;

constexpr int kQueue = 64;
int g_keys[kQueue];
int g_head = 0, g_tail = 0;

void queue_key(int c) {
    int next = (g_tail + 1) % kQueue;
    if (next == g_head) return;
    g_keys[g_tail] = c;
    g_tail = next;
}

// About 1000 Hz, as the PC speaker's timer channel gave (1193182 / 1193).
void audio_cb(void*, Uint8* stream, int len) {
    static double phase = 0;
    const double step = 1000.15 / 48000.0;
    int16_t* out = reinterpret_cast<int16_t*>(stream);
    int n = len / 2;
    bool on = g_beep.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        out[i] = on ? (phase < 0.5 ? 6000 : -6000) : 0;
        phase += step;
        if (phase >= 1.0) phase -= 1.0;
    }
}

// The sound device is open only while the beeper sounds, and a second after: a silent display
// has no audio thread waking. Without a sound card or sound server it is not even tried (the
// sound libraries would fill the console with their failures), and a device that fails to
// open is not tried again.
constexpr uint64_t kAudioLingerNs = 1000000000ULL;
bool g_sound_tried = false, g_sound_failed = false;
uint64_t g_beep_off_at = 0;

bool sound_present() {
    if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string dir(run);
        if (access((dir + "/pulse/native").c_str(), F_OK) == 0 ||
            access((dir + "/pipewire-0").c_str(), F_OK) == 0)
            return true;
    }
    glob_t g{};
    const bool pcm = glob("/dev/snd/pcmC*p", GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return pcm;
}

void audio_open() {
    if (g_sound_failed) return;
    if (!g_sound_tried) {
        g_sound_tried = true;
        if (!sound_present() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            g_sound_failed = true;
            msglog::log_line("no sound device: the beeper stays silent");
            return;
        }
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = audio_cb;
    g_audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_audio) {
        g_sound_failed = true;
        msglog::log_printf("the sound device cannot be opened (SDL: %s): the beeper stays silent",
                           SDL_GetError());
        return;
    }
    SDL_PauseAudioDevice(g_audio, 0);
}

void audio_close() {
    if (g_audio) SDL_CloseAudioDevice(g_audio);
    g_audio = 0;
}

// On the main thread: the device follows the beeper the tick switches.
void audio_follow() {
    if (g_beep.load(std::memory_order_relaxed)) {
        g_beep_off_at = 0;
        if (!g_audio) audio_open();
    } else if (g_audio) {
        const uint64_t now = monotonic_ns();
        if (g_beep_off_at == 0)
            g_beep_off_at = now;
        else if (now - g_beep_off_at >= kAudioLingerNs)
            audio_close();
    }
}

void screenshot() {
    char name[64];
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    strftime(name, sizeof name, "opdisplay-%Y%m%d-%H%M%S.png", &tmv);
    if (save_last_png(name))
        msglog::log_printf("screenshot saved as %s", name);
    else
        msglog::log_printf_at(msglog::kLogWarning, "cannot save screenshot %s", name);
}

int fkey_bit(SDL_Keycode k) {
    switch (k) {
        case SDLK_F1:
            return 1;
        case SDLK_F2:
            return 2;
        case SDLK_F3:
            return 4;
        case SDLK_F4:
            return 8;
        default:
            return 0;
    }
}

// The picture must be shown again although it did not change: the window was uncovered,
// resized or shown again, or the renderer lost what it held (its targets, or the device with
// the texture).
bool g_repaint = false;
bool g_reload = false;  // the texture must be filled again (made anew after a device reset)

void window_event(const SDL_WindowEvent& w) {
    switch (w.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            g_repaint = true;
            break;
        default:
            break;
    }
}

// Pointer events go to the handler the start-up code set; without one they are dropped.
void pointer_down(int64_t device, int64_t finger, double x, double y) {
    if (const PointerSink* p = pointer_sink()) p->down(device, finger, x, y);
}
void pointer_move(int64_t device, int64_t finger, double x, double y) {
    if (const PointerSink* p = pointer_sink()) p->move(device, finger, x, y);
}
void pointer_up(int64_t device, int64_t finger) {
    if (const PointerSink* p = pointer_sink()) p->up(device, finger);
}
void pointer_release_all() {
    if (const PointerSink* p = pointer_sink()) p->release_all();
}
void pointer_release_missing(bool (*down)(int64_t device, int64_t finger)) {
    if (const PointerSink* p = pointer_sink()) p->release_missing(down);
}

// Whether the window system still has this pointer down: a lift it never reported (a touch it
// cancelled, a grab that ended elsewhere) must not leave a key held.
bool still_down(int64_t device, int64_t finger) {
    if (device == kMouse) return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
    const int n = SDL_GetNumTouchFingers(device);
    for (int i = 0; i < n; ++i) {
        const SDL_Finger* f = SDL_GetTouchFinger(device, i);
        if (f && f->id == finger) return true;
    }
    return false;
}

// Mouse and finger events on the soft keys. The renderer has already turned their
// coordinates into the 640 x 480 logical picture (fingers as fractions of it); the keys are
// laid out on the 320 x 240 picture. Mouse events that SDL makes up from touches are left out:
// the finger itself is handled.
void pointer_event(const SDL_Event& ev) {
    switch (ev.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
            if (ev.type == SDL_MOUSEBUTTONDOWN)
                pointer_down(kMouse, 0, ev.button.x / 2.0, ev.button.y / 2.0);
            else
                pointer_up(kMouse, 0);
            break;
        case SDL_MOUSEMOTION:
            if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
            pointer_move(kMouse, 0, ev.motion.x / 2.0, ev.motion.y / 2.0);
            break;
        case SDL_FINGERDOWN:
            pointer_down(ev.tfinger.touchId, ev.tfinger.fingerId, ev.tfinger.x * kPicW,
                         ev.tfinger.y * kPicH);
            break;
        case SDL_FINGERMOTION:
            pointer_move(ev.tfinger.touchId, ev.tfinger.fingerId, ev.tfinger.x * kPicW,
                         ev.tfinger.y * kPicH);
            break;
        case SDL_FINGERUP:
            pointer_up(ev.tfinger.touchId, ev.tfinger.fingerId);
            break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_HIDDEN:
                case SDL_WINDOWEVENT_MINIMIZED:
                    pointer_release_all();
                    break;
                case SDL_WINDOWEVENT_LEAVE:
                    pointer_up(kMouse, 0);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// The picture as uploaded: 320 x 240, doubled by the renderer with nearest-neighbour scaling.
SDL_Texture* make_texture(SDL_Renderer* ren) {
    SDL_Texture* t =
        SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kPicW, kPicH);
    if (t) SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    return t;
}

// A GL renderer on a software rasteriser (no GPU: llvmpipe, softpipe, swrast) costs a core's
// worth of threads for a picture that SDL's own software renderer shows for a few per cent; so
// there, and unless SDL_RENDER_DRIVER asks for a renderer, the software one is taken instead.
SDL_Renderer* prefer_software(SDL_Window* win, SDL_Renderer* ren) {
    if (!ren || std::getenv("SDL_RENDER_DRIVER")) return ren;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(ren, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0)
        return ren;
    using GetString = const unsigned char* (*)(unsigned);
    const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get ? get(0x1F01) : nullptr;  // GL_RENDERER
    const char* n = reinterpret_cast<const char*>(name);
    if (!n || !(std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") ||
                std::strstr(n, "Software Rasterizer") || std::strstr(n, "swrast")))
        return ren;
    SDL_DestroyRenderer(ren);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* sw = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    return sw ? sw : SDL_CreateRenderer(win, -1, 0);
}

// Without a GPU render node GL could only run on a software rasteriser: SDL's software
// renderer is asked for at once (unless SDL_RENDER_DRIVER names one), before a GL context
// starts its threads.
void software_without_gpu() {
    glob_t g{};
    const bool gpu = glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    if (gpu) return;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

void pump() {
    const uint64_t now = monotonic_ns();
    if (g_paced && now - g_last_pump < kPumpGapNs) return;
    g_paced = false;
    g_last_pump = now;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        pointer_event(ev);
        if (ev.type == SDL_WINDOWEVENT) {
            window_event(ev.window);
        } else if (ev.type == SDL_RENDER_TARGETS_RESET) {
            g_repaint = true;
        } else if (ev.type == SDL_RENDER_DEVICE_RESET) {
            if (g_tex) SDL_DestroyTexture(g_tex);
            g_tex = make_texture(g_ren);
            g_reload = true;
            g_repaint = true;
        } else if (ev.type == g_wake_event) {
            // only woke the main loop
        } else if (ev.type == SDL_QUIT) {
            queue_key(27);  // closing the window ends the program like Esc
        } else if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) {
            SDL_Keycode k = ev.key.keysym.sym;
            int bit = fkey_bit(k);
            if (bit) {
                if (ev.type == SDL_KEYDOWN)
                    g_fkeys.fetch_or(static_cast<uint8_t>(bit));
                else
                    g_fkeys.fetch_and(static_cast<uint8_t>(~bit));
            }
            if (ev.type != SDL_KEYDOWN) continue;
            if (k >= SDLK_F1 && k <= SDLK_F10) {
                queue_key(0);
                queue_key(59 + static_cast<int>(k - SDLK_F1));
            } else if (k == SDLK_ESCAPE) {
                queue_key(27);
            } else if (k == SDLK_PRINTSCREEN) {
                if (ev.key.keysym.mod & KMOD_SHIFT)
                    rec::request("key");  // the flight recorder's last minutes, as a file
                else
                    screenshot();
            } else if (k >= 32 && k < 127) {
                queue_key(static_cast<int>(k));
            } else if (k >= SDLK_KP_1 && k <= SDLK_KP_9) {
                queue_key('1' + static_cast<int>(k - SDLK_KP_1));
            }
        }
    }
    pointer_release_missing(still_down);
    audio_follow();
}

// Whether SDL_VIDEODRIVER (a name or a comma-separated list) names the driver.
bool asked_for(const char* driver) {
    const char* list = std::getenv("SDL_VIDEODRIVER");
    const size_t n = std::strlen(driver);
    for (const char* at = list; at && *at;) {
        const char* end = std::strchr(at, ',');
        const size_t len = end ? static_cast<size_t>(end - at) : std::strlen(at);
        if (len == n && SDL_strncasecmp(at, driver, n) == 0) return true;
        at = end ? end + 1 : nullptr;
    }
    return false;
}

char g_error[512] = "";

// What most likely stands behind SDL's reason, for the one line that reports it.
const char* hint_for(int code, const char* reason) {
    if (code == 2) return "a screen of at least 640 x 480 is needed";
    // SDL's KMS back end loads EGL, GLES and Mesa's drivers only when it starts.
    if (std::strstr(reason, "EGL") || std::strstr(reason, "GL library") ||
        std::strstr(reason, "OpenGL") || std::strstr(reason, "GLES") ||
        std::strstr(reason, "gbm") || std::strstr(reason, "GBM"))
        return "the graphics libraries for KMS are missing or do not work: libegl1, libgles2 "
               "and libgl1-mesa-dri must be installed (the package depends on them)";
    if (asked_for("kmsdrm") && access("/dev/dri/card0", F_OK) != 0)
        return "no KMS graphics device /dev/dri/card0: its driver is not loaded (yet), or the "
               "machine boots with nomodeset";
    if (access("/dev/dri/card0", F_OK) == 0 && access("/dev/dri/card0", R_OK | W_OK) != 0)
        return "/dev/dri/card0 cannot be opened by this user: the service needs a seat or the "
               "video and input groups (for /dev/dri and /dev/input)";
    return "without a screen run with --headless; on a panel PC the service needs a seat or "
           "the video and input groups (for /dev/dri and /dev/input)";
}

// Keeps SDL's reason for a failed start with the hint that helps, and gives the code back.
int failed(int code, const char* what) {
    const char* reason = SDL_GetError();
    std::snprintf(g_error, sizeof g_error, "%s (SDL: %s); %s", what, reason,
                  hint_for(code, reason));
    return code;
}

// On KMS, SDL 2.26 tries its desktop OpenGL renderer first, and without libGL that one only
// clears the screen; GLES 2 is what the KMS stack brings. A renderer the user chose is kept.
void choose_renderer(const char* driver) {
    const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver && SDL_strcasecmp(driver, "KMSDRM") == 0 && !(chosen && *chosen))
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
}

// The texture holds the picture (else it is filled whole with the next one).
bool have_shown = false;

void show() {
    g_repaint = false;
    SDL_RenderClear(g_ren);
    if (g_tex) SDL_RenderCopy(g_ren, g_tex, nullptr, nullptr);
    SDL_RenderPresent(g_ren);
}

// SDL's software renderer draws into the window's surface: there only the part that changed is
// drawn and sent to the window system, not the whole window every time; on X at one window
// pixel per picture pixel it is put straight into the window (sdl_x11.h).
bool g_software = false;
bool g_x11 = false;

void show_part(const SDL_Rect& src) {
    if (!g_software || g_repaint || !g_tex) {
        show();
        return;
    }
    float sx = 1, sy = 1;
    SDL_RenderGetScale(g_ren, &sx, &sy);
    SDL_Rect vp{};
    SDL_RenderGetViewport(g_ren, &vp);
    if (g_x11 && sx == 1 && sy == 1 && x11_put(g_pixels, src, vp.x, vp.y)) return;
    const SDL_Rect dst{2 * src.x, 2 * src.y, 2 * src.w, 2 * src.h};
    SDL_RenderCopy(g_ren, g_tex, &src, &dst);
    SDL_RenderFlush(g_ren);
    const SDL_Rect win{static_cast<int>(std::floor((vp.x + dst.x) * sx)),
                       static_cast<int>(std::floor((vp.y + dst.y) * sy)),
                       static_cast<int>(std::ceil(dst.w * sx)),
                       static_cast<int>(std::ceil(dst.h * sy))};
    if (SDL_UpdateWindowSurfaceRects(g_win, &win, 1) != 0) show();
}

}  // namespace

const char* error() {
    return g_error;
}

int open(bool fullscreen) {
    g_error[0] = 0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return failed(1, "no video driver can start");
    // Without X, Wayland or a usable KMS device SDL falls back to drivers that show nothing:
    // that is no screen at all, unless SDL_VIDEODRIVER asks for one of them (tests).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !asked_for(driver)) {
        SDL_SetError("it fell back to its %s driver, which shows nothing", driver);
        const int rc = failed(1, "no screen found");
        SDL_Quit();
        return rc;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && (mode.w < 640 || mode.h < 480)) {
        SDL_SetError("the screen is %d x %d", mode.w, mode.h);
        const int rc = failed(2, "the screen is too small");
        SDL_Quit();
        return rc;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    g_win = SDL_CreateWindow("opdisplay", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                             flags);
    if (!g_win) {
        const int rc = failed(4, "the window cannot be created");
        SDL_Quit();
        return rc;
    }
    // On KMS the picture goes through GLES 2 (SDL has no software path there); elsewhere
    // SDL's software renderer is taken where GL would run on a software rasteriser.
    const bool kms = driver && SDL_strcasecmp(driver, "KMSDRM") == 0;
    if (kms)
        choose_renderer(driver);
    else
        software_without_gpu();
    g_ren = SDL_CreateRenderer(g_win, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!g_ren) g_ren = SDL_CreateRenderer(g_win, -1, 0);
    if (!kms) g_ren = prefer_software(g_win, g_ren);
    if (g_ren) {
        SDL_RendererInfo info{};
        const bool have_info = SDL_GetRendererInfo(g_ren, &info) == 0;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(g_ren, &w, &h);
        msglog::log_printf("video: SDL driver %s, renderer %s, %d x %d", driver ? driver : "none",
                           have_info && info.name ? info.name : "unknown", w, h);
        SDL_RenderSetLogicalSize(g_ren, 640, 480);
        SDL_RenderSetIntegerScale(g_ren, SDL_TRUE);
        g_tex = make_texture(g_ren);
        g_software = have_info && (info.flags & SDL_RENDERER_SOFTWARE);
        g_x11 = g_software && driver && std::strcmp(driver, "x11") == 0 && x11_open(g_win);
    }
    if (!g_ren || !g_tex) {
        const int rc = failed(3, "no picture buffer");
        if (g_ren) SDL_DestroyRenderer(g_ren);
        SDL_DestroyWindow(g_win);
        g_ren = nullptr;
        g_win = nullptr;
        SDL_Quit();
        return rc;
    }
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    // The beeper is optional: a machine without sound still shows the picture; the sound device
    // is opened when the beeper first sounds (audio_follow).
    g_sound_tried = g_sound_failed = false;
    have_shown = false;
    g_wake_event = SDL_RegisterEvents(1);
    driver = SDL_GetCurrentVideoDriver();
    g_real_wait =
        driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    {
        std::lock_guard<std::mutex> lock(g_wake_mu);
        g_events_up = true;
    }
    return 0;
}

void present() {
    // The events were taken by the loop's key_read (an uncovered or resized window asks for
    // the whole picture there).
    // Only the rows that changed are sent again, and an unchanged picture not at all unless the
    // window needs it: a display that stands still costs next to nothing.
    const bool all = !have_shown || g_reload;
    int y0 = 0, y1 = kPicH, x0 = 0, x1 = kPicW;  // the part to send
    if (!all) {
        y0 = g_changed_from;
        y1 = g_changed_to;
        x0 = g_changed_left;
        x1 = g_changed_right;
    }
    const bool changed = y0 < y1;
    if (!changed && !g_repaint) return;
    if (changed) {
        have_shown = true;
        uint32_t lut[16];
        for (int i = 0; i < 16; ++i)
            lut[i] = 0xFF000000u | (uint32_t(png::expand6(g_palette[i][0])) << 16) |
                     (uint32_t(png::expand6(g_palette[i][1])) << 8) | png::expand6(g_palette[i][2]);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* src = g_picture[y];
            uint32_t* dst = g_pixels + y * kPicW;
            for (int x = x0; x < x1; ++x) dst[x] = lut[src[x] & 15];
        }
        const SDL_Rect part{x0, y0, x1 - x0, y1 - y0};
        if (g_tex && SDL_UpdateTexture(g_tex, &part, g_pixels + y0 * kPicW + x0, kPicW * 4) == 0) {
            g_reload = false;
        } else {
            have_shown = false;  // all of it again next time
            g_repaint = true;
        }
        if (!all) {
            show_part(part);
            return;
        }
    }
    show();
}

void close() {
    {
        std::lock_guard<std::mutex> lock(g_wake_mu);
        g_events_up = false;
    }
    audio_close();
    if (g_x11) x11_close();
    g_x11 = false;
    if (g_tex) SDL_DestroyTexture(g_tex);
    if (g_ren) SDL_DestroyRenderer(g_ren);
    if (g_win) SDL_DestroyWindow(g_win);
    g_tex = nullptr;
    g_ren = nullptr;
    g_win = nullptr;
    SDL_Quit();
}

int key_read() {
    pump();
    // The window asks for the picture (uncovered, resized) also while no pass draws it anew.
    if (g_repaint && have_shown) show();
    if (g_head == g_tail) return -1;
    int c = g_keys[g_head];
    g_head = (g_head + 1) % kQueue;
    return c;
}

uint8_t fkeys_held() {
    return g_fkeys.load();
}

void beeper(bool on) {
    if (g_beep.exchange(on, std::memory_order_relaxed) != on) wake();
}

// Any thread: an event of our own ends the main loop's wait. Never waits itself: while the
// main thread closes SDL the wake-up is left out (the loop is ending).
void wake() {
    std::unique_lock<std::mutex> lock(g_wake_mu, std::try_to_lock);
    if (!lock.owns_lock() || !g_events_up || !g_real_wait) return;
    SDL_Event ev{};
    ev.type = g_wake_event;
    SDL_PushEvent(&ev);
}

// Waits for an input event or a wake-up, at most timeout_ns. Where SDL's wait would poll, the
// loop sleeps on the host's own wake-up instead and looks at the input at least every 20 ms.
void wait(uint64_t timeout_ns) {
    g_paced = false;  // what ends the wait is fetched at once
    if (g_real_wait) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>((timeout_ns + 999999) / 1000000));
        return;
    }
    constexpr uint64_t kInputPollNs = 20000000;
    redraw_sleep(timeout_ns < kInputPollNs ? timeout_ns : kInputPollNs);
}

// Vsync paces the loop where the display has it; without it (Xvfb, some KMS set-ups) a pass
// waits until at least 16 ms have passed since the previous one: 60 pictures a second are
// plenty for frames that arrive every 98 ms, and the loop leaves the core to the machine.
void pace() {
    uint64_t now = monotonic_ns();
    const uint64_t min_gap = 16000000;
    if (g_last_pace && now - g_last_pace < min_gap)
        SDL_Delay(static_cast<Uint32>((min_gap - (now - g_last_pace)) / 1000000 + 1));
    g_last_pace = monotonic_ns();
    g_paced = true;
}

}  // namespace sdl

const VideoBackend kSdlBackend{sdl::open,     sdl::error,      sdl::present, sdl::close,
                               sdl::key_read, sdl::fkeys_held, sdl::beeper,  sdl::pace,
                               sdl::wait,     sdl::wake};

}  // namespace host
