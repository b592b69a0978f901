// The display's threads: one way to start them, name them and end them.
//
// Every thread besides main starts through Thread::start with a name that top -H, ps -L and
// perf show, and the stop function of the code that owns it. That function asks the thread to
// end in the owner's own way (a flag, a wake-up) and joins it. On every way out of the program,
// also when a library ends it with exit() (Xlib does when the X server goes away), the stop
// functions of the threads still running are called at exit, newest first, before the statics
// they use are destroyed; so no thread is ever left joinable when the program ends.
//
// The threads (the main thread keeps the program's name):
//
// clang-format off
// name          started by        owns                                shares (and how)
// opdisplay     the program       video, keys, the pass, start-up     newest frame: double buffer
// log           log_run           stderr, the log file, recent lines  queue of lines (mutex)
// reader-ctl    serial_start      the controller port's reads         byte ring to the tick (SPSC)
// reader-panel  serial_start -p   the panel port's reads              byte ring to the tick (SPSC)
// tick          tick_start        TmrHandler, the link state          frame double buffer, atomics
// keys          keyscript_start   the key script's clock              headless key queue (mutex)
// serve         serve_start       libmicrohttpd's loop (nice 10)       picture copy (mutex), atomics
// mqtt          mqtt_start        the broker connection               event queue (SPSC)
// record        rec::start        the recording history, its files    rings from tick and main (SPSC)
// clang-format on
#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace host {

class Thread {
  public:
    // Starts fn on a new thread called name (at most 15 characters are shown). stop is the
    // owner's function that ends it; it is called at exit while the thread still runs. False
    // when the thread is running already.
    bool start(const char* name, std::function<void(std::stop_token)> fn, void (*stop)());
    bool running() const { return t_.joinable(); }
    // Asks the thread's stop token to stop, then waits for the thread to end (from the thread
    // itself: only asks).
    void join();

  private:
    std::jthread t_;
};

// A write to a pipe or socket whose reader went away raises SIGPIPE for the writing thread; a
// thread that keeps SIGPIPE blocked gets EPIPE from the write instead, and takes the pending
// signal with this so that it cannot pile up.
void take_pending_sigpipe();

// Names the calling thread. The main thread keeps the program's name: on Linux its name is the
// process's, which ps, top, pgrep and the journal show.
void name_this_thread(const char* name);

}  // namespace host
