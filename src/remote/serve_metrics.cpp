// /metrics: the display's counters in the Prometheus text format (version 0.0.4). Every name
// starts with opdisplay_; counters end in _total, and what is counted or measured is in the
// name (frames, bytes, ticks, seconds). README lists them.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/version.h"
#include "host/tick.h"
#include "host/video.h"
#include "link/link.h"
#include "remote/serve_internal.h"
#include "remote/serve_parts.h"

namespace remote {

namespace {

// Ties a link counter to its metric: stat must match a name in kLinkStatNames letter for letter,
// as metrics_text joins the two tables by strcmp.
struct Counter {
    const char* stat;  // the name in --stats and /stats
    const char* metric;
    const char* help;
};

// A link counter without a row here still shows in /stats but is silently absent from /metrics,
// and a row whose stat matches no name is never printed.
constexpr Counter kCounters[] = {
    {"frames_good", "opdisplay_frames_good_total", "Good status frames from the controller."},
    {"frames_bad", "opdisplay_frames_bad_total",
     "Frames begun and then lost to a bad checksum, a gap or a line error."},
    {"resyncs", "opdisplay_resyncs_total",
     "Header mismatches or line errors outside a frame (the receiver started over)."},
    {"bytes_dropped", "opdisplay_dropped_bytes_total",
     "Bytes discarded while the receiver waited for an idle gap."},
    {"line_errors", "opdisplay_line_error_bytes_total",
     "Bytes received with an overrun, parity or framing error."},
    {"watchdog_resets", "opdisplay_watchdog_resets_total",
     "Line queue flushes by the watchdog after no good frame for 999 ticks."},
    {"link_lost", "opdisplay_link_lost_total", "Times the link went from up to lost."},
    {"buttons_sent", "opdisplay_button_bytes_sent_total", "Button bytes sent to the controller."},
    {"ticks", "opdisplay_ticks_total", "Runs of the periodic tick (1165 a second)."},
    {"ticks_late", "opdisplay_ticks_late_total", "Tick runs that came one or more periods late."},
    {"ticks_missed", "opdisplay_ticks_missed_total", "Tick periods skipped by late runs."},
    {"panel_polls", "opdisplay_panel_polls_total", "Polls that found a byte from the panel."},
    {"beeps", "opdisplay_beeps_total", "Times the beeper was switched on."},
};

// Writes the two lines that head a metric, so it is called once per name, before that name's
// samples. The help text goes in unescaped and must hold no line break or backslash.
void add(std::string* out, const char* name, const char* type, const char* help) {
    *out += "# HELP ";
    *out += name;
    *out += ' ';
    *out += help;
    *out += "\n# TYPE ";
    *out += name;
    *out += ' ';
    *out += type;
    *out += '\n';
}

// labels is either empty or the whole set with its braces, put right behind the name.
void sample(std::string* out, const char* name, const char* labels, double v) {
    char line[160];
    // A line past 159 characters would be cut and lose its newline, running into the next one;
    // long or variable labels therefore do not belong here.
    std::snprintf(line, sizeof line, "%s%s %.9g\n", name, labels, v);
    *out += line;
}

// Set once during static initialisation, so every scrape reports the same start.
const double kStartSeconds = static_cast<double>(std::time(nullptr));

}  // namespace

// Builds the whole text afresh on each call. The link counters are loaded one after another while
// other threads may count on, so they need not all belong to the same instant.
std::string metrics_text() {
    std::string out;
    add(&out, "opdisplay_link_up", "gauge",
        "1 while good frames come from the controller, 0 while the link is lost.");
    // comerr is zero while the link is good, hence the inversion.
    sample(&out, "opdisplay_link_up", "", comerr.load() == 0 ? 1 : 0);
    add(&out, "opdisplay_mode", "gauge", "The mode byte of the newest good frame (the screen).");
    // One copy serves the mode here and the remote counters further down; mode is -1 until a
    // picture has been handed over.
    const Counts k = counts();
    sample(&out, "opdisplay_mode", "", k.mode);
    // Without a panel the last kPanelStats names are left off, so the panel's counters must stay
    // at the end of kLinkStatNames. stats_json relies on the same order.
    const int n = static_cast<int>(std::size(kLinkStatNames)) - (panel ? 0 : kPanelStats);
    // The output follows the order of kLinkStatNames, not that of kCounters.
    for (int i = 0; i < n; ++i)
        for (const Counter& c : kCounters)
            if (std::strcmp(c.stat, kLinkStatNames[i].name) == 0) {
                add(&out, c.metric, "counter", c.help);
                sample(&out, c.metric, "", (linkstats.*kLinkStatNames[i].field).load());
            }
    double p50 = 0, p99 = 0, max = 0;
    host::tick_lateness(&p50, &p99, &max);
    // Lateness comes in tick periods and Prometheus wants seconds: one period is 1024 / 1193182 s,
    // about 0.000858 s (1165 a second), so a lateness of 0.5 periods is printed as about 0.000429.
    const double period = 1024.0 / 1193182.0;
    add(&out, "opdisplay_tick_lateness_seconds", "summary",
        "How late the tick thread woke, since the start (quantile 1 is the worst).");
    sample(&out, "opdisplay_tick_lateness_seconds", "{quantile=\"0.5\"}", p50 * period);
    sample(&out, "opdisplay_tick_lateness_seconds", "{quantile=\"0.99\"}", p99 * period);
    sample(&out, "opdisplay_tick_lateness_seconds", "{quantile=\"1\"}", max * period);
    const struct {
        const char* name;
        const char* help;
        uint32_t value;
    } remote[] = {
        {"opdisplay_remote_refused_connections_total",
         "Connections to the remote view refused by its bounds (in all, from one address).",
         k.refused},
        {"opdisplay_remote_unauthorised_requests_total",
         "Requests to the remote view without the right token (401).", k.unauthorised},
        {"opdisplay_remote_forbidden_requests_total",
         "Requests to the loopback remote view for a name that is not loopback (403).",
         k.forbidden},
        {"opdisplay_remote_slow_connections_total",
         "Connections to the remote view closed because a request did not come whole in 10 s.",
         k.slow},
        {"opdisplay_remote_throttled_requests_total",
         "Requests refused (429) from an address locked out after too many wrong tokens.",
         k.throttled},
    };
    for (const auto& r : remote) {
        add(&out, r.name, "counter", r.help);
        sample(&out, r.name, "", r.value);
    }
    add(&out, "opdisplay_start_time_seconds", "gauge",
        "When the display started, in seconds since 1970.");
    sample(&out, "opdisplay_start_time_seconds", "", kStartSeconds);
    // The version as the MQTT state and --version give it; the commit is "" without git.
    add(&out, "opdisplay_build_info", "gauge",
        "Always 1: the package version and the git commit the display was built from.");
    // Appended directly because sample's line buffer is fixed and these strings have no bound
    // here. They are not escaped, so neither may hold a quote, a backslash or a line break.
    out += "opdisplay_build_info{version=\"";
    out += cli::kVersion;
    out += "\",commit=\"";
    out += cli::kCommit;
    out += "\"} 1\n";
    return out;
}

// Assembles the JSON by hand: the link counters first, then one block with the tick and server
// figures that also closes the object.
std::string stats_json() {
    std::string s = "{";
    const int n = static_cast<int>(std::size(kLinkStatNames)) - (panel ? 0 : kPanelStats);
    for (int i = 0; i < n; ++i) {
        // Comma, quotes, colon, ten digits and the final null take 15 bytes, which leaves 49 for
        // the name; a longer one could cut the item and break the JSON.
        char item[64];
        std::snprintf(item, sizeof item, "%s\"%s\":%u", i ? "," : "", kLinkStatNames[i].name,
                      (linkstats.*kLinkStatNames[i].field).load());
        s += item;
    }
    // The same lateness as in /metrics, but already in whole microseconds.
    long p99 = 0, max = 0;
    host::tick_lateness_us(&p99, &max);
    // The fixed text is 142 characters; two 64-bit longs add at most 40 and six 32-bit counts 60,
    // so 243 bytes with the null fit. Count again when adding a field. The leading comma relies on
    // at least one link counter before it.
    char more[256];
    std::snprintf(more, sizeof more,
                  ",\"tick_late_p99_us\":%ld,\"tick_late_max_us\":%ld,\"passes\":%u,"
                  "\"serve_refused\":%u,\"serve_unauthorised\":%u,\"serve_forbidden\":%u,"
                  "\"serve_slow\":%u,\"serve_throttled\":%u}",
                  p99, max, host::passes(), g_refused.load(), g_unauthorised.load(),
                  g_forbidden.load(), g_slow.load(), g_throttled.load());
    return s + more;
}

}  // namespace remote
