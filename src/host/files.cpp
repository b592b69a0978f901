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

// Finds name in dir, first exactly, then ignoring case. Empty when absent.
std::string find_entry(const std::string& dir, const std::string& name) {
    std::string exact = dir + "/" + name;
    FILE* f = std::fopen(exact.c_str(), "rb");
    if (f) {
        std::fclose(f);
        return exact;
    }
    DIR* d = opendir(dir.c_str());
    if (!d) return exact;  // a missing directory component: let fopen report it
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
            if (part == "..") return -1;
            if (!part.empty() && part != ".") path = find_entry(path, part);
            part.clear();
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    if (offset && std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    size_t n = std::fread(buf, 1, cap, f);
    std::fclose(f);
    return static_cast<long>(n);
}

bool make_dir(const char* path) {
    if (path == nullptr || *path == 0) return false;
    std::string p(path);
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string part = p.substr(0, i);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace host
