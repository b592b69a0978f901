// Starting the programs a benchmark measures, for every benchmark program: a child with extra
// environment variables, its stdout on a pipe or on /dev/null (stderr on /dev/null), the wait
// for its end, and the wall time of a whole run. The benchmarks run pinned to the cores
// `./run bench` gives them (taskset); their children inherit that.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// This benchmark program, and the directory of the build's programs beside it.
inline std::string Self() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}
inline std::string ProgramDir() {
    const std::string p = Self();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout, when asked for
};

// argv[0] is a path or a name on PATH; env entries are "NAME=value".
inline Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   bool pipe_out = true) {
    int p[2] = {-1, -1};
    if (pipe_out && pipe(p) != 0) return {};
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(pipe_out ? p[1] : null, 1);
        dup2(null, 2);
        if (pipe_out) {
            close(p[0]);
            close(p[1]);
        }
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    if (pipe_out) {
        close(p[1]);
        c.out = c.pid > 0 ? p[0] : -1;
        if (c.pid < 0) close(p[0]);
    }
    return c;
}

inline std::string ReadLine(int fd) {
    std::string line;
    char ch;
    while (read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

inline std::string ReadAll(int fd) {
    std::string s;
    char b[4096];
    ssize_t k;
    while ((k = read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(k));
    return s;
}

// Waits for the child's end: its exit status, or -1 when it did not exit by itself.
inline int Wait(const Child& c) {
    int st = 0;
    if (c.pid < 0 || waitpid(c.pid, &st, 0) != c.pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
}

// Wall milliseconds of one whole run of argv with env added; -1 when it failed.
inline double WallMs(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const auto t0 = std::chrono::steady_clock::now();
    const Child c = Spawn(argv, env, false);
    if (Wait(c) != 0) return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench
