// ctest-labels: tsan
// The flight recorder: the recording file (every frame comes back as it was kept; damaged files
// are refused with their place and reason, a cut-off tail is played to its last whole record),
// the history's memory bound, and the recorder's hand-over from the tick and the main loop
// (run under ThreadSanitizer too).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devkit/scenario.h"
#include "host/clock.h"
#include "host/files.h"
#include "link/link.h"
#include "record/format.h"
#include "record/record.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMs = 1000000;

// A small history: frames whose bytes change a little each time, and one of every other event.
struct Sample {
    std::vector<std::vector<uint8_t>> frames;  // in the order added
    std::vector<uint8_t> file;
};
Sample MakeSample(int n = 40) {
    Sample s;
    rec::History h(3600000 * kMs, 64u << 20);
    std::mt19937 rng(7);
    std::vector<uint8_t> f(rec::kFrameSize, 0);
    uint64_t t = 100 * kMs;
    const uint8_t one = 1;
    h.add(rec::Type::Link, t, &one, 1);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 1 + i % 7; ++k) f[rng() % f.size()] = static_cast<uint8_t>(rng());
        if (i == 5) std::fill(f.begin(), f.end(), 0xFF);  // every byte changed
        t += 98 * kMs;
        h.add_frame(t, f.data());
        s.frames.push_back(f);
        const uint8_t b = static_cast<uint8_t>(i & 0x0F);
        h.add(rec::Type::Button, t + kMs, &b, 1);
        if (i == 10) {
            const uint8_t bad[4] = {2, 0, 0, 0}, key[2] = {'3', 0}, err[2] = {5, 0};
            const uint8_t touch[6] = {0, 1, 0x40, 0x09, 0x20, 0x01};
            h.add(rec::Type::Bad, t + 2 * kMs, bad, 4);
            h.add(rec::Type::Resync, t + 2 * kMs, bad, 4);
            h.add(rec::Type::Key, t + 3 * kMs, key, 2);
            h.add(rec::Type::Touch, t + 3 * kMs, touch, 6);
            h.add(rec::Type::Error, t + 4 * kMs, err, 2);
        }
    }
    rec::Header hd;
    std::strcpy(hd.display_version, "9.9.9");
    hd.crc_logo = 0x12345678;
    h.write(hd, &s.file);
    return s;
}

// The frames a reading gives back, one per Frame record, and its last state.
std::vector<std::vector<uint8_t>> FramesOf(const rec::Reading& r, rec::State* end = nullptr) {
    rec::State s;
    std::vector<std::vector<uint8_t>> out;
    for (const rec::Record& rc : r.records) {
        rec::apply(&s, rc);
        if (rc.type == rec::Type::Frame) out.emplace_back(s.frame, s.frame + rec::kFrameSize);
    }
    if (end) *end = s;
    return out;
}

TEST(RecordingFile, EveryFrameAndEventComesBackAsItWasKept) {
    const Sample s = MakeSample();
    const rec::Reading r = rec::read(s.file.data(), s.file.size());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.note.empty());
    EXPECT_STREQ(r.header.display_version, "9.9.9");
    EXPECT_EQ(r.header.crc_logo, 0x12345678u);
    rec::State end;
    EXPECT_EQ(FramesOf(r, &end), s.frames);
    EXPECT_EQ(end.button, 39 & 0x0F);
    EXPECT_EQ(end.link_lost, 1);
    int keys = 0, touches = 0, bad = 0;
    for (const rec::Record& rc : r.records) {
        keys += rc.type == rec::Type::Key && rec::get16(rc.payload) == '3';
        touches += rc.type == rec::Type::Touch && rc.payload[1] == 1;
        bad += rc.type == rec::Type::Bad ? static_cast<int>(rec::get32(rc.payload)) : 0;
    }
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(touches, 1);
    EXPECT_EQ(bad, 2);
}

