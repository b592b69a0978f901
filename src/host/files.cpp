// Data files by the display's DOS-style relative paths.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"

namespace host {

namespace {
std::string g_dir = ".";
thread_local char g_read_error[128] = "";

void set_read_error(const char* why) {
    std::snprintf(g_read_error, sizeof g_read_error, "%s", why);
}

// Finds name in dir, first exactly, then ignoring case. Empty when absent. Only looked at,
// never opened: opening a FIFO would wait for a writer.
std::string find_entry(const std::string& dir, const std::string& name) {
    std::string exact = dir + "/" + name;
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    DIR* d = opendir(dir.c_str());
    if (!d) return exact;  // a missing directory component: let open report it
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = dir + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found.empty() ? exact : found;
}
// Opens a regular file for reading without waiting: O_NONBLOCK keeps a FIFO or a device from
// blocking the open, and what the descriptor turns out to be is judged before anything is read.
// -1 with the reason noted when it is not a regular file or cannot be opened.
int open_regular(const char* path, off_t* size) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        set_read_error(std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        set_read_error(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        set_read_error(S_ISDIR(st.st_mode) ? "a directory, not a regular file"
                                           : "not a regular file");
        ::close(fd);
        return -1;
    }
    if (size) *size = st.st_size;
    return fd;
}
bool opendir_ok(const char* path) {
    DIR* d = opendir(path);
    if (!d) return false;
    closedir(d);
    return true;
}
}  // namespace

const char* default_data_dir() {
    static std::string dir;
    const char* env = std::getenv("OPDISPLAY_DATA");
    if (env && *env) return env;
    if (opendir_ok(find_entry(".", "TEXTS").c_str())) return ".";
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    exe[n] = 0;
    dir = exe;
    size_t slash = dir.rfind('/');
    const std::string bindir =
        (slash == std::string::npos ? std::string(".") : dir.substr(0, slash));
    // The build tree keeps the data beside bin/; an installed display (/usr/bin/opdisplay) has
    // it in share/opdisplay of its prefix. Without either, the build tree's path stays the
    // answer, as it always was.
    dir = bindir + "/../data";
    const std::string installed = bindir + "/../share/opdisplay";
    if (!opendir_ok(find_entry(dir, "TEXTS").c_str()) &&
        opendir_ok(find_entry(installed, "TEXTS").c_str()))
        dir = installed;
    return dir.c_str();
}

void set_data_dir(const char* dir) {
    g_dir = (dir && *dir) ? dir : ".";
}

long file_read(const char* dospath, uint8_t* buf, size_t cap, size_t offset) {
    // Split at either separator; "." components and empty ones are skipped, ".." is refused so
    // that a path from a data file never leaves the data directory.
    std::string path = g_dir;
    std::string part;
    for (const char* p = dospath;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (part == "..") {
                set_read_error("the path leaves the data directory");
                return -1;
            }
            if (!part.empty() && part != ".") path = find_entry(path, part);
            part.clear();
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    const int fd = open_regular(path.c_str(), nullptr);
    if (fd < 0) return -1;
    size_t n = 0;
    while (n < cap) {
        const ssize_t got = ::pread(fd, buf + n, cap - n, static_cast<off_t>(offset + n));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            set_read_error(std::strerror(errno));
            ::close(fd);
            return -1;
        }
        if (got == 0) break;
        n += static_cast<size_t>(got);
    }
    ::close(fd);
    return static_cast<long>(n);
}

const char* file_read_error() {
    return g_read_error;
}

bool read_input_file(const std::string& path, size_t max, std::string* out, std::string* err) {
    off_t size = 0;
    const int fd = open_regular(path.c_str(), &size);
    if (fd < 0) {
        if (err) *err = path + ": " + g_read_error;
        return false;
    }
    // The size is checked before and while reading: a file that grows is cut off at max + 1.
    bool ok = static_cast<unsigned long long>(size) <= max;
    out->clear();
    char chunk[65536];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (err) *err = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        out->append(chunk, static_cast<size_t>(got));
        ok = out->size() <= max;
    }
    ::close(fd);
    if (!ok) {
        if (err) *err = path + ": larger than " + std::to_string(max) + " bytes";
        out->clear();
        return false;
    }
    return true;
}

bool make_dir(const char* path, unsigned mode) {
    if (path == nullptr || *path == 0) return false;
    std::string p(path);
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace host
