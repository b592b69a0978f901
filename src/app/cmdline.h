// The display's command line: its options, read after those of the --settings file.
#pragma once

#include <string>
#include <vector>

#include "record/record.h"
#include "settings/settings.h"

namespace cmdline {

// Exit status: 1 a data file missing or the logo damaged, 2 a usage error (also a bad line of
// the --settings file), 3 the video mode cannot be set.
constexpr int kExitFiles = 1;
constexpr int kExitUsage = 2;
constexpr int kExitVideo = 3;

struct Options {
    const char* controller = nullptr;
    const char* panel_path = nullptr;
    bool headless = false;
    bool fullscreen = false;
    const char* data_dir = nullptr;
    const char* keys = nullptr;
    double run_for = -1;
    bool stats = false;
    long idle_gap_us = 0;
    const char* shots = nullptr;
    bool no_touch = false;
    const char* log = nullptr;
    long log_max_kb = 1024;
    const char* serve = nullptr;
    const char* serve_token_file = nullptr;
    rec::Options record;
};

// A start-up message on stderr, before the message log runs: "opdisplay: TEXT", with the
// priority as journald's prefix when stderr goes to journald (msglog::kLogError, kLogWarning).
void say(int prio, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The display does not start (a bad setting or option): say(kLogError, ...), and under the
// service (stderr to journald) the same on the panel's console, which shows it while the
// service leaves the display ended; returns kExitUsage.
int refuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// One usage error, naming the settings line it came from (origin; null: the command line):
// refuse, so returns kExitUsage.
int usage_error(const char* what, const char* opt, const char* origin);

// Reads the host options. Returns -1 to go on, else the exit status (0 after --help).
// Arguments of the command line the display does not know are ignored as they always were (a
// warning for unknown --options); in the settings file's older form (OPDISPLAY_OPTIONS) they
// are usage errors, and an option there takes its value from the same line only. origins[i]
// names the settings line of argv[i] (null: the command line).
int parse(int argc, char** argv, Options* o, const char* const* origins);

// The --settings file given on the command line (the last one), or null.
const char* settings_path(int argc, char** argv);

// The arguments of the settings file before those of the command line, with where each came
// from; the strings live as long as the program.
struct AllArgs {
    settings::Read read;
    std::vector<char*> argv;
    std::vector<const char*> origins;
};
AllArgs with_settings(int argc, char** argv, const char* path);
// The settings line that gave option last, or null when it came from the command line.
const char* origin_of(const AllArgs& all, const char* option);

}  // namespace cmdline
