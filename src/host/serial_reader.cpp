// The serial reader's judgement of idle gaps.
//
// Idle time. The controller's frames are separated by idle time on the wire, but the kernel
// hands bytes over in bursts and threads wake with jitter, so the reader judges gaps from
// arrival times: when a read brings n bytes at time t, they were on the wire for the n
// character times before t, so the line was quiet before them for about
// t - n * char_time - (time of the previous read). If that exceeds the idle gap, the first byte
// gets the gap mark (kRxGap), which the receiver treats as an idle tick right before it.
// Deliveries that stall (a pty's kernel worker, a busy sender) and then catch up in one burst
// thus show no gap that was not on the wire. The tick's own idle flag is raised only after the
// line has been quiet for a longer while (quiet_ns): only then can no late burst still prove
// that the bytes were contiguous.
//
// Each entry handed to the sink carries the time it was handed over, and the reader's judgement
// that the line went quiet (and that it is busy again) goes to the sink as a mark with its time,
// so that a tick run a little after its deadline takes exactly what it would have taken on time.
//
// Gathering. While bytes keep coming the reader sleeps a little (gather_ns, about 1.1 ms) before
// each read instead of waking for every character. A read that brings less than its
// window could hold is the end of a burst: in a window shorter than two idle gaps no gap of the
// sender's can lie before such bytes, so they follow the previous ones and the line went quiet
// after them, at the previous read plus their character times, not at the time of the read.
// Where a frame that began after a gap is due to end, the reader reads as bytes come again, so
// that the end of the frame and the gap after it are timed as closely as the wake-ups allow
// (a reader woken late would otherwise find the end of one frame and the start of the next in
// one read).
#include "host/serial_reader.h"

#include <algorithm>
#include <cerrno>

#include "link/link.h"