TEST(RecordingFile, AFrameIsKeptAsTheBytesThatChanged) {
    struct Case {
        const char* what;
        std::vector<int> changed;
        size_t max_len;
    };
    const Case cases[] = {
        {"nothing", {}, 0},
        {"one byte", {0x100}, 5},
        {"the last byte", {1023}, 5},
        {"two bytes close together share a run", {10, 13}, 8},
        {"two bytes far apart", {10, 500}, 10},
        {"every fifth byte",
         [] {
             std::vector<int> v;
             for (int i = 0; i < 1024; i += 5) v.push_back(i);
             return v;
         }(),
         rec::kFrameSize + 4},
    };
    for (const Case& c : cases) {
        uint8_t a[rec::kFrameSize] = {}, b[rec::kFrameSize] = {}, d[rec::kFrameSize + 8];
        for (int i : c.changed) b[i] = static_cast<uint8_t>(i | 1);
        const size_t n = rec::frame_delta(a, b, d);
        EXPECT_LE(n, c.max_len) << c.what;
        EXPECT_EQ(rec::payload_problem(rec::Type::Frame, d, n), nullptr) << c.what;
        rec::State s;
        rec::apply(&s, {rec::Type::Frame, 0, 0, d, n});
        EXPECT_EQ(std::memcmp(s.frame, b, sizeof b), 0) << c.what;
    }
    uint8_t a[rec::kFrameSize], b[rec::kFrameSize], d[rec::kFrameSize + 8];
    std::memset(a, 0, sizeof a);
    std::memset(b, 1, sizeof b);
    EXPECT_EQ(rec::frame_delta(a, b, d), rec::kFrameSize + 4) << "all bytes: one run";
}

TEST(RecordingFile, ACutOffFileIsPlayedToItsLastWholeRecord) {
    const Sample s = MakeSample();
    const rec::Reading whole = rec::read(s.file.data(), s.file.size());
    ASSERT_TRUE(whole.ok);
    for (size_t cut = 0; cut < s.file.size(); ++cut) {
        const rec::Reading r = rec::read(s.file.data(), cut);
        if (cut < rec::kHeaderSize + rec::kRecordHead + rec::kStatePayload + rec::kRecordTail) {
            EXPECT_FALSE(r.ok) << "cut at " << cut;
            EXPECT_EQ(r.error.rfind("byte ", 0), 0u) << r.error;
            continue;
        }
        ASSERT_TRUE(r.ok) << "cut at " << cut << ": " << r.error;
        size_t whole_records = 0;
        while (whole_records < whole.records.size() &&
               whole.records[whole_records].pos + rec::kRecordHead +
                       whole.records[whole_records].len + rec::kRecordTail <=
                   cut)
            ++whole_records;
        ASSERT_EQ(r.records.size(), whole_records) << "cut at " << cut;
        const bool at_boundary =
            whole_records == whole.records.size() || whole.records[whole_records].pos == cut;
        EXPECT_EQ(r.note.empty(), at_boundary) << "cut at " << cut;
        if (!at_boundary) {
            EXPECT_EQ(r.note.find("byte " + std::to_string(whole.records[whole_records].pos) + ":"),
                      0u)
                << r.note;
        }
    }
}

TEST(RecordingFile, NoFlippedBitGoesUnnoticed) {
    const Sample s = MakeSample(12);
    const size_t all = rec::read(s.file.data(), s.file.size()).records.size();
    std::vector<uint8_t> f = s.file;
    int refused = 0;
    for (size_t i = 0; i < f.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            f[i] ^= static_cast<uint8_t>(1 << bit);
            const rec::Reading r = rec::read(f.data(), f.size());
            // A flip in a record's length can make it look cut off: then it and what follows
            // are left out, and the reading says so. Otherwise the file is refused.
            if (r.ok) {
                EXPECT_FALSE(r.note.empty()) << "byte " << i << " bit " << bit;
                EXPECT_LT(r.records.size(), all);
            } else {
                ++refused;
                EXPECT_EQ(r.error.rfind("byte ", 0), 0u) << r.error;
            }
            f[i] ^= static_cast<uint8_t>(1 << bit);
        }
    EXPECT_GT(refused, static_cast<int>(f.size()) * 7);
}

