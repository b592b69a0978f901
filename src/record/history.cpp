// The flight recorder's history: the records of the last minutes in 64 KB blocks, the oldest
// folded into the state at the start of what is kept.
#include <cstring>

#include "record/record.h"

namespace rec {

void History::add(Type t, uint64_t time_ns, const uint8_t* payload, size_t n) {
    scratch_.clear();
    put_record(&scratch_, t, time_ns, payload, n);
    const size_t len = scratch_.size();
    if (blocks_.empty() || kBlock - blocks_.back().used < len) {
        Block b;
        b.data.reset(new uint8_t[kBlock]);
        blocks_.push_back(std::move(b));
    }
    Block& b = blocks_.back();
    std::memcpy(b.data.get() + b.used, scratch_.data(), len);
    b.used += len;
    ++count_;
    trim(time_ns);
}

void History::add_frame(uint64_t time_ns, const uint8_t frame[kFrameSize]) {
    uint8_t delta[kFrameSize + 8];
    const size_t n = frame_delta(last_, frame, delta);
    std::memcpy(last_, frame, kFrameSize);
    add(Type::Frame, time_ns, delta, n);
}

void History::add_repeat(uint64_t time_ns) {
    add(Type::Frame, time_ns, last_, 0);
}

// Folds the oldest records into the state while they are older than the window or the blocks
// hold more than the cap.
void History::trim(uint64_t now) {
    while (count_ > 1) {
        Block& b = blocks_.front();
        const uint8_t* p = b.data.get() + b.start;
        const uint64_t t = get64(p + 4);
        const bool old = now > window_ && t < now - window_;
        if (!old && bytes() <= cap_) break;
        const size_t len = get16(p + 2);
        apply(&base_, {static_cast<Type>(p[0]), t, 0, p + kRecordHead, len});
        base_t_ = t;
        b.start += kRecordHead + len + kRecordTail;
        --count_;
        if (b.start == b.used && blocks_.size() > 1) blocks_.pop_front();
    }
}

void History::write(const Header& h, std::vector<uint8_t>* out) const {
    out->clear();
    out->resize(kHeaderSize);
    put_header(h, out->data());
    put_state(out, base_t_, base_);
    for (const Block& b : blocks_)
        out->insert(out->end(), b.data.get() + b.start, b.data.get() + b.used);
}

}  // namespace rec
