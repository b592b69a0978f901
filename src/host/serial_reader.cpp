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
// Where a frame that began after a gap is due to end and its last characters are not in yet,
// the reader reads as bytes come again, so that the end of the frame and the gap after it are
// timed as closely as the wake-ups allow (a reader woken late would otherwise find the end of
// one frame and the start of the next in one read).
//
// Long naps. A frame that began after a gap and is arriving at line speed ends at a time the
// reader can predict: it sleeps until a little after that (half an idle gap, nap_past) in one
// nap instead of a hundred. A frame whose header comes after whole frames or a quiet line is
// taken to arrive at line speed from its first bytes on; after a shorter pause the reader first
// settles the gap (above) and sees the bytes come at line speed. A read after such a nap that
// holds its window's worth of characters (less the planned time past the end and at most the
// idle gap), or exactly the rest of its frame, followed the frame's previous bytes. One that
// holds less by more than that had a pause in its window, and where in the window the pause
// lay the read cannot tell: a frame cut off by the sender, the next frame after it, or a
// reader woken too late for the frame's end. Its characters, and what follows them as they
// come, are held until that run of bytes ends with a gap or a quiet line. Bytes contiguous on
// the wire make up for a pause that was only a late delivery (the run then holds as many
// characters as its time); otherwise the pause lay before a whole frame that ends the run or
// right after the whole frame the nap began in, and the gap mark goes there (before the header
// where both could be); where neither fits, the frame the nap began in had a pause inside and
// the mark goes to the start of the nap's read (after the frame's header), which costs that
// frame only.
//
// Wake-ups. A controller streams a frame several times a second, at rest too; the reader wakes
// twice for each: when its wait for bytes ends with the frame's first ones (they begin the frame
// and carry its gap), and when the long nap ends just after the frame (its bytes are handed
// over, its end is timed). Characters delivered later than the nap's margin cost one more read
// as they come. After whole frames it then waits for the next bytes without a wake-up for the
// quiet time (the receiver waits for the next gap anyway, which those bytes bring); after a run
// cut short it wakes once the quiet time has passed, for the quiet mark that lets the tick
// abandon the frame. A pause shorter than the quiet time after a run cut short, bytes that begin
// no frame, and pauses inside a frame cost the settling and gathering above. Each of a frame's
// two wake-ups makes two system calls: the wait for its first bytes (ppoll on the port and on
// the line's stop event, which ends the wait when the line is stopped) and their read, then the
// long nap (clock_nanosleep to an absolute time) and the read of the rest. The clock is read
// through the vDSO. Plain bytes (all but PARMRK's escapes) go to the sink a run at a time; the
// controller line's sink wakes the tick (a futex wake) only where a frame ends that differs
// from the one before.
#include "host/serial_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/link.h"

