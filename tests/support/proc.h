// A program of the build run as a child process, with extra environment settings, its stdout
// and stderr kept apart in files (no pipe to fill up while it runs in the background).
//
//   Child sim(Bin("opdisplay-sim"), {"--pty"});
//   std::string pty = sim.FirstLine();
//   Child::Result r = Child(Bin("opdisplay"), {...}, {"SDL_VIDEODRIVER=dummy"}).Wait();
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/log_text.h"

#ifdef OPDISPLAY_BINARY_DIR
// A program of this build (OPDISPLAY_BIN names the directory when the tests run elsewhere).
inline std::string Bin(const char* name) {
    const char* dir = std::getenv("OPDISPLAY_BIN");
    return std::string(dir ? dir : OPDISPLAY_BINARY_DIR "/bin") + "/" + name;
}
#endif

// Waits until a display started with --shots DIR has saved its first picture: its main loop runs,
// with every signal handler in place. False when none came within the deadline, which only a
// display that never gets there misses (one that starts slowly, under an emulator or on a busy
// machine, is waited for).
inline bool AwaitFirstShot(const std::string& dir, int timeout_s = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    do {
        if (DIR* d = opendir(dir.c_str())) {
            bool any = false;
            while (const dirent* e = readdir(d)) any = any || e->d_name[0] != '.';
            closedir(d);
            if (any) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

class Child {
  public:
    struct Result {
        int status = -1;  // exit status, or 128 + signal
        std::string out, err;
        long max_rss_kb = 0;  // the most memory it held at once (its peak resident size)
    };

    // env entries are "NAME=value", or "NAME" to remove the variable.
    Child(const std::string& exe, const std::vector<std::string>& args,
          const std::vector<std::string>& env = {}) {
        static std::atomic<int> serial{0};  // children may be started from several threads
        const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++serial);
        out_ = ::testing::TempDir() + "/child-out-" + tag + ".txt";
        err_ = ::testing::TempDir() + "/child-err-" + tag + ".txt";
        pid_ = fork();
        if (pid_ == 0) {
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            if (!std::freopen(out_.c_str(), "w", stdout) ||
                !std::freopen(err_.c_str(), "w", stderr))
                _exit(120);
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !done_) Stop();
        std::remove(out_.c_str());
        std::remove(err_.c_str());
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // What the child wrote to stdout and stderr so far.
    std::string Out() const { return Slurp(out_); }
    std::string Err() const { return Slurp(err_); }
    // The first line of its stdout, waiting up to timeout_ms for it; empty if none came.
    std::string FirstLine(int timeout_ms = 5000) const {
        const auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            const std::string o = Out();
            const size_t nl = o.find('\n');
            if (nl != std::string::npos) return o.substr(0, nl);
            if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(timeout_ms))
                return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Waits for the end.
    Result Wait() {
        if (!done_) {
            int st = 0;
            rusage ru{};
            wait4(pid_, &st, 0, &ru);
            Ended(st, ru);
        }
        return r_;
    }
    // Waits up to timeout_ms for the end; false while it still runs (Wait then gives the result).
    bool WaitFor(int timeout_ms) {
        const auto t0 = std::chrono::steady_clock::now();
        while (!done_) {
            int st = 0;
            rusage ru{};
            if (wait4(pid_, &st, WNOHANG, &ru) == pid_) {
                Ended(st, ru);
                break;
            }
            if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(timeout_ms))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Ends it with SIGTERM and waits.
    Result Stop() {
        if (!done_) kill(pid_, SIGTERM);
        return Wait();
    }
    pid_t pid() const { return pid_; }

  private:
    void Ended(int st, const rusage& ru) {
        done_ = true;
        r_.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r_.max_rss_kb = ru.ru_maxrss;
        r_.out = Slurp(out_);
        r_.err = Slurp(err_);
    }

    pid_t pid_ = -1;
    bool done_ = false;
    std::string out_, err_;
    Result r_;
};
