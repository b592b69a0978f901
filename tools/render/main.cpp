// opdisplay-render: draws the picture the display would show for one status frame (a 1024-byte
// frame file or a scenario), headless, and writes it as a PNG and/or the raw palette indices;
// --trace prints the widget and text calls of the pass. --widgets draws a widget sheet instead.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/screen.h"
#include "cli/version.h"
#include "devkit/scenario.h"
#include "gfx/gfx.h"
#include "gfx/layout.h"
#include "gfx/trace.h"
#include "host/host.h"
#include "host/stdfds.h"
#include "link/frame.h"
#include "link/link.h"
#include "png/png.h"
#include "recording.h"
#include "text/lang.h"
#include "text/prm.h"
#include "text/util.h"
#include "widgets/sheet.h"
#include "widgets/widgets.h"

namespace {

// Turns the command line into one of four jobs: a frame drawn once, the layout sweep over many
// variants of it, widget sheets, or the playing of a recording. main parses and cross-checks the
// options, loads the frame, then sets up texts, logo and headless graphics before anything is
// drawn. Drawing goes through globals: frame bytes are copied into DBUF, Screen() runs a pass, and
// the picture is read back from VIDEOBUF. For the extremes, a probe pass first collects the
// parameter fields the screen shows through a hook, and set_extremes then overwrites them in a
// copy of the frame.
const char* kUsage =
    "usage: opdisplay-render [options] INPUT\n"
    "       opdisplay-render [options] --widgets[=PAGE]\n"
    "       opdisplay-render [options] --recording FILE (--at SECONDS -o FILE.png | --shots DIR |\n"
    "                        --list)\n"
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
    "                    --widgets=all puts the pages side by side in one PNG\n"
    "  --lang N          the language byte (0..15) instead of the frame's\n"
    "  --inch 0|1        metric or inch units instead of the frame's (and the unit\n"
    "                    parameter P17 with them)\n"
    "  --extreme min|max|work-min|work-max\n"
    "                    every value the screen shows at the most negative (min) or largest\n"
    "                    (max) value of its field's encoding, or at the edge of normal work\n"
    "                    (24-bit fields at -999999 or 999999, the rest as min and max)\n"
    "  --check-layout    report texts that leave the picture or their field, that overlap\n"
    "                    (ink) or are drawn over, and labels that yield to their value, one a\n"
    "                    line; exit status 1 when any is found\n"
    "  --sweep           with --check-layout: every language byte 0..15 x metric and inch x\n"
    "                    the frame's own values and the four extremes; each finding names its\n"
    "                    case\n"
    "  --recording FILE  a recording of the display (.oprec), played as the display drew it:\n"
    "  --at SECONDS      the picture at that time of the recording (seconds from its start)\n"
    "  --shots DIR       DIR/NNN-<Screen>.png at every change of the screen or mode byte\n"
    "  --list            the timeline: screens, messages, link events, buttons, keys, touches\n"
    "  --version         the version and the git commit it was built from\n";

// Returns 2, the exit status for a bad command line, so that main can write "return usage(...)".
// fail below gives 1 for work that could not be done, and 1 is also the status when layout
// findings exist.
int usage(const std::string& msg) {
    std::fprintf(stderr, "opdisplay-render: %s (see --help)\n", msg.c_str());
    return 2;
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "opdisplay-render: %s\n", msg.c_str());
    return 1;
}

// Base 0 lets strtol take decimal, 0x hex and leading-0 octal, so "0x0F" gives 15 and "010" gives
// 8. Empty text, trailing characters and values outside lo..hi are refused, and *out is then left
// as it was, which keeps the caller's default.
bool parse_int(const std::string& s, long lo, long hi, long* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Has the signature the trace sink wants; the context pointer is not needed, and main registers it
// with nullptr.
void print_line(const char* line, void*) {
    std::printf("%s\n", line);
}

// Pictures side by side, each pixel repeated scale x scale times.
bool write_png(const std::string& path, int scale, const std::vector<std::vector<uint8_t>>& pics,
               std::string* err) {
    // The pictures must not be empty and must hold kScrW * kScrH indices each, since the loops
    // below index them without a check.
    const int n = static_cast<int>(pics.size());
    const int W = kScrW * scale * n, H = kScrH * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Splits an output column into picture and source column. With a 320-wide screen,
            // scale 2 and two pictures, W is 1280; x = 700 gives pic 700 / 640 = 1 and px = 60 / 2
            // = 30.
            const int pic = x / (kScrW * scale), px = (x % (kScrW * scale)) / scale;
            const RGB& c = PALETTE[pics[pic][(y / scale) * kScrW + px]];
            uint8_t* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = png::expand6(c.r);
            p[1] = png::expand6(c.g);
            p[2] = png::expand6(c.b);
        }
    return png::png_write_rgb(path.c_str(), W, H, rgb.data(), err);
}

