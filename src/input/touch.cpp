// Fingers and the mouse on the soft keys. A pointer pressed inside the rectangle of soft key k
// holds key k, exactly as holding F(k+1) does, until it lifts, slides out of that rectangle or
// is cancelled; it never picks up a key by sliding into one. The window losing focus, being
// hidden or minimised releases everything: a key must never stay held by accident, since the
// controller moves the machine while it is held.
//
// The pointers are written by the thread that reads the window's events (or plays the key
// script) under a lock; the tick reads only the resulting key mask, which is atomic.
#include "input/touch.h"

#include <atomic>
#include <mutex>

#include "host/host.h"
#include "widgets/widgets.h"

namespace input {

namespace {

struct Pointer {
    bool used = false;
    int64_t device = 0, finger = 0;
    int key = -1;  // the key it holds, -1 when it is down on no key (or slid off its key)
};

constexpr int kPointers = 16;  // more fingers than a hand has, and the mouse
Pointer g_ptr[kPointers];
std::mutex g_mu;
std::atomic<uint8_t> g_held{0};
std::atomic<bool> g_enabled{true};

// The soft key whose rectangle holds picture point (x, y), -1 none.
int key_at(double x, double y) {
    if (!(x >= kKeyLeft && x < kKeyRight + 1)) return -1;
    for (int b = 0; b < 4; ++b)
        if (y >= KeyTop(b) && y < KeyTop(b) + kKeyHeight) return b;
    return -1;
}

Pointer* find(int64_t device, int64_t finger) {
    for (Pointer& p : g_ptr)
        if (p.used && p.device == device && p.finger == finger) return &p;
    return nullptr;
}

// Recomputes the mask from the pointers; called with the lock held.
void publish() {
    uint8_t m = 0;
    for (const Pointer& p : g_ptr)
        if (p.used && p.key >= 0) m = static_cast<uint8_t>(m | (1 << p.key));
    g_held.store(m);
}

}  // namespace

void touch_enable(bool on) {
    g_enabled.store(on);
    if (!on) touch_release_all();
}

void touch_down(int64_t device, int64_t finger, double x, double y) {
    if (!g_enabled.load()) return;
    std::lock_guard<std::mutex> lock(g_mu);
    Pointer* p = find(device, finger);
    if (!p) {
        for (Pointer& q : g_ptr)
            if (!q.used) {
                p = &q;
                break;
            }
        if (!p) return;  // more pointers than the table holds: the extra one does nothing
    }
    *p = Pointer{true, device, finger, key_at(x, y)};
    publish();
}

void touch_move(int64_t device, int64_t finger, double x, double y) {
    std::lock_guard<std::mutex> lock(g_mu);
    Pointer* p = find(device, finger);
    if (!p || p->key < 0 || key_at(x, y) == p->key) return;
    p->key = -1;  // slid out: released, and it stays so until it is lifted and pressed again
    publish();
}

void touch_up(int64_t device, int64_t finger) {
    std::lock_guard<std::mutex> lock(g_mu);
    Pointer* p = find(device, finger);
    if (!p) return;
    *p = Pointer{};
    publish();
}

void touch_release_all() {
    std::lock_guard<std::mutex> lock(g_mu);
    for (Pointer& p : g_ptr) p = Pointer{};
    publish();
}

void touch_release_missing(bool (*down)(int64_t device, int64_t finger)) {
    std::lock_guard<std::mutex> lock(g_mu);
    bool changed = false;
    for (Pointer& p : g_ptr)
        if (p.used && !down(p.device, p.finger)) {
            p = Pointer{};
            changed = true;
        }
    if (changed) publish();
}

uint8_t touch_held() {
    return g_enabled.load() ? g_held.load() : 0;
}

const host::PointerSink& touch_sink() {
    static const host::PointerSink sink{
        touch_down, touch_move, touch_up, touch_release_all, touch_release_missing, touch_held};
    return sink;
}

}  // namespace input
