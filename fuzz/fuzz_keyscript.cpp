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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_keyscript." + std::to_string(getpid()) + ".txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    if (const char* why = host::keyscript_load(path.c_str())) {
        // "PATH:LINE: reason"
        if (std::strncmp(why, path.c_str(), path.size()) != 0 || why[path.size()] != ':' ||
            std::strchr(why, '\n') != nullptr)
            std::abort();
    }
    return 0;
}