TEST(RecordingFile, ItsRefusalsSayWhereAndWhy) {
    const Sample s = MakeSample(3);
    auto refusal = [](std::vector<uint8_t> f) {
        const rec::Reading r = rec::read(f.data(), f.size());
        return r.ok ? std::string("accepted") : r.error;
    };
    std::vector<uint8_t> v2 = s.file;
    v2[8] = 2;
    EXPECT_EQ(refusal(v2), "byte 8: format version 2; this program reads version 1");
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(200);
    EXPECT_EQ(refusal(png), "byte 0: not a recording (no OPREC header)");
    std::vector<uint8_t> hdr = s.file;
    hdr[20] ^= 1;
    EXPECT_EQ(refusal(hdr), "byte 60: the header is damaged (checksum)");
    std::vector<uint8_t> rec1 = s.file;
    rec1[64 + 12 + 500] ^= 0x10;  // inside the state's frame
    EXPECT_EQ(refusal(rec1), "byte 64: a record is damaged (checksum)");
    EXPECT_EQ(refusal(std::vector<uint8_t>(s.file.begin(), s.file.begin() + 64)),
              "byte 64: no records (the file ends after its header)");
    // A record whose checksum is right but whose content is not (written by something else).
    std::vector<uint8_t> odd(s.file.begin(), s.file.begin() + 64);
    const uint8_t run[] = {0x00, 0x04, 0x10, 0x00, 1, 2};  // offset 1024: outside the frame
    rec::State st;
    rec::put_state(&odd, 0, st);
    rec::put_record(&odd, rec::Type::Frame, 5, run, sizeof run);
    EXPECT_EQ(refusal(odd), "byte " + std::to_string(64 + 12 + 1028 + 4) +
                                ": a frame run lies outside the frame or out of order");
    std::vector<uint8_t> back(s.file.begin(), s.file.begin() + 64);
    rec::put_state(&back, 10, st);
    const uint8_t b = 1;
    rec::put_record(&back, rec::Type::Button, 9, &b, 1);
    EXPECT_EQ(refusal(back),
              "byte " + std::to_string(64 + 12 + 1028 + 4 + 4) + ": a record's time goes back");
}

// A record whose payload is longer than any record has (2048 bytes) is damage, also where the
// file would hold it: a frame of 1024 one-byte runs (5120 bytes, each run in the frame) and a
// length of 65535 near the end, which is not read as a file cut short.
TEST(RecordingFile, APayloadOver2048BytesIsDamage) {
    rec::State st;
    std::vector<uint8_t> base(64);
    rec::put_header(rec::Header{}, base.data());
    rec::put_state(&base, 0, st);
    const size_t at = base.size();
    auto runs = [](size_t n, size_t len) {
        std::vector<uint8_t> p;
        for (size_t i = 0; i < n; ++i) {
            const size_t off = i * len;
            p.insert(p.end(), {static_cast<uint8_t>(off), static_cast<uint8_t>(off >> 8),
                               static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)});
            p.insert(p.end(), len, 7);
        }
        return p;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool ok;
    } cases[] = {
        {"1024 runs of one byte (5120 bytes)", runs(1024, 1), false},
        {"409 runs of one byte (2045 bytes)", runs(409, 1), true},
        {"one run of the whole frame (1028 bytes)", runs(1, 1024), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = base;
        rec::put_record(&f, rec::Type::Frame, 5, c.payload.data(), c.payload.size());
        const rec::Reading r = rec::read(f.data(), f.size());
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (!c.ok) {
            EXPECT_EQ(r.error, "byte " + std::to_string(at + 2) +
                                   ": a record's payload is longer than 2048 bytes");
        }
    }
    std::vector<uint8_t> f = base;
    f.insert(f.end(), {static_cast<uint8_t>(rec::Type::Frame), 0, 0xFF, 0xFF, 0, 0, 0, 0});
    const rec::Reading r = rec::read(f.data(), f.size());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "byte " + std::to_string(at + 2) + ": a record's payload is longer than 2048 bytes");
}

