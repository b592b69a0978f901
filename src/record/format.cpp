// The recording file: writing its parts and reading a whole file back with every check.
#include "record/format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace rec {

namespace {

// CRC-32 (IEEE 802.3, reflected, as zlib and PNG use it), table made at compile time.
struct CrcTable {
    // One entry per byte value, so that crc32 folds in a whole byte with a single lookup instead
    // of eight shifts.
    uint32_t t[256];
    // The value-initialisation t() gives the array defined contents, which a constexpr constructor
    // needs before C++20.
    constexpr CrcTable() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight shifts push out the low bits of i, and each 1 that leaves folds in the
            // polynomial. For i = 0x80 seven shifts only bring the bit down to 1 and the eighth
            // makes t[0x80] = 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

// Going byte by byte keeps the file little-endian whatever the host's byte order, and p needs no
// alignment: 0x0403 is stored as 03 04, which get16 turns back.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Header layout.
constexpr size_t kHVersion = 8, kHSize = 10, kHDisplay = 12, kHIndex = 36, kHText = 40, kHLogo = 44,
                 kHWall = 48, kHPanel = 56, kHCrc = 60;
// 12 + 24 = 36: the version text ends exactly where the first checksum begins, so a change to
// either constant stops the build.
static_assert(kHDisplay + kVersionText == kHIndex);
static_assert(kHCrc + 4 == kHeaderSize);

// A frame's runs merge when fewer than this many unchanged bytes lie between them (a new run
// costs a 4-byte head).
constexpr size_t kRunGap = 4;

// The buffer holds only the position; the reason is joined as a string, so its length is not
// limited by b.
std::string at(size_t pos, const char* why) {
    char b[64];
    std::snprintf(b, sizeof b, "byte %zu: ", pos);
    return b + std::string(why);
}

}  // namespace

// Inverting on entry and on exit lets a sum be continued: passing the result for one piece as crc
// for the next gives the CRC of both pieces together. The default 0 starts a new sum.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = kCrc.t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put_header(const Header& h, uint8_t out[kHeaderSize]) {
    // The zeros pad the version text and fill the unused bytes between the panel byte and the
    // checksum, so the CRC covers defined bytes.
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kMagic, sizeof kMagic);
    put16(out + kHVersion, h.version);
    put16(out + kHSize, static_cast<uint16_t>(kHeaderSize));
    std::memcpy(out + kHDisplay, h.display_version,
                std::min(std::strlen(h.display_version), kVersionText));
    put32(out + kHIndex, h.crc_index);
    put32(out + kHText, h.crc_text);
    put32(out + kHLogo, h.crc_logo);
    put64(out + kHWall, static_cast<uint64_t>(h.wall_ns));
    out[kHPanel] = h.panel;
    // Must come last: it sums bytes 0..59 as they now stand, and a field stored after it would
    // make Checker::header refuse the file.
    put32(out + kHCrc, crc32(out, kHCrc));
}

// The length field has 16 bits and Checker::record refuses more than kMaxPayload, so n has to stay
// within that. payload must not point into *out, because the resize may move those bytes.
void put_record(std::vector<uint8_t>* out, Type t, uint64_t time_ns, const uint8_t* payload,
                size_t n) {
    const size_t at0 = out->size();
    out->resize(at0 + kRecordHead + n + kRecordTail);
    // Taken after the resize, which may have reallocated the vector.
    uint8_t* p = out->data() + at0;
    p[0] = static_cast<uint8_t>(t);
    p[1] = 0;
    put16(p + 2, static_cast<uint16_t>(n));
    put64(p + 4, time_ns);
    // An empty payload may come with a null pointer, which memcpy does not allow even for a length
    // of 0.
    if (n) std::memcpy(p + kRecordHead, payload, n);
    // The sum includes the head, so a changed type, length or time is noticed as well as a changed
    // payload.
    put32(p + kRecordHead + n, crc32(p, kRecordHead + n));
}

// The four bytes after the frame have a fixed order that payload_problem and apply index by the
// same offsets; the three have to change together.
void put_state(std::vector<uint8_t>* out, uint64_t time_ns, const State& s) {
    uint8_t p[kStatePayload];
    std::memcpy(p, s.frame, kFrameSize);
    p[kFrameSize] = s.link_lost;
    p[kFrameSize + 1] = s.button;
    p[kFrameSize + 2] = s.bflag;
    p[kFrameSize + 3] = s.had_frame;
    put_record(out, Type::State, time_ns, p, sizeof p);
}

