// The simulator's command line and files, shared by their reading (options.cpp) and the send
// loop (main.cpp). Internal to opdisplay-sim.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/frame.h"
#include "record/format.h"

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

// A recording's good frames, and what else it says happened on the line, taken from its file as
// their times come (nanoseconds from --from); the file is read record by record (replay.cpp).
class Replay {
  public:
    // Checks the whole file, then stands at from_s seconds into it: -1 to go on, else the exit
    // status (the reason said on stderr).
    int open(const std::string& path, double from_s);
    // The next frame and its time; false when there is none left.
    bool frame_pending(uint64_t* t) const {
        if (have_) *t = pending_t_;
        return have_;
    }
    // Takes that frame: its 1024 bytes, valid until the next take.
    const uint8_t* take_frame();
    size_t frames_taken() const { return taken_; }
    bool note_pending(uint64_t* t) const {
        if (have_note_) *t = note_t_;
        return have_note_;
    }
    std::string take_note();
    // The file changed while it was played and is refused from there (said on stderr).
    bool failed() const { return error_; }

  private:
    int refuse(const rec::RecordingFile& f);
    void advance_frame();
    void advance_note();
    rec::RecordingFile frames_, notes_;
    std::string path_;
    uint64_t from_ = 0;
    rec::State state_;
    bool have_ = false, held_ = false, have_note_ = false, error_ = false;
    uint64_t pending_t_ = 0, held_t_ = 0, note_t_ = 0;
    uint8_t pending_[frame::kSize] = {}, held_frame_[frame::kSize] = {}, sent_[frame::kSize] = {};
    std::string note_;
    size_t taken_ = 0;
};

// What the files hold: the frame of the scenarios, the tour's steps and their frames, the panel
// script's events.
struct Files {
    uint8_t base[frame::kSize] = {};
    std::vector<Step> tour;
    std::vector<std::vector<uint8_t>> tour_frames;
    std::vector<PanelEvent> panel_events;
    Replay replay;
};

// Says what is wrong with the command line; the exit status 2.
int usage(const std::string& msg);
// Reads the command line into *o: -1 to go on, else the exit status (after --help or an error).
int parse_options(int argc, char** argv, Options* o);
// Reads the scenarios, the tour and the panel script that *o names: -1 to go on, else the exit
// status.
int load_files(const Options& o, Files* l);

}  // namespace sim