// The file read record by record gives what the whole file read at once gives: the same
// records, the same refusal at the same place, the same note for a cut-off tail.
TEST(RecordingFile, ReadRecordByRecordItIsTheSameAsReadWhole) {
    // Larger than the reader's buffer, so that records lie across its refills.
    const Sample s = MakeSample(4000);
    ASSERT_GT(s.file.size(), 3u * (64u << 10));
    std::vector<uint8_t> flipped = s.file, late = s.file;
    flipped[s.file.size() / 2] ^= 4;
    late[late.size() - 9] ^= 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"whole", s.file},
        {"cut inside its last record", {s.file.begin(), s.file.end() - 7}},
        {"cut inside its header", {s.file.begin(), s.file.begin() + 40}},
        {"a header alone", {s.file.begin(), s.file.begin() + 64}},
        {"a flipped bit in the middle", flipped},
        {"a flipped bit near the end", late},
        {"empty", {}},
    };
    const std::string path = ::testing::TempDir() + "/rec-stream-" + std::to_string(getpid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<long>(c.bytes.size()));
        const rec::Reading whole = rec::read(c.bytes.data(), c.bytes.size());
        rec::RecordingFile f;
        std::string err;
        if (!f.open(path, &err)) {
            EXPECT_FALSE(whole.ok);
            EXPECT_EQ(err, path + ": " + whole.error);
            continue;
        }
        rec::RecordingFile::Summary sum;
        const bool checked = f.check_through(&sum, &err);
        EXPECT_EQ(checked, whole.ok);
        if (!whole.ok) {
            EXPECT_EQ(err, whole.error);
            continue;
        }
        EXPECT_EQ(sum.records, whole.records.size());
        EXPECT_EQ(sum.note, whole.note);
        EXPECT_EQ(sum.first_ns, whole.records.front().time_ns);
        EXPECT_EQ(sum.last_ns, whole.records.back().time_ns);
        // Played after the check: record for record the same.
        size_t i = 0;
        rec::Record r;
        while (f.next(&r) > 0) {
            ASSERT_LT(i, whole.records.size());
            const rec::Record& w = whole.records[i++];
            EXPECT_EQ(r.type, w.type);
            EXPECT_EQ(r.time_ns, w.time_ns);
            EXPECT_EQ(r.pos, w.pos);
            ASSERT_EQ(r.len, w.len);
            EXPECT_EQ(std::memcmp(r.payload, w.payload, r.len), 0);
        }
        EXPECT_EQ(i, whole.records.size());
        EXPECT_EQ(f.note(), whole.note);
        EXPECT_EQ(f.error(), "");
    }
    std::remove(path.c_str());
}

// A header whose clock gives no time prints as an unknown time, not as a date with a negative
// fraction, and no sum of it with a record's time overflows; a version with a control character
// does not reach the terminal as one.
TEST(RecordingFile, AHeaderWithAClockThatGivesNoTimeOrAnOddVersionPrintsSensibly) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        int64_t wall_ns;
        uint64_t t;
        const char* text;
    } cases[] = {
        {1741928531408000000LL, 0, "2025-03-14 05:02:11.408"},
        {1741928531408000000LL, 1500 * kMs, "2025-03-14 05:02:12.908"},
        {0, 0, "1970-01-01 00:00:00.000"},
        {INT64_MIN, 0, "unknown time"},
        {INT64_MIN, UINT64_MAX, "unknown time"},
        {-1, 0, "unknown time"},
        {INT64_MAX, 0, "2262-04-11 23:47:16.854"},
        {INT64_MAX, 1, "unknown time"},
        {1741928531408000000LL, UINT64_MAX, "unknown time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wall_ns) + " + " + std::to_string(c.t));
        rec::Header h;
        h.wall_ns = c.wall_ns;
        char out[48];
        rec::wall_text(h, c.t, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    // And so the renderer's timeline says.
    rec::History hist(3600000 * kMs, 1u << 20);
    std::vector<uint8_t> f(1024, 0);
    hist.add_frame(100 * kMs, f.data());
    rec::Header h;
    h.wall_ns = INT64_MIN;
    std::strcpy(h.display_version, "1.0\x1B[2J\x07");
    std::vector<uint8_t> file;
    hist.write(h, &file);
    const std::string path = ::testing::TempDir() + "/rec-clock-" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    const Child::Result r = Child(Bin("opdisplay-render"),
                                  {"--data-dir", OPDISPLAY_DATA_DIR, "--recording", path, "--list"})
                                .Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("recording of display 1.0?[2J?, from unknown time, "), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(".-"), std::string::npos) << r.out;
    std::remove(path.c_str());
}

// The demo tour's frames, step by step, as the simulator builds them.
std::vector<std::pair<double, std::vector<uint8_t>>> DemoTour() {
    const std::string dir = OPDISPLAY_SOURCE_DIR "/data/scenarios/";
    std::ifstream in(dir + "tour-demo.txt");
    std::vector<std::pair<double, std::vector<uint8_t>>> steps;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find('#') != std::string::npos) line.resize(line.find('#'));
        std::istringstream ls(line);
        double secs;
        if (!(ls >> secs)) continue;
        std::vector<uint8_t> f(1024, 0);
        std::string file, err;
        while (ls >> file)
            EXPECT_TRUE(devkit::apply_file(dir + file, f.data(), nullptr, &err)) << err;
        steps.push_back({secs, f});
    }
    return steps;
}

