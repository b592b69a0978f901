// The scenario reader on any text: no crash, no read or write outside the frame, and a text it
// refuses gets one reason naming the file and the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devkit/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Relative includes resolve inside a directory that does not exist.
    static const std::string name = "/nonexistent/fuzz.txt";
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint8_t frame[1024] = {};
    devkit::HostState hs;
    std::string err;
    if (devkit::apply_text(text, name, frame, &hs, &err)) {
        if (hs.buttons > 15 || hs.fnswitch > 7 || hs.bflag > 1 || hs.link_lost > 1 || hs.lcd > 1)
            std::abort();
    } else if (err.empty() || err.find('\n') != std::string::npos) {
        std::abort();
    }
    return 0;
}
