// Ending on a signal: the handler only notes it; the main loop ends after its pass as on Esc.
#include <csignal>

#include "host/host.h"

namespace host {

namespace {
volatile std::sig_atomic_t g_quit = 0;

extern "C" void on_quit(int sig) {
    g_quit = sig;
}
}  // namespace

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