// Ten minutes of the demo tour at the line's full rate (a frame every 1027 characters of
// 95.5 us and a short gap), the button byte every 64th tick and the blink phase: the history
// holds all ten minutes in well under a few MB.
TEST(RecorderMemory, TenMinutesOfTheDemoTourAtTheFullRateTakeUnderTwoMegabytes) {
    const auto tour = DemoTour();
    ASSERT_GT(tour.size(), 50u);
    const uint64_t window = 600000 * kMs;
    rec::History h(window, 10 * rec::kBytesPerMinute);
    const uint64_t frame_ns = 1027 * 95486 + 858215, button_ns = 64 * 858215,
                   blink_ns = 581 * 858215;
    uint64_t next_frame = 0, next_button = 0, next_blink = 0, step_end = 0;
    size_t step = 0;
    uint8_t button = 0, blink = 0;
    const uint64_t end = window + 60000 * kMs;  // a minute more than is kept
    size_t frames = 0;
    for (uint64_t t = 0; t < end;) {
        if (t >= step_end) {
            step = (step + 1) % tour.size();
            step_end = t + static_cast<uint64_t>(tour[step].first * 1e9);
        }
        const uint64_t next = std::min({next_frame, next_button, next_blink});
        t = next;
        if (t == next_frame) {
            h.add_frame(t, tour[step].second.data());
            ++frames;
            next_frame += frame_ns;
        } else if (t == next_button) {
            h.add(rec::Type::Button, t, &button, 1);
            next_button += button_ns;
        } else {
            blink ^= 1;
            h.add(rec::Type::Blink, t, &blink, 1);
            next_blink += blink_ns;
        }
    }
    EXPECT_GT(frames, 6600u);  // above 10 a second
    EXPECT_LT(h.bytes(), 2u << 20) << h.bytes() << " bytes for " << h.records() << " records";
    // Exactly the last ten minutes are kept, and the file starts with the state of then.
    EXPECT_GE(h.first_time(), end - window - 100 * kMs);
    EXPECT_LE(h.first_time(), end - window + 100 * kMs);
    std::vector<uint8_t> file;
    h.write(rec::Header{}, &file);
    const rec::Reading r = rec::read(file.data(), file.size());
    ASSERT_TRUE(r.ok) << r.error;
    rec::State s;
    FramesOf(r, &s);
    EXPECT_EQ(std::memcmp(s.frame, tour[step].second.data(), 1024), 0);
}

// The worst the line can carry: every byte of every frame changed. The history stays inside
// its cap and gives up the oldest time instead.
TEST(RecorderMemory, EveryByteChangingStaysInsideTheCap) {
    const size_t cap = 2 * rec::kBytesPerMinute;
    rec::History h(120000 * kMs, cap);
    std::vector<uint8_t> f(1024);
    for (uint64_t i = 0; i < 1300 * 2; ++i) {  // two minutes at ten frames a second and more
        std::fill(f.begin(), f.end(), static_cast<uint8_t>(i));
        h.add_frame(i * 46 * kMs, f.data());
        EXPECT_LE(h.bytes(), cap + rec::kBlock);
    }
    std::vector<uint8_t> file;
    h.write(rec::Header{}, &file);
    const rec::Reading r = rec::read(file.data(), file.size());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(FramesOf(r).back(), f);
}

// ---- the recorder with its threads ----------------------------------------------------------

