// The receiver driven tick by tick: frames as wire bytes, and a fixture that feeds them in the
// per-tick batches the host delivers (shared by the receiver's tests and the reader's pty cases).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/link.h"

using Bytes = std::vector<uint8_t>;

// The 1027 wire bytes of a frame with the given data (checksum made to add up, plus delta).
inline Bytes Wire(const Bytes& data, int delta = 0) {
    Bytes w{kHdr0, kHdr1};
    uint8_t sum = kHdr0 + kHdr1;
    for (int i = 0; i < kFrameData; ++i) {
        uint8_t b = i < static_cast<int>(data.size()) ? data[i] : 0;
        w.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    w.push_back(static_cast<uint8_t>(-sum + delta));
    return w;
}

inline Bytes Pattern(uint8_t seed) {
    Bytes d(kFrameData);
    for (int i = 0; i < kFrameData; ++i) d[i] = static_cast<uint8_t>(seed + i * 7);
    return d;
}

class Recv : public ::testing::Test {
  public:
    void SetUp() override {
        LinkReset();
        std::memset(DBUF, 0, sizeof DBUF);
    }
    // One tick with a batch of bytes (and their flags); returns whether a flush was asked for.
    bool Tick(const Bytes& b = {}, const Bytes& flags = {}, bool idle = true, uint32_t missed = 0) {
        TickIn in;
        in.rx = b.data();
        in.rxflags = flags.empty() ? nullptr : flags.data();
        in.rxn = static_cast<int>(b.size());
        in.idle = idle;
        in.missed = missed;
        return TmrHandler(in).flush;
    }
    // The stream in per-tick batches of about the bytes one tick carries at 115200 baud.
    void Feed(const Bytes& s, const Bytes& flags = {}, size_t per_tick = 9) {
        for (size_t i = 0; i < s.size(); i += per_tick) {
            size_t n = std::min(per_tick, s.size() - i);
            Bytes f = flags.empty() ? Bytes{} : Bytes(flags.begin() + i, flags.begin() + i + n);
            Tick(Bytes(s.begin() + i, s.begin() + i + n), f, false);
        }
    }
    void Idle() { Tick(); }
    void Good(uint8_t seed) {
        Idle();
        Feed(Wire(Pattern(seed)));
    }
    Bytes Dbuf() {
        RecvSts();
        return Bytes(DBUF, DBUF + kFrameData);
    }
};
