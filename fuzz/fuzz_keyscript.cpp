// The key script reader on any text: no crash and no undefined conversion of a time or number
// (the sanitizer build catches that), and a script it refuses gets one reason with its line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/keyscript.h"

namespace {
// The reader takes a path: each input is written to this file, removed at the end.
const std::string& script_path() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_keyscript." +
                        std::to_string(getpid()) + ".txt";
        return p;
    }();
    return path;
}
void remove_script() {
    std::remove(script_path().c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool cleanup = std::atexit(remove_script) == 0;
    (void)cleanup;
    const std::string& path = script_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    if (const char* why = input::keyscript_load(path.c_str())) {
        // "PATH:LINE: reason"
        if (std::strncmp(why, path.c_str(), path.size()) != 0 || why[path.size()] != ':' ||
            std::strchr(why, '\n') != nullptr)
            std::abort();
    }
    return 0;
}