// ---- the layout sweep --------------------------------------------------------------------------

constexpr int kLanguages = 16;  // the language bytes the controller can send (0..15)

// Whether name is in the null-terminated list.
bool named_in(const char* const* list, const char* name) {
    // The walk stops at the nullptr entry, so a list passed here must end with one.
    for (const char* const* p = list; *p; ++p)
        if (std::strcmp(*p, name) == 0) return true;
    return false;
}

// Fields that choose the screen, its layout, its language or its units rather than hold a value
// it shows: the sweep leaves them as the frame has them.
bool selects(const char* name) {
    // A field that steers the drawing belongs in this list: at an extreme it would switch the
    // screen being checked to another one instead of stretching its values. The names are compared
    // exactly with those in frame::kFields, and nullptr must stay last.
    static const char* const kSelectors[] = {
        "mode",   "submode", "tchstate", "autstate", "param",    "zstate",  "xstate",
        "msg",    "lang",    "diag",     "dress",    "p32",      "endtime", "inch",
        "fmt18",  "cycle",   "wheelon",  "laseron",  "camberon", "typo",    "type",
        "hwconf", "b258",    "wcur",     "group",    "nib8d",    "p18",     "p41",
        "spanhi", "spanlo",  "barref",   "scale",    nullptr};
    return named_in(kSelectors, name);
}

// Fields the screens subtract from others before showing the difference (the zero points): the
// sweep holds them at 0, so that the differences reach the extremes too.
bool is_reference(const char* name) {
    // With a zero point at its own minimum, a difference such as value - zero would cancel out:
    // -8388608 minus -8388608 shows 0. Held at 0, the shown difference is the extreme itself.
    static const char* const kReferences[] = {"zero1", "zero2", "azero", "vzero", nullptr};
    return named_in(kReferences, name);
}

// Parameter rows are known by their offset and not by a name, so this looks the offset up in the
// frame table. Several table entries may share an offset; one selector among them is enough. Only
// the start of a field matches, not the bytes inside it.
bool is_selector_offset(int off) {
    for (const Field* f = frame::kFields; f->name; ++f)
        if (f->off == off && selects(f->name)) return true;
    return false;
}

// The values the sweep sets: the most negative and the largest value an encoding can hold, and
// the edges of normal work (kWorkMax24, see text/util.h), which differ from those only for the
// 24-bit fields.
enum class Extreme { Min, Max, WorkMin, WorkMax };

