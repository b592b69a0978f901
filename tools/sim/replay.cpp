// opdisplay-sim --replay: a recording played from its file record by record, so that memory
// stays the same whatever the file's size (a million frame records take no more than ten).
//
// The file is read through once to check it whole (a damaged file is refused before anything
// goes on the line), then two readers walk it side by side: one for the good frames, one for
// the notes (bad frames, resyncs, link changes), each taken when its time comes.
#include <cstdio>
#include <cstring>
#include <string>

#include "link/frame.h"
#include "record/format.h"
#include "sim.h"

namespace sim {

namespace {

bool is_frame(const rec::Record& r, const rec::State& s) {
    return r.type == rec::Type::Frame || (r.type == rec::Type::State && s.had_frame);
}

// What a record says beyond the frame, as the simulator prints it; "" for nothing.
std::string note_of(const rec::Record& r) {
    char text[96] = "";
    if (r.type == rec::Type::Bad || r.type == rec::Type::Resync)
        std::snprintf(text, sizeof text, "%u %s", rec::get32(r.payload),
                      r.type == rec::Type::Bad ? "bad frame(s)" : "resync(s)");
    else if (r.type == rec::Type::Link)
        std::snprintf(text, sizeof text, "link %s", r.payload[0] ? "lost" : "up");
    else if (r.type == rec::Type::Lost)
        std::snprintf(text, sizeof text, "%u events the recorder could not keep",
                      rec::get32(r.payload));
    return text;
}

}  // namespace

int Replay::open(const std::string& path, double from_s) {
    std::string err;
    rec::RecordingFile::Summary sum;
    if (!frames_.open(path, &err) || !notes_.open(path, &err)) {
        std::fprintf(stderr, "opdisplay-sim: %s\n", err.c_str());
        return 1;
    }
    if (!frames_.check_through(&sum, &err)) {
        std::fprintf(stderr, "opdisplay-sim: %s: %s\n", path.c_str(), err.c_str());
        return 1;
    }
    if (!sum.note.empty())
        std::fprintf(stderr, "opdisplay-sim: %s: %s; played up to the last whole record\n",
                     path.c_str(), sum.note.c_str());
    path_ = path;
    from_ = sum.first_ns + static_cast<uint64_t>(from_s * 1e9);
    // The frames before --from only make the state of then; the newest of them is sent first,
    // unless a frame arrived at that very moment.
    bool before = false;
    rec::Record r;
    int got;
    while ((got = frames_.next(&r)) > 0) {
        const bool frame = (rec::apply(&state_, r), is_frame(r, state_));
        if (r.time_ns < from_) {
            before = before || frame;
            if (frame) std::memcpy(pending_, state_.frame, sizeof pending_);
            continue;
        }
        if (before && !(frame && r.time_ns == from_)) {
            // The frame of the moment goes first; this record's frame (if any) comes next.
            have_ = true;
            pending_t_ = 0;
            if (frame) {
                held_ = true;
                held_t_ = r.time_ns - from_;
                std::memcpy(held_frame_, state_.frame, sizeof held_frame_);
            }
        } else if (frame) {
            have_ = true;
            pending_t_ = r.time_ns - from_;
            std::memcpy(pending_, state_.frame, sizeof pending_);
        }
        break;
    }
    if (got == 0 && before && !have_) {
        have_ = true;
        pending_t_ = 0;
    }
    if (got < 0) return refuse(frames_);
    if (!have_) advance_frame();
    advance_note();
    return -1;
}

int Replay::refuse(const rec::RecordingFile& f) {
    std::fprintf(stderr, "opdisplay-sim: %s: %s\n", path_.c_str(), f.error().c_str());
    error_ = true;
    return 1;
}

void Replay::advance_frame() {
    have_ = false;
    if (held_) {
        held_ = false;
        have_ = true;
        pending_t_ = held_t_;
        std::memcpy(pending_, held_frame_, sizeof pending_);
        return;
    }
    rec::Record r;
    int got;
    while ((got = frames_.next(&r)) > 0) {
        rec::apply(&state_, r);
        if (!is_frame(r, state_)) continue;
        have_ = true;
        pending_t_ = r.time_ns - from_;
        std::memcpy(pending_, state_.frame, sizeof pending_);
        return;
    }
    if (got < 0) refuse(frames_);
}

void Replay::advance_note() {
    have_note_ = false;
    rec::Record r;
    int got;
    while ((got = notes_.next(&r)) > 0) {
        if (r.time_ns < from_) continue;
        note_ = note_of(r);
        if (note_.empty()) continue;
        have_note_ = true;
        note_t_ = r.time_ns - from_;
        return;
    }
    if (got < 0) refuse(notes_);
}

const uint8_t* Replay::take_frame() {
    std::memcpy(sent_, pending_, sizeof sent_);
    ++taken_;
    advance_frame();
    return sent_;
}

std::string Replay::take_note() {
    const std::string n = note_;
    advance_note();
    return n;
}

}  // namespace sim