namespace host::serial_internal {

namespace {

constexpr uint64_t kSettleNs = 4000000;  // 4 ms: how long a seeming gap may still be made up
// What a full window may lack (a sender's or a kernel worker's own steps).
constexpr int64_t kFlowSlackNs = 300000;
constexpr long kQuietNs = 20000000;      // 20 ms
constexpr long kIdleWaitNs = 1000000000;  // 1 s: the wait while the line is quiet

}  // namespace

LineTiming line_timing(long baud, long idle_gap_us) {
    LineTiming t;
    t.char_ns = 11L * 1000000000L / (baud > 0 ? baud : 115200);
    // One tick period by default, on a pty as well: the system's frames may follow each other
    // after little more than two periods, and the catch-up rule of take() rides out a pty whose
    // bytes come when the sender and the kernel's worker get to run.
    t.gap_ns = idle_gap_us > 0 ? idle_gap_us * 1000L : kTickNs;
    t.quiet_ns = t.gap_ns > kQuietNs ? t.gap_ns : kQuietNs;
    // A gathering window stays below two idle gaps (the shortest pause a controller may leave
    // between frames) with room for a late wake-up; at most 4 ms unless half a gap is more.
    t.gather_ns = std::max(std::min(2 * t.gap_ns - 2 * kFlowSlackNs, 4000000L), t.gap_ns / 2);
    return t;
}

void GapReader::start(const LineTiming& timing, bool marked, uint64_t now) {
    t_ = timing;
    marked_ = marked;
    esc_ = 0;
    // The characters before the end of a frame from which on the reader reads as they come.
    ahead_ = static_cast<int>((t_.gather_ns + kFlowSlackNs) / t_.char_ns) + 2;
    last_ = now;
    flowing_ = false;
}

void GapReader::push(LineSink& sink, uint8_t b, uint8_t f, uint64_t at) {
    if (!(f & kMark)) since_gap_ = (f & kRxGap) ? 1 : since_gap_ + 1;
    sink.put(b, f, at);
}

// The reader's judgement that the line is quiet, or busy again, as of time at.
void GapReader::set_quiet(LineSink& sink, bool quiet, uint64_t at) {
    if (quiet_ == quiet) return;
    quiet_ = quiet;
    push(sink, quiet ? 1 : 0, kMark, at);
}

// Unescapes one read's worth of bytes; the first data byte gets first_flag.
void GapReader::deliver(LineSink& sink, const uint8_t* raw, int n, uint8_t first_flag,
                        uint64_t at) {
    uint8_t pending = first_flag;
    if (!marked_) {
        for (int i = 0; i < n; ++i) {
            push(sink, raw[i], pending, at);
            pending = 0;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t c = raw[i];
        switch (esc_) {
            case 0:
                if (c == 0xFF) {
                    esc_ = 1;
                } else {
                    push(sink, c, pending, at);
                    pending = 0;
                }
                break;
            case 1:
                if (c == 0xFF) {
                    push(sink, 0xFF, pending, at);
                    pending = 0;
                    esc_ = 0;
                } else if (c == 0x00) {
                    esc_ = 2;
                } else {  // not an escape the kernel makes: keep both bytes
                    push(sink, 0xFF, pending, at);
                    push(sink, c, 0, at);
                    pending = 0;
                    esc_ = 0;
                }
                break;
            default:  // the byte after 0xFF 0x00 arrived with a parity or framing error
                push(sink, c, static_cast<uint8_t>(pending | kRxParity), at);
                pending = 0;
                esc_ = 0;
                break;
        }
    }
}

// Characters on the wire behind raw bytes as PARMRK hands them over (0xFF 0xFF is one data
// byte, 0xFF 0x00 X one errored byte), from the unescaping state esc; the state after them.
// Without PARMRK every byte is one character.
int GapReader::wire_chars(int esc, const uint8_t* raw, int n, int* esc_after) const {
    if (!marked_) {
        *esc_after = 0;
        return n;
    }
    int chars = 0;
    for (int i = 0; i < n; ++i) {
        const uint8_t c = raw[i];
        if (esc == 0) {
            if (c == 0xFF)
                esc = 1;
            else
                ++chars;
        } else if (esc == 1) {
            if (c == 0x00) {
                esc = 2;
            } else {
                chars += c == 0xFF ? 1 : 2;
                esc = 0;
            }
        } else {
            ++chars;
            esc = 0;
        }
    }
    *esc_after = esc;
    return chars;
}

// Hands over one read's bytes (n at buf, read at now; the bytes before ended at last_) and what
// follows them closely, each burst with the gap mark when the line was quiet before it.
//
// A read of n characters at time t was on the wire for the n character times before t, so the
// line was quiet before it for about t - n * char_ns - (time of the previous read). What looks
// like a gap may still be a delivery that stalls and then catches up (a pty's kernel worker, a
// sender or this thread woken late). So before calling it a gap the reader keeps taking what
// follows for a while: bytes that were contiguous on the wire make up for the pause (the burst
// then holds more than the time passed), bytes after a real gap only keep pace with the line.
// A piece that comes after a quiet time of its own is not merged: it starts the next burst, so
// the end of one frame and the start of the next are never judged as one.
void GapReader::take(LineSource& src, LineSink& sink, uint8_t* buf, int n, uint64_t& now) {
    const int64_t char_ns = t_.char_ns;
    int from = 0;  // start of the burst being judged
    for (;;) {
        int esc = 0;
        int chars = wire_chars(esc_, buf + from, n - from, &esc);
        int64_t before = static_cast<int64_t>(now - last_) - static_cast<int64_t>(chars) * char_ns;
        const uint64_t first = now;
        int next = -1;  // start of a piece that begins a burst of its own
        uint64_t piece_prev = now;
        while (before > t_.gap_ns && n < kReadChunk && now - first < kSettleNs) {
            // Here too a few characters gather first; what is there when the nap ends followed
            // the previous piece, unless the window grew long.
            const uint64_t settle_end = first + kSettleNs;
            src.nap_until(std::min(piece_prev + static_cast<uint64_t>(t_.gather_ns), settle_end));
            const bool ready = src.wait(0) > 0;
            if (!ready) {
                const uint64_t t0 = src.now();
                if (t0 >= settle_end) break;
                if (src.wait(settle_end - t0) <= 0) break;
            }
            const long m = src.read(buf + n, kReadChunk - n);
            if (m <= 0) break;
            const uint64_t t = src.now();
            int esc2 = 0;
            const int pc = wire_chars(esc, buf + n, static_cast<int>(m), &esc2);
            const int64_t window = static_cast<int64_t>(t - piece_prev);
            const int64_t own = ready && window < 2 * t_.gap_ns - kFlowSlackNs
                                    ? 0
                                    : window - static_cast<int64_t>(pc) * char_ns;
            if (own > t_.gap_ns) {
                next = n;
                n += static_cast<int>(m);
                piece_prev = t;
                break;
            }
            n += static_cast<int>(m);
            esc = esc2;
            chars += pc;
            now = t;
            piece_prev = t;
            before = static_cast<int64_t>(now - last_) - static_cast<int64_t>(chars) * char_ns;
        }
        const int end = next >= 0 ? next : n;
        deliver(sink, buf + from, end - from, before > t_.gap_ns ? kRxGap : 0, src.now());
        last_ = now;
        if (next < 0) return;
        from = next;
        now = piece_prev;
    }
}

GapReader::Step GapReader::step(LineSource& src, LineSink& sink) {
    const int64_t char_ns = t_.char_ns;
    // While bytes keep coming, let a few gather before the next read; not from a little before
    // the end of a frame that began after a gap up to its last byte, so that the pause after it
    // is timed from the first byte that follows.
    const int in_frame = since_gap_ % kFrameWire;
    if (flowing_ && in_frame != 0 && in_frame < kFrameWire - ahead_) {
        flowing_ = false;
        src.nap_until(read_at_ + static_cast<uint64_t>(t_.gather_ns));
        const long n = src.read(buf_, kReadChunk);
        if (n > 0) {
            uint64_t now = src.now();
            const int64_t window = static_cast<int64_t>(now - read_at_);
            int esc = 0;
            const int64_t held =
                static_cast<int64_t>(wire_chars(esc_, buf_, static_cast<int>(n), &esc)) * char_ns;
            if (held + kFlowSlackNs < window && window < 2 * t_.gap_ns - kFlowSlackNs) {
                // The end of a burst: these bytes followed the previous ones.
                deliver(sink, buf_, static_cast<int>(n), 0, now);
                last_ = read_at_ + static_cast<uint64_t>(held);
                if (last_ > now) last_ = now;
            } else {
                take(src, sink, buf_, static_cast<int>(n), now);
                read_at_ = now;
                flowing_ = true;
            }
            return Step::Ok;
        }
        // Nothing came (an error shows again in the wait below).
    }
    // Wait for bytes; once the line was quiet long enough, say so and wait longer (an idle
    // line costs no CPU).
    const uint64_t wait_ns = static_cast<uint64_t>(quiet_ ? kIdleWaitNs : t_.quiet_ns);
    int r = src.wait(wait_ns);
    if (r < 0) {
        if (errno == EINTR) return Step::Ok;
        r = 0;
    }
    if (r == 0) {
        const uint64_t now = src.now();
        if (now - last_ >= static_cast<uint64_t>(t_.quiet_ns)) set_quiet(sink, true, now);
        return Step::Ok;
    }
    const long n = src.read(buf_, kReadChunk);
    uint64_t now = src.now();
    if (n > 0) {
        set_quiet(sink, false, now);
        take(src, sink, buf_, static_cast<int>(n), now);
        read_at_ = now;
        flowing_ = true;
        return Step::Ok;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Step::Ok;
    return n == 0 ? Step::HungUp : Step::Failed;
}

}  // namespace host::serial_internal