namespace host::serial_internal {

namespace {

constexpr uint64_t kSettleNs = 4000000;  // 4 ms: how long a seeming gap may still be made up
// What a full window may lack (a sender's or a kernel worker's own steps).
constexpr int64_t kFlowSlackNs = 300000;
constexpr long kQuietNs = 20000000;       // 20 ms
constexpr long kIdleWaitNs = 5000000000;  // 5 s: the wait while the line is quiet
// A USB adapter with its latency timer at 1 ms (as the udev rule and the display set it) hands
// a frame's last packet over up to a timer after the one before; with what the host adds.
constexpr int64_t kPacketNs = 1000000 + kFlowSlackNs;

// How long after the predicted end of its frame a long nap ends: half an idle gap, so that its
// read finds the frame's last characters delivered (a sender's or a kernel's steps, a UART's
// receive timeout) while the next frame, more than an idle gap away, has not begun.
int64_t nap_past(const LineTiming& t) {
    return t.gap_ns / 2;
}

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
    holding_ = false;
    held_ = 0;
    paced_ = false;
    // The characters before the end of a frame from which on the reader reads as they come.
    ahead_ = static_cast<int>((t_.gather_ns + kFlowSlackNs) / t_.char_ns) + 2;
    last_ = now;
    flowing_ = false;
}

void GapReader::push(LineSink& sink, uint8_t b, uint8_t f, uint64_t at) {
    if (!(f & kMark)) {
        since_gap_ = (f & kRxGap) ? 1 : since_gap_ + 1;
        // Each byte was complete by the time it is handed over: its frame's first one was,
        // at line speed, its characters before that.
        const int in_frame = (since_gap_ - 1) % kFrameWire;
        const uint64_t first = at - static_cast<uint64_t>(in_frame) * t_.char_ns;
        if (in_frame == 0 || first < frame_at_) frame_at_ = first;
    }
    sink.put(b, f, at);
}

// push for each of n bytes in a row (the first with f, the others with none), in one go: the
// bytes since the gap count on by n, and the start of the frame the last one is in is the one
// push would have kept (the start seen from each byte moves back as its frame goes on, and
// begins anew where a frame begins).
void GapReader::push_run(LineSink& sink, const uint8_t* b, int n, uint8_t f, uint64_t at) {
    const int first_at = (f & kRxGap) ? 1 : since_gap_ + 1;
    const int in_frame = (first_at - 1) % kFrameWire;  // where the first byte is in its frame
    since_gap_ = first_at + n - 1;
    const int last_in = (since_gap_ - 1) % kFrameWire;
    const uint64_t first = at - static_cast<uint64_t>(last_in) * t_.char_ns;
    const bool begins = in_frame == 0 || in_frame + n - 1 >= kFrameWire;
    if (begins || first < frame_at_) frame_at_ = first;
    sink.put_run(b, n, f, at);
}

// A character, held while a long nap's pause is being placed, else handed over.
void GapReader::put(LineSink& sink, uint8_t b, uint8_t f, uint64_t at) {
    if (holding_ && held_ == kHeld) release(sink, at);
    if (!holding_) {
        push(sink, b, f, at);
        return;
    }
    held_byte_[held_] = b;
    held_flags_[held_] = f;
    ++held_;
}

// The held run has ended (last_ is when its bytes ended on the wire): places the pause and hands
// the characters over.
void GapReader::release(LineSink& sink, uint64_t at) {
    holding_ = false;
    const int64_t short_by = static_cast<int64_t>(last_ - hold_from_) -
                             static_cast<int64_t>(held_) * static_cast<int64_t>(t_.char_ns);
    int marks[2] = {-1, -1};
    if (short_by > t_.gap_ns) {
        // The pause lies in the nap's window: before held index hold_window_ at the latest (at
        // held_: after the whole run, where the next burst's own gap mark is). Unless the nap's
        // read lacked its characters only because their delivery stalled (a loaded machine's
        // pty) and bytes that followed made that up, coming faster than the line carries them:
        // then the pause lies after the window, and the same two places are looked for in the
        // whole run.
        const int after_whole = kFrameWire - hold_at_;  // right after the nap's own frame
        const int before_last = held_ - kFrameWire;     // before a whole frame ending the run
        bool a = after_whole >= 0 && after_whole <= hold_window_;
        bool b = before_last >= 0 && before_last <= hold_window_;
        if (!a && !b && hold_caught_up_) {
            a = after_whole >= 0 && after_whole <= held_;
            b = before_last >= 0 && before_last <= held_;
        }
        if (a && b && before_last >= after_whole) {
            marks[0] = after_whole;
            marks[1] = before_last;
        } else if (a && b) {
            const bool header = before_last + 1 < held_ && held_byte_[before_last] == kHdr0 &&
                                held_byte_[before_last + 1] == kHdr1;
            marks[0] = header ? before_last : after_whole;
        } else if (a || b) {
            marks[0] = a ? after_whole : before_last;
        } else {
            // At the start of the nap's read; not inside the frame's header, which the nap may
            // have begun in: a pause there cannot be told from one right after it, and the
            // frame, cut after its header, counts bad.
            const int after_header = 2 - hold_at_;
            marks[0] = after_header > 0 && after_header < held_ ? after_header : 0;
        }
    }
    for (int i = 0; i < held_; ++i) {
        uint8_t f = held_flags_[i];
        if (i == marks[0] || i == marks[1]) f |= kRxGap;
        push(sink, held_byte_[i], f, at);
    }
    held_ = 0;
}

// The read after a long nap (n bytes in buf_, read at now; the nap began at read_at_).
void GapReader::long_read(LineSink& sink, int n, uint64_t now) {
    int esc = 0;
    const int chars = wire_chars(esc_, buf_, n, &esc);
    const int64_t short_by = static_cast<int64_t>(now - read_at_) -
                             static_cast<int64_t>(chars) * static_cast<int64_t>(t_.char_ns);
    // The nap was planned nap_past beyond the frame's predicted end: that much of what the
    // window lacks is the plan's. A read that ends its frame exactly came after the frame's end
    // (the next frame, after a gap, has not begun, or its bytes would be in it): the rest is how
    // late the nap ended. A pause inside the frame would hide in it, as it would if the run were
    // held: such a run, one whole frame, is then handed over as it is.
    const bool ends_frame = since_gap_ % kFrameWire + chars == kFrameWire;
    if (ends_frame || short_by - nap_past(t_) <= t_.gap_ns) {
        // These bytes followed the previous ones. A window not quite full that ends its frame
        // went quiet after it; one inside a frame only came late (its bytes still follow) or
        // was cut off, and then the pause before the next bytes counts from here.
        deliver(sink, buf_, n, 0, now);
        last_ = short_by > kFlowSlackNs && ends_frame ? now - static_cast<uint64_t>(short_by) : now;
        if (ends_frame) {
            // The frame's first character times its end more closely where the two agree
            // within a character (the previous read may have come up to one after a byte).
            const uint64_t by_first =
                frame_at_ + static_cast<uint64_t>(kFrameWire - 1) * t_.char_ns;
            if (by_first <= last_ && last_ - by_first <= static_cast<uint64_t>(t_.char_ns))
                last_ = by_first;
        }
        read_at_ = now;
        flowing_ = true;
        paced_ = short_by - nap_past(t_) <= kFlowSlackNs;
        return;
    }
    holding_ = true;
    hold_caught_up_ = false;
    hold_from_ = read_at_;
    hold_at_ = since_gap_ % kFrameWire;
    held_ = 0;
    deliver(sink, buf_, n, 0, now);
    hold_window_ = held_;
    last_ = now;
    read_at_ = now;
    flowing_ = false;
    paced_ = false;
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
    // A burst after a gap ends the held run before it.
    if (holding_ && (first_flag & kRxGap)) release(sink, at);
    uint8_t pending = first_flag;
    for (int i = 0; i < n; ++i) {
        // Plain bytes (no escape under way, none begins one, nothing held) go over as one run.
        if (esc_ == 0 && !holding_) {
            const void* ff =
                marked_ ? std::memchr(raw + i, 0xFF, static_cast<size_t>(n - i)) : nullptr;
            const int end = ff ? static_cast<int>(static_cast<const uint8_t*>(ff) - raw) : n;
            if (end > i) {
                push_run(sink, raw + i, end - i, pending, at);
                pending = 0;
                i = end - 1;
                continue;
            }
        }
        const uint8_t c = raw[i];
        if (!marked_) {
            put(sink, c, pending, at);
            pending = 0;
            continue;
        }
        switch (esc_) {
            case 0:
                if (c == 0xFF) {
                    esc_ = 1;
                } else {
                    put(sink, c, pending, at);
                    pending = 0;
                }
                break;
            case 1:
                if (c == 0xFF) {
                    put(sink, 0xFF, pending, at);
                    pending = 0;
                    esc_ = 0;
                } else if (c == 0x00) {
                    esc_ = 2;
                } else {  // not an escape the kernel makes: keep both bytes
                    put(sink, 0xFF, pending, at);
                    put(sink, c, 0, at);
                    pending = 0;
                    esc_ = 0;
                }
                break;
            default:  // the byte after 0xFF 0x00 arrived with a parity or framing error
                put(sink, c, static_cast<uint8_t>(pending | kRxParity), at);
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
void GapReader::take(LineSource& src, LineSink& sink, uint8_t* buf, int n, uint64_t& now,
                     bool settle) {
    const int64_t char_ns = t_.char_ns;
    int from = 0;  // start of the burst being judged
    for (;;) {
        int esc = 0;
        int chars = wire_chars(esc_, buf + from, n - from, &esc);
        int64_t before = static_cast<int64_t>(now - last_) - static_cast<int64_t>(chars) * char_ns;
        const uint64_t first = now;
        int next = -1;  // start of a piece that begins a burst of its own
        uint64_t piece_prev = now;
        while (settle && before > t_.gap_ns && n < kReadChunk && now - first < kSettleNs) {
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
        // More characters than the time since the bytes before: a stalled delivery caught up.
        if (holding_ && before < -kFlowSlackNs) hold_caught_up_ = true;
        // A burst that completes the frame in progress and came within one packet time of the
        // bytes before it is the adapter's last packet of that frame, which may hold a single
        // character: those followed the frame's others on the wire, the gap is after them. (A run
        // held since a long nap ends before it, as a gap mark would end it.)
        const bool pause = before > t_.gap_ns;
        const int in_frame = since_gap_ % kFrameWire;
        const bool last_packet = pause && in_frame != 0 && in_frame + chars == kFrameWire &&
                                 before + static_cast<int64_t>(chars) * char_ns <= kPacketNs;
        if (last_packet && holding_) release(sink, src.now());
        deliver(sink, buf + from, end - from, pause && !last_packet ? kRxGap : 0, src.now());
        last_ = now;
        if (!holding_ && since_gap_ % kFrameWire == 0) {
            // These bytes end a frame: when their delivery came late (a loaded machine's pty),
            // the frame's first character times its end more closely, so that the pause after
            // it is not taken for less than it was. A sender that lagged inside the frame, by
            // less than the idle gap (more would have cut it), makes that pause look longer by
            // its lag, so a frame right behind it still shows no gap.
            const uint64_t by_first =
                frame_at_ + static_cast<uint64_t>(kFrameWire - 1) * t_.char_ns;
            if (by_first < last_) last_ = by_first;
        }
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
    if (flowing_ && !holding_ && in_frame != 0 && in_frame < kFrameWire - ahead_) {
        flowing_ = false;
        // A frame arriving at line speed: one nap until a little after its predicted end
        // (nap_past); characters later still are read as they come.
        const uint64_t predicted = read_at_ +
                                   static_cast<uint64_t>(kFrameWire - in_frame) * t_.char_ns +
                                   static_cast<uint64_t>(nap_past(t_));
        const bool long_nap =
            paced_ && predicted > read_at_ + 2 * static_cast<uint64_t>(t_.gather_ns);
        src.nap_until(long_nap ? predicted : read_at_ + static_cast<uint64_t>(t_.gather_ns));
        const long n = src.read(buf_, kReadChunk);
        if (n > 0 && long_nap) {
            long_read(sink, static_cast<int>(n), src.now());
            return Step::Ok;
        }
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
                take(src, sink, buf_, static_cast<int>(n), now, true);
                read_at_ = now;
                flowing_ = true;
                paced_ = held + kFlowSlackNs >= window;
            }
            return Step::Ok;
        }
        // Nothing came (an error shows again in the wait below).
    }
    // Wait for bytes; once the line was quiet long enough, say so and wait longer (an idle
    // line costs no CPU). After whole frames (each run since a gap a frame's length, nothing
    // held) the receiver waits for the next gap whatever the line does, and that gap comes with
    // the next bytes: no wake-up for the quiet time then (a controller at rest pauses about that
    // long between its frames), the quiet mark only if the line stays silent for the long wait.
    const bool whole = since_gap_ > 0 && since_gap_ % kFrameWire == 0 && !holding_;
    const uint64_t wait_ns = static_cast<uint64_t>(quiet_ || whole ? kIdleWaitNs : t_.quiet_ns);
    int r = src.wait(wait_ns);
    if (r < 0) {
        if (errno == EINTR) return Step::Ok;
        r = 0;
    }
    if (r == 0) {
        const uint64_t now = src.now();
        if (now - last_ >= static_cast<uint64_t>(t_.quiet_ns)) {
            if (holding_) release(sink, now);
            set_quiet(sink, true, now);
        }
        return Step::Ok;
    }
    const long n = src.read(buf_, kReadChunk);
    uint64_t now = src.now();
    if (n > 0) {
        // A frame's header after whole frames or after the quiet time begins a frame of its
        // own: whole frames leave the receiver waiting for a gap, and after the quiet time no
        // late burst can still prove that these bytes followed the ones before (the tick's idle
        // flag is raised by then). Its gap is taken without settling (so a frame that followed
        // whole ones without a pause on the wire, which the receiver would drop, is taken when
        // its delivery stalled by more than the idle gap right at its start), and the frame is
        // taken to come at line speed: the reader sleeps towards its end at once, and the long
        // nap's read tells whether it did. Other bytes are judged and paced as they come.
        const bool fresh = whole || quiet_ || now - last_ >= static_cast<uint64_t>(t_.quiet_ns);
        const bool frame = fresh && t_.frames && esc_ == 0 && buf_[0] == kHdr0;
        set_quiet(sink, false, now);
        take(src, sink, buf_, static_cast<int>(n), now, !frame);
        read_at_ = now;
        flowing_ = true;
        paced_ = frame && !holding_;
        return Step::Ok;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Step::Ok;
    const int err = errno;
    if (holding_) release(sink, now);
    errno = err;
    return n == 0 ? Step::HungUp : Step::Failed;
}

}  // namespace host::serial_internal