std::vector<uint8_t> Wire(const uint8_t* data) {
    std::vector<uint8_t> w{0xAA, 0x55};
    uint8_t sum = 0xAA + 0x55;
    for (int i = 0; i < 1024; ++i) {
        w.push_back(data[i]);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    w.push_back(static_cast<uint8_t>(-sum));
    return w;
}

std::vector<std::string> Files(const fs::path& dir, const std::string& suffix) {
    std::vector<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().string().size() >= suffix.size() &&
            e.path().string().compare(e.path().string().size() - suffix.size(), suffix.size(),
                                      suffix) == 0)
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A tick thread feeds good frames through the receiver while the main thread hands over keys
// and a third thread copies the recording: every frame and key is in the saved file, in order.
// The frames are more than the tick's ring holds, and come faster than the recorder's own
// wake-ups: it is woken when the ring is half full.
TEST(Recorder, KeepsEveryFrameTheTickTookAndEveryKey) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("rec-" + std::to_string(getpid()));
    fs::remove_all(dir);
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    LinkReset();
    rec::Options o;
    o.dir = dir.c_str();
    o.minutes = 1;
    rec::start(o);
    ASSERT_TRUE(rec::running());

    constexpr int kFrames = 600, kKeys = 200;
    std::atomic<bool> done{false};
    std::thread tick([&] {
        uint8_t data[1024] = {};
        for (int i = 0; i < kFrames; ++i) {
            data[i % 1024] = static_cast<uint8_t>(i + 1);
            data[1023] = static_cast<uint8_t>(i);
            const std::vector<uint8_t> w = Wire(data);
            TickIn idle;
            idle.idle = true;
            rec::tick_seen(host::monotonic_ns(), TmrHandler(idle).send);
            TickIn in;
            in.rx = w.data();
            in.rxn = static_cast<int>(w.size());
            rec::tick_seen(host::monotonic_ns(), TmrHandler(in).send);
            // A little slower than a real tick can take frames, with room for the wake-up.
            if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    std::thread copier([&] {
        std::vector<uint8_t> copy;
        while (!done) {
            ASSERT_TRUE(rec::copy_recording(&copy));
            ASSERT_TRUE(rec::read(copy.data(), copy.size()).ok);
            // (a copy takes what the rings hold: not so often that it drains them in time)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (int k = 0; k < kKeys; ++k) {
        rec::key(k % 2 ? '1' + k % 8 : 0);
        if (k % 40 == 39) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    tick.join();
    copier.join();
    EXPECT_EQ(linkstats.frames_good.load(), static_cast<uint32_t>(kFrames));
    // A download's way: the whole recording written into the caller's file descriptor.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    {
        const std::string path = ::testing::TempDir() + "/rec-fd-" + std::to_string(getpid());
        FILE* f = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(f, nullptr);
        std::string err;
        ASSERT_TRUE(rec::write_recording(fileno(f), &err)) << err;
        std::fclose(f);
        std::vector<uint8_t> got;
        ASSERT_TRUE(rec::load_file(path, &got, &err)) << err;
        const rec::Reading r = rec::read(got.data(), got.size());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(FramesOf(r).size(), static_cast<size_t>(kFrames));
        std::remove(path.c_str());
    }
    rec::request("key");
    rec::stop();
    EXPECT_FALSE(rec::running());

    const auto files = Files(dir, "-key.oprec");
    ASSERT_EQ(files.size(), 1u);
    std::vector<uint8_t> bytes;
    std::string err;
    ASSERT_TRUE(rec::load_file(files[0], &bytes, &err)) << err;
    const rec::Reading r = rec::read(bytes.data(), bytes.size());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.header.crc_text, rec::data_file_crc(".\\TEXTS\\TEXT.BIN"));
    EXPECT_NE(r.header.crc_text, 0u);
    const auto frames = FramesOf(r);
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(frames[i][1023], static_cast<uint8_t>(i)) << "frame " << i;
    int keys = 0, lost = 0, link_up = 0;
    for (const rec::Record& rc : r.records) {
        keys += rc.type == rec::Type::Key;
        lost += rc.type == rec::Type::Lost;
        link_up += rc.type == rec::Type::Link && rc.payload[0] == 0;
    }
    EXPECT_EQ(keys, kKeys);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(link_up, 1);
    fs::remove_all(dir);
}

// An error is saved by itself once its minute (here shortened) has passed, and the oldest files
// beyond the number kept go; files of other names in the directory stay.
TEST(Recorder, SavesAnErrorByItselfAndKeepsOnlyTheNewestFiles) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("rec-err-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* old : {"20000101-000000-key.oprec", "20000101-000001-signal.oprec",
                            "20000101-000002-error.oprec", "notes.oprec", "keep-me.txt"})
        std::ofstream(dir / old) << "x";
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    LinkReset();
    rec::Options o;
    o.dir = dir.c_str();
    o.keep = 2;
    o.error_delay_s = 0.3;
    rec::start(o);
    rec::error_shown(5);
    std::vector<std::string> saved;
    for (int i = 0; i < 100 && saved.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        saved = Files(dir, "-error.oprec");
        if (saved.size() == 1 && saved[0].find("20000101") != std::string::npos) saved.clear();
    }
    rec::stop();
    std::vector<std::string> names;
    for (const auto& f : Files(dir, "")) names.push_back(fs::path(f).filename().string());
    ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "20000101-000002-error.oprec");
    EXPECT_EQ(names[1].substr(15), "-error.oprec");
    EXPECT_EQ(names[2], "keep-me.txt");
    EXPECT_EQ(names[3], "notes.oprec");
    fs::remove_all(dir);
}

// The recording just saved is kept whatever the names of the others: files stamped by a clock
// that was once set ahead sort after it, and pruning by name alone removed it at once.
TEST(Recorder, TheRecordingJustSavedIsNeverTheOnePruned) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("rec-ahead-" + std::to_string(getpid()));
    struct Case {
        std::vector<std::string> before;
        int keep;
        size_t left_before;  // of those, how many stay
    } cases[] = {
        {{"20990101-000000-signal.oprec", "20990101-000001-signal.oprec",
          "20990101-000002-signal.oprec"},
         3,
         2},
        {{"20990101-000000-signal.oprec"}, 1, 0},
        {{"20000101-000000-key.oprec", "20990101-000000-signal.oprec"}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before) + " keep " + std::to_string(c.keep));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const std::string& n : c.before) std::ofstream(dir / n) << "x";
        host::set_data_dir(OPDISPLAY_DATA_DIR);
        LinkReset();
        rec::Options o;
        o.dir = dir.c_str();
        o.keep = c.keep;
        rec::start(o);
        const uint32_t saved = rec::files_saved();
        rec::request("key");
        for (int i = 0; i < 200 && rec::files_saved() == saved; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rec::stop();
        const std::vector<std::string> keys = Files(dir, "-key.oprec");
        std::vector<std::string> now;
        for (const auto& f : Files(dir, "")) now.push_back(fs::path(f).filename().string());
        // The new one (not stamped 2000 or 2099) is there.
        EXPECT_EQ(std::count_if(now.begin(), now.end(),
                                [](const std::string& n) {
                                    return n.rfind("2000", 0) != 0 && n.rfind("2099", 0) != 0;
                                }),
                  1)
            << ::testing::PrintToString(now);
        EXPECT_EQ(now.size(), c.left_before + 1) << ::testing::PrintToString(now);
    }
    fs::remove_all(dir);
}

