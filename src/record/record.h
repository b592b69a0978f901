// The flight recorder: the last minutes of the controller link kept in memory, saved as a
// recording file on request, and automatically a minute after an error message appeared.
//
// What is kept: every good frame with the time it arrived (as the bytes that changed since the
// frame before), bad frames and resyncs, the button bytes sent, the link going up and down, the
// blink phase, the keys the main loop read, touches on the window and the errors that appeared.
// The tick hands its part over through a lock-free single-producer ring and the main loop its
// part through another; the recorder's own thread ("record") drains both into the kept history
// and writes the files, so neither the tick nor a pass ever waits for it.
//
// Memory: the history is held in 64 KB blocks; at most kBytesPerMinute per minute kept, the
// most the controller line can carry (a frame of 1027 bytes at 115200 baud 8E1 ten times a
// second, every byte changed), so the time is what bounds it in practice. The two hand-over
// rings take 280 KB of static memory. The format of the files is in record/format.h and
// docs/recording.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/video.h"
#include "record/format.h"

namespace rec {

constexpr size_t kBlock = 64u << 10;
constexpr size_t kBytesPerMinute = 768u << 10;
constexpr int kMaxMinutes = 120;
constexpr int kMaxKeep = 10000;
constexpr double kErrorSaveDelayS = 60;  // an error's recording holds the minute after it too

struct Options {
    // null: $OPDISPLAY_RECORD_DIR, else the service's state directory ($STATE_DIRECTORY), else
    // $XDG_STATE_HOME/opdisplay or ~/.local/state/opdisplay
    const char* dir = nullptr;
    int minutes = -1;  // -1: $OPDISPLAY_RECORD_MINUTES, else 10; 0 switches it off
    int keep = -1;     // -1: $OPDISPLAY_RECORD_KEEP, else 20
    double error_delay_s = kErrorSaveDelayS;  // from an error to its save (tests shorten it)
};

// The display's command line: whether name (with its "--") is one of the recorder's options,
// and setting it; null when the value is good, else what it needs.
bool takes_option(const char* name);
const char* set_option(Options* o, const char* name, const char* value);
// The --help lines of those options.
extern const char kOptionsHelp[];

// Starts the recorder before the tick starts (the data directory is set: the header names the
// checksums of the texts and the logo). Stops it after the tick has stopped: a save that was
// asked for, or an error's save still waiting for its minute, is written first.
void start(const Options& o);
void stop();
bool running();

// ---- hooks ----------------------------------------------------------------------------------
// Tick thread, after each TmrHandler: what the tick did (a good frame, bad frames, the button
// byte `sent` or -1, the link, the blink phase), at the tick's deadline. Never waits.
void tick_seen(uint64_t due_ns, int sent);
// Main loop: a key read (returns it, so that it wraps key_read), an error that appeared.
int key(int code);
void error_shown(int number);
// The pointer handler the window calls, recording each event before handing it to inner.
const host::PointerSink& tap(const host::PointerSink& inner);

// ---- saving ---------------------------------------------------------------------------------
// Asks the recorder's thread to save a file (any thread, also a signal's poll): reason is one
// of "key", "signal", "error", "remote" (the file is DIR/YYYYmmdd-HHMMSS-<reason>.oprec).
void request(const char* reason);
// A whole recording of what is kept now, for a caller on its own thread (e.g. a download):
// thread-safe, takes the history's lock only for a copy, never holds up the tick or the main
// loop. write_recording writes it to fd (blocking on fd, in the caller's thread); false with *err.
bool copy_recording(std::vector<uint8_t>* out);
bool write_recording(int fd, std::string* err);
// The files saved so far and the bytes the history holds (for tests and --stats).
uint32_t files_saved();
// CRC-32 of a data file at its DOS-style path (0 when it cannot be read), as the header has it.
uint32_t data_file_crc(const char* dospath);
size_t bytes_kept();

// ---- the history ----------------------------------------------------------------------------
// The records of the last `window` ns: oldest records are folded into the state at the start
// of what is kept. Used by the recorder's thread; on its own for tests.
class History {
  public:
    History(uint64_t window_ns, size_t cap_bytes) : window_(window_ns), cap_(cap_bytes) {}
    // One event; frames are given whole and kept as their change from the frame before.
    void add(Type t, uint64_t time_ns, const uint8_t* payload, size_t n);
    void add_frame(uint64_t time_ns, const uint8_t frame[kFrameSize]);
    // A frame equal to the newest one (a controller at rest repeats its frame): kept as a
    // change of nothing, as add_frame would keep it.
    void add_repeat(uint64_t time_ns);
    // Header, the state at the start, the records kept.
    void write(const Header& h, std::vector<uint8_t>* out) const;
    size_t bytes() const { return blocks_.size() * kBlock; }
    size_t records() const { return count_; }
    uint64_t first_time() const { return base_t_; }

  private:
    struct Block {
        std::unique_ptr<uint8_t[]> data;
        size_t start = 0, used = 0;
    };
    void trim(uint64_t now);
    uint64_t window_;
    size_t cap_;
    State base_;  // the state before the oldest record kept
    uint64_t base_t_ = 0;
    uint8_t last_[kFrameSize] = {};  // the newest frame, for the next change
    std::deque<Block> blocks_;
    size_t count_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace rec
