// opdisplay-render: draws the picture the display would show for one status frame (a 1024-byte
// frame file or a scenario), headless, and writes it as a PNG and/or the raw palette indices;
// --trace prints the widget and text calls of the pass. --widgets draws a widget sheet instead.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/screen.h"
#include "devkit/scenario.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "host/host.h"
#include "host/stdfds.h"
#include "link/link.h"
#include "png/png.h"
#include "text/lang.h"
#include "widgets/sheet.h"
#include "widgets/widgets.h"

namespace {

const char* kUsage =
    "usage: opdisplay-render [options] INPUT\n"
    "       opdisplay-render [options] --widgets[=PAGE]\n"
    "\n"
    "INPUT is a 1024-byte status frame file or a scenario file (its @buttons, @bflag,\n"
    "@linklost and @lcd lines apply unless the options below say otherwise). Options:\n"
    "  -o FILE.png       write the picture as a PNG\n"
    "  --scale 1|2       320 x 240 (default) or 640 x 480 as the screen shows it\n"
    "  --raw FILE        write the 76,800 palette indices, row by row\n"
    "  --frame FILE      write the 1024-byte status frame INPUT gives (a scenario as a frame\n"
    "                    file, for the simulator or the fuzz targets' seeds)\n"
    "  --trace           print every widget and text call of the pass, one a line\n"
    "  --trace=all       ... and every call inside the widgets and the primitives\n"
    "  --buttons N       the held operator keys, the low four button bits (0..15)\n"
    "  --bflag 0|1       the blink phase\n"
    "  --link-lost       draw as if the controller link were lost\n"
    "  --lcd             switch the debug line on\n"
    "  --passes N        run N passes over the same frame (default 1); the picture and the\n"
    "                    trace are of the last one\n"
    "  --data-dir DIR    where TEXTS/ and LOGO/ are (default: the display's own lookup)\n"
    "  --widgets[=PAGE]  draw widget sheet PAGE (1..3, default 1) instead of a frame;\n"
    "                    --widgets=all puts the pages side by side in one PNG\n";

int usage(const std::string& msg) {
    std::fprintf(stderr, "opdisplay-render: %s (see --help)\n", msg.c_str());
    return 2;
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "opdisplay-render: %s\n", msg.c_str());
    return 1;
}

bool parse_int(const std::string& s, long lo, long hi, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

void print_line(const char* line, void*) {
    std::printf("%s\n", line);
}

// Pictures side by side, each pixel repeated scale x scale times.
bool write_png(const std::string& path, int scale, const std::vector<std::vector<uint8_t>>& pics,
               std::string* err) {
    const int n = static_cast<int>(pics.size());
    const int W = kScrW * scale * n, H = kScrH * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int pic = x / (kScrW * scale), px = (x % (kScrW * scale)) / scale;
            const RGB& c = PALETTE[pics[pic][(y / scale) * kScrW + px]];
            uint8_t* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = host::expand6(c.r);
            p[1] = host::expand6(c.g);
            p[2] = host::expand6(c.b);
        }
    return host::png_write_rgb(path.c_str(), W, H, rgb.data(), err);
}

}  // namespace

