// The simulator's command line and files, shared by their reading (options.cpp) and the send
// loop (main.cpp). Internal to opdisplay-sim.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/frame.h"

namespace sim {

enum class Fault { Checksum, Truncate, BackToBack, Garbage, Stall, Parity };

struct Step {
    double secs;
    std::vector<std::string> files;
    int go[4] = {0, 0, 0, 0};  // per soft key: 0 nothing, +-N relative (rel), N absolute
    bool rel[4] = {false, false, false, false};
};

struct PanelEvent {
    double t;
    int byte;  // -1 silent
};

// What the command line asks for.
struct Options {
    bool pty = false, panel_pty = false, stats = false, verbose = false, wait_display = false;
    bool fault_loop = false;
    double stats_every = -1;
    std::string frame_log;  // one line a frame to this file, empty: none
    std::string device, tour_path, panel_script;
    std::vector<std::string> scenarios;
    std::vector<std::pair<Fault, int>> faults;
    int fault_every = 2;
    long long max_frames = -1;
    double gap_ms = 20, run_for = -1, stall_s = 8, panel_period_ms = 30;
    std::string replay;  // a recording to play instead of scenarios
    double speed = 1, from = 0;
};

// A recording's good frames, and what else it says happened on the line, with their times in
// nanoseconds from the start of the recording.
struct ReplayFrame {
    uint64_t t;
    std::vector<uint8_t> data;
};
struct ReplayNote {
    uint64_t t;
    std::string text;
};

// What the files hold: the frame of the scenarios, the tour's steps and their frames, the panel
// script's events.
struct Files {
    uint8_t base[frame::kSize] = {};
    std::vector<Step> tour;
    std::vector<std::vector<uint8_t>> tour_frames;
    std::vector<PanelEvent> panel_events;
    std::vector<ReplayFrame> replay;
    std::vector<ReplayNote> replay_notes;
};

// Says what is wrong with the command line; the exit status 2.
int usage(const std::string& msg);
// Reads the command line into *o: -1 to go on, else the exit status (after --help or an error).
int parse_options(int argc, char** argv, Options* o);
// Reads the scenarios, the tour and the panel script that *o names: -1 to go on, else the exit
// status.
int load_files(const Options& o, Files* l);

}  // namespace sim
