// Descriptors 0, 1 and 2 at start, stdout at exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/stdfds.h"

namespace host {

namespace {
const char* g_prog = "opdisplay";

extern "C" void check_stdout() {
    // A write that failed leaves the error flag; one that sat in the buffer fails here.
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return;
    const int err = errno;
    std::fprintf(stderr, "%s: cannot write to stdout: %s\n", g_prog,
                 err ? std::strerror(err) : "write error");
    std::fflush(stderr);
    _exit(1);
}
}  // namespace

void std_fds_guard(const char* prog) {
    if (prog && *prog) g_prog = prog;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one.
        const int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n != fd) {
            // Without /dev/null nothing safe can be done; nothing can be said either.
            if (n >= 0) close(n);
            _exit(1);
        }
    }
    std::atexit(check_stdout);
}

void console_notice(const char* text) {
    if (text == nullptr || !isatty(0)) return;
    // A descriptor of its own that never waits: a terminal whose output is stopped (Scroll
    // Lock, ^S) must not hold up the program.
    const char* name = ttyname(0);
    const int fd = name ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) return;
    struct stat st {};
    // Virtual consoles are tty1..tty63 (major 4); a serial or pseudo-terminal is not cleared.
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == 4 &&
        minor(st.st_rdev) >= 1 && minor(st.st_rdev) < 64)
        (void)!write(fd, "\033[2J\033[H", 7);
    // Line by line with CR LF, whatever the terminal's output settings.
    for (const char* at = text; *at;) {
        const char* nl = std::strchr(at, '\n');
        const size_t n = nl ? static_cast<size_t>(nl - at) : std::strlen(at);
        if (n > 0 && write(fd, at, n) < 0) break;
        if (nl && write(fd, "\r\n", 2) < 0) break;
        at += n + (nl ? 1 : 0);
    }
    close(fd);
}

}  // namespace host
