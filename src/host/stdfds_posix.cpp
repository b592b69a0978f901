// Descriptors 0, 1 and 2 at start, stdout at exit.
#include <fcntl.h>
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

}  // namespace host