// Equal frames give length 0, a valid payload. Separate runs have at least 4 unchanged bytes
// between them, which pay for the next run's head, so the result never exceeds 1024 + 4 = 1028
// bytes and out needs that much room.
size_t frame_delta(const uint8_t* prev, const uint8_t* next, uint8_t* out) {
    size_t n = 0, i = 0;
    while (i < kFrameSize) {
        if (prev[i] == next[i]) {
            ++i;
            continue;
        }
        // A run from i to the last change that is followed by fewer than kRunGap equal bytes.
        size_t end = i + 1, last = i;
        // With changes at 10 and 14, end - last reaches 4 and they share a run of 5 bytes, 9 with
        // its head instead of 10 for two. With changes at 10 and 15 the loop stops at end = 15,
        // and 15 starts a run of its own.
        while (end < kFrameSize && end - last <= kRunGap) {
            if (prev[end] != next[end]) last = end;
            ++end;
        }
        // The length stops at the last changed byte; the equal bytes scanned after it are not
        // stored.
        const size_t len = last + 1 - i;
        put16(out + n, static_cast<uint16_t>(i));
        put16(out + n + 2, static_cast<uint16_t>(len));
        std::memcpy(out + n + 4, next + i, len);
        n += 4 + len;
        i = last + 1;
    }
    return n;
}

const char* type_name(Type t) {
    switch (t) {
        case Type::State:
            return "state";
        case Type::Frame:
            return "frame";
        case Type::Bad:
            return "bad";
        case Type::Resync:
            return "resync";
        case Type::Button:
            return "button";
        case Type::Link:
            return "link";
        case Type::Blink:
            return "blink";
        case Type::Key:
            return "key";
        case Type::Touch:
            return "touch";
        case Type::Error:
            return "error";
        case Type::Lost:
            return "lost";
    }
    // Reached for a byte cast to Type that matches no enumerator.
    return "unknown";
}

// The gate in front of apply, which copies by the lengths and offsets in the payload without
// testing them again. The returned texts are literals, so the caller need not keep or free them.
const char* payload_problem(Type t, const uint8_t* p, size_t n) {
    switch (t) {
        case Type::State:
            if (n != kStatePayload) return "a state record holds 1028 bytes";
            // The button byte at kFrameSize + 1 is left out of the test because it may hold any
            // value.
            if (p[kFrameSize] > 1 || p[kFrameSize + 2] > 1 || p[kFrameSize + 3] > 1)
                return "a state record's flags are 0 or 1";
            return nullptr;
        case Type::Frame: {
            size_t i = 0, next_free = 0;
            // An empty payload skips the loop and is sound: it is a frame equal to the one before,
            // as History::add_repeat records it.
            while (i < n) {
                if (n - i < 4) return "a frame run is cut short";
                const size_t off = get16(p + i), len = get16(p + i + 2);
                // Runs may touch but not overlap or go back. The first line of the loop has
                // ensured n - i >= 4, so n - i - 4 cannot wrap below zero.
                if (len == 0 || off < next_free || off + len > kFrameSize || n - i - 4 < len)
                    return "a frame run lies outside the frame or out of order";
                next_free = off + len;
                i += 4 + len;
            }
            return nullptr;
        }
        case Type::Bad:
        case Type::Resync:
        case Type::Lost:
            return n == 4 ? nullptr : "a counter record holds 4 bytes";
        case Type::Button:
            return n == 1 ? nullptr : "a button record holds 1 byte";
        case Type::Link:
        case Type::Blink:
            return n == 1 && p[0] <= 1 ? nullptr : "a link or blink record holds 0 or 1";
        case Type::Key:
        case Type::Error:
            return n == 2 ? nullptr : "a key or error record holds 2 bytes";
        case Type::Touch:
            return n == 6 && p[0] <= 3 ? nullptr : "a touch record holds 6 bytes, what 0..3";
    }
    // An unknown type byte ends up here, so Checker::record can cast the byte to Type before
    // knowing that it is valid.
    return "unknown record type";
}

// Needs a record that satisfies payload_problem. Starting from the State record and applying the
// later ones in file order rebuilds the link's state at any record.
void apply(State* s, const Record& r) {
    const uint8_t* p = r.payload;
    switch (r.type) {
        case Type::State:
            std::memcpy(s->frame, p, kFrameSize);
            s->link_lost = p[kFrameSize];
            s->button = p[kFrameSize + 1];
            s->bflag = p[kFrameSize + 2];
            s->had_frame = p[kFrameSize + 3];
            break;
        case Type::Frame:
            for (size_t i = 0; i + 4 <= r.len;) {
                const size_t off = get16(p + i), len = get16(p + i + 2);
                std::memcpy(s->frame + off, p + i + 4, len);
                i += 4 + len;
            }
            // Set even when there are no runs, since an unchanged frame is still a frame that
            // arrived.
            s->had_frame = 1;
            break;
        case Type::Button:
            s->button = p[0];
            break;
        case Type::Link:
            s->link_lost = p[0];
            break;
        case Type::Blink:
            s->bflag = p[0];
            break;
        // The remaining types are events only: counters, keys, touches and errors leave the state
        // as it is.
        default:
            break;
    }
}

