// Signals: the handlers only note what came; the main loop (or the recorder's thread) asks.
#include <atomic>
#include <csignal>

#include "host/host.h"

namespace host {

namespace {
// Lock-free atomics: safe in a handler, and read by other threads than the one it interrupted
// (the tick asks whether any is waiting).
std::atomic<int> g_quit{0};
std::atomic<int> g_usr1{0};
std::atomic<int> g_usr2{0};
std::atomic<int> g_alrm{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_quit(int sig) {
    g_quit.store(sig, std::memory_order_relaxed);
}

extern "C" void on_note(int sig) {
    if (sig == SIGUSR1)
        g_usr1.store(1, std::memory_order_relaxed);
    else if (sig == SIGUSR2)
        g_usr2.store(1, std::memory_order_relaxed);
    else
        g_alrm.store(1, std::memory_order_relaxed);
}

// Takes a note: clears it and says whether it was set.
bool take(std::atomic<int>& flag) {
    return flag.exchange(0, std::memory_order_relaxed) != 0;
}
}  // namespace

void note_signals_install() {
    struct sigaction sa {};
    sa.sa_handler = on_note;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    sigaction(SIGALRM, &sa, nullptr);
}

bool usr1_take() {
    return take(g_usr1);
}

int stray_signal_take() {
    if (take(g_usr2)) return SIGUSR2;
    if (take(g_alrm)) return SIGALRM;
    return 0;
}

void quit_signals_install() {
    struct sigaction sa {};
    sa.sa_handler = on_quit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

bool signal_noted() {
    return g_quit.load(std::memory_order_relaxed) != 0 ||
           g_usr1.load(std::memory_order_relaxed) != 0 ||
           g_usr2.load(std::memory_order_relaxed) != 0 ||
           g_alrm.load(std::memory_order_relaxed) != 0;
}

bool quit_requested() {
    return g_quit.load(std::memory_order_relaxed) != 0;
}

int quit_signal() {
    return g_quit.load(std::memory_order_relaxed);
}

}  // namespace host
