// Any LOGO.BIN content: the file check must not read past the data, and the logo must neither
// read past its buffer nor draw outside the logo window.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gfx/gfx.h"
#include "widgets/widgets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)LogoProblem(data, size);
    std::memset(logo, 0, sizeof logo);
    std::memcpy(logo, data, size < sizeof logo ? size : sizeof logo);
    std::memset(VIDEOBUF, LIGHTGREY, sizeof VIDEOBUF);
    LogoWin();
    for (int y = 0; y < kScrH; ++y)
        for (int x = 0; x < kScrW; ++x) {
            const bool window = x >= 6 && x <= 265 && y >= 6 && y <= 199;
            if (!window && VIDEOBUF[y][x] != LIGHTGREY) __builtin_trap();
        }
    return 0;
}