// The tools refuse a damaged recording with its place and reason (exit status 1) and play a
// cut-off one to its last whole record.
TEST(RecordingTools, RefuseADamagedFileAndPlayACutOffOne) {
    const Sample s = MakeSample();
    const fs::path dir = fs::path(::testing::TempDir()) / ("rec-tools-" + std::to_string(getpid()));
    fs::create_directories(dir);
    auto write = [&](const char* name, std::vector<uint8_t> bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return (dir / name).string();
    };
    std::vector<uint8_t> flipped = s.file;
    flipped[s.file.size() / 2] ^= 4;
    std::vector<uint8_t> v7 = s.file;
    v7[8] = 7;
    const std::string cut = write("cut.oprec", {s.file.begin(), s.file.end() - 7});
    const std::string bad = write("flipped.oprec", flipped);
    const std::string newer = write("v7.oprec", v7);

    Child::Result r = Child(Bin("opdisplay-render"),
                            {"--data-dir", OPDISPLAY_DATA_DIR, "--recording", cut, "--list"})
                          .Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the file ends inside a record"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("played up to the last whole record"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("2 bad frame(s)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("key 51 '3'"), std::string::npos) << r.out;

    r = Child(Bin("opdisplay-render"), {"--data-dir", OPDISPLAY_DATA_DIR, "--recording", bad,
                                        "--at", "1", "-o", (dir / "x.png").string()})
            .Wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(bad + ": byte "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a record is damaged (checksum)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.png"));

    r = Child(Bin("opdisplay-sim"), {"--pty", "--replay", newer}).Wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("byte 8: format version 7; this program reads version 1"),
              std::string::npos)
        << r.err;
    fs::remove_all(dir);
}

