// The state of one serial line, shared by the port's set-up (serial_setup_posix.cpp: termios
// settings, what the device took, the USB latency timer) and its reader (serial_posix.cpp: the
// reader thread, the ring, take and write). Internal to the host layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "host/serial_reader.h"
#include "host/thread.h"
#include "link/link.h"

namespace host::serial_internal {

constexpr int kRing = 1 << 14;  // bytes between two ticks: far more than a frame

struct Port {
    const char* name = "";
    std::string path;
    long baud = 115200;
    LineTiming timing{};
    Thread reader;
    std::atomic<bool> run{false};
    int stop_fd = -1;  // an eventfd that ends the reader's waits when the line is stopped

    std::mutex fd_mu;  // open/close against write/flush
    int fd = -1;

    // Single producer (reader), single consumer (tick).
    uint8_t data[kRing];
    uint8_t flags[kRing];
    uint64_t stamp[kRing];  // when the entry was handed over
    std::atomic<uint32_t> head{0}, tail{0};
    std::atomic<bool> overrun{false};  // the ring was full: flag the next byte
    std::atomic<bool> flushed{false};  // the tick flushed the ring: what the reader saw is gone
    bool took_quiet = false;           // consumer: the last entry taken was a quiet mark
    std::atomic<int> latest{-1};       // newest byte (panel)

    // Reader only: the open port has PARMRK (else its bytes come as they are), and the
    // judgement of its gaps.
    bool marked = true;
    GapReader gaps;

    // What was said in the log about this line's settings and its USB latency timer, so that
    // a reopen does not say it again.
    std::string told_skipped;
    bool told_latency = false;
};

// Opens the port and takes it into use: -1 with errno (and *problem) on failure. Says once
// what the device did not take.
int open_line(Port& p, const char** problem);

}  // namespace host::serial_internal
