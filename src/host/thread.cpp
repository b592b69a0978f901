// The display's threads: started named, and ended at exit in their owners' own way.
#include "host/thread.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace host {

namespace {

constexpr int kMaxThreads = 32;

// The stop functions of the threads running, oldest first.
std::mutex g_mu;
Thread* g_threads[kMaxThreads];
void (*g_stops[kMaxThreads])();
int g_count = 0;

void forget(Thread* t) {
    std::lock_guard<std::mutex> lock(g_mu);
    for (int i = 0; i < g_count; ++i) {
        if (g_threads[i] != t) continue;
        for (int j = i + 1; j < g_count; ++j) {
            g_threads[j - 1] = g_threads[j];
            g_stops[j - 1] = g_stops[j];
        }
        --g_count;
        return;
    }
}

// At exit: the newest thread still running is ended first, by its owner's stop function.
void end_all() {
    for (;;) {
        void (*stop)() = nullptr;
        Thread* t = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_mu);
            if (g_count == 0) return;
            t = g_threads[g_count - 1];
            stop = g_stops[g_count - 1];
        }
        if (stop) stop();
        // An owner whose stop did not join (or a thread that called exit itself) is joined
        // here; either way it leaves the table.
        t->join();
        forget(t);
    }
}

}  // namespace

void take_pending_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    const timespec zero{0, 0};
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
}

void name_this_thread(const char* name) {
    char shown[16];
    std::strncpy(shown, name, sizeof shown - 1);
    shown[sizeof shown - 1] = 0;
    pthread_setname_np(pthread_self(), shown);
}

bool Thread::start(const char* name, std::function<void(std::stop_token)> fn, void (*stop)()) {
    if (t_.joinable()) return false;
    static const bool at_exit = std::atexit(end_all) == 0;
    (void)at_exit;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        if (g_count == kMaxThreads) return false;
        g_threads[g_count] = this;
        g_stops[g_count] = stop;
        ++g_count;
    }
    std::string shown(name);
    t_ = std::jthread([shown, fn = std::move(fn)](std::stop_token st) {
        name_this_thread(shown.c_str());
        fn(st);
    });
    return true;
}

void Thread::join() {
    if (!t_.joinable()) return;
    t_.request_stop();
    if (t_.get_id() == std::this_thread::get_id()) return;
    t_.join();
    forget(this);
}

}  // namespace host
