// Any recording file: the reader must neither crash nor read past the data, must refuse or
// accept whole records only, and every record it accepts must apply to the state without
// writing outside it; the file read record by record (as the tools read it) must give the same
// records, refusal and note as the whole file read at once. The first byte chooses a mode: odd
// values have the header's and every record's checksums made right first, so that the fuzzer also
// reaches the checks behind them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "record/format.h"
#include "temp_file.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The checksums of the header and of each record that fits, made right.
void fix_checksums(std::vector<uint8_t>& f) {
    if (f.size() < rec::kHeaderSize) return;
    put32(f.data() + 60, rec::crc32(f.data(), 60));
    size_t pos = rec::kHeaderSize;
    while (f.size() - pos >= rec::kRecordHead + rec::kRecordTail) {
        const size_t len = rec::get16(f.data() + pos + 2);
        if (f.size() - pos < rec::kRecordHead + len + rec::kRecordTail) break;
        put32(f.data() + pos + rec::kRecordHead + len,
              rec::crc32(f.data() + pos, rec::kRecordHead + len));
        pos += rec::kRecordHead + len + rec::kRecordTail;
    }
}

// The same bytes read from a file record by record: the same verdict as r.
void same_streamed(const std::vector<uint8_t>& f, const rec::Reading& r) {
    const std::string path = temp_file("fuzz-recording", f.data(), f.size());
    if (path.empty()) return;
    rec::RecordingFile file;
    std::string err;
    if (!file.open(path, &err)) {
        if (r.ok || err != path + ": " + r.error) __builtin_trap();
        return;
    }
    rec::RecordingFile::Summary sum;
    if (file.check_through(&sum, &err) != r.ok) __builtin_trap();
    if (!r.ok) {
        if (err != r.error) __builtin_trap();
        return;
    }
    if (sum.records != r.records.size() || sum.note != r.note) __builtin_trap();
    rec::Record rc;
    size_t i = 0;
    while (file.next(&rc) > 0) {
        const rec::Record& w = r.records[i++];
        if (rc.pos != w.pos || rc.len != w.len || std::memcmp(rc.payload, w.payload, rc.len) != 0)
            __builtin_trap();
    }
    if (i != r.records.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> f(data + 1, data + size);
    if (data[0] & 1) fix_checksums(f);
    const rec::Reading r = rec::read(f.data(), f.size());
    same_streamed(f, r);
    if (!r.ok) {
        if (r.error.rfind("byte ", 0) != 0) __builtin_trap();
        return 0;
    }
    rec::State s;
    size_t end = rec::kHeaderSize;
    for (const rec::Record& rc : r.records) {
        if (rc.pos != end || rc.payload != f.data() + rc.pos + rec::kRecordHead) __builtin_trap();
        end = rc.pos + rec::kRecordHead + rc.len + rec::kRecordTail;
        if (end > f.size()) __builtin_trap();
        rec::apply(&s, rc);
    }
    // What was accepted reads the same when the file ends right after it.
    const rec::Reading again = rec::read(f.data(), end);
    if (!again.ok || again.records.size() != r.records.size() || !again.note.empty())
        __builtin_trap();
    return 0;
}
