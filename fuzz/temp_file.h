// For the fuzz targets of readers that take a file: the input's bytes written to a file of this
// process (removed at exit), with the mode given; and the check that ends a run on a fault.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline void check(bool ok) {
    if (!ok) std::abort();
}

// The path of the file now holding data, or "" when it could not be written.
inline std::string temp_file(const char* name, const uint8_t* data, size_t size,
                             mode_t mode = 0600) {
    static std::string path;
    if (path.empty()) {
        path = std::string("/tmp/") + name + "-" + std::to_string(getpid());
        std::atexit([] { unlink(path.c_str()); });
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    const bool ok = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !ok) return "";
    chmod(path.c_str(), mode);
    return path;
}
