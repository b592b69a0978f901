// The SDL back end's events: keys into the queue the loop reads and the held soft keys,
// pointers on to the handler the start-up code set, the window's own events (a picture to show
// again), and the main loop's wake-ups and pace.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/backend.h"
#include "host/clock.h"
#include "host/sdl_parts.h"
#include "host/video.h"
#include "log/log.h"
#include "record/record.h"

namespace host::sdl {

namespace {

std::atomic<uint8_t> g_fkeys{0};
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

KeyQueue<64> g_keys;

void queue_key(int c) {
    g_keys.push(c);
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

}  // namespace

void events_open() {
    g_wake_event = SDL_RegisterEvents(1);
    const char* driver = SDL_GetCurrentVideoDriver();
    g_real_wait =
        driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
    {
        std::lock_guard<std::mutex> lock(g_wake_mu);
        g_events_up = true;
    }
}

void events_close() {
    std::lock_guard<std::mutex> lock(g_wake_mu);
    g_events_up = false;
}

int key_read() {
    pump();
    // The window asks for the picture (uncovered, resized) also while no pass draws it anew.
    if (g_repaint && have_shown) show();
    return g_keys.pop();
}

uint8_t fkeys_held() {
    return g_fkeys.load();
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

}  // namespace host::sdl