int main(int argc, char** argv) {
    host::std_fds_guard("opdisplay-render");
    std::string out_png, out_raw, out_frame, input, data_dir;
    long scale = 1, buttons = -1, blink = -1, passes = 1, page = 0;
    int level = trace::Off;
    int link_lost = -1, lcd = -1;  // -1: as the scenario says, else off

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-o") {
            if (!value(&out_png)) return usage("-o needs a file name");
        } else if (a == "--raw") {
            if (!value(&out_raw)) return usage("--raw needs a file name");
        } else if (a == "--frame") {
            if (!value(&out_frame)) return usage("--frame needs a file name");
        } else if (a == "--scale") {
            if (!value(&v) || !parse_int(v, 1, 2, &scale)) return usage("--scale takes 1 or 2");
        } else if (a == "--trace") {
            level = trace::Widgets;
        } else if (a == "--trace=all") {
            level = trace::All;
        } else if (a == "--buttons") {
            if (!value(&v) || !parse_int(v, 0, 15, &buttons))
                return usage("--buttons takes the low four button bits, 0..15");
        } else if (a == "--bflag") {
            if (!value(&v) || !parse_int(v, 0, 1, &blink)) return usage("--bflag takes 0 or 1");
        } else if (a == "--link-lost") {
            link_lost = 1;
        } else if (a == "--lcd") {
            lcd = 1;
        } else if (a == "--passes") {
            if (!value(&v) || !parse_int(v, 1, 100000, &passes))
                return usage("--passes takes a count of 1 or more");
        } else if (a == "--data-dir") {
            if (!value(&data_dir)) return usage("--data-dir needs a directory");
        } else if (a == "--widgets") {
            page = 1;
        } else if (a == "--widgets=all") {
            page = -1;
        } else if (a.rfind("--widgets=", 0) == 0) {
            if (!parse_int(a.substr(10), 1, kSheetPages, &page))
                return usage("--widgets takes a page 1.." + std::to_string(kSheetPages));
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (input.empty()) {
            input = a;
        } else {
            return usage("more than one INPUT: " + input + " and " + a);
        }
    }
    if (input.empty() && page == 0) return usage("missing INPUT (a frame file or a scenario)");
    if (!input.empty() && page != 0) return usage("give either INPUT or --widgets, not both");
    if (page < 0 && !out_raw.empty())
        return usage("--raw writes one picture: give a page, not all");

    uint8_t frame[1024] = {};
    std::string err;
    scenario::HostState hs;
    if (page == 0 && !scenario::load(input, frame, &hs, &err)) return fail(err);
    if (!out_frame.empty()) {
        if (page != 0) return usage("--frame needs an INPUT");
        std::ofstream f(out_frame, std::ios::binary);
        f.write(reinterpret_cast<const char*>(frame), sizeof frame);
        f.close();
        if (f.fail()) return fail("cannot write " + out_frame + ": " + std::strerror(errno));
    }
    // The command line wins over what the scenario asks for.
    if (buttons < 0) buttons = hs.buttons >= 0 ? hs.buttons & 15 : 0;
    if (blink < 0) blink = hs.bflag >= 0 ? hs.bflag : 0;
    if (link_lost < 0) link_lost = hs.link_lost > 0 ? 1 : 0;
    if (lcd < 0) lcd = hs.lcd > 0 ? 1 : 0;
    if (hs.fnswitch >= 0) FnSwitch.store(static_cast<uint8_t>(hs.fnswitch & 7));

    host::set_data_dir(data_dir.empty() ? host::default_data_dir() : data_dir.c_str());
    if (page == 0) {
        // The same start-up steps as the display: texts, then the logo.
        const int r = InitLang();
        if (r == 1) return fail(".\\TEXTS\\INDEX.BIN not found ...");
        if (r == 2) return fail(".\\TEXTS\\TEXT.BIN not found ...");
    }
    std::memset(logo, 0, sizeof logo);
    const long got = host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo);
    if (got < 0) {
        if (page == 0) return fail(".\\LOGO\\LOGO.BIN not found ...");
    } else if (const char* why = LogoProblem(logo, static_cast<size_t>(got))) {
        return fail(std::string(".\\LOGO\\LOGO.BIN: ") + why);
    }

    host::video_configure({host::Backend::Headless, false});
    if (const int r = InitGraph()) return fail(GraphErrorText(r));
    InitScr();
    LCDOn = lcd;
    comerr.store(link_lost);
    Buttons.store(static_cast<uint8_t>(buttons));
    bflag.store(static_cast<int>(blink));

    trace::set_sink(print_line, nullptr);
    std::vector<std::vector<uint8_t>> pics;
    const int first = page < 0 ? 1 : static_cast<int>(page);
    const int last = page < 0 ? kSheetPages : first;
    for (int sheet = first; sheet <= last; ++sheet) {
        for (long p = 0; p < passes; ++p) {
            if (p == passes - 1) trace::set_level(level);
            if (page != 0) {
                WidgetSheet(sheet);
                Refresh();
            } else {
                std::memcpy(DBUF, frame, sizeof frame);
                Screen();
            }
        }
        trace::set_level(trace::Off);
        const uint8_t* v = &VIDEOBUF[0][0];
        pics.emplace_back(v, v + sizeof VIDEOBUF);
    }
    std::fflush(stdout);

    if (!out_png.empty() && !write_png(out_png, static_cast<int>(scale), pics, &err))
        return fail(err);
    if (!out_raw.empty()) {
        std::ofstream f(out_raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(VIDEOBUF), sizeof VIDEOBUF);
        f.close();
        if (f.fail()) return fail("cannot write " + out_raw + ": " + std::strerror(errno));
    }
    return 0;
}
