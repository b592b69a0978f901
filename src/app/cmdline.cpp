/*
 * Turns the words of a settings file and of the command line into one Options, and words the
 * refusals. settings_path finds the file's name, with_settings puts the file's words ahead of the
 * command line's, and parse walks the joined list. A second list, in step with the words, tells
 * for each the settings line it came from, or null for the command line; parse keeps the current
 * one in g_origin so that a refusal can name it. Later words overwrite earlier ones in Options, so
 * a value on the command line beats the file's. parse gives -1 when everything was accepted,
 * otherwise the status to exit with.
 */
#include "app/cmdline.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/number.h"
#include "cli/version.h"
#include "fleet/mqtt.h"
#include "host/stdfds.h"
#include "log/log.h"

namespace cmdline {

namespace {

// Both bounds are also spelled out in the refusal texts in parse, so a change here needs one
// there. At this limit the time is 1e18 ns, which a signed 64-bit count (about 9.2e18) still
// holds.
constexpr double kMaxRunFor = 1e9;
constexpr double kMaxLogKb = 1048576;  // 1 GB

// A printf format: the one %s takes the recording options' help, so a literal percent sign added
// here must be doubled.
const char kUsage[] =
    "usage: opdisplay [-p|-P] [options]\n"
    "  -p, -P               (first argument only) buttons from the operator panel\n"
    "  --controller PATH    controller line (default $OPDISPLAY_CONTROLLER or /dev/ttyS1)\n"
    "  --panel PATH         operator panel line (default $OPDISPLAY_PANEL or /dev/ttyS0)\n"
    "  --headless           no window (tests, CI); keys come from --keys\n"
    "  --fullscreen         full screen instead of a window\n"
    "  --data-dir DIR       where TEXTS\\ and LOGO\\ are (default: see README)\n"
    "  --keys FILE          key script played by the headless display\n"
    "  --run-for SECONDS    end as if Esc was pressed after this time\n"
    "  --stats              print the link counters at exit, one name=value a line\n"
    "  --idle-gap-us N      quiet time that separates frames (default 858, one tick)\n"
    "  --shots DIR          save a picture whenever the screen or the mode byte changes\n"
    "  --no-touch           touching (or clicking) the soft keys does not hold them\n"
    "  --log FILE           write the message log to FILE too (it always goes to stderr)\n"
    "  --log-max-kb N       rotate the log file at N KB, keeping FILE.1 (default 1024)\n"
    "  --serve ADDR:PORT    remote view for service over HTTP (read-only; see README)\n"
    "  --serve-token-file FILE  the token it asks for (default $OPDISPLAY_SERVE_TOKEN)\n"
    "  --mqtt URL           report to an MQTT broker: mqtt://HOST[:PORT], mqtts://HOST[:PORT]\n"
    "  --mqtt-ca FILE       the CA of an mqtts:// broker (default: the system's CAs)\n"
    "  --mqtt-auth-file FILE  user=NAME and password=SECRET for the broker (chmod 600)\n"
    "  --machine-name NAME  the machine in the MQTT topics (default: the host name)\n"
    "  --settings FILE      named settings (OPDISPLAY_...=value) read first; see opdisplay(1)\n"
    "%s"
    "  --version            the version and the git commit it was built from\n"
    "  --help               this text\n";

// The settings line the option being read came from, or null for the command line.
const char* g_origin = nullptr;

// Lets parse refuse with two arguments; the origin is whatever g_origin holds at that moment.
int usage_error(const char* what, const char* opt) {
    return cmdline::usage_error(what, opt, g_origin);
}

// Whether two arguments came from the same place: both from the command line, or both from one
// line of the settings file (an option there takes its value from that line only).
bool same_origin(const char* a, const char* b) {
    // Compared as text because each argument from the file carries its own origin string, so equal
    // lines have different pointers.
    return (a == nullptr && b == nullptr) || (a && b && std::strcmp(a, b) == 0);
}

// A word of the settings file as a usage error shows it: at most 40 bytes of it.
struct Shown {
    // Holds the longest case: 40 bytes, three dots and the NUL make 44.
    char text[48];
    explicit Shown(const char* word) {
        const size_t n = std::strlen(word);
        std::snprintf(text, sizeof text, "%.40s%s", word, n > 40 ? "..." : "");
    }
};

}  // namespace

namespace {

// Formats twice: the first pass only measures, the second writes. The first pass uses up ap, hence
// the copy taken before it. A formatting error (negative n) gives an empty string.
std::string vformat(const char* fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

}  // namespace

void say(int prio, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = vformat(fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "%sopdisplay: %s\n", msglog::log_stderr_prefix(prio), text.c_str());
}

// Returns the usage exit status so that a caller can report and leave in one statement.
int refuse(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = vformat(fmt, ap);
    va_end(ap);
    // The finished text goes through "%s", since a path or value in it may contain a percent sign.
    say(msglog::kLogError, "%s", text.c_str());
    // Under the service (stderr to the journal) the panel would stay black: the console it
    // runs on says why, and stays so, since the service does not start it again for this.
    if (*msglog::log_stderr_prefix(msglog::kLogError))
        host::console_notice(("opdisplay did not start:\n" + text +
                              "\n\nCorrect it, then: systemctl restart opdisplay\n")
                                 .c_str());
    return kExitUsage;
}

// The option comes before the complaint in the output: "needs a value" and "--log" give "--log
// needs a value (see --help)".
int usage_error(const char* what, const char* opt, const char* origin) {
    if (origin) return refuse("%s: %s %s (see opdisplay(1))", origin, opt, what);
    return refuse("%s %s (see --help)", opt, what);
}

int parse(int argc, char** argv, Options* o, const char* const* origins) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        g_origin = origins[i];
        // The words of the settings file's older form (OPDISPLAY_OPTIONS) are options, every
        // one; the command line's words the display does not know are passed over, as they
        // always were.
        const bool from_file = g_origin != nullptr;
        // Accepted without storing anything in o. Elsewhere on the command line the next test
        // passes over these words just as silently.
        if ((i == 1 || from_file) && (std::strcmp(a, "-p") == 0 || std::strcmp(a, "-P") == 0))
            continue;
        // A bare "--" counts as a plain word here too.
        if (std::strncmp(a, "--", 2) != 0 || a[2] == 0) {
            if (from_file) return usage_error("is not an option of the display", Shown(a).text);
            continue;
        }
        // --name=value or --name value
        char name[32];
        // Split at the first '=', so a value may contain more of them: --log=a=b names the file
        // a=b.
        const char* eq = std::strchr(a, '=');
        size_t len = eq ? static_cast<size_t>(eq - a) : std::strlen(a);
        // A longer name is cut to 31 characters to fit the buffer with its NUL.
        if (len >= sizeof name) len = sizeof name - 1;
        std::memcpy(name, a, len);
        name[len] = 0;
        // Every option whose branch below reads v must be listed here; otherwise v is still null
        // when its branch runs.
        const bool takes_value =
            std::strcmp(name, "--controller") == 0 || std::strcmp(name, "--panel") == 0 ||
            std::strcmp(name, "--data-dir") == 0 || std::strcmp(name, "--keys") == 0 ||
            std::strcmp(name, "--run-for") == 0 || std::strcmp(name, "--idle-gap-us") == 0 ||
            std::strcmp(name, "--shots") == 0 || std::strcmp(name, "--log") == 0 ||
            std::strcmp(name, "--log-max-kb") == 0 || std::strcmp(name, "--serve") == 0 ||
            std::strcmp(name, "--serve-token-file") == 0 || std::strcmp(name, "--settings") == 0 ||
            fleet::mqtt_is_option(name) || rec::takes_option(name);
        const char* v = nullptr;
        if (takes_value) {
            // Without '=' the next word is the value whatever it looks like, even one starting
            // with dashes, provided it has the same origin. Taking it moves i on, so it is not
            // read again as an option.
            if (eq)
                v = eq + 1;
            else if (i + 1 < argc && same_origin(origins[i], origins[i + 1]))
                v = argv[++i];
            // Catches both "--log=" and a "--log" with nothing after it.
            if (v == nullptr || *v == 0) return usage_error("needs a value", name);
        } else if (eq) {
            if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "--version") == 0 ||
                std::strcmp(name, "--headless") == 0 || std::strcmp(name, "--fullscreen") == 0 ||
                std::strcmp(name, "--stats") == 0 || std::strcmp(name, "--no-touch") == 0)
                return usage_error("takes no value", name);
        }
        double d;
        // Help and version return at once, so later words are not examined.
        if (std::strcmp(name, "--help") == 0) {
            std::printf(kUsage, rec::kOptionsHelp);
            return 0;
        } else if (std::strcmp(name, "--version") == 0) {
            return cli::print_version("opdisplay");
        } else if (std::strcmp(name, "--controller") == 0) {
            o->controller = v;
        } else if (std::strcmp(name, "--panel") == 0) {
            o->panel_path = v;
        } else if (std::strcmp(name, "--headless") == 0) {
            o->headless = true;
        } else if (std::strcmp(name, "--fullscreen") == 0) {
            o->fullscreen = true;
        } else if (std::strcmp(name, "--data-dir") == 0) {
            o->data_dir = v;
        } else if (std::strcmp(name, "--keys") == 0) {
            o->keys = v;
        } else if (std::strcmp(name, "--run-for") == 0) {
            // Bounded so that the time in nanoseconds cannot overflow (about 31 years).
            if (!cli::parse_bounded(v, 0, kMaxRunFor, &d))
                return usage_error("needs a number of seconds (0..1000000000)", name);
            o->run_for = d;
        } else if (std::strcmp(name, "--stats") == 0) {
            o->stats = true;
        } else if (std::strcmp(name, "--idle-gap-us") == 0) {
            if (!cli::parse_bounded(v, 1, 1e7, &d))
                return usage_error("needs microseconds (1..10000000)", name);
            // A fraction is dropped: 858.7 becomes 858. The lower bound of 1 keeps the result from
            // becoming zero.
            o->idle_gap_us = static_cast<long>(d);
        } else if (std::strcmp(name, "--shots") == 0) {
            o->shots = v;
        } else if (std::strcmp(name, "--no-touch") == 0) {
            o->no_touch = true;
        } else if (std::strcmp(name, "--log") == 0) {
            o->log = v;
        } else if (std::strcmp(name, "--log-max-kb") == 0) {
            // The range is tested first, so the cast only sees values that fit a long. 1024.5 is
            // refused because it differs from its cast, 1024.
            if (!cli::parse_bounded(v, 1, kMaxLogKb, &d) || d != static_cast<long>(d))
                return usage_error("needs a whole number of KB (1..1048576)", name);
            o->log_max_kb = static_cast<long>(d);
        } else if (std::strcmp(name, "--serve") == 0) {
            o->serve = v;
        } else if (std::strcmp(name, "--serve-token-file") == 0) {
            o->serve_token_file = v;
        } else if (fleet::mqtt_is_option(name)) {
            // A null result means accepted; otherwise it is the reason, worded to follow the
            // option's name. These values are not stored in o, unlike the recording options below.
            if (const char* bad = fleet::mqtt_set_option(name, v)) return usage_error(bad, name);
        } else if (rec::takes_option(name)) {
            if (const char* bad = rec::set_option(&o->record, name, v))
                return usage_error(bad, name);
        } else if (std::strcmp(name, "--settings") == 0) {
            // Read before the other options (with_settings).
        } else if (from_file) {
            return usage_error("is not an option of the display", Shown(a).text);
        } else {
            // Only a warning, and reading goes on. In "--foo bar" the word bar is then passed over
            // as a plain word.
            say(msglog::kLogWarning, "ignoring the unknown option %s", a);
        }
    }
    // The checks below concern pairs of options that may come from different places, so their
    // refusals name no settings line. They wait for the end of the loop so that the order of the
    // options does not matter.
    g_origin = nullptr;
    if (o->keys && !o->headless) return usage_error("works only with --headless", "--keys");
    if (o->fullscreen && o->headless)
        return usage_error("and --headless exclude each other", "--fullscreen");
    if (o->serve_token_file && !o->serve)
        return usage_error("works only with --serve", "--serve-token-file");
    return -1;
}

