// Start-up, main loop and shutdown of the display.
//
// Start-up runs in a fixed order: the command line, the language texts, the logo, the video
// mode, then the tick with the controller line (and the panel line with -p), then the screen
// state. A failure before the tick runs prints one fixed line and ends the program with
// nothing to undo. The main loop copies the newest good frame and draws one screen when
// something the picture depends on changed (see Redraw), handles at most one key, and sleeps
// until the next change or, while the picture moves by itself, paces itself after the picture
// is shown. Esc ends it.
//
// Exit status: 0 after Esc (or --run-for), 1 when a data file is missing or the logo is
// damaged, 2 on a usage error (also a bad line of the --settings file), 3 when the video mode
// cannot be set.
//
// --settings FILE (the service gives /etc/default/opdisplay) reads named keys, each standing
// for one option (settings/settings.h); they come before the command line, which wins.
//
// Under systemd the main loop reports to the service manager (host/notify.h): READY after the
// first picture, the link's state, and the watchdog after every pass.
//
// The message log (msglog::log_...) gets a line for the start and the end with its reason, and
// after each pass one for every change of the controller's message and of the link. The lines
// are handed to the log's own thread; the main loop never waits for them to be written. Until
// the window is open there are no threads: the start-up's lines are written at once.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/redraw.h"
#include "app/screen.h"
#include "cli/version.h"
#include "fleet/mqtt.h"
#include "gfx/gfx.h"
#include "host/host.h"
#include "host/notify.h"
#include "host/stdfds.h"
#include "input/keyscript.h"
#include "input/touch.h"
#include "link/frame.h"
#include "link/link.h"
#include "log/log.h"
#include "record/record.h"
#include "remote/serve.h"
#include "text/lang.h"
#include "text/msg.h"
#include "widgets/widgets.h"

namespace {

// The end of the program in the log, with the status and the reason; the log is written out.
int finish(int status, const char* why) {
    msglog::log_printf_at(status == 0 ? msglog::kLogInfo : msglog::kLogError, "exit %d: %s", status,
                          why);
    msglog::log_stop();
    return status;
}

// One fixed start-up message: carriage return and line feed first, as the display always did.
int fail(const char* msg, int status) {
    std::printf("\r\n%s\n", msg);
    std::fflush(stdout);
    return finish(status, msg);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGUSR2:
            return "SIGUSR2";
        case SIGALRM:
            return "SIGALRM";
        default:
            return "a signal";
    }
}

// What the log says about the machine: the controller's message and the link as the last pass
// saw them. The text of a message is taken when it appears, in the language of that moment.
struct Seen {
    int comerr = 1;
    bool had_frame = false;
    CtlMsg msg;
    char text[200] = "";
};
Seen seen;

const char* KindName(CtlMsgKind k) {
    return k == CtlMsgKind::Error ? "error" : "notice";
}

void LogChanges() {
    const int lost = comerr.load();
    if (lost != seen.comerr) {
        if (lost)
            msglog::log_printf_at(msglog::kLogWarning,
                                  "link lost: no good frame from the controller for %.1f s",
                                  kWdogTicks / kTickHz);
        else
            msglog::log_line(seen.had_frame ? "link back: good frames from the controller again"
                                            : "link up: the first good frame from the controller");
        fleet::mqtt_link(lost             ? fleet::MqttLink::Lost
                         : seen.had_frame ? fleet::MqttLink::Back
                                          : fleet::MqttLink::Up);
        seen.had_frame = seen.had_frame || !lost;
        seen.comerr = lost;
    }
    // While the link is lost the frame stands still, and so does its message.
    const CtlMsg m = CtlMsgOf();
    if (m.number == seen.msg.number && m.kind == seen.msg.kind) return;
    if (seen.msg.kind != CtlMsgKind::None) {
        msglog::log_printf("message %d %s gone: %s", seen.msg.number, KindName(seen.msg.kind),
                           seen.text);
        fleet::mqtt_message(seen.msg.number, KindName(seen.msg.kind), seen.text, false);
    }
    seen.msg = m;
    seen.text[0] = 0;
    if (m.kind == CtlMsgKind::None) return;
    CtlMsgText(m, seen.text, static_cast<int>(sizeof seen.text));
    msglog::log_printf("message %d %s shown: %s", m.number, KindName(m.kind), seen.text);
    fleet::mqtt_message(m.number, KindName(m.kind), seen.text, true);
    if (m.kind == CtlMsgKind::Error) rec::error_shown(m.number);
}

