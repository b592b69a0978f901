// The recording file (.oprec): one place that knows its layout, for the recorder that writes it
// and for the tools that read it. docs/recording.md describes it for people.
//
// A file is a 64-byte header and then records, each with its own CRC-32. All numbers are
// little-endian. Record times are nanoseconds since the recording's time 0, whose wall-clock
// time the header holds. The first record is always a State (the whole frame and the link's
// state at the start of what was kept); every later Frame record holds only the bytes that
// changed since the frame before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/input_file.h"

namespace rec {

constexpr uint8_t kMagic[8] = {'O', 'P', 'R', 'E', 'C', '\r', '\n', 0x1A};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 64;
constexpr size_t kRecordHead = 12;  // type, flags, payload length (u16), time (u64)
constexpr size_t kRecordTail = 4;   // CRC-32 of head and payload
constexpr size_t kFrameSize = 1024;
constexpr size_t kMaxPayload = 2048;
constexpr size_t kVersionText = 24;  // the display's version, NUL-padded

enum class Type : uint8_t {
    State = 1,  // frame[1024], link lost, last button byte, blink phase, flags (bit 0: had a frame)
    Frame = 2,  // a good frame: runs {u16 offset, u16 count, count bytes}, offsets rising
    Bad = 3,    // u32: frames refused (bad checksum, a gap or a line error inside the frame)
    Resync = 4,  // u32: headers lost (a wrong byte where the frame's start was expected)
    Button = 5,  // u8: the button byte sent to the controller
    Link = 6,    // u8: 1 link lost, 0 link up
    Blink = 7,   // u8: the blink phase bflag
    Key = 8,     // u16: a key the main loop read (function keys as 0 and then their scan code)
    Touch = 9,   // u8 what (0 down, 1 move, 2 up, 3 all released), u8 finger, i16 x*8, i16 y*8
    Error = 10,  // u16: the controller's error message that appeared on the screen
    Lost = 11,   // u32: events the recorder could not keep (it fell behind)
};
constexpr size_t kStatePayload = kFrameSize + 4;

// The header, as it is in memory.
struct Header {
    uint16_t version = kVersion;
    char display_version[kVersionText + 1] = "";
    uint32_t crc_index = 0;  // CRC-32 of TEXTS/INDEX.BIN (0: missing)
    uint32_t crc_text = 0;   // of TEXTS/TEXT.BIN
    uint32_t crc_logo = 0;   // of LOGO/LOGO.BIN
    int64_t wall_ns = 0;     // wall-clock time of time 0, nanoseconds since 1970 (UTC)
    uint8_t panel = 0;       // 1: the buttons came from the operator panel (-p)
};

// What the link looked like at a moment: the state a State record holds and what every later
// record changes.
struct State {
    uint8_t frame[kFrameSize] = {};
    uint8_t link_lost = 1;
    uint8_t button = 0;
    uint8_t bflag = 0;
    uint8_t had_frame = 0;
};

uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0);

// ---- writing --------------------------------------------------------------------------------
void put_header(const Header& h, uint8_t out[kHeaderSize]);
// Appends one whole record (head, payload, CRC) to out.
void put_record(std::vector<uint8_t>* out, Type t, uint64_t time_ns, const uint8_t* payload,
                size_t n);
void put_state(std::vector<uint8_t>* out, uint64_t time_ns, const State& s);
// The payload of a Frame record that turns prev into next (runs of changed bytes; changes a
// few bytes apart share a run). Returns its length, at most kFrameSize + 4 * 1 bytes.
size_t frame_delta(const uint8_t* prev, const uint8_t* next, uint8_t* out);

// ---- reading --------------------------------------------------------------------------------
struct Record {
    Type type;
    uint64_t time_ns;
    size_t pos;  // where it starts in the file
    const uint8_t* payload;
    size_t len;
};

// Checks a record's payload against its type; null when it is sound, else why not.
const char* payload_problem(Type t, const uint8_t* p, size_t n);
// Applies a sound record to the state.
void apply(State* s, const Record& r);

// A file read and checked. ok false: refused, with error saying where and why. A file cut off
// inside its last record is accepted up to the last whole record, and note says so.
struct Reading {
    bool ok = false;
    std::string error;  // "byte N: reason"
    std::string note;   // set when a truncated tail was left out
    Header header;
    std::vector<Record> records;  // pointing into the bytes given to read()
};
Reading read(const uint8_t* data, size_t n);

// The checks of a file as a reader meets it, shared by read() and RecordingFile.
class Checker {
  public:
    // The header (n bytes of the file, all of them or at least kHeaderSize): null when it is
    // sound, else "byte N: reason".
    static const char* header(const uint8_t* d, size_t n, Header* h, std::string* error);
    // The record at file position pos, with `left` bytes of the file from there (all of them,
    // or at least kMaxRecord): 1 a sound record in *r, 0 the file ends inside it (*note says
    // so), -1 refused (*error: "byte N: reason").
    int record(const uint8_t* p, size_t left, size_t pos, Record* r, std::string* error,
               std::string* note);

  private:
    bool first_ = true;
    uint64_t last_t_ = 0;
};
constexpr size_t kMaxRecord = kRecordHead + kMaxPayload + kRecordTail;

// The largest recording a tool reads: the display writes at most two hours at 768 KB a minute.
constexpr uint64_t kMaxFileBytes = 256ull << 20;

// A recording file read record by record in a buffer of its own, so that memory stays the same
// whatever the file's size: a regular file of at most kMaxFileBytes, opened so that a FIFO or a
// device cannot block (host/input_file.h).
class RecordingFile {
  public:
    RecordingFile();
    // Opens the file and checks its header: false with *err ("PATH: reason", "PATH: byte N:
    // reason").
    bool open(const std::string& path, std::string* err);
    const Header& header() const { return header_; }
    // The next record, checked as read() checks it: 1 a record in *r (its payload valid until
    // the next call), 0 the end (note() says when the file ended inside its last record), -1
    // refused (error(): "byte N: reason").
    int next(Record* r);
    // Back to the first record.
    void rewind();
    const std::string& error() const { return error_; }
    const std::string& note() const { return note_; }

    // Reads the whole file through once, checking every record, then rewinds: false with *err
    // ("byte N: reason"). The counts are of the whole file; note is set when it ends inside its
    // last record.
    struct Summary {
        size_t records = 0;
        uint64_t first_ns = 0, last_ns = 0;
        std::string note;
    };
    bool check_through(Summary* s, std::string* err);

  private:
    bool fill();  // at least kMaxRecord bytes buffered, or all that is left of the file
    host::InputFile file_;
    Header header_;
    Checker check_;
    std::vector<uint8_t> buf_;
    size_t start_ = 0, end_ = 0;  // the buffered bytes not yet taken
    uint64_t buf_pos_ = 0;        // the file position of buf_[start_]
    uint64_t read_pos_ = 0;       // where the next read from the file starts
    bool at_end_ = false;         // the file has no more bytes
    std::string error_, note_;
};

// Reads a whole file into bytes (a regular file of at most kMaxFileBytes); false with *err when
// it cannot be read.
bool load_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* err);

// The wall-clock time of a record time (local time, "YYYY-MM-DD HH:MM:SS.mmm"), or "unknown time"
// when the header's clock is before 1970 (never set, or not the display's) or the sum overflows.
void wall_text(const Header& h, uint64_t time_ns, char* out, size_t cap);

// Payload readers.
inline uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t get64(const uint8_t* p) {
    return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
}
const char* type_name(Type t);

}  // namespace rec
