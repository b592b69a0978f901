// opdisplay-sim's command line and the files it names: the scenarios, the tour and the panel
// script.
//
// Tour files list the controller states to show in turn, one step a line:
//
//   # seconds  scenario files, applied left to right on top of the --scenario frame
//   3    general.txt
//   2.5  base.txt  p-run.txt
//
// Paths are relative to the tour file. The tour loops. A step may also say how it reacts to
// the operator's keys: "F2>5" goes to step 5 when the display reports F2 pressed, "F1>+1" to
// the next step, "F3>-1" to the previous one (a key counts once per press):
//
//   6    ScrJ2-question.txt  F1>+1  F4>1
//
// Panel scripts hold lines
// "SECONDS BYTE" (the byte the panel sends from then on, e.g. 0x83) or "SECONDS none".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/number.h"
#include "cli/version.h"
#include "devkit/scenario.h"
#include "host/files.h"
#include "link/frame.h"
#include "sim.h"

namespace sim {

namespace {

// Printed by --help on standard output. The defaults quoted here are plain text that nothing ties
// to the fields of Options, so a changed default or a new option has to be edited here as well as
// in parse_options.
const char kUsage[] =
    "usage: opdisplay-sim (--pty | --device PATH) [options]\n"
    "  --pty                  controller line on a new pty; its path is the first line of output\n"
    "  --device PATH          controller line on a serial port (115200 8E1)\n"
    "  --panel-pty            operator panel on a second pty; its path is the second line\n"
    "  --panel-script FILE    lines 'SECONDS BYTE' or 'SECONDS none' for the panel byte\n"
    "  --panel-period-ms N    the panel sends its byte every N ms (default 30)\n"
    "  --scenario FILE ...    frame contents (scenario files, applied in order)\n"
    "  --tour FILE            a list of scenario steps with durations, looped\n"
    "  --fault KIND[:COUNT]   checksum, truncate, backtoback, garbage, stall, parity (--device);\n"
    "                         COUNT faulty frames (default 1), each after --fault-every good ones\n"
    "  --fault-every N        good frames before each fault (default 2)\n"
    "  --fault-loop           after the last --fault, start with the first one again\n"
    "  --stall-s SECONDS      length of a stall (default 8, longer than the watchdog)\n"
    "  --frames N             send N frames (faulty ones included), then keep the line idle\n"
    "  --gap-ms N             idle time between frames (default 20)\n"
    "  --wait-for-display     start sending when the first button byte arrives\n"
    "  --run-for SECONDS      end after this time (default: until interrupted)\n"
    "  --stats                print frames_sent faulty_sent frames_paused buttons_received\n"
    "                         last_button at exit (frames_paused: frames this program sent\n"
    "                         with a pause because it ran late), stalls (stall faults, counted\n"
    "                         in faulty_sent, not in frames_sent) and frames_cut (1 when the\n"
    "                         run ended inside a frame, counted in frames_sent) and\n"
    "                         frames_dropped (good frames the line did not take whole)\n"
    "  --stats-every SECONDS  also print those counters on one line 'stats t=SECONDS ...' at\n"
    "                         this interval\n"
    "  --verbose              print every button byte, not only changes\n"
    "  --replay FILE          play a recording of the display (.oprec): its frames at their\n"
    "                         recorded times; bad frames, resyncs and link changes of the\n"
    "                         recording are printed as they pass; the keys of the recording\n"
    "                         are not played, the display's own button bytes are printed\n"
    "  --speed X              play the recording X times as fast (0.01..100, default 1)\n"
    "  --from SECONDS         start that far into the recording (with the frame of then)\n"
    "  --frame-log FILE       one line a frame as it went on the wire: 'N T_MS KIND\n"
    "                         paused=0|1 dropped=CHARS' (KIND good or the fault; dropped: the\n"
    "                         characters the line did not take, as a receiver that fell behind\n"
    "                         loses them; a good frame with any is counted in frames_dropped)\n"
    "  --version              the version and the git commit it was built from\n";

// The lines of a tour or panel script that say something: the text before any '#', with its
// line number. False with the reason in *err when the file is not a regular file of at most
// 1 MiB (a script of hand-written steps is a few KB; the bound keeps a device from being read
// without end).
struct ScriptLine {
    // Counted from 1 over every line of the file, blank and comment lines included, so that the
    // messages built from it point at the right place in an editor.
    int no;
    std::string text;
};
// Lines are appended to *out only after the whole file has been read, so a failed read leaves it
// as it was. A file with nothing but comments gives true and no lines; the callers decide what
// that means: a tour refuses it, a panel script accepts it.
bool read_script(const std::string& path, std::vector<ScriptLine>* out, std::string* err) {
    std::string text;
    if (!host::read_input_file(path, 1 << 20, &text, err)) return false;
    std::istringstream in(text);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        // The first '#' cuts the line wherever it stands. There is no quoting, so a file name
        // holding '#' cannot be written in a script.
        size_t h = line.find('#');
        if (h != std::string::npos) line.resize(h);
        // '\r' counts as blank, so the empty lines of a file with CRLF line ends are skipped too.
        if (line.find_first_not_of(" \t\r") != std::string::npos) out->push_back({no, line});
    }
    return true;
}

// The match is exact and case-sensitive. *f is written only on a match, so a caller must not read
// it after false. main() has its own table of these names for the frame log, indexed by the value
// of Fault: a new kind needs an entry in both.
bool fault_of(const std::string& s, Fault* f) {
    static const struct {
        const char* name;
        Fault f;
    } kNames[] = {{"checksum", Fault::Checksum},     {"truncate", Fault::Truncate},
                  {"backtoback", Fault::BackToBack}, {"garbage", Fault::Garbage},
                  {"stall", Fault::Stall},           {"parity", Fault::Parity}};
    for (const auto& n : kNames)
        if (s == n.name) {
            *f = n.f;
            return true;
        }
    return false;
}

// Keeps the trailing slash so that a file name can be appended directly: "tours/a.txt" gives
// "tours/", and "a.txt" gives "", which leaves the name relative to the working directory.
std::string dir_of(const std::string& p) {
    size_t s = p.rfind('/');
    return s == std::string::npos ? "" : p.substr(0, s + 1);
}

// Numbers are finite and at most 1e9 (seconds, milliseconds, counts), so that no time in
// nanoseconds overflows.
bool num(const char* s, double* out) {
    // The range is symmetric because a tour reaction such as "F3>-1" needs negative numbers.
    // Callers for which a negative or zero value makes no sense check that themselves.
    return cli::parse_bounded(s, -cli::kMaxSeconds, cli::kMaxSeconds, out);
}

}  // namespace

