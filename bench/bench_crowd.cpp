// The tick's lateness with the remote view under a crowd: the display at the full frame rate
// headless on the demo tour, without the remote view and then with it under a crowd (20 clients
// fetching the picture and the counters without a pause, 29 idle connections, one that asks for
// 100 pictures and never reads): how late the tick thread wakes (its --stats lines) and the
// frames taken, side by side.              goal p99 <= without + 0.1 period, no bad frame
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cpu_use.h"
#include "spawn.h"
#include "support/loopback.h"

namespace {

using bench::Run;

constexpr double kRun = 9.0;  // seconds of each display

// The display headless against the simulator playing the demo tour at the full rate; extra are
// further options. *paused gets the frames the simulator sent with a pause inside because it ran
// late (its --stats at its end): frames the display rightly counts bad.
Run Tour(const std::vector<std::string>& extra, long* paused) {
    const bench::Child sim = bench::Spawn(
        {bench::ProgramDir() + "/opdisplay-sim", "--pty", "--wait-for-display", "--stats",
         "--gap-ms", "2", "--tour", OPDISPLAY_SOURCE_DIR "/data/scenarios/tour-demo.txt"});
    if (sim.pid < 0) return {};
    const std::string pty = bench::ReadLine(sim.out);
    std::string said;
    std::thread drain([fd = sim.out, &said] { said = bench::ReadAll(fd); });
    Run r;
    if (pty.rfind("/dev/", 0) == 0) {
        std::vector<std::string> argv{bench::ProgramDir() + "/opdisplay",
                                      "--headless",
                                      "--data-dir",
                                      OPDISPLAY_DATA_DIR,
                                      "--controller",
                                      pty,
                                      "--run-for",
                                      std::to_string(kRun),
                                      "--stats",
                                      "--record-dir",
                                      bench::RecordDir()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto t0 = std::chrono::steady_clock::now();
        const bench::Child d = bench::Spawn(argv);
        if (d.pid > 0) {
            r.stats = bench::ReadAll(d.out);
            close(d.out);
            if (bench::Wait(d) == 0) {
                const double ran =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                r.cpu = 0;
                r.frames_per_s = static_cast<double>(bench::StatOf(r.stats, "frames_good")) / ran;
            }
        }
    }
    kill(sim.pid, SIGTERM);
    waitpid(sim.pid, nullptr, 0);
    drain.join();
    close(sim.out);
    *paused = bench::StatOf(said, "frames_paused");
    return r;
}

// The crowd on the remote view at port: it connects as soon as the display listens and keeps
// at it until stopped; answered counts the whole answers read. Every client has a loopback
// address of its own (127.0.1.N idle, 127.0.2.N fetching), so that the server's limit per
// address lets each one in, as it would clients on the hall's network.
std::string Address(int net, int n) {
    return "127.0." + std::to_string(net) + "." + std::to_string(n + 1);
}

struct Crowd {
    std::atomic<bool> stop{false};
    std::atomic<long> answered{0};
    std::vector<std::thread> threads;

    explicit Crowd(int port) {
        threads.emplace_back([this, port] {  // the idle ones and the one that never reads
            std::vector<int> fds;
            while (!stop.load() && fds.size() < 30) {
                const int fd = Connect(port, Address(1, static_cast<int>(fds.size())).c_str());
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    continue;
                }
                if (fds.empty()) {
                    const int small = 1024;
                    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                    std::string many;
                    for (int i = 0; i < 100; ++i)
                        many += "GET /screen.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                    (void)send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                fds.push_back(fd);
            }
            while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (int fd : fds) close(fd);
        });
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([this, port, i] {
                const std::string req = std::string("GET ") + (i % 2 ? "/screen.png" : "/stats") +
                                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
                const std::string from = Address(2, i);
                while (!stop.load()) {
                    const int fd = Connect(port, from.c_str());
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        continue;
                    }
                    timeval tv{2, 0};
                    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(req.size())) {
                        const std::string got = bench::ReadAll(fd);
                        if (got.rfind("HTTP/1.1 200", 0) == 0) {
                            answered.fetch_add(1);
                        } else {
                            // Closed at once: all places taken. Ask again a little later, as
                            // a browser would.
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                    }
                    close(fd);
                }
            });
    }
    ~Crowd() {
        stop.store(true);
        for (std::thread& t : threads) t.join();
    }
};

void BM_RemoteViewCrowd(benchmark::State& state) {
    for (auto _ : state) {
        long paused = -1, crowd_paused = -1;
        const Run alone = Tour({}, &paused);
        const int port = FreePort();
        if (alone.cpu < 0 || port < 0) {
            state.SkipWithError("the display or the simulator did not run");
            break;
        }
        Run crowded;
        long answered = 0;
        {
            Crowd crowd(port);
            crowded = Tour({"--serve", "127.0.0.1:" + std::to_string(port)}, &crowd_paused);
            answered = crowd.answered.load();
        }
        if (crowded.cpu < 0) {
            state.SkipWithError("the display with the remote view did not run");
            break;
        }
        state.counters["late_p99_us"] =
            static_cast<double>(bench::StatOf(alone.stats, "tick_late_p99_us"));
        state.counters["late_max_us"] =
            static_cast<double>(bench::StatOf(alone.stats, "tick_late_max_us"));
        state.counters["frames_per_s"] = alone.frames_per_s;
        state.counters["crowd_late_p99_us"] =
            static_cast<double>(bench::StatOf(crowded.stats, "tick_late_p99_us"));
        state.counters["crowd_late_max_us"] =
            static_cast<double>(bench::StatOf(crowded.stats, "tick_late_max_us"));
        state.counters["crowd_frames_per_s"] = crowded.frames_per_s;
        state.counters["frames_bad"] =
            static_cast<double>(bench::StatOf(alone.stats, "frames_bad"));
        state.counters["frames_paused"] = static_cast<double>(paused);
        state.counters["crowd_frames_bad"] =
            static_cast<double>(bench::StatOf(crowded.stats, "frames_bad"));
        state.counters["crowd_frames_paused"] = static_cast<double>(crowd_paused);
        state.counters["answered"] = static_cast<double>(answered);
    }
}
BENCHMARK(BM_RemoteViewCrowd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