// Writes the value of extreme x for encoding e.
void put_extreme(uint8_t* f, int off, Enc e, Extreme x) {
    // The four extremes split into two independent choices: which end of the range, and whether
    // the 24-bit fields stop at the edge of normal work. The narrower encodings look at the first
    // choice alone, so WorkMin and Min write the same bytes for them.
    const bool want_max = x == Extreme::Max || x == Extreme::WorkMax;
    const bool work = x == Extreme::WorkMin || x == Extreme::WorkMax;
    long v = 0;
    int bytes = 1;
    switch (e) {
        case Enc::U8:
            v = want_max ? 255 : 0;
            break;
        case Enc::S8:
            v = want_max ? 127 : -128;
            break;
        case Enc::U16:
            v = want_max ? 65535 : 0;
            bytes = 2;
            break;
        case Enc::S24:
        case Enc::S24F:  // the value; its flag byte stays
            if (work)
                v = want_max ? kWorkMax24 : -kWorkMax24;
            else
                v = want_max ? 8388607 : -8388608;
            bytes = 3;
            break;
        default:
            // Encodings without a numeric range, such as Enc::Bits, leave the frame untouched.
            return;
    }
    // Offsets taken from parameter rows come from pointer arithmetic, so the whole value is
    // checked against the frame size here; a value that would not fit is dropped without a
    // message.
    if (off < 0 || off + bytes > frame::kSize) return;
    // Writes the most significant byte first. For 8388607 the three bytes are 7F FF FF, for
    // -8388608 they are 80 00 00, and for 999999 they are 0F 42 3F.
    for (int i = 0; i < bytes; ++i) f[off + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// The encoding of a parameter row's field by its value kind (see prm2s); Bits for the kinds
// that show a code, a name or single bits rather than a number.
Enc kind_enc(int kind) {
    // Kinds that share an encoding fall together. A kind missing here falls to Bits, which
    // note_prm skips, so its field keeps the frame's value during the extremes.
    switch (kind) {
        case 1:
            return Enc::U8;
        case 2:
            return Enc::U16;
        case 3:
        case 13:
            return Enc::S24;
        case 4:
        case 16:
            return Enc::S8;
        case 12:
            return Enc::S24F;
        case 18:
            // This kind is signed or unsigned depending on a byte of the live frame, so the
            // function must run while DBUF holds the frame being probed. It does, as note_prm is
            // called during the probe pass; "fmt18" is also among the selectors, so the sign
            // choice survives set_extremes.
            return DBUF[frame::kFmt18] == 0 ? Enc::S8 : Enc::U8;
        default:
            return Enc::Bits;
    }
}

// Collects, during the probe pass, the frame offset and encoding of the numeric parameter rows the
// screen reports. A field reported twice is stored twice, which does no harm because the same
// value is written again.
struct Shown {
    std::vector<std::pair<int, Enc>> fields;
};

// Hook for SetPrmHook, with ctx pointing to a Shown. Rows without a numeric encoding or without a
// data pointer are skipped; for the others the distance from DBUF turns the pointer into an offset
// that can be applied to any copy of the frame.
void note_prm(const prm& e, void* ctx) {
    auto* shown = static_cast<Shown*>(ctx);
    const Enc enc = kind_enc(e.b);
    if (enc == Enc::Bits || !e.p) return;
    shown->fields.emplace_back(static_cast<int>(e.p - DBUF), enc);
}

// Sets every value field of the frame table, and every field the screen's parameter table
// showed in a first pass, to its extreme.
void set_extremes(uint8_t* f, Extreme x, const Shown& shown) {
    // Each table field gets one of three treatments: zero points are cleared over their full
    // encoded width, selectors are left alone, and the rest go to the extreme.
    for (const Field* fl = frame::kFields; fl->name; ++fl)
        if (is_reference(fl->name))
            std::memset(f + fl->off, 0, static_cast<size_t>(frame::EncWidth(fl->enc)));
        else if (!selects(fl->name))
            put_extreme(f, fl->off, fl->enc, x);
    // Runs after the table loop, so where a parameter row and a table entry cover the same bytes,
    // the encoding of the parameter row wins.
    for (const auto& [off, enc] : shown.fields)
        if (!is_selector_offset(off)) put_extreme(f, off, enc, x);
}

// The extremes by name, as --extreme takes them and the sweep names its cases.
struct ExtremeName {
    // Matched as a whole word by --extreme and printed in the sweep's finding lines.
    const char* name;
    Extreme x;
};
// The index into this array is what main keeps in extreme and what draw takes as ext; the sweep
// visits the cases in this order, after the frame's own values at index -1.
constexpr ExtremeName kExtremes[] = {{"min", Extreme::Min},
                                     {"work-min", Extreme::WorkMin},
                                     {"work-max", Extreme::WorkMax},
                                     {"max", Extreme::Max}};

// Context for print_finding. The sweep makes a new one for each case, so that the prefix names the
// case and the count starts at 0 before it is added to the total.
struct Findings {
    std::string prefix;
    int count = 0;
};

// Counts before printing, so the caller learns the number of findings from the context as well as
// seeing the lines.
void print_finding(const char* line, void* ctx) {
    auto* out = static_cast<Findings*>(ctx);
    ++out->count;
    std::printf("%s%s\n", out->prefix.c_str(), line);
}

}  // namespace

int main(int argc, char** argv) {
    host::std_fds_guard("opdisplay-render");
    std::string out_png, out_raw, out_frame, input, data_dir;
    // For buttons and blink, -1 means not given, so that a scenario's value can fill in later.
    // page is 0 for no widget sheet, -1 for all sheets and otherwise the sheet number.
    long scale = 1, buttons = -1, blink = -1, passes = 1, page = 0;
    int level = trace::Off;
    int link_lost = -1, lcd = -1;  // -1: as the scenario says, else off
    long lang = -1, inch = -1;     // -1: as the frame says
    int extreme = -1;              // an index into kExtremes; -1: the frame's own values
    bool check = false, sweep = false;
    render::RecordingJob job;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it again. Whatever follows is taken, even text that starts with a dash; at the end
        // of the line it returns false and leaves *v alone.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            return cli::print_version("opdisplay-render");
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
        } else if (a == "--lang") {
            if (!value(&v) || !parse_int(v, 0, 15, &lang)) return usage("--lang takes 0..15");
        } else if (a == "--inch") {
            if (!value(&v) || !parse_int(v, 0, 1, &inch)) return usage("--inch takes 0 or 1");
        } else if (a == "--extreme") {
            if (!value(&v)) return usage("--extreme takes min, max, work-min or work-max");
            for (int k = 0; k < static_cast<int>(std::size(kExtremes)); ++k)
                if (v == kExtremes[k].name) extreme = k;
            if (extreme < 0) return usage("--extreme takes min, max, work-min or work-max");
        } else if (a == "--check-layout") {
            check = true;
        } else if (a == "--sweep") {
            sweep = true;
        } else if (a == "--recording") {
            if (!value(&job.path)) return usage("--recording needs a file");
        } else if (a == "--at") {
            // The parts depend on their order: value() must succeed before strtod sets end, and
            // end must be set before it is read. The range test is written as a negated "inside"
            // so that NaN is refused too. The limit of 1e9 seconds keeps the later conversion to
            // nanoseconds, at most 1e18, within 64 bits.
            char* end = nullptr;
            if (!value(&v) || (job.at = std::strtod(v.c_str(), &end), *end != 0) ||
                !(job.at >= 0 && job.at <= 1e9))
                return usage("--at needs seconds from the start of the recording");
        } else if (a == "--shots") {
            if (!value(&job.shots)) return usage("--shots needs a directory");
        } else if (a == "--list") {
            job.list = true;
        } else if (a == "--widgets") {
            page = 1;
        } else if (a == "--widgets=all") {
            // Must be tested before the "--widgets=" prefix below, which would try to read "all"
            // as a number and refuse it.
            page = -1;
        } else if (a.rfind("--widgets=", 0) == 0) {
            if (!parse_int(a.substr(10), 1, kSheetPages, &page))
                return usage("--widgets takes a page 1.." + std::to_string(kSheetPages));
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not an option here; it passes this test and is taken as INPUT.
            return usage("unknown option " + a);
        } else if (input.empty()) {
            input = a;
        } else {
            return usage("more than one INPUT: " + input + " and " + a);
        }
    }
    const bool recording = !job.path.empty();
    if (recording) {
        if (!input.empty() || page != 0) return usage("--recording replaces INPUT and --widgets");
        // Adds up three truth values, so exactly one of the three outputs must be asked for: none
        // gives 0 and two give 2, and both are refused.
        if ((job.at >= 0) + !job.shots.empty() + job.list != 1)
            return usage("--recording needs one of --at, --shots and --list");
        if (job.at >= 0 && out_png.empty() && out_raw.empty())
            return usage("--at needs -o FILE.png or --raw FILE");
        if (!job.shots.empty() && !host::make_dir(job.shots.c_str()))
            return fail(job.shots + " cannot be created");
    } else if (job.at >= 0 || !job.shots.empty() || job.list) {
        return usage("--at, --shots and --list go with --recording");
    }
    if (input.empty() && page == 0 && !recording)
        return usage("missing INPUT (a frame file or a scenario)");
    if (!input.empty() && page != 0) return usage("give either INPUT or --widgets, not both");
    // With all pages, VIDEOBUF holds just the last sheet by the time the raw file is written,
    // while the PNG is built from the saved copies.
    if (page < 0 && !out_raw.empty())
        return usage("--raw writes one picture: give a page, not all");
    if (sweep && !check) return usage("--sweep goes with --check-layout");
    if (sweep && (lang >= 0 || inch >= 0 || extreme >= 0))
        return usage("--sweep takes every language, unit and extreme itself");
    if (page != 0 && (check || lang >= 0 || inch >= 0 || extreme >= 0))
        return usage("--check-layout, --lang, --inch and --extreme draw a frame, not --widgets");

    uint8_t frame[1024] = {};
    std::string err;
    devkit::HostState hs;
    // For widget sheets and recordings nothing is loaded: the frame stays all zero and hs keeps
    // its defaults.
    if (page == 0 && !recording && !devkit::load(input, frame, &hs, &err)) return fail(err);
    // Done before texts, logo and graphics are set up, so a scenario can be turned into a frame
    // file even if a later step fails.
    if (!out_frame.empty()) {
        if (page != 0) return usage("--frame needs an INPUT");
        std::ofstream f(out_frame, std::ios::binary);
        f.write(reinterpret_cast<const char*>(frame), sizeof frame);
        // Closing first pushes the buffered bytes out, so that a write error that shows up only
        // then, such as a full disk, is seen by fail() below.
        f.close();
        if (f.fail()) return fail("cannot write " + out_frame + ": " + std::strerror(errno));
    }
    // The command line wins over what the scenario asks for.
    if (buttons < 0) buttons = hs.buttons >= 0 ? hs.buttons & 15 : 0;
    if (blink < 0) blink = hs.bflag >= 0 ? hs.bflag : 0;
    if (link_lost < 0) link_lost = hs.link_lost > 0 ? 1 : 0;
    if (lcd < 0) lcd = hs.lcd > 0 ? 1 : 0;
    if (hs.fnswitch >= 0) FnSwitch.store(static_cast<uint8_t>(hs.fnswitch & 7));

    // Has to come before InitLang and the logo read, which look for their files under this
    // directory.
    host::set_data_dir(data_dir.empty() ? host::default_data_dir() : data_dir.c_str());
    if (page == 0) {
        // The same start-up steps as the display: texts, then the logo.
        const int r = InitLang();
        if (r == 1) return fail(".\\TEXTS\\INDEX.BIN not found ...");
        if (r == 2) return fail(".\\TEXTS\\TEXT.BIN not found ...");
    }
    // Cleared first, so that a missing or short logo file leaves zeros in the part that was not
    // read.
    std::memset(logo, 0, sizeof logo);
    const long got = host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo);
    if (got < 0) {
        // A widget sheet can be drawn without a logo file, but a frame cannot. A file that is
        // there and fails LogoProblem is refused in both cases.
        if (page == 0) return fail(".\\LOGO\\LOGO.BIN not found ...");
    } else if (const char* why = LogoProblem(logo, static_cast<size_t>(got))) {
        return fail(std::string(".\\LOGO\\LOGO.BIN: ") + why);
    }

    host::video_configure({host::Backend::Headless, false});
    if (const int r = InitGraph()) return fail(GraphErrorText(r));
    InitScr();
    // Set after InitScr; draw repeats this same order whenever it starts again from the start-up
    // screen state.
    LCDOn = lcd;
    comerr.store(link_lost);
    Buttons.store(static_cast<uint8_t>(buttons));
    bflag.store(static_cast<int>(blink));

    // Registers where trace lines go. Nothing in main raises the trace level until the last pass
    // of a drawing.
    trace::set_sink(print_line, nullptr);
    if (recording) {
        if (render::render_recording(job, &err) != 0) return fail(err);
        // --shots and --list have written their output while playing. Only --at goes on, with the
        // picture of the chosen moment still in VIDEOBUF.
        if (job.at < 0) return 0;
        const uint8_t* v = &VIDEOBUF[0][0];
        if (!out_png.empty() && !write_png(out_png, static_cast<int>(scale),
                                           {std::vector<uint8_t>(v, v + sizeof VIDEOBUF)}, &err))
            return fail("cannot write " + out_png + ": " + err);
        if (!out_raw.empty()) {
            std::ofstream f(out_raw, std::ios::binary);
            // The explicit flush makes a failed write show here; the destructor of the stream
            // would drop the error.
            if (!f.write(reinterpret_cast<const char*>(VIDEOBUF), sizeof VIDEOBUF) || !f.flush())
                return fail("cannot write " + out_raw);
        }
        return 0;
    }

    // One pass (or the passes asked for) over a frame, from the start-up screen state; with
    // extremes, a first run learns which parameter fields the screen shows.
    auto draw = [&](const uint8_t* f, int lang_byte, int inch_byte, int ext, int trace_level) {
        // A private copy, since language, unit and extremes are written into it. The sweep hands
        // in the same frame for all its cases, and one case must not leak into the next.
        uint8_t cur[frame::kSize];
        std::memcpy(cur, f, sizeof cur);
        if (lang_byte >= 0) cur[frame::kLang] = static_cast<uint8_t>(lang_byte);
        // The controller reports the unit setting P17 with the unit it shows in.
        if (inch_byte >= 0) cur[frame::kInch] = cur[frame::kP17] = static_cast<uint8_t>(inch_byte);
        if (ext >= 0) {
            Shown shown;
            // Probe pass: it runs with language and unit already applied, so the noted rows are
            // those of the variant being drawn. The hook points at the local shown, so it has to
            // be removed before this block ends.
            SetPrmHook(note_prm, &shown);
            InitScr();
            LCDOn = lcd;
            std::memcpy(DBUF, cur, sizeof cur);
            Screen();
            SetPrmHook(nullptr, nullptr);
            set_extremes(cur, kExtremes[ext].x, shown);
        }
        // Starts afresh, so that nothing the probe pass left in the screen state reaches the real
        // picture.
        InitScr();
        LCDOn = lcd;
        for (long p = 0; p < passes; ++p) {
            // Trace and layout recording start with the last pass; with --passes 3 the first two
            // leave no lines and no findings. passes is at least 1, so there is a last pass.
            if (p == passes - 1) {
                trace::set_level(trace_level);
                if (check) layout::Begin();
            }
            // Copied again for each pass, so that all passes start from the same bytes whatever
            // the one before left in DBUF.
            std::memcpy(DBUF, cur, sizeof cur);
            Screen();
        }
        trace::set_level(trace::Off);
        layout::End();
    };

    if (sweep) {
        // One write a line: sweeps of several scenarios share one output file (xargs -P), and
        // a line written whole is never cut by another's.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        int total = 0;
        // 16 languages x 2 units x 5 value sets (the frame's own and four extremes) make 160
        // drawings. The first prefix reads "INPUT lang=0 mm frame: ", with the input's path in
        // place of INPUT.
        for (int lg = 0; lg < kLanguages; ++lg)
            for (int in = 0; in <= 1; ++in)
                for (int ext = -1; ext < static_cast<int>(std::size(kExtremes)); ++ext) {
                    draw(frame, lg, in, ext, trace::Off);
                    Findings found;
                    found.prefix = input + " lang=" + std::to_string(lg) +
                                   (in ? " inch " : " mm ") +
                                   (ext < 0 ? "frame" : kExtremes[ext].name) + ": ";
                    layout::Check(print_finding, &found);
                    total += found.count;
                }
        std::fflush(stdout);
        // The count is reduced to 0 or 1, because an exit status commonly keeps just the low eight
        // bits: 256 findings would look like success.
        return total ? 1 : 0;
    }

    std::vector<std::vector<uint8_t>> pics;
    const int first = page < 0 ? 1 : static_cast<int>(page);
    const int last = page < 0 ? kSheetPages : first;
    // For a frame, page is 0, so first and last are both 0 and the body runs once; the widget loop
    // is then skipped and draw does the work. For --widgets=all it runs from sheet 1 to
    // kSheetPages.
    for (int sheet = first; sheet <= last; ++sheet) {
        for (long p = 0; p < passes && page != 0; ++p) {
            if (p == passes - 1) trace::set_level(level);
            WidgetSheet(sheet);
            Refresh();
        }
        if (page == 0) draw(frame, static_cast<int>(lang), static_cast<int>(inch), extreme, level);
        trace::set_level(trace::Off);
        const uint8_t* v = &VIDEOBUF[0][0];
        // The pixels are copied out because the next sheet is drawn into the same VIDEOBUF.
        pics.emplace_back(v, v + sizeof VIDEOBUF);
    }
    int found = 0;
    if (check) {
        Findings f;
        // The prefix stays empty because there is a single case. Widget sheets do not get here, as
        // --check-layout is refused with them.
        found = layout::Check(print_finding, &f);
    }
    // Sends trace lines and findings out before the files are written, so they come ahead of any
    // error message on stderr.
    std::fflush(stdout);

    if (!out_png.empty() && !write_png(out_png, static_cast<int>(scale), pics, &err))
        return fail(err);
    if (!out_raw.empty()) {
        std::ofstream f(out_raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(VIDEOBUF), sizeof VIDEOBUF);
        f.close();
        if (f.fail()) return fail("cannot write " + out_raw + ": " + std::strerror(errno));
    }
    return found ? 1 : 0;
}
