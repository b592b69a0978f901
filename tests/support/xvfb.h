// A virtual X server for the tests and benchmarks of the window back end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Starts Xvfb with one screen of the given size and depth: its display number ("42"), or ""
// when it did not say one within ten seconds. *pid is the server (stop it with StopXvfb), or -1.
inline std::string StartXvfb(pid_t* pid, const char* screen = "1024x768x24") {
    *pid = -1;
    int p[2];
    if (pipe(p) != 0) return "";
    *pid = fork();
    if (*pid == 0) {
        close(p[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(p[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(p[1]);
    std::string num;
    pollfd pf{p[0], POLLIN, 0};
    for (int i = 0; i < 100 && num.find('\n') == std::string::npos; ++i) {
        if (poll(&pf, 1, 100) <= 0) continue;
        char b[16];
        const ssize_t k = read(p[0], b, sizeof b);
        if (k <= 0) break;
        num.append(b, static_cast<size_t>(k));
    }
    close(p[0]);
    const size_t end = num.find('\n');
    return end == std::string::npos ? "" : num.substr(0, end);
}

inline void StopXvfb(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
