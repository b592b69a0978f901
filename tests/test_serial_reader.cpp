// The serial reader's gap judgement on synthetic lines: characters put on a wire at 115200 baud
// with the pauses of each case, handed to the reader as a kernel would (each character when it
// is complete, or in the packets of a USB adapter, or held back and caught up), and a clock that
// moves only when the reader sleeps or waits. What the reader hands over goes to the receiver
// tick by tick, as the tick thread takes it, so each case ends in the frames it costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/serial_reader.h"
#include "host/serial_ring.h"
#include "host/serial_setup.h"
#include "link/link.h"

namespace {

using host::serial_internal::GapReader;
using host::serial_internal::kMark;
using host::serial_internal::line_timing;
using host::serial_internal::LineSink;
using host::serial_internal::LineSource;
using host::serial_internal::LineTiming;
using host::serial_internal::Port;
using host::serial_internal::RingSink;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kChar = 11ULL * 1000000000ULL / 115200;  // 95,486 ns

Bytes Wire(uint8_t seed, size_t len = kFrameWire) {
    Bytes w{kHdr0, kHdr1};
    uint8_t sum = kHdr0 + kHdr1;
    for (int i = 0; i < kFrameData; ++i) {
        const uint8_t b = static_cast<uint8_t>(seed + i * 7);
        w.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    w.push_back(static_cast<uint8_t>(-sum));
    w.resize(len);
    return w;
}

// A line as the reader sees it: each character with the time it can be read.
class FakeLine : public LineSource {
  public:
    // How the kernel hands characters over: packet_ns > 0 in packets at multiples of it (a USB
    // adapter's latency timer); characters complete in [hold_from, hold_to) only at hold_to
    // (a kernel worker or sender that stalls and catches up).
    uint64_t packet_ns = 0;
    uint64_t hold_from = 0, hold_to = 0;
    uint64_t late_ns = 0;  // how late the reader wakes from every sleep or wait
    bool parmrk = false;   // the kernel marks errored bytes (0xFF doubled)
    // An FTDI adapter (latency_ns > 0): its USB packets of 64 bytes carry two status bytes and
    // at most 62 characters; one goes out when 62 characters are there or when the latency
    // timer runs out, which restarts with every packet, also one of status bytes alone (the
    // line idle), which brings the reader nothing.
    uint64_t latency_ns = 0;
    uint64_t packet_late_ns = 0;  // every other packet reaches the reader this much later

    // Puts bytes on the wire from start on, one character every kChar; the characters from
    // index pause_at on come pause_ns later. Returns when the last one is complete.
    uint64_t Send(uint64_t start, const Bytes& b, size_t pause_at = SIZE_MAX,
                  uint64_t pause_ns = 0) {
        uint64_t t = start;
        for (size_t i = 0; i < b.size(); ++i) {
            if (i == pause_at) t += pause_ns;
            t += kChar;
            uint64_t ready = t;
            if (ready >= hold_from && ready < hold_to) ready = hold_to;
            if (latency_ns) {
                Packet(ready, b[i]);
                continue;
            }
            if (packet_ns) ready = (ready + packet_ns - 1) / packet_ns * packet_ns;
            if (!chars_.empty()) ready = std::max(ready, chars_.back().ready);
            chars_.push_back({ready, b[i]});
            if (parmrk && b[i] == 0xFF) chars_.push_back({ready, 0xFF});
        }
        return t;
    }
    // How many characters the adapter's last packet holds, and whether it is one of the late ones.
    size_t LastPacket() const {
        size_t n = 0;
        while (n < chars_.size() && chars_[chars_.size() - 1 - n].ready == chars_.back().ready) ++n;
        return n;
    }
    bool LastPacketLate() const { return packet_late_ns > 0 && (packets_ - (in_packet_ == 0)) % 2; }

    uint64_t now() override { return now_; }
    void nap_until(uint64_t t) override {
        if (t > now_) ++wakeups;
        now_ = std::max(now_, t) + (t > now_ + 5 * kMs ? long_late_ns : 0) + late_ns;
    }
    int wait(uint64_t timeout_ns) override {
        if (next_ < chars_.size() && chars_[next_].ready <= now_) return 1;
        if (timeout_ns == 0) return 0;
        ++wakeups;
        if (next_ < chars_.size() && chars_[next_].ready <= now_ + timeout_ns) {
            now_ = chars_[next_].ready + late_ns;
            return 1;
        }
        now_ += timeout_ns + late_ns;
        return 0;
    }
    int wakeups = 0;            // sleeps and waits that ended later than they began
    uint64_t long_late_ns = 0;  // how much later the reader wakes from a nap of over 5 ms
    long read(uint8_t* buf, int cap) override {
        int n = 0;
        while (n < cap && next_ < chars_.size() && chars_[next_].ready <= now_)
            buf[n++] = chars_[next_++].byte;
        if (n == 0) errno = EAGAIN;
        return n > 0 ? n : -1;
    }

  private:
    // The adapter takes a character complete at t: the packets its timer sent before, then the
    // character in the next one (due when the timer runs out, unless 62 fill it first).
    void Packet(uint64_t t, uint8_t byte) {
        while (sent_at_ + latency_ns <= t) {
            sent_at_ += latency_ns;
            Flush(sent_at_);
        }
        const uint64_t due = sent_at_ + latency_ns + (packets_ % 2 ? packet_late_ns : 0);
        chars_.push_back({due, byte});
        if (parmrk && byte == 0xFF) chars_.push_back({due, 0xFF});
        if (++in_packet_ == 62) {
            sent_at_ = t;
            Flush(t);
        }
    }
    void Flush(uint64_t at) {
        if (packets_++ % 2) at += packet_late_ns;
        for (size_t i = packet_from_; i < chars_.size(); ++i) chars_[i].ready = at;
        packet_from_ = chars_.size();
        in_packet_ = 0;
    }
    struct Char {
        uint64_t ready;
        uint8_t byte;
    };
    std::vector<Char> chars_;
    uint64_t sent_at_ = 0;  // the adapter's last packet
    size_t packet_from_ = 0;
    int in_packet_ = 0;
    uint64_t packets_ = 0;
    size_t next_ = 0;
    uint64_t now_ = 0;
};

// What the reader hands over, in order.
struct Entry {
    uint8_t byte, flags;
    uint64_t at;
};
class Record : public LineSink {
  public:
    void put(uint8_t b, uint8_t f, uint64_t at) override { entries.push_back({b, f, at}); }
    std::vector<Entry> entries;
    // The positions of the data bytes that carry the gap mark.
    std::vector<size_t> Gaps() const {
        std::vector<size_t> at;
        size_t i = 0;
        for (const Entry& e : entries) {
            if (e.flags & kMark) continue;
            if (e.flags & kRxGap) at.push_back(i);
            ++i;
        }
        return at;
    }
    Bytes Data() const {
        Bytes d;
        for (const Entry& e : entries)
            if (!(e.flags & kMark)) d.push_back(e.byte);
        return d;
    }
};

struct Outcome {
    std::vector<size_t> gaps;
    Bytes data;
    uint32_t good = 0, bad = 0;
};

// Reads with the reader over the line until `until`, then gives what it handed over to the
// receiver, one tick period at a time, as the tick takes it (the entries handed over by its
// deadline).
Outcome Read(FakeLine& line, uint64_t until, long idle_gap_us = 0) {
    const LineTiming timing = line_timing(115200, idle_gap_us);
    GapReader reader;
    reader.start(timing, line.parmrk, line.now());
    Record rec;
    for (int guard = 0; line.now() < until && guard < 1000000; ++guard)
        EXPECT_EQ(reader.step(line, rec), GapReader::Step::Ok);
    LinkReset();
    size_t taken = 0;
    bool quiet = false;
    uint8_t data[4096], flags[4096];
    for (uint64_t k = 1; k * kTickNs <= until; ++k) {
        int n = 0;
        while (taken < rec.entries.size() && rec.entries[taken].at <= k * kTickNs) {
            const Entry& e = rec.entries[taken++];
            if (e.flags & kMark) {
                quiet = e.byte != 0;
                continue;
            }
            data[n] = e.byte;
            flags[n++] = e.flags;
            quiet = false;
        }
        TickIn in;
        in.rx = data;
        in.rxflags = flags;
        in.rxn = n;
        in.idle = n == 0 && quiet;
        TmrHandler(in);
    }
    return {rec.Gaps(), rec.Data(), linkstats.frames_good.load(), linkstats.frames_bad.load()};
}

TEST(SerialReader, AFrameSplitAcrossManyReadsIsOneBurstWithOneGapMark) {
    // Each character readable when complete, in the packets of a USB adapter (with the idle gap
    // raised above its timer), and with the reader waking 300 us late every time: the frame
    // after a quiet line is handed over whole, marked once.
    struct Case {
        const char* what;
        uint64_t packet_ns, late_ns;
    } cases[] = {{"every character", 0, 0},
                 {"late wake-ups", 0, 300 * kUs},
                 {"3 ms packets, idle gap 8 ms", 3 * kMs, 0},
                 {"3 ms packets and late wake-ups, idle gap 8 ms", 3 * kMs, 300 * kUs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLine line;
        line.packet_ns = c.packet_ns;
        line.late_ns = c.late_ns;
        const Bytes w = Wire(3);
        const uint64_t end = line.Send(30 * kMs, w);
        const Outcome o = Read(line, end + 40 * kMs, c.packet_ns ? 8000 : 0);
        EXPECT_EQ(o.data, w);
        EXPECT_EQ(o.gaps, std::vector<size_t>{0});
        EXPECT_EQ(o.good, 1u);
        EXPECT_EQ(o.bad, 0u);
    }
}

TEST(SerialReader, APauseCountsAsAGapFromOneMicrosecondOverTheIdleGapOn) {
    // Two frames with a pause between them of about the idle gap (one tick period by default,
    // or as asked for): one microsecond short, they are one burst and the second frame is lost
    // (back to back); one microsecond long, they are two frames.
    struct Case {
        long idle_gap_us;
        int64_t delta_ns;
        bool gap;
    } cases[] = {{0, -1000, false}, {0, 1000, true}, {2000, -1000, false}, {2000, 1000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "idle gap " << c.idle_gap_us << " us, pause delta " << c.delta_ns << " ns");
        FakeLine line;
        const uint64_t gap = c.idle_gap_us ? c.idle_gap_us * kUs : kTickNs;
        const Bytes a = Wire(1), b = Wire(2);
        const uint64_t end_a = line.Send(30 * kMs, a);
        const uint64_t end = line.Send(end_a + gap + c.delta_ns, b);
        const Outcome o = Read(line, end + 40 * kMs, c.idle_gap_us);
        if (c.gap) {
            EXPECT_EQ(o.gaps, (std::vector<size_t>{0, a.size()}));
            EXPECT_EQ(o.good, 2u);
        } else {
            EXPECT_EQ(o.gaps, std::vector<size_t>{0});
            EXPECT_EQ(o.good, 1u);
        }
        EXPECT_EQ(o.bad, 0u);
    }
}

TEST(SerialReader, FramesAtTheShortestPauseAreAllTakenHoweverTheyAreHandedOver) {
    // Frames a little over two tick periods apart, some cut off where the reader cannot foresee
    // it, handed over as a UART and a pty whose worker stalls give them, and with a reader that
    // wakes late: every good frame is taken, every cut-off one counted bad.
    struct Case {
        const char* what;
        uint64_t packet_ns, late_ns;
        bool cut;
        // The delivery stalls from this character of the first frame on for stall_ns, then
        // catches up.
        size_t stall_at;
        uint64_t stall_ns;
    } cases[] = {
        {"every character", 0, 0, false, 0, 0},
        {"every character, cut-off frames", 0, 0, true, 0, 0},
        {"late wake-ups, cut-off frames", 0, 200 * kUs, true, 0, 0},
        {"a delivery that stalls in a frame and catches up", 0, 0, false, 200, 3 * kMs},
        {"a delivery that stalls near a frame's end", 0, 0, false, 1015, 600 * kUs},
        {"a delivery that stalls at a frame's end", 0, 50 * kUs, false, 1024, 800 * kUs},
        // A loaded machine's pty: the end of a frame held back past a long nap, caught up
        // before the next frame, or together with the next frame's start in one read.
        {"a delivery that stalls over a long nap's end", 0, 50 * kUs, false, 965, 7 * kMs},
        {"the last characters of a frame delivered late", 0, 50 * kUs, false, 1021, 1600 * kUs},
        {"a delivery that stalls over the pause after a frame", 0, 50 * kUs, false, 1000, 4 * kMs},
    };
    constexpr int kFrames = 6;
    constexpr uint64_t kPause = 1800 * kUs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLine line;
        line.packet_ns = c.packet_ns;
        line.late_ns = c.late_ns;
        uint64_t t = 30 * kMs;
        if (c.stall_ns) {
            line.hold_from = t + c.stall_at * kChar;
            line.hold_to = line.hold_from + c.stall_ns;
        }
        for (int k = 0; k < kFrames; ++k) {
            if (c.cut) t = line.Send(t, Wire(static_cast<uint8_t>(40 + k), 300 + 37 * k)) + kPause;
            t = line.Send(t, Wire(static_cast<uint8_t>(10 + k))) + kPause;
        }
        const Outcome o = Read(line, t + 40 * kMs);
        EXPECT_EQ(o.good, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(o.bad, c.cut ? static_cast<uint32_t>(kFrames) : 0u);
        EXPECT_EQ(o.gaps.size(), static_cast<size_t>(c.cut ? 2 * kFrames : kFrames));
    }
}

TEST(SerialReader, AStallOnTheWireInsideAFrameCostsThatFrameOnly) {
    // The sender stops inside a frame: for longer than the idle gap the frame is cut there and
    // dropped, and the next frame 2 ms later is taken; for less it is one frame.
    struct Case {
        size_t at;
        uint64_t pause_ns;
        uint32_t good, bad;
    } cases[] = {{500, 3 * kMs, 1, 1},
                 {1019, 3 * kMs, 1, 1},
                 {500, 400 * kUs, 2, 0},
                 {1019, 400 * kUs, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pause of " << c.pause_ns << " ns at " << c.at);
        FakeLine line;
        const Bytes a = Wire(1), b = Wire(2);
        const uint64_t end_a = line.Send(30 * kMs, a, c.at, c.pause_ns);
        const uint64_t end = line.Send(end_a + 2 * kMs, b);
        const Outcome o = Read(line, end + 40 * kMs);
        EXPECT_EQ(o.good, c.good);
        EXPECT_EQ(o.bad, c.bad);
        // A cut frame is marked at its pause, or where the reader's long nap found it.
        if (c.pause_ns > kTickNs) {
            ASSERT_EQ(o.gaps.size(), 3u);
            EXPECT_GT(o.gaps[1], 0u);
            EXPECT_LE(o.gaps[1], c.at);
            EXPECT_EQ(o.gaps[2], a.size());
        } else {
            EXPECT_EQ(o.gaps, (std::vector<size_t>{0, a.size()}));
        }
    }
}

TEST(SerialReader, AFrameAtLineSpeedCostsAFewWakeUpsAlsoWhenALongNapEndsLate) {
    // The reader sleeps through most of a frame in one nap; woken from it early enough or late
    // (past the frame's end, into the next frame), every frame is still taken.
    struct Case {
        uint64_t long_late_ns;
    } cases[] = {{0}, {500 * kUs}, {800 * kUs}, {1 * kMs}, {1500 * kUs}, {3 * kMs}, {20 * kMs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "long naps end " << c.long_late_ns << " ns late");
        FakeLine line;
        line.long_late_ns = c.long_late_ns;
        line.late_ns = 50 * kUs;
        constexpr int kFrames = 10;
        uint64_t t = 30 * kMs;
        for (int k = 0; k < kFrames; ++k)
            t = line.Send(t, Wire(static_cast<uint8_t>(k))) + 1800 * kUs;
        const int before = line.wakeups;
        const Outcome o = Read(line, t + 40 * kMs);
        EXPECT_EQ(o.good, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(o.bad, 0u);
        if (c.long_late_ns <= 1 * kMs) {
            EXPECT_LE(line.wakeups - before, kFrames * 12 + 10);
        }
    }
}

TEST(SerialReader, AFrameAfterWholeFramesOrAQuietLineCostsTwoWakeUps) {
    // A controller streams frames, a quiet line or the shortest pause apart: the reader wakes
    // for each frame's first bytes and once more when it has ended, and takes every frame.
    struct Case {
        uint64_t pause_ns, late_ns;
    } cases[] = {{20 * kMs, 0}, {20 * kMs, 100 * kUs}, {1800 * kUs, 0}, {1800 * kUs, 100 * kUs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "pause " << c.pause_ns << " ns, wake-ups " << c.late_ns << " ns late");
        FakeLine line;
        line.late_ns = c.late_ns;
        constexpr int kFrames = 10;
        uint64_t t = 30 * kMs;
        for (int k = 0; k < kFrames; ++k)
            t = line.Send(t, Wire(static_cast<uint8_t>(k))) + c.pause_ns;
        const Outcome o = Read(line, t + 40 * kMs);
        EXPECT_EQ(o.good, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(o.bad, 0u);
        EXPECT_EQ(o.gaps.size(), static_cast<size_t>(kFrames));
        // Before the first frame the line is quiet once (a wake-up), after the last one the
        // reader waits long (one more).
        EXPECT_LE(line.wakeups, 2 * kFrames + 3);
    }
}

TEST(SerialReader, BurstsOfASlowUsbAdapterNeedTheIdleGapRaisedAboveItsTimer) {
    // An adapter at its default 16 ms timer hands frames over in packets: with the idle gap at
    // 20 ms and frames 50 ms apart every frame is taken, and no packet boundary is a gap.
    FakeLine line;
    line.packet_ns = 16 * kMs;
    uint64_t t = 30 * kMs;
    for (int k = 0; k < 5; ++k) t = line.Send(t, Wire(static_cast<uint8_t>(k))) + 50 * kMs;
    const Outcome o = Read(line, t + 80 * kMs, 20000);
    EXPECT_EQ(o.good, 5u);
    EXPECT_EQ(o.bad, 0u);
    EXPECT_EQ(o.gaps.size(), 5u);
}

// Puts the frame w on the line from `after` on, from the first start at which the adapter's last
// packet of it holds `last` characters (and is a late one where some are); returns when its last
// character is complete.
uint64_t SendEndingInPacketOf(FakeLine& line, uint64_t after, const Bytes& w, size_t last) {
    for (uint64_t start = after; start < after + 40 * kMs; start += 10 * kUs) {
        FakeLine trial = line;
        const uint64_t end = trial.Send(start, w);
        if (trial.LastPacket() == last && trial.LastPacketLate() == (line.packet_late_ns > 0)) {
            line = trial;
            return end;
        }
    }
    ADD_FAILURE() << "no start ends the frame in a packet of " << last;
    return line.Send(after, w);
}

TEST(SerialReader, EveryFrameOfAnFtdiAdapterIsTakenAlsoWhenItEndsInAPacketOfOneOrTwoCharacters) {
    // An FTDI adapter at 115200 baud hands a frame over in packets of at most 62 characters:
    // one a latency period (about 10 characters at 1 ms, 21 at 2 ms), or 62 every 5.9 ms at
    // 16 ms with the rest when the timer runs out. A frame that ends just after a packet went
    // out ends in a packet of one or two characters, a whole latency period after the one
    // before: its characters followed the frame's others on the wire, and the pause after the
    // frame is where the gap is. At 1 ms (as the udev rule sets it) with the default idle gap,
    // also with the simulator's shortest pause between frames and with the host handing every
    // other packet over late; at 2 and 16 ms with the idle gap raised above the timer.
    struct Case {
        uint64_t latency_ns;
        long idle_gap_us;
        uint64_t pause_ns;  // between frames on the wire
        size_t last;        // characters in the frame's last packet
        uint64_t packet_late_ns, late_ns;
    } cases[] = {
        {1 * kMs, 0, 3 * kMs, 1, 0, 0},
        {1 * kMs, 0, 3 * kMs, 2, 0, 0},
        {1 * kMs, 0, 2 * kMs, 1, 0, 0},
        {1 * kMs, 0, 20 * kMs, 1, 0, 0},
        {1 * kMs, 0, 20 * kMs, 2, 0, 0},
        {1 * kMs, 0, 3 * kMs, 1, 150 * kUs, 0},
        {1 * kMs, 0, 3 * kMs, 2, 150 * kUs, 0},
        {1 * kMs, 0, 3 * kMs, 1, 100 * kUs, 50 * kUs},
        {1 * kMs, 0, 3 * kMs, 2, 100 * kUs, 50 * kUs},
        {2 * kMs, 3000, 20 * kMs, 1, 0, 0},
        {2 * kMs, 3000, 20 * kMs, 2, 150 * kUs, 0},
        {16 * kMs, 20000, 50 * kMs, 1, 0, 0},
        {16 * kMs, 20000, 50 * kMs, 2, 150 * kUs, 50 * kUs},
    };
    constexpr int kFrames = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "latency " << c.latency_ns / kUs << " us, idle gap " << c.idle_gap_us
                     << " us, pause " << c.pause_ns / kUs << " us, last packet " << c.last
                     << ", every other packet " << c.packet_late_ns / kUs << " us late");
        FakeLine line;
        line.latency_ns = c.latency_ns;
        line.packet_late_ns = c.packet_late_ns;
        line.late_ns = c.late_ns;
        Bytes sent;
        uint64_t t = 30 * kMs;
        for (int k = 0; k < kFrames; ++k) {
            const Bytes w = Wire(static_cast<uint8_t>(k * 11));
            t = SendEndingInPacketOf(line, t, w, c.last) + c.pause_ns;
            sent.insert(sent.end(), w.begin(), w.end());
        }
        const Outcome o = Read(line, t + 80 * kMs, c.idle_gap_us);
        EXPECT_EQ(o.data, sent);
        EXPECT_EQ(o.good, static_cast<uint32_t>(kFrames));
        EXPECT_EQ(o.bad, 0u);
        std::vector<size_t> starts;
        for (int k = 0; k < kFrames; ++k) starts.push_back(static_cast<size_t>(k) * kFrameWire);
        EXPECT_EQ(o.gaps, starts);
    }
}

TEST(SerialReader, MarkedBytesAreUnescapedAndTimedAsOneCharacter) {
    // With PARMRK a data byte 0xFF comes as two bytes; it is one character on the wire, so a
    // frame full of them shows no pause and is handed over as sent.
    FakeLine line;
    line.parmrk = true;
    Bytes w = Wire(0);
    for (size_t i = 2; i + 1 < w.size(); i += 3) w[i] = 0xFF;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < w.size(); ++i) sum = static_cast<uint8_t>(sum + w[i]);
    w.back() = static_cast<uint8_t>(-sum);
    const uint64_t end = line.Send(30 * kMs, w);
    const Outcome o = Read(line, end + 40 * kMs);
    EXPECT_EQ(o.data, w);
    EXPECT_EQ(o.gaps, std::vector<size_t>{0});
    EXPECT_EQ(o.good, 1u);
}

TEST(SerialReader, TheLineIsQuietAfterTheQuietTimeAndBusyAgainWithTheNextByte) {
    // A burst after a quiet line begins a frame, and the reader sleeps through a frame's time
    // before it can tell that the burst ended: the line is quiet the quiet time after that.
    FakeLine line;
    const uint64_t end = line.Send(50 * kMs, Wire(1, 40));
    const uint64_t frame_end = 50 * kMs + kFrameWire * kChar + kTickNs;
    GapReader reader;
    reader.start(line_timing(115200, 0), false, 0);
    Record rec;
    while (line.now() < frame_end + 30 * kMs) reader.step(line, rec);
    std::vector<std::pair<uint8_t, uint64_t>> marks;
    for (const Entry& e : rec.entries)
        if (e.flags & kMark) marks.push_back({e.byte, e.at});
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].first, 1);  // quiet from the start
    EXPECT_GE(marks[0].second, 20 * kMs);
    EXPECT_EQ(marks[1].first, 0);  // busy with the first byte
    EXPECT_EQ(marks[1].second, 50 * kMs + kChar);
    EXPECT_EQ(marks[2].first, 1);  // quiet 20 ms after the last one
    EXPECT_GE(marks[2].second, end + 20 * kMs);
    EXPECT_LE(marks[2].second, frame_end + 20 * kMs);
    EXPECT_TRUE(reader.quiet());
}

// ---- the ring the tick takes from (serial_ring.h) ----------------------------------------------
// A run handed over at once must leave the ring, its flags and the tick's wake-ups exactly as
// its bytes one by one do: both sinks are fed the same pieces, one byte by byte, one a piece at
// a time, and compared.

Port g_ring[2];                    // byte by byte, a piece at a time
std::vector<uint32_t> g_woken[2];  // the ring's head at each wake-up of the tick
void WakeBytes() {
    g_woken[0].push_back(g_ring[0].head.load());
}
void WakeRuns() {
    g_woken[1].push_back(g_ring[1].head.load());
}

struct RingCase {
    const char* what;
    std::vector<int> frames;  // the frames' contents in turn (the same number: the same bytes)
    int piece;                // the pieces handed over, at most this long
    bool gaps;       // each frame after a gap (its first piece begins there), else back to back
    uint32_t start;  // where the ring's head and tail are at the start
    int take_after;  // after this piece the tick takes everything (-1 never)
    bool flushed;    // the tick flushed the ring before
};

TEST(SerialRing, ARunGoesToTheRingAndWakesTheTickAsItsBytesOneByOneDo) {
    const RingCase cases[] = {
        {"frames that repeat, change and repeat", {1, 1, 2, 2, 2}, 400, true, 0, -1, false},
        {"the same in single bytes and in whole frames", {1, 2, 2}, kFrameWire, true, 0, -1, false},
        {"a frame across the ring's end",
         {3, 3, 4},
         700,
         true,
         host::serial_internal::kRing - 900,
         -1,
         false},
        {"frames back to back in long runs", {1, 1, 5, 5}, 1800, false, 0, -1, false},
        {"a flush before the frames", {6, 6}, 513, true, 0, -1, true},
        // 16 frames fill the ring: the rest of the run is lost, and once the tick took what it
        // holds, the first byte stored says so.
        {"a ring that runs full", std::vector<int>(18, 7), 1000, true, 0, 31, false},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<uint8_t>> pieces;
        std::vector<uint8_t> first_flags;
        for (size_t f = 0; f < c.frames.size(); ++f)
            for (int i = 0; i < kFrameWire; ++i) {
                const uint8_t b = static_cast<uint8_t>(c.frames[f] * 31 + i * 7);
                const bool begins = (c.gaps && i == 0) || pieces.empty() ||
                                    static_cast<int>(pieces.back().size()) == c.piece;
                if (begins) {
                    pieces.push_back({});
                    first_flags.push_back(c.gaps && i == 0 ? kRxGap : 0);
                }
                pieces.back().push_back(b);
            }
        RingSink sinks[2] = {RingSink(g_ring[0], WakeBytes), RingSink(g_ring[1], WakeRuns)};
        for (int k = 0; k < 2; ++k) {
            g_ring[k].head.store(c.start);
            g_ring[k].tail.store(c.start);
            g_ring[k].overrun.store(false);
            g_ring[k].flushed.store(c.flushed);
            g_ring[k].latest.store(-1);
            g_woken[k].clear();
            sinks[k].restart();
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::vector<uint8_t>& p = pieces[i];
            const uint64_t at = 1000 * (i + 1);
            for (size_t j = 0; j < p.size(); ++j)
                sinks[0].put(p[j], j == 0 ? first_flags[i] : 0, at);
            sinks[1].put_run(p.data(), static_cast<int>(p.size()), first_flags[i], at);
            if (static_cast<int>(i) == c.take_after)
                for (Port& r : g_ring) r.tail.store(r.head.load());
        }
        const Port &a = g_ring[0], &b = g_ring[1];
        ASSERT_EQ(a.head.load(), b.head.load());
        EXPECT_EQ(a.overrun.load(), b.overrun.load());
        EXPECT_EQ(a.flushed.load(), b.flushed.load());
        EXPECT_EQ(a.latest.load(), b.latest.load());
        EXPECT_EQ(g_woken[0], g_woken[1]);
        EXPECT_FALSE(g_woken[0].empty());
        // What the ring still holds (a ring that ran full wrote over what the tick took).
        const uint32_t held =
            std::min<uint32_t>(a.head.load() - c.start, host::serial_internal::kRing);
        int flagged = 0;
        for (uint32_t t = a.head.load() - held; t != a.head.load(); ++t) {
            const uint32_t i = t % host::serial_internal::kRing;
            ASSERT_EQ(a.data[i], b.data[i]) << t;
            ASSERT_EQ(a.flags[i], b.flags[i]) << t;
            ASSERT_EQ(a.stamp[i], b.stamp[i]) << t;
            flagged += (a.flags[i] & kRxOverrun) != 0;
        }
        EXPECT_EQ(flagged, c.take_after >= 0 ? 1 : 0);
    }
}

}  // namespace
