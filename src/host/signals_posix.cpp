// Ending on a signal: the handler only notes it; the main loop ends after its pass as on Esc.
#include <csignal>

#include "host/host.h"

namespace host {

namespace {
volatile std::sig_atomic_t g_quit = 0;

volatile std::sig_atomic_t g_usr1 = 0;
volatile std::sig_atomic_t g_usr2 = 0;
volatile std::sig_atomic_t g_alrm = 0;

extern "C" void on_quit(int sig) {
    g_quit = sig;
}

extern "C" void on_note(int sig) {
    if (sig == SIGUSR1)
        g_usr1 = 1;
    else if (sig == SIGUSR2)
        g_usr2 = 1;
    else
        g_alrm = 1;
}

// Takes a note: clears it and says whether it was set. The handler only ever sets it, so a
// signal between the read and the clear is the same as one just before.
bool take(volatile std::sig_atomic_t& flag) {
    if (!flag) return false;
    flag = 0;
    return true;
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

bool quit_requested() {
    return g_quit != 0;
}

int quit_signal() {
    return g_quit;
}

}  // namespace host
