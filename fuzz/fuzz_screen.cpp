// Fuzz target of whole screen passes: the dispatcher and every screen it can choose, on any
// status frame, with any mode byte and sub-mode, held buttons, link state, blink phase,
// language byte, function switch and debug line, over one to four passes that keep the screen
// state (list positions, animation) between them. Nothing may crash, read or write outside a
// table or the picture (the sanitizer build catches that), and every pixel of a finished
// picture is one of the sixteen display colours.
//
// Input: a 10-byte header, then the frame (up to 1024 bytes; the rest stays zero).
//   0 mode byte        1 sub-mode            2 language byte
//   3 bit 0 blink phase, bit 1 link lost, bit 2 debug line, bit 3 start-up screen state first,
//     bits 4..5 passes - 1, bit 6 trace every call (the trace's text quoting runs too)
//   4..5 held buttons, one nibble per pass      6..7 receive progress (debug line)
//   8 function switch (low three bits)           9 bar-graph animation counter
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/screen.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "host/host.h"
#include "link/frame.h"
#include "link/link.h"
#include "text/lang.h"
#include "widgets/widgets.h"

namespace {

constexpr size_t kHead = 10;

void check(bool ok) {
    if (!ok) std::abort();
}

void discard(const char*, void*) {}

// The display's own start-up: the texts and the logo of the build tree, the headless picture.
bool start() {
    host::set_data_dir(host::default_data_dir());
    check(InitLang() == 0);
    std::memset(logo, 0, sizeof logo);
    check(host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo) > 0);
    host::video_configure({host::Backend::Headless, false});
    check(InitGraph() == 0);
    InitScr();
    trace::set_sink(discard, nullptr);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = start();
    (void)started;
    if (size < kHead) return 0;
    const uint8_t flags = data[3];
    if (flags & 8) InitScr();
    const int passes = 1 + ((flags >> 4) & 3);
    const unsigned buttons = data[4] | (data[5] << 8);
    comerr.store((flags & 2) ? 1 : 0);
    comptr.store(data[6] | (data[7] << 8));
    FnSwitch.store(static_cast<uint8_t>(data[8] & 7));
    anm = data[9];
    LCDOn = (flags & 4) ? 1 : 0;
    trace::set_level((flags & 0x40) ? trace::All : trace::Off);

    // RecvSts leaves DBUF alone while the link is lost, so the main loop draws the last frame;
    // here every pass draws the fuzzed one.
    const size_t body = size - kHead < sizeof DBUF ? size - kHead : sizeof DBUF;
    for (int p = 0; p < passes; ++p) {
        std::memset(DBUF, 0, sizeof DBUF);
        std::memcpy(DBUF, data + kHead, body);
        DBUF[frame::kMode] = data[0];
        DBUF[frame::kSubMode] = data[1];
        DBUF[frame::kLang] = data[2];
        Buttons.store(static_cast<uint8_t>((buttons >> (4 * p)) & 15));
        bflag.store(((flags & 1) + p) & 1);
        Screen();
        const uint8_t* px = &VIDEOBUF[0][0];
        for (size_t i = 0; i < sizeof VIDEOBUF; ++i) check(px[i] < 16);
    }
    trace::set_level(trace::Off);
    return 0;
}
