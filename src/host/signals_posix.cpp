// Ending on a signal: the handler only notes it; the main loop ends after its pass as on Esc.
#include <atomic>
#include <csignal>

#include "host/host.h"

namespace host {

namespace {
volatile std::sig_atomic_t g_quit = 0;
std::atomic<int> g_usr1{0};  // lock-free, so safe in a handler and between threads
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_quit(int sig) {
    g_quit = sig;
}

extern "C" void on_usr1(int) {
    g_usr1.store(1, std::memory_order_relaxed);
}
}  // namespace

void quit_signals_install() {
    struct sigaction sa {};
    sa.sa_handler = on_quit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = on_usr1;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
}

bool usr1_take() {
    return g_usr1.exchange(0, std::memory_order_relaxed) != 0;
}

bool quit_requested() {
    return g_quit != 0;
}

int quit_signal() {
    return g_quit;
}

}  // namespace host
