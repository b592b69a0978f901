// Key scripts for the headless back end: timed key presses and releases, played on a thread.
//
// One event a line, '#' starts a comment:
//
//   SECONDS  press KEY        the key is typed once (what key_read delivers)
//   SECONDS  down  Fn         F1..F4 held from now on (also typed, as a keyboard does)
//   SECONDS  up    Fn         F1..F4 released
//   SECONDS  hold  Fn  LEN    down now, up LEN seconds later
//
// SECONDS counts from the start of the main loop (decimals allowed). KEY is one printable
// character ('1'..'8' set the function switch), Esc, Enter, Space, F1..F10 (typed as 0 and the
// scan code), or code N for any key code. Events run in time order.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

namespace host {

namespace {

struct Event {
    double t;
    int kind;  // 0 type key codes, 1 F-key down, 2 F-key up
    int code;  // key code, or the F-key number 1..4
    int seq;   // file order for equal times
};

std::vector<Event> g_events;
std::thread g_thread;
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
        headless_push_fkey(code - 0x100);
    } else {
        headless_push_key(code);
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
        if (e.kind == 0) {
            type(e.code);
        } else if (e.kind == 1) {
            held = static_cast<uint8_t>(held | (1 << (e.code - 1)));
            headless_set_fkeys(held);
            type(0x100 + 58 + e.code);
        } else {
            held = static_cast<uint8_t>(held & ~(1 << (e.code - 1)));
            headless_set_fkeys(held);
        }
    }
}

}  // namespace

const char* keyscript_load(const char* path) {
    g_events.clear();
    std::ifstream in(path);
    if (!in) {
        g_err = std::string(path) + ": cannot be opened";
        return g_err.c_str();
    }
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
        char* end = nullptr;
        double t = std::strtod(ts.c_str(), &end);
        if (end == ts.c_str() || *end != 0 || t < 0)
            return bad("expected the time in seconds first");
        if (!(ls >> what >> key)) return bad("expected 'SECONDS press|down|up|hold KEY'");
        if (what == "press") {
            int c;
            if (strcasecmp(key.c_str(), "code") == 0) {
                if (!(ls >> extra)) return bad("code needs a number");
                c = std::atoi(extra.c_str());
                if (c < 0 || c > 255) return bad("a key code is 0..255");
            } else {
                c = key_code(key);
            }
            if (c < 0) return bad("unknown key '" + key + "'");
            g_events.push_back({t, 0, c, seq++});
        } else if (what == "down" || what == "up" || what == "hold") {
            int f = fkey_number(key);
            if (f < 0) return bad("only F1..F4 are held and released");
            if (what == "hold") {
                double len = 0;
                if (!(ls >> len) || len < 0) return bad("hold needs a length in seconds");
                g_events.push_back({t, 1, f, seq++});
                g_events.push_back({t + len, 2, f, seq++});
            } else {
                g_events.push_back({t, what == "down" ? 1 : 2, f, seq++});
            }
        } else {
            return bad("unknown action '" + what + "' (press, down, up, hold)");
        }
        if (ls >> extra) return bad("unexpected '" + extra + "' at the end of the line");
    }
    std::stable_sort(g_events.begin(), g_events.end(), [](const Event& a, const Event& b) {
        return a.t < b.t || (a.t == b.t && a.seq < b.seq);
    });
    return nullptr;
}

void keyscript_start() {
    if (g_thread.joinable() || g_events.empty()) return;
    g_stop = false;
    g_thread = std::thread(play);
    // Joined before the statics go, also when a library ends the program with exit().
    static const bool at_exit = std::atexit([] { keyscript_stop(); }) == 0;
    (void)at_exit;
}

void keyscript_stop() {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_stop = true;
    }
    g_cv.notify_all();
    if (g_thread.joinable()) g_thread.join();
}

}  // namespace host