// The settings line that gave an option its value, or null when the command line did (the last
// one counts, as in parse).
// The link's state for the service manager's status line.
const char* LinkState() {
    if (!seen.comerr) return "link up: good frames from the controller";
    return seen.had_frame ? "link lost: no good frame from the controller"
                          : "waiting for the first good frame from the controller";
}

void InitInt(const cmdline::Options& o) {
    const char* ctl = o.controller ? o.controller : std::getenv("OPDISPLAY_CONTROLLER");
    if (ctl == nullptr || *ctl == 0) ctl = "/dev/ttyS1";
    host::serial_start(host::Line::Controller, ctl, 115200, o.idle_gap_us);
    if (panel) {
        const char* pnl = o.panel_path ? o.panel_path : std::getenv("OPDISPLAY_PANEL");
        if (pnl == nullptr || *pnl == 0) pnl = "/dev/ttyS0";
        host::serial_start(host::Line::Panel, pnl, 9600, 0);
    }
    host::tick_start();
}

void CloseInt() {
    host::tick_stop();
    host::serial_stop(host::Line::Controller);
    if (panel) host::serial_stop(host::Line::Panel);
}

void print_stats() {
    const int n = static_cast<int>(std::size(kLinkStatNames)) - (panel ? 0 : kPanelStats);
    for (int i = 0; i < n; ++i)
        std::printf("%s=%u\n", kLinkStatNames[i].name, (linkstats.*kLinkStatNames[i].field).load());
    long p99 = 0, max = 0;
    host::tick_lateness_us(&p99, &max);
    std::printf("tick_late_p99_us=%ld\ntick_late_max_us=%ld\npasses=%u\n", p99, max,
                host::passes());
    std::fflush(stdout);
}

constexpr uint64_t kUsr1SayNs = 60000000000ULL;  // an ignored SIGUSR1 is said once a minute

// What came since the last pass and does not end the program: notes of the language store and
// signals without a use.
void LogNotes() {
    while (const char* n = LangTakeNote()) msglog::log_line(n);
    // SIGUSR1 asks the recorder for a recording. With the recorder off it is said at most once
    // a minute (a script that sends it in a loop must not fill the log), with how many came
    // unsaid in between.
    if (host::usr1_take()) {
        static uint64_t next_said_ns = 0;
        static unsigned unsaid = 0;
        const uint64_t now = host::monotonic_ns();
        if (rec::running()) {
            rec::request("signal");
        } else if (now < next_said_ns) {
            ++unsaid;
        } else {
            char more[64] = "";
            if (unsaid)
                std::snprintf(more, sizeof more, " (%u more since it was last said)", unsaid);
            msglog::log_printf(
                "SIGUSR1 received: the recorder is off (--record-minutes 0), ignored%s", more);
            next_said_ns = now + kUsr1SayNs;
            unsaid = 0;
        }
    }
    while (const int sig = host::stray_signal_take())
        msglog::log_printf("%s received: ignored", SignalName(sig));
}