// Returns the exit status 2, so that a caller can report and leave in one statement. main() uses
// it too, for a line it cannot open.
int usage(const std::string& msg) {
    std::fprintf(stderr, "opdisplay-sim: %s (see --help)\n", msg.c_str());
    return 2;
}

// Returns -1 when the program is to go on, otherwise the status main() exits with. Each option is
// checked as it is met, while rules that tie options together wait until after the loop, so their
// order on the command line does not matter. --scenario and --fault add up when repeated; the
// other options that take a value keep the last one.
int parse_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it as an option.
        // Gives nullptr at the end of the command line. It does not look at what it takes: in
        // "--tour --pty" the tour file is "--pty".
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        // Scratch for the numeric options. It holds a value only after num() has succeeded, which
        // is why num() stands before the range test in each condition.
        double d;
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            return cli::print_version("opdisplay-sim");
        } else if (a == "--pty") {
            o->pty = true;
        } else if (a == "--device") {
            const char* v = value("PATH");
            if (!v) return usage("--device needs a path");
            o->device = v;
        } else if (a == "--panel-pty") {
            o->panel_pty = true;
        } else if (a == "--panel-script") {
            const char* v = value("FILE");
            if (!v) return usage("--panel-script needs a file");
            o->panel_script = v;
        } else if (a == "--panel-period-ms") {
            const char* v = value("N");
            // main() moves its next send time on by this period; with 0 the panel byte would be
            // due at every wake of the sender.
            if (!v || !num(v, &d) || d < 1) return usage("--panel-period-ms needs a number of ms");
            o->panel_period_ms = d;
        } else if (a == "--scenario") {
            // Counts the files of this occurrence only, so a bare --scenario is refused even when
            // an earlier one named files. The list ends at the first argument that starts with
            // "--".
            int n = 0;
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                o->scenarios.push_back(argv[++i]);
                ++n;
            }
            if (n == 0) return usage("--scenario needs at least one file");
        } else if (a == "--tour") {
            const char* v = value("FILE");
            if (!v) return usage("--tour needs a file");
            o->tour_path = v;
        } else if (a == "--fault") {
            const char* v = value("KIND");
            if (!v) return usage("--fault needs a kind");
            std::string k = v;
            int count = 1;
            size_t c = k.find(':');
            if (c != std::string::npos) {
                // For "garbage:3" the colon is at 7, the count is read from "3" and k becomes
                // "garbage". A count below 1 is refused because main() goes on to the next fault
                // only when a count runs down to 0; one that started at 0 would hold up all those
                // behind it.
                if (!num(k.c_str() + c + 1, &d) || d < 1) return usage("bad count in --fault " + k);
                count = static_cast<int>(d);
                k = k.substr(0, c);
            }
            Fault f;
            if (!fault_of(k, &f)) return usage("unknown fault '" + k + "'");
            o->faults.push_back({f, count});
        } else if (a == "--fault-every") {
            const char* v = value("N");
            if (!v || !num(v, &d) || d < 0) return usage("--fault-every needs a number");
            // 0 is allowed: main() then makes every frame faulty for as long as the fault's count
            // lasts.
            o->fault_every = static_cast<int>(d);
        } else if (a == "--stall-s") {
            const char* v = value("SECONDS");
            if (!v || !num(v, &d) || d < 0) return usage("--stall-s needs seconds");
            o->stall_s = d;
        } else if (a == "--frames") {
            const char* v = value("N");
            if (!v || !num(v, &d) || d < 0) return usage("--frames needs a number");
            // 0 is a real limit, with no frame sent at all; main() takes a negative value as no
            // limit.
            o->max_frames = static_cast<long long>(d);
        } else if (a == "--gap-ms") {
            const char* v = value("N");
            if (!v || !num(v, &d) || d < 0) return usage("--gap-ms needs a number of ms");
            o->gap_ms = d;
        } else if (a == "--wait-for-display") {
            o->wait_display = true;
        } else if (a == "--run-for") {
            const char* v = value("SECONDS");
            if (!v || !num(v, &d) || d < 0) return usage("--run-for needs seconds");
            o->run_for = d;
        } else if (a == "--stats") {
            o->stats = true;
        } else if (a == "--stats-every") {
            const char* v = value("SECONDS");
            // 0 is refused here because main() prints the periodic line only for an interval above
            // 0.
            if (!v || !num(v, &d) || d <= 0) return usage("--stats-every needs seconds");
            o->stats_every = d;
        } else if (a == "--fault-loop") {
            o->fault_loop = true;
        } else if (a == "--frame-log") {
            const char* v = value("FILE");
            if (!v) return usage("--frame-log needs a file");
            o->frame_log = v;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else if (a == "--replay") {
            const char* v = value("FILE");
            if (!v) return usage("--replay needs a recording file");
            o->replay = v;
        } else if (a == "--speed") {
            const char* v = value("X");
            if (!v || !num(v, &d) || d < 0.01 || d > 100)
                return usage("--speed needs a factor (0.01..100)");
            // main() multiplies the elapsed time by this: at speed 2, 3 s after the start the
            // recording stands at 6 s.
            o->speed = d;
        } else if (a == "--from") {
            const char* v = value("SECONDS");
            if (!v || !num(v, &d) || d < 0) return usage("--from needs seconds");
            o->from = d;
        } else {
            return usage("unknown argument " + a);
        }
    }
    // The two sides are equal when both options are given (true, true) and when neither is (false,
    // false), so one test covers both mistakes. An empty device path counts as not given.
    if (o->pty == !o->device.empty()) return usage("give exactly one of --pty and --device PATH");
    if (!o->replay.empty() &&
        (!o->scenarios.empty() || !o->tour_path.empty() || !o->faults.empty()))
        return usage("--replay plays a recording: no --scenario, --tour or --fault with it");
    if (o->replay.empty() && (o->speed != 1 || o->from != 0))
        return usage("--speed and --from go with --replay");
    // The check waits for the end because --pty may follow --fault. A real port can still refuse
    // parity; main() finds that out once it has opened the device.
    for (auto& f : o->faults)
        if (f.first == Fault::Parity && o->pty)
            return usage("parity faults need a real port (--device)");
    return -1;
}

