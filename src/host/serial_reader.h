// The serial reader's judgement of idle gaps, apart from the port and the clock: it reads from a
// LineSource (the port and the monotonic clock, or a test's table of arrivals) and hands the
// bytes, their flags and the line's quiet marks to a LineSink (the ring the tick takes from).
// How gaps are judged is described in serial_reader.cpp. Internal to the host layer.
#pragma once

#include <cstdint>

namespace host::serial_internal {

// Where the reader's bytes and its time come from.
class LineSource {
  public:
    virtual ~LineSource() = default;
    virtual uint64_t now() = 0;              // monotonic nanoseconds
    virtual void nap_until(uint64_t t) = 0;  // sleeps until t (returns at once when t passed)
    // Waits at most timeout_ns (0: only looks) for bytes: 1 bytes are there, 0 none came,
    // -1 an error (errno; EINTR when a signal cut the wait short).
    virtual int wait(uint64_t timeout_ns) = 0;
    // Reads what is there, at most cap bytes: the count, 0 when the line hung up, -1 with errno
    // (EAGAIN: nothing there after all).
    virtual long read(uint8_t* buf, int cap) = 0;
};

// Ring entries that are no byte: the line went quiet (byte 1) or is busy again (byte 0).
constexpr uint8_t kMark = 0x40;

// Where the reader's entries go: bytes with their kRx... flags, and kMark entries.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void put(uint8_t byte, uint8_t flags, uint64_t at) = 0;
    // n > 0 bytes in a row, all handed over at `at`: the first with flags (no kMark), the others
    // with none. The same as put for each of them; a sink that takes them at once spares a call
    // a byte (a frame is a thousand of them).
    virtual void put_run(const uint8_t* bytes, int n, uint8_t flags, uint64_t at) {
        for (int i = 0; i < n; ++i) put(bytes[i], i == 0 ? flags : 0, at);
    }
};

// The reader's times for a line, from its speed and the idle gap asked for (0: the default).
struct LineTiming {
    long char_ns = 0;    // one character on the wire: start, 8 data, parity, stop
    long gap_ns = 0;     // quiet time that separates two frames
    long quiet_ns = 0;   // quiet time after which the tick's idle flag is raised
    long gather_ns = 0;  // how long the reader lets bytes gather between reads while they come
    // The line carries the controller's frames (not the panel's single bytes): a frame whose
    // header comes after whole frames or a quiet line is slept through at once.
    bool frames = true;
};
LineTiming line_timing(long baud, long idle_gap_us);

// The reader of one open port: unescaping (PARMRK), gap marks and quiet marks.
class GapReader {
  public:
    enum class Step { Ok, HungUp, Failed };
    // A port (re)opened at time now; marked: the kernel marks errored bytes (PARMRK).
    void start(const LineTiming& timing, bool marked, uint64_t now);
    // Waits for bytes or reads them, and hands what it learnt to the sink. HungUp (end of file)
    // and Failed (errno) end the port's use; Ok otherwise.
    Step step(LineSource& src, LineSink& sink);

    bool quiet() const { return quiet_; }

  private:
    static constexpr int kReadChunk = 4096;  // a long nap's worth of a frame, escaped
    static constexpr int kHeld = 2 * 1027 + 64;

    void push(LineSink& sink, uint8_t b, uint8_t f, uint64_t at);
    void push_run(LineSink& sink, const uint8_t* b, int n, uint8_t f, uint64_t at);
    void put(LineSink& sink, uint8_t b, uint8_t f, uint64_t at);
    void long_read(LineSink& sink, int n, uint64_t now);
    void release(LineSink& sink, uint64_t at);
    void set_quiet(LineSink& sink, bool quiet, uint64_t at);
    void deliver(LineSink& sink, const uint8_t* raw, int n, uint8_t first_flag, uint64_t at);
    void take(LineSource& src, LineSink& sink, uint8_t* buf, int n, uint64_t& now, bool settle);
    int wire_chars(int esc, const uint8_t* raw, int n, int* esc_after) const;

    LineTiming t_{};
    bool marked_ = true;
    int esc_ = 0;            // unescaping state: 0 plain, 1 after 0xFF, 2 after 0xFF 0x00
    int ahead_ = 0;          // characters before a frame's end from which on reads follow bytes
    bool quiet_ = false;     // nothing received for the quiet time
    int since_gap_ = 0;      // bytes since the last one with the gap mark
    uint64_t last_ = 0;      // when the bytes so far ended on the wire
    uint64_t frame_at_ = 0;  // when the frame handed over last began, at the latest
    uint64_t read_at_ = 0;   // the last read, while bytes keep coming
    bool flowing_ = false;
    bool paced_ = false;  // the last read while bytes came held as many as its window could

    // A long nap that found a pause in its window: its characters and what follows them closely
    // are held until the run ends, so that the pause can be placed (see long_read).
    bool holding_ = false;
    bool hold_caught_up_ = false;  // bytes of the held run came faster than the line carries them
    uint64_t hold_from_ = 0;       // when the nap began: the characters before it ended then
    int hold_at_ = 0;              // where in its frame the held run begins
    int hold_window_ = 0;          // characters of the nap's own read
    int held_ = 0;
    uint8_t held_byte_[kHeld];
    uint8_t held_flags_[kHeld];

    uint8_t buf_[kReadChunk];
};

}  // namespace host::serial_internal
