// Key scripts for the headless back end: timed key presses and releases, played on a thread.
//
// One event a line, '#' starts a comment:
//
//   SECONDS  press KEY        the key is typed once (what key_read delivers)
//   SECONDS  down  Fn         F1..F4 held from now on (also typed, as a keyboard does)
//   SECONDS  up    Fn         F1..F4 released
//   SECONDS  hold  Fn  LEN    down now, up LEN seconds later
//
// Touches and the mouse on the soft keys, as the window would report them. AT is a picture
// point "X Y" (0..319, 0..239) or "key K", the middle of soft key K (1..4):
//
//   SECONDS  touch-down   N AT   finger N (0..9) touches the screen
//   SECONDS  touch-move   N AT   finger N slides to AT
//   SECONDS  touch-up     N      finger N is lifted
//   SECONDS  touch-cancel N      the system cancels finger N's touch
//   SECONDS  mouse-down   AT     the left button is pressed at AT
//   SECONDS  mouse-move   AT
//   SECONDS  mouse-up
//   SECONDS  mouse-leave         the pointer leaves the window
//   SECONDS  focus-lost          the window loses the focus (or is hidden)
//
// SECONDS counts from the start of the main loop (decimals allowed). KEY is one printable
// character ('1'..'8' set the function switch), Esc, Enter, Space, F1..F10 (typed as 0 and the
// scan code), or code N for any key code. Events run in time order. Times and lengths are
// 0..1000000000 seconds, as --run-for, so that no time overflows; anything else is refused with
// the line number.
#include "input/keyscript.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/number.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "host/thread.h"
#include "input/touch.h"
#include "widgets/widgets.h"

namespace input {

namespace {

enum Kind { kType, kFDown, kFUp, kTouchDown, kTouchMove, kTouchUp, kFocusLost };

struct Event {
    double t;
    int kind;  // a Kind
    int code;  // key code, the F-key number 1..4, or the finger (-1 the mouse)
    int seq;   // file order for equal times
    double x = 0, y = 0;
};

// A key script is written by hand or by a test, a few hundred lines at most; the bound keeps a
// wrong file (a device, a disk image) from being read without end.
constexpr size_t kMaxScriptBytes = 1 << 20;

// Reads a picture point: "X Y" (inside the picture) or "key K". False when it is neither.
bool read_point(std::istringstream& ls, double* x, double* y) {
    std::string a, b;
    if (!(ls >> a)) return false;
    if (a == "key") {
        long k = 0;
        if (!(ls >> b) || !cli::parse_whole(b.c_str(), 1, 4, &k)) return false;
        *x = (kKeyLeft + kKeyRight) / 2.0;
        *y = KeyTop(static_cast<int>(k) - 1) + kKeyHeight / 2.0;
        return true;
    }
    return cli::parse_bounded(a.c_str(), 0, kScrW - 1, x) && (ls >> b) &&
           cli::parse_bounded(b.c_str(), 0, kScrH - 1, y);
}

void touch(const Event& e) {
    const int64_t device = e.code < 0 ? host::kMouse : 0;
    const int64_t finger = e.code < 0 ? 0 : e.code;
    if (e.kind == kTouchDown)
        touch_down(device, finger, e.x, e.y);
    else if (e.kind == kTouchMove)
        touch_move(device, finger, e.x, e.y);
    else if (e.kind == kTouchUp)
        touch_up(device, finger);
    else
        touch_release_all();
}

std::vector<Event> g_events;
host::Thread g_thread;
std::mutex g_mu;
std::condition_variable g_cv;
bool g_stop = false;
std::string g_err;

// Key code of a name; F-keys give 0x100 + scan code. -1 unknown.
int key_code(const std::string& k) {
    if (k.size() == 1 && k[0] > ' ' && k[0] < 0x7F) return k[0];
    if (strcasecmp(k.c_str(), "esc") == 0) return 27;
    if (strcasecmp(k.c_str(), "enter") == 0) return 13;
    if (strcasecmp(k.c_str(), "space") == 0) return ' ';
    if ((k[0] == 'F' || k[0] == 'f') && k.size() <= 3) {
        int n = std::atoi(k.c_str() + 1);
        if (n >= 1 && n <= 10) return 0x100 + 58 + n;  // F1 = 59 .. F10 = 68
    }
    return -1;
}

int fkey_number(const std::string& k) {
    if (k.size() == 2 && (k[0] == 'F' || k[0] == 'f') && k[1] >= '1' && k[1] <= '4')
        return k[1] - '0';
    return -1;
}

void type(int code) {
    if (code >= 0x100) {
        host::headless_push_fkey(code - 0x100);
    } else {
        host::headless_push_key(code);
    }
}

void play() {
    const auto start = std::chrono::steady_clock::now();
    uint8_t held = 0;
    for (const Event& e : g_events) {
        std::unique_lock<std::mutex> lock(g_mu);
        const auto at = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(e.t));
        if (g_cv.wait_until(lock, at, [] { return g_stop; })) return;
        lock.unlock();
        if (e.kind >= kTouchDown) {
            touch(e);
        } else if (e.kind == kType) {
            type(e.code);
        } else if (e.kind == kFDown) {
            held = static_cast<uint8_t>(held | (1 << (e.code - 1)));
            host::headless_set_fkeys(held);
            type(0x100 + 58 + e.code);
        } else {
            held = static_cast<uint8_t>(held & ~(1 << (e.code - 1)));
            host::headless_set_fkeys(held);
        }
    }
}

}  // namespace