const char* Checker::header(const uint8_t* d, size_t n, Header* h, std::string* error) {
    if (n < kHeaderSize) {
        // Between 8 and 63 bytes with the right magic is a recording that was cut off; anything
        // else this short is some other file.
        if (n >= sizeof kMagic && std::memcmp(d, kMagic, sizeof kMagic) == 0)
            *error = at(n, "the header is cut short");
        else
            *error = at(0, "not a recording (no OPREC header)");
        return error->c_str();
    }
    if (std::memcmp(d, kMagic, sizeof kMagic) != 0) {
        *error = at(0, "not a recording (no OPREC header)");
        return error->c_str();
    }
    const uint16_t version = get16(d + kHVersion);
    // Tested before the size and the checksum, so that a file of another version is reported as
    // such and not as damaged.
    if (version != kVersion) {
        char b[96];
        std::snprintf(b, sizeof b, "format version %u; this program reads version %u", version,
                      kVersion);
        *error = at(kHVersion, b);
        return error->c_str();
    }
    if (get16(d + kHSize) != kHeaderSize || get32(d + kHCrc) != crc32(d, kHCrc)) {
        *error = at(kHCrc, "the header is damaged (checksum)");
        return error->c_str();
    }
    h->version = version;
    std::memcpy(h->display_version, d + kHDisplay, kVersionText);
    // A 24-character version fills its field without a NUL, so the terminator is added here, in
    // the array's extra 25th byte.
    h->display_version[kVersionText] = 0;
    h->crc_index = get32(d + kHIndex);
    h->crc_text = get32(d + kHText);
    h->crc_logo = get32(d + kHLogo);
    h->wall_ns = static_cast<int64_t>(get64(d + kHWall));
    h->panel = d[kHPanel];
    return nullptr;
}

int Checker::record(const uint8_t* p, size_t left, size_t pos, Record* r, std::string* error,
                    std::string* note) {
    // The length first: a payload longer than any record has is damage, not a cut-off file.
    if (left >= 4 && get16(p + 2) > kMaxPayload) {
        *error = at(pos + 2, "a record's payload is longer than 2048 bytes");
        return -1;
    }
    // The first comparison guarantees a readable head before the second reads the length from it.
    // A button record takes 12 + 1 + 4 = 17 bytes, so with 16 left it is cut off. Because left is
    // the whole rest of the file or at least kMaxRecord, too few bytes can only mean the file's
    // end.
    if (left < kRecordHead + kRecordTail || left < kRecordHead + get16(p + 2) + kRecordTail) {
        char b[96];
        std::snprintf(b, sizeof b, "the file ends inside a record (%zu bytes left out)", left);
        *note = at(pos, b);
        return 0;
    }
    const size_t len = get16(p + 2);
    // Comes before any other field is judged, so the later refusals concern records that were
    // stored intact but break the format's rules.
    if (get32(p + kRecordHead + len) != crc32(p, kRecordHead + len)) {
        *error = at(pos, "a record is damaged (checksum)");
        return -1;
    }
    const Type t = static_cast<Type>(p[0]);
    const uint64_t time = get64(p + 4);
    if (const char* why = payload_problem(t, p + kRecordHead, len)) {
        *error = at(pos, why);
        return -1;
    }
    if (p[1] != 0) {
        *error = at(pos + 1, "a record's flags are not 0");
        return -1;
    }
    // One comparison covers both cases: a first record of another type, and a State record
    // anywhere later.
    if (first_ != (t == Type::State)) {
        *error = at(pos, first_ ? "the first record is not the state" : "a second state record");
        return -1;
    }
    // Equal times pass, as several events may share one time.
    if (time < last_t_) {
        *error = at(pos + 4, "a record's time goes back");
        return -1;
    }
    // Updated only after the last check, so a refused record leaves the checker as it was. The
    // payload in *r points into p and lives only as long as that buffer.
    first_ = false;
    last_t_ = time;
    *r = {t, time, pos, p + kRecordHead, len};
    return 1;
}

// The records are not copied: d has to outlive the Reading.
Reading read(const uint8_t* d, size_t n) {
    Reading r;
    Checker check;
    if (Checker::header(d, n, &r.header, &r.error)) return r;
    size_t pos = kHeaderSize;
    while (pos < n) {
        Record rc;
        const int got = check.record(d + pos, n - pos, pos, &rc, &r.error, &r.note);
        // ok stays false, though the records before the damaged one are still in r.records.
        if (got < 0) return r;
        // A cut-off tail is no refusal: the whole records before it count and note tells of the
        // rest. If the very first record is cut, the empty list is refused below.
        if (got == 0) break;
        r.records.push_back(rc);
        pos += kRecordHead + rc.len + kRecordTail;
    }
    if (r.records.empty()) {
        r.error = at(pos, "no records (the file ends after its header)");
        return r;
    }
    r.ok = true;
    return r;
}

