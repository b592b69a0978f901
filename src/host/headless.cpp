// The headless back end: no window, no sound. The picture stays in memory (see video.cpp) for
// the tests and the tools; keys come from a key script.
#include <atomic>
#include <mutex>
#include <thread>

#include "host/backend.h"
#include "host/host.h"
#include "host/redraw.h"

namespace host {

namespace {
std::mutex g_mu;  // guards g_keys
KeyQueue<256> g_keys;
std::atomic<uint8_t> g_fkeys{0};
}  // namespace

void headless_push_key(int code) {
    std::unique_lock<std::mutex> lock(g_mu);
    if (!g_keys.push(code)) return;
    lock.unlock();
    redraw_wake();
}

// A function key is two codes; they go in together, so that a read between them cannot find
// the 0 without its scan code.
void headless_push_fkey(int scan) {
    std::unique_lock<std::mutex> lock(g_mu);
    if (!g_keys.room(2)) return;
    g_keys.push(0);
    g_keys.push(scan);
    lock.unlock();
    redraw_wake();
}

void headless_set_fkeys(uint8_t mask) {
    g_fkeys.store(mask & 0x0F);
}

namespace headless {

int open(bool) {
    return 0;
}
const char* error() {
    return "";
}
void present() {}
void close() {}

int key_read() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_keys.pop();
}

uint8_t fkeys_held() {
    return g_fkeys.load();
}
void beeper(bool) {}

// Without vsync the loop sleeps 16 ms after each picture (60 passes a second) so that it does
// not burn a core; a pass still shows the newest frame, which arrives every 98 ms at most.
void pace() {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

void wake() {}

}  // namespace headless

const VideoBackend kHeadlessBackend{
    headless::open,       headless::error,  headless::present, headless::close, headless::key_read,
    headless::fkeys_held, headless::beeper, headless::pace,    redraw_sleep,    headless::wake};

}  // namespace host