// One line for each kind of failure to save a picture (a full disk would otherwise fill the
// log with one line a shot); the kinds are the reasons without the file name.
void LogShotFailure(const char* path, const std::string& err) {
    static std::string said[8];
    static int n = 0;
    std::string kind = err;
    const size_t colon = kind.rfind(": ");
    if (colon != std::string::npos) kind = kind.substr(colon + 2);
    for (int i = 0; i < n; ++i)
        if (said[i] == kind) return;
    if (n < static_cast<int>(std::size(said))) said[n++] = kind;
    msglog::log_printf_at(msglog::kLogWarning,
                          "cannot save the picture %s: %s (said once for this reason)", path,
                          kind.empty() ? "write error" : kind.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: descriptors 0, 1 and 2 belong to stdin, stdout and stderr.
    host::std_fds_guard("opdisplay");
    host::note_signals_install();
    // 1. The command line: -p or -P, exactly, as the first argument selects the panel.
    panel = 0;
    if (argc > 1 && (std::strcmp(argv[1], "-p") == 0 || std::strcmp(argv[1], "-P") == 0)) panel = 1;
    cmdline::AllArgs all = cmdline::with_settings(argc, argv, cmdline::settings_path(argc, argv));
    if (!all.read.error.empty()) return cmdline::refuse("%s", all.read.error.c_str());
    for (const settings::Arg& a : all.read.args)
        if (a.arg == "-p") panel = 1;
    cmdline::Options opt;
    const int rc = cmdline::parse(static_cast<int>(all.argv.size()) - 1, all.argv.data(), &opt,
                                  all.origins.data());
    if (rc >= 0) return rc;
    if (opt.keys) {
        if (const char* why = input::keyscript_load(opt.keys))
            return cmdline::refuse("--keys %s", why);
    }
    if (opt.shots && !host::make_dir(opt.shots)) {
        char what[1100];
        std::snprintf(what, sizeof what, "%s cannot be created", opt.shots);
        return cmdline::usage_error(what, "--shots", cmdline::origin_of(all, "--shots"));
    }
    if (opt.serve) {
        if (const char* why = remote::serve_open(opt.serve, opt.serve_token_file)) {
            const char* origin = cmdline::origin_of(all, "--serve");
            return cmdline::refuse("%s%s%s", origin ? origin : "", origin ? ": " : "", why);
        }
    }
    if (const char* why = fleet::mqtt_open()) return cmdline::refuse("%s", why);
    const char* data_dir = opt.data_dir ? opt.data_dir : host::default_data_dir();
    host::set_data_dir(data_dir);

    // The message log, from here to the end; its thread starts once the window is open.
    msglog::log_open(opt.log, opt.log_max_kb);
    char log_note[64] = "";
    if (opt.log) std::snprintf(log_note, sizeof log_note, ", rotated at %ld KB", opt.log_max_kb);
    // Which display this is, as --version says it: after an upgrade the journal shows the new one.
    char version[160];
    cli::version_line(version, sizeof version, "opdisplay");
    msglog::log_printf(
        "start (pid %d) of %s: buttons from the %s, data directory %s, log file %s%s",
        static_cast<int>(getpid()), version, panel ? "operator panel" : "keyboard", data_dir,
        opt.log ? opt.log : "none", log_note);
    for (const std::string& note : all.read.notes)
        msglog::log_line_at(msglog::kLogWarning, note.c_str());

    // 2. The language texts.
    const int lr = InitLang();
    while (const char* note = LangTakeNote()) msglog::log_line(note);
    if (lr == 1) return fail(".\\TEXTS\\INDEX.BIN not found ...", cmdline::kExitFiles);
    if (lr == 2) return fail(".\\TEXTS\\TEXT.BIN not found ...", cmdline::kExitFiles);

    // 3. The logo: up to 8192 bytes; a shorter file leaves the rest zero.
    std::memset(logo, 0, sizeof logo);
    const long n = host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo);
    if (n < 0) {
        // Beside the fixed message, the reason when it is not simply that the file is missing.
        if (std::strcmp(host::file_read_error(), std::strerror(ENOENT)) != 0)
            msglog::log_printf(".\\LOGO\\LOGO.BIN: %s", host::file_read_error());
        return fail(".\\LOGO\\LOGO.BIN not found ...", cmdline::kExitFiles);
    }
    if (const char* why = LogoProblem(logo, static_cast<size_t>(n))) {
        char msg[160];
        std::snprintf(msg, sizeof msg, ".\\LOGO\\LOGO.BIN is damaged: %s", why);
        return fail(msg, cmdline::kExitFiles);
    }

    // 4. The video mode.
    host::VideoOptions vo;
    vo.backend = opt.headless ? host::Backend::Headless : host::Backend::Sdl;
    vo.fullscreen = opt.fullscreen;
    host::video_configure(vo);
    input::touch_enable(!opt.no_touch);
    host::video_set_pointer_sink(rec::tap(input::touch_sink()));
    const int gr = InitGraph();
    if (gr != 0) {
        // The fixed message on the console; the log's exit line gives SDL's reason and a hint.
        if (!*host::video_error()) return fail(GraphErrorText(gr), cmdline::kExitVideo);
        std::printf("\r\n%s\n", GraphErrorText(gr));
        std::fflush(stdout);
        return finish(cmdline::kExitVideo, host::video_error());
    }
    msglog::log_run();

    // 5. The tick, the controller line and the keys or the panel; then the screen state.
    // From here on Ctrl-C and a stop by the system end the program as Esc does.
    host::quit_signals_install();
    rec::start(opt.record);
    InitInt(opt);
    InitScr();
    input::keyscript_start();
    if (opt.serve) remote::serve_start();
    fleet::mqtt_start();

    const uint64_t t0 = host::monotonic_ns();
    const bool timed = opt.run_for >= 0;
    const uint64_t run_ns = timed ? static_cast<uint64_t>(opt.run_for * 1e9) : 0;
    char last_name[32] = "";
    int last_mode = -1, shot = 0;
    const char* why = "Esc";
    char why_buf[64];
    static Redraw redraw;
    for (;;) {
        const bool drawn = redraw.Due();
        if (drawn) {
            RecvSts();
            Screen();
            redraw.Drawn();
            LogChanges();
            host::notify_pass(LinkState());
        } else {
            host::notify_alive();
        }
        LogNotes();
        // Also between passes: a picture the remote view's rate limit left out goes out later.
        remote::serve_offer(LastScreenName(), DBUF[frame::kMode]);
        fleet::mqtt_offer(LastScreenName(), DBUF[frame::kMode]);
        if (drawn && opt.shots) {
            const char* name = LastScreenName();
            const int mode = DBUF[frame::kMode];
            if (mode != last_mode || std::strcmp(name, last_name) != 0) {
                char path[1024];
                std::snprintf(path, sizeof path, "%s/%03d-%s.png", opt.shots, shot++,
                              name[0] ? name : "none");
                std::string err;
                if (!host::save_last_png(path, &err)) LogShotFailure(path, err);
                std::snprintf(last_name, sizeof last_name, "%s", name);
                last_mode = mode;
            }
        }
        int c = rec::key(host::key_read());
        if (c >= 0) {
            if (c == 0) {
                c = rec::key(host::key_read());
                if (c == 64) LCDOn = !LCDOn;  // F6: the debug line; F5, F7..F10 do nothing
            } else if (c >= '1' && c <= '8') {
                FnSwitch.store(static_cast<uint8_t>(c - '1'));
            }
            if (c == 27) break;
        }
        if (timed && host::monotonic_ns() - t0 >= run_ns) {
            std::snprintf(why_buf, sizeof why_buf, "--run-for %g s over", opt.run_for);
            why = why_buf;
            break;
        }
        if (host::quit_requested()) {
            why = SignalName(host::quit_signal());
            break;
        }
        // The tick wakes the loop for a signal; the loop still looks every five seconds of
        // itself, and at the remote view's picture ten times a second.
        uint64_t max_ns = opt.serve ? 100000000ULL : 5000000000ULL;
        // ... and the service manager's watchdog is kept as often as it asks.
        if (const long wd_ms = host::notify_wait_max_ms(); wd_ms > 0)
            max_ns = std::min<uint64_t>(max_ns, static_cast<uint64_t>(wd_ms) * 1000000ULL);
        if (timed) {
            const uint64_t el = host::monotonic_ns() - t0;
            max_ns = el >= run_ns ? 0 : std::min(max_ns, run_ns - el);
        }
        redraw.Wait(max_ns);
    }

    // Shutdown: text mode, then the tick and the lines.
    host::notify_stopping();
    CloseGraph();
    CloseInt();
    rec::stop();
    input::keyscript_stop();
    remote::serve_stop();
    fleet::mqtt_stop();
    if (opt.stats) print_stats();
    return finish(0, why);
}