// 65536 bytes against a kMaxRecord of 2064: once the fewer than 2064 unread bytes are moved to the
// front, fill has room for many more records.
RecordingFile::RecordingFile() : buf_(64u << 10) {}

bool RecordingFile::fill() {
    if (end_ - start_ >= kMaxRecord || at_end_) return true;
    // The two ranges can overlap, hence memmove. It overwrites earlier records, which is why a
    // payload from next is valid only until the next call.
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
    while (end_ < buf_.size()) {
        const long got = file_.read_at(buf_.data() + end_, buf_.size() - end_, read_pos_);
        if (got < 0) {
            error_ = file_.why();
            return false;
        }
        // A read may bring less than was asked for, so only 0 bytes counts as the end of the file.
        if (got == 0) {
            at_end_ = true;
            break;
        }
        end_ += static_cast<size_t>(got);
        read_pos_ += static_cast<uint64_t>(got);
    }
    return true;
}

bool RecordingFile::open(const std::string& path, std::string* err) {
    if (!file_.open(path.c_str(), kMaxFileBytes)) {
        *err = path + ": " + file_.why();
        return false;
    }
    rewind();
    // The header is checked from the start of the buffer and not from start_, which rewind has
    // already moved past it. A read error from rewind comes first and keeps the check from
    // running.
    if (!error_.empty() || Checker::header(buf_.data(), end_, &header_, &error_)) {
        *err = path + ": " + error_;
        return false;
    }
    return true;
}

// Also clears an error or a note, so reading can start over after either. The checker must be new
// as well, or the State record would be refused as a second one.
void RecordingFile::rewind() {
    check_ = Checker{};
    start_ = end_ = 0;
    buf_pos_ = read_pos_ = 0;
    at_end_ = false;
    error_.clear();
    note_.clear();
    // The header is then at the start of the buffer; the records follow it.
    if (fill()) start_ = std::min(end_, kHeaderSize);
    buf_pos_ = start_;
}

int RecordingFile::next(Record* r) {
    // An error and a cut-off end both stick: further calls give the same answer until rewind.
    if (!error_.empty()) return -1;
    if (!note_.empty()) return 0;
    if (!fill()) return -1;
    // After a successful fill an empty buffer means the file ended exactly between two records, so
    // no note is set.
    if (start_ == end_) return 0;
    const int got = check_.record(buf_.data() + start_, end_ - start_,
                                  static_cast<size_t>(buf_pos_), r, &error_, &note_);
    if (got <= 0) return got;
    const size_t whole = kRecordHead + r->len + kRecordTail;
    start_ += whole;
    buf_pos_ += whole;
    return 1;
}

bool RecordingFile::check_through(Summary* s, std::string* err) {
    *s = Summary{};
    rewind();
    Record r;
    int got;
    while ((got = next(&r)) > 0) {
        // The old count is compared, so first_ns is taken from the first record alone.
        if (s->records++ == 0) s->first_ns = r.time_ns;
        s->last_ns = r.time_ns;
    }
    if (got < 0) {
        *err = error_;
        return false;
    }
    if (s->records == 0) {
        *err = at(static_cast<size_t>(buf_pos_), "no records (the file ends after its header)");
        return false;
    }
    // Copied before the rewind, which clears note_.
    s->note = note_;
    rewind();
    return true;
}

bool load_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* err) {
    std::string text;
    // On failure *bytes keeps its old contents.
    if (!host::read_input_file(path, kMaxFileBytes, &text, err)) return false;
    bytes->assign(text.begin(), text.end());
    return true;
}

void wall_text(const Header& h, uint64_t time_ns, char* out, size_t cap) {
    // A clock before 1970 was never set (or the header is not the display's); a sum that
    // overflows is no time either.
    if (h.wall_ns < 0 || time_ns > static_cast<uint64_t>(INT64_MAX - h.wall_ns)) {
        std::snprintf(out, cap, "unknown time");
        return;
    }
    const int64_t ns = h.wall_ns + static_cast<int64_t>(time_ns);
    const time_t secs = static_cast<time_t>(ns / 1000000000LL);
    tm tmv{};
    char b[32];
    if (localtime_r(&secs, &tmv) == nullptr ||
        strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tmv) == 0) {
        std::snprintf(out, cap, "unknown time");
        return;
    }
    // The milliseconds are cut, not rounded: 1005999999 ns gives 1005, and % 1000 leaves 5,
    // printed as .005.
    std::snprintf(out, cap, "%s.%03d", b, static_cast<int>(ns / 1000000 % 1000));
}

}  // namespace rec