// Follows the return convention of parse_options. main() calls it before it opens a line, so a bad
// file ends the run with nothing sent. The frame of each tour step is built in full here, and the
// sending loop only picks one by index.
int load_files(const Options& o, Files* l) {
    if (!o.replay.empty()) return l->replay.open(o.replay, o.from);
    // Frame contents: the scenarios, then the tour steps on top.
    std::string err;
    for (const std::string& s : o.scenarios)
        if (!devkit::apply_file(s, l->base, nullptr, &err)) {
            std::fprintf(stderr, "opdisplay-sim: %s\n", err.c_str());
            return 2;
        }
    if (!o.tour_path.empty()) {
        std::vector<ScriptLine> lines;
        if (!read_script(o.tour_path, &lines, &err)) return usage("--tour " + err);
        for (const ScriptLine& sl : lines) {
            const int no = sl.no;
            std::istringstream ls(sl.text);
            std::string secs;
            ls >> secs;
            Step st;
            // The line is not blank, so there is a first word to test. A step of 0 seconds is
            // refused because it would be over as soon as main() entered it.
            if (!num(secs.c_str(), &st.secs) || st.secs <= 0)
                return usage(o.tour_path + ":" + std::to_string(no) +
                             ": expected the step's seconds first");
            std::string f;
            while (ls >> f) {
                // The length is tested first, so the indexing is in range. Words that miss the
                // pattern, such as "F5>1" or "F2>", are taken as file names and fail when the file
                // is applied, unless one by that name exists.
                if (f.size() >= 4 && (f[0] == 'F' || f[0] == 'f') && f[1] >= '1' && f[1] <= '4' &&
                    f[2] == '>') {
                    // F1 to F4 become 0 to 3, the bit numbers main() tests in the button byte.
                    const int k = f[1] - '1';
                    const std::string to = f.substr(3);
                    double v;
                    // 0 is refused because main() reads go[k] == 0 as no reaction to that key.
                    if (!num(to.c_str(), &v) || v == 0)
                        return usage(o.tour_path + ":" + std::to_string(no) + ": bad reaction " +
                                     f);
                    // A sign makes the target relative. "F2>5" stores 5 and main() goes to index
                    // 4; "F3>-1" stores -1 and is added to the current index. Targets are not
                    // checked against the number of steps, since later lines are still unread;
                    // main() wraps them, so in a tour of 3 steps "F2>5" lands on step 2.
                    st.rel[k] = to[0] == '+' || to[0] == '-';
                    st.go[k] = static_cast<int>(v);
                    continue;
                }
                st.files.push_back(f[0] == '/' ? f : dir_of(o.tour_path) + f);
            }
            // Tested after the whole line is read, as reactions and files may come in any order.
            if (st.files.empty())
                return usage(o.tour_path + ":" + std::to_string(no) +
                             ": a step needs a scenario file");
            // Each step starts from a fresh copy of the --scenario frame, so nothing of one step
            // carries over into the next.
            std::vector<uint8_t> fr(l->base, l->base + frame::kSize);
            for (const std::string& s : st.files)
                if (!devkit::apply_file(s, fr.data(), nullptr, &err)) {
                    std::fprintf(stderr, "opdisplay-sim: %s\n", err.c_str());
                    return 2;
                }
            // The two vectors grow together and must stay the same length: main() uses one index
            // for both.
            l->tour.push_back(st);
            l->tour_frames.push_back(fr);
        }
        // main() takes an empty tour as no tour and would send the --scenario frame instead, so a
        // file with only comments is refused here.
        if (l->tour.empty()) return usage(o.tour_path + " holds no steps");
    }
    if (!o.panel_script.empty()) {
        std::vector<ScriptLine> lines;
        if (!read_script(o.panel_script, &lines, &err)) return usage("--panel-script " + err);
        for (const ScriptLine& sl : lines) {
            const int no = sl.no;
            std::istringstream ls(sl.text);
            std::string ts, bs;
            ls >> ts;
            PanelEvent e;
            char* end = nullptr;
            if (!num(ts.c_str(), &e.t) || !(ls >> bs))
                return usage(o.panel_script + ":" + std::to_string(no) +
                             ": expected 'SECONDS BYTE'");
            // Base 0 lets strtol take "0x83" and "131" as the same byte, and reads a leading 0 as
            // octal: "010" is 8. For "none" the value is -1, on which main() sends nothing, and
            // end stays null, so the test below must rule out "none" before it looks at *end.
            long b = bs == "none" ? -1 : std::strtol(bs.c_str(), &end, 0);
            if (bs != "none" && (*end != 0 || b < 0 || b > 255))
                return usage(o.panel_script + ":" + std::to_string(no) +
                             ": a byte is 0..255 or none");
            e.byte = static_cast<int>(b);
            // Events keep the order of the file, and main() uses the last one in the list whose
            // time has passed. The times must therefore ascend: with "5 0x83" followed by "2
            // none", the panel stays silent from 5 s on.
            l->panel_events.push_back(e);
        }
    }
    return -1;
}

}  // namespace sim