// The recorder's options, wrong, end the display with status 2 and one line that names them.
TEST(RecordingTools, TheDisplayRefusesBadRecorderOptions) {
    const std::vector<std::vector<std::string>> bad = {
        {"--record-minutes", "121"}, {"--record-minutes", "1.5"}, {"--record-minutes", "-1"},
        {"--record-keep", "0"},      {"--record-keep", "many"},   {"--record-dir"},
    };
    for (const auto& args : bad) {
        const Child::Result r = Child(Bin("opdisplay"), args).Wait();
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err.rfind("opdisplay: " + args[0] + " ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// The frames the simulator sends on its pty when it replays file with args, by their first
// byte, each checked whole; and what it printed.
std::vector<int> Replayed(const std::string& file, std::vector<std::string> args,
                          std::string* out) {
    args.insert(args.begin(), {"--pty", "--replay", file, "--wait-for-display"});
    Child sim(Bin("opdisplay-sim"), args);
    const std::string pty = sim.FirstLine();
    EXPECT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    const uint8_t button = 0;
    EXPECT_EQ(::write(fd, &button, 1), 1);  // the display is there
    std::vector<uint8_t> got;
    uint8_t buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until &&
           sim.Out().find("end of the recording") == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.insert(got.end(), buf, buf + n);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
    ::close(fd);
    *out = sim.Stop().out;
    std::vector<int> firsts;
    for (size_t i = 0; i + 1027 <= got.size(); i += 1027) {
        EXPECT_EQ(got[i], 0xAA);
        EXPECT_EQ(got[i + 1], 0x55);
        uint8_t sum = 0;
        for (size_t k = i; k < i + 1027; ++k) sum = static_cast<uint8_t>(sum + got[k]);
        EXPECT_EQ(sum, 0);
        EXPECT_EQ(got[i + 2 + 1023], 0xFF);
        firsts.push_back(got[i + 2]);
    }
    EXPECT_EQ(got.size() % 1027, 0u);
    return firsts;
}

// The simulator plays a recording from --from on, the frame of that moment first, then each
// later frame in order and whole, also faster than recorded.
TEST(RecordingTools, TheSimulatorReplaysTheFramesFromTheStartGiven) {
    rec::History h(3600000 * kMs, 64u << 20);
    std::vector<uint8_t> f(1024, 0x20);
    for (int i = 0; i < 20; ++i) {
        f[0] = static_cast<uint8_t>(i);
        f[1023] = 0xFF;  // a byte the line must carry as data
        h.add_frame(static_cast<uint64_t>(i) * 400 * kMs, f.data());
    }
    std::vector<uint8_t> file;
    h.write(rec::Header{}, &file);
    const std::string path = ::testing::TempDir() + "/rec-replay-" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    const std::vector<int> tail = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    std::string out;
    EXPECT_EQ(Replayed(path, {"--from", "4.1"}, &out), tail);
    EXPECT_NE(out.find("replay: end of the recording (10 frames, 0 skipped)"), std::string::npos)
        << out;
    EXPECT_EQ(Replayed(path, {"--from", "4", "--speed", "2"}, &out), tail);
    EXPECT_NE(out.find("replay: end of the recording (10 frames, 0 skipped)"), std::string::npos)
        << out;
    std::remove(path.c_str());
}

}  // namespace