const char* keyscript_load(const char* path) {
    g_events.clear();
    std::string text;
    if (!host::read_input_file(path, kMaxScriptBytes, &text, &g_err)) return g_err.c_str();
    std::istringstream in(text);
    std::string line;
    int no = 0, seq = 0;
    while (std::getline(in, line)) {
        ++no;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::string ts, what, key, extra;
        if (!(ls >> ts)) continue;
        auto bad = [&](const std::string& why) {
            g_err = std::string(path) + ":" + std::to_string(no) + ": " + why;
            return g_err.c_str();
        };
        double t = 0;
        if (!cli::parse_bounded(ts.c_str(), 0, cli::kMaxSeconds, &t))
            return bad("expected the time in seconds first (0..1000000000)");
        if (!(ls >> what)) return bad("expected an action after the time");
        const bool mouse = what.rfind("mouse-", 0) == 0;
        if (what.rfind("touch-", 0) == 0 || mouse || what == "focus-lost") {
            Event e{t, kFocusLost, -1, seq++};
            long finger = 0;
            if (!mouse && what != "focus-lost") {
                if (!(ls >> extra) || !cli::parse_whole(extra.c_str(), 0, 9, &finger))
                    return bad("a finger is 0..9");
                e.code = static_cast<int>(finger);
            }
            const std::string act = what.substr(what.find('-') + 1);
            if (what == "focus-lost") {
                e.kind = kFocusLost;
            } else if (act == "down" || act == "move") {
                e.kind = act == "down" ? kTouchDown : kTouchMove;
                if (!read_point(ls, &e.x, &e.y))
                    return bad("expected a picture point 'X Y' (0..319 0..239) or 'key 1..4'");
            } else if (act == "up" || (mouse ? act == "leave" : act == "cancel")) {
                e.kind = kTouchUp;
            } else {
                return bad("unknown action '" + what + "'");
            }
            if (ls >> extra) return bad("unexpected '" + extra + "' at the end of the line");
            g_events.push_back(e);
            continue;
        }
        if (!(ls >> key)) return bad("expected 'SECONDS press|down|up|hold KEY'");
        if (what == "press") {
            int c;
            if (strcasecmp(key.c_str(), "code") == 0) {
                long n = 0;
                if (!(ls >> extra)) return bad("code needs a number");
                if (!cli::parse_whole(extra.c_str(), 0, 255, &n))
                    return bad("a key code is 0..255");
                c = static_cast<int>(n);
            } else {
                c = key_code(key);
            }
            if (c < 0) return bad("unknown key '" + key + "'");
            g_events.push_back({t, kType, c, seq++});
        } else if (what == "down" || what == "up" || what == "hold") {
            int f = fkey_number(key);
            if (f < 0) return bad("only F1..F4 are held and released");
            if (what == "hold") {
                double len = 0;
                if (!(ls >> extra) || !cli::parse_bounded(extra.c_str(), 0, cli::kMaxSeconds, &len))
                    return bad("hold needs a length in seconds (0..1000000000)");
                g_events.push_back({t, kFDown, f, seq++});
                g_events.push_back({t + len, kFUp, f, seq++});
            } else {
                g_events.push_back({t, what == "down" ? kFDown : kFUp, f, seq++});
            }
        } else {
            return bad("unknown action '" + what +
                       "' (press, down, up, hold, touch-..., mouse-..., focus-lost)");
        }
        if (ls >> extra) return bad("unexpected '" + extra + "' at the end of the line");
    }
    std::stable_sort(g_events.begin(), g_events.end(), [](const Event& a, const Event& b) {
        return a.t < b.t || (a.t == b.t && a.seq < b.seq);
    });
    return nullptr;
}

void keyscript_start() {
    if (g_thread.running() || g_events.empty()) return;
    g_stop = false;
    g_thread.start(
        "keys", [](std::stop_token) { play(); }, keyscript_stop);
}

void keyscript_stop() {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_stop = true;
    }
    g_cv.notify_all();
    g_thread.join();
}

}  // namespace input