// The last --settings wins. One without a following word is ignored here and refused by parse.
const char* settings_path(int argc, char** argv) {
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0 && i + 1 < argc)
            path = argv[++i];
        else if (std::strncmp(argv[i], "--settings=", 11) == 0)
            path = argv[i] + 11;
    }
    return path;
}

// The pointers in argv and origins lead into the strings of all.read.args, so that list must not
// change and the result must outlive its use, including the Options that parse fills with pointers
// to these words. A failed read is not reported here; its reason stays in all.read.error.
AllArgs with_settings(int argc, char** argv, const char* path) {
    AllArgs all;
    if (path) all.read = settings::read_file(path);
    all.argv.push_back(argv[0]);
    all.origins.push_back(nullptr);
    for (settings::Arg& a : all.read.args) {
        all.argv.push_back(a.arg.data());
        all.origins.push_back(a.origin.c_str());
    }
    for (int i = 1; i < argc; ++i) {
        all.argv.push_back(argv[i]);
        all.origins.push_back(nullptr);
    }
    // The closing null follows the convention for argv and has no partner in origins, so the count
    // to pass to parse is argv.size() - 1.
    all.argv.push_back(nullptr);
    return all;
}

// Gives the origin of the option's last occurrence, the one that counts. Null means either the
// command line or not given at all.
const char* origin_of(const AllArgs& all, const char* option) {
    const char* origin = nullptr;
    const size_t n = std::strlen(option);
    // Starts after the program name and stops before the closing null.
    for (size_t i = 1; i + 1 < all.argv.size(); ++i) {
        const char* a = all.argv[i];
        // The character after the match must end the name, so "--log" does not match
        // "--log-max-kb".
        if (std::strncmp(a, option, n) == 0 && (a[n] == 0 || a[n] == '=')) origin = all.origins[i];
    }
    return origin;
}

}  // namespace cmdline
