// Fuzz target of whole screen passes: the dispatcher and every screen it can choose, on any
// status frame, with any mode byte and sub-mode, held buttons, link state, blink phase,
// language byte, function switch and debug line, over one to four passes that keep the screen
// state (list positions, animation) between them. Nothing may crash, read or write outside a
// table or the picture (the sanitizer build catches that), and every pixel of a finished
// picture is one of the sixteen display colours. After each pass the soft-key column and the
// message area must hold what their widgets draw there and nothing else: they are drawn again
// over the background alone (the soft keys with this pass's labels, the message area by the
// pass's own Msg and OldLCD calls) and compared, unless a full-screen help page or the debug
// line covers them.
//
// Input: a 10-byte header, then the frame (up to 1024 bytes; the rest stays zero).
//   0 mode byte        1 sub-mode            2 language byte
//   3 bit 0 blink phase, bit 1 link lost, bit 2 debug line, bit 3 start-up screen state first,
//     bits 4..5 passes - 1, bit 6 trace every call (the trace's text quoting runs too),
//     bit 7 the mode byte, sub-mode and language byte come from the frame instead (the seeds
//     made from the scenarios use this)
//   4..5 held buttons, one nibble per pass      6..7 receive progress (debug line)
//   8 function switch (low three bits)           9 bar-graph animation counter
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/screen.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "host/host.h"
#include "link/frame.h"
#include "link/link.h"
#include "text/lang.h"
#include "text/msg.h"
#include "widgets/widgets.h"

namespace {

constexpr size_t kHead = 10;

void check(bool ok) {
    if (!ok) std::abort();
}

// The calls of a pass that draw in the message area, from the trace: "Msg MODE MSG" and the
// controller's LCD lines "OldLCD X Y", in their order.
struct AreaCall {
    bool lcd;
    int a, b;
};
std::vector<AreaCall> g_calls;

void note_call(const char* line, void*) {
    int a = 0, b = 0;
    if (std::strncmp(line, "Msg ", 4) == 0 && std::sscanf(line + 4, "%d %d", &a, &b) == 2)
        g_calls.push_back({false, a, b});
    else if (std::strncmp(line, "OldLCD ", 7) == 0 && std::sscanf(line + 7, "%d %d", &a, &b) == 2)
        g_calls.push_back({true, a, b});
}

// The areas the check covers: the faces of the soft keys and the message area.
bool in_checked_area(int x, int y) {
    bool keys = false;
    for (int k = 0; k < 4; ++k)
        keys = keys ||
               (x >= kKeyLeft && x <= kKeyRight && y >= KeyTop(k) && y < KeyTop(k) + kKeyHeight);
    const bool message = x >= 6 && x <= 264 && y >= 206 && y <= 232;
    return keys || message;
}

// Draws the soft keys and the pass's messages again on the background alone; the two areas must
// come out as the pass left them.
void check_areas(int level) {
    static uint8_t pass[kScrH][kScrW];
    std::memcpy(pass, VIDEOBUF, sizeof pass);
    trace::set_level(trace::Off);
    Background();
    for (const AreaCall& c : g_calls) {
        if (c.lcd)
            OldLCD(c.a, c.b);
        else
            Msg(c.a, c.b);
    }
    for (int i = 0; i < 4; ++i) BtnLabel(i, Btns);
    trace::set_level(level);
    for (int y = 0; y < kScrH; ++y)
        for (int x = 0; x < kScrW; ++x)
            if (in_checked_area(x, y) && VIDEOBUF[y][x] != pass[y][x]) {
                std::fprintf(stderr, "fuzz_screen: %s drew %d at %d,%d where %d belongs\n",
                             LastScreenName(), pass[y][x], x, y, VIDEOBUF[y][x]);
                std::abort();
            }
}

// The display's own start-up: the texts and the logo of the build tree, the headless picture.
bool start() {
    host::set_data_dir(host::default_data_dir());
    check(InitLang() == 0);
    std::memset(logo, 0, sizeof logo);
    check(host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo) > 0);
    host::video_configure({host::Backend::Headless, false});
    check(InitGraph() == 0);
    InitScr();
    trace::set_sink(note_call, nullptr);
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
    // The widget calls are always traced: the check needs the pass's Msg calls.
    const int level = (flags & 0x40) ? trace::All : trace::Widgets;
    trace::set_level(level);

    // RecvSts leaves DBUF alone while the link is lost, so the main loop draws the last frame;
    // here every pass draws the fuzzed one.
    const size_t body = size - kHead < sizeof DBUF ? size - kHead : sizeof DBUF;
    for (int p = 0; p < passes; ++p) {
        std::memset(DBUF, 0, sizeof DBUF);
        std::memcpy(DBUF, data + kHead, body);
        if (!(flags & 0x80)) {
            DBUF[frame::kMode] = data[0];
            DBUF[frame::kSubMode] = data[1];
            DBUF[frame::kLang] = data[2];
        }
        Buttons.store(static_cast<uint8_t>((buttons >> (4 * p)) & 15));
        bflag.store(((flags & 1) + p) & 1);
        g_calls.clear();
        Screen();
        const uint8_t* px = &VIDEOBUF[0][0];
        for (size_t i = 0; i < sizeof VIDEOBUF; ++i) check(px[i] < 16);
        if (!fshelp && !LCDOn) check_areas(level);
    }
    trace::set_level(trace::Off);
    return 0;
}
