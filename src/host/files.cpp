// Data files by the display's DOS-style relative paths.
#include <dirent.h>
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
    InputFile f;
    if (!f.open(path.c_str(), UINT64_MAX)) {
        set_read_error(f.why());
        return -1;
    }
    size_t n = 0;
    while (n < cap) {
        const long got = f.read_at(buf + n, cap - n, offset + n);
        if (got < 0) {
            set_read_error(f.why());
            return -1;
        }
        if (got == 0) break;
        n += static_cast<size_t>(got);
    }
    return static_cast<long>(n);
}

const char* file_read_error() {
    return g_read_error;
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
