// The floor of what a display pays for its link, run beside it by the CPU benchmark: the
// controller's stream taken with as few reads as its framing allows, and the button byte
// written 18 times a second, in one thread and nothing else (no receiver, no picture).
//
//   floor-link PTY SECONDS
//
// It waits for the first bytes of a frame, sleeps until that frame has come (its 1027
// characters at 115200 baud from its first one, and half an idle gap more), reads it, and waits
// again; the button byte goes out every 64 periods of 1193182/1024 Hz, whatever the line does.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint64_t kCharNs = 11ULL * 1000000000ULL / 115200;
constexpr uint64_t kFrameChars = 1027;
constexpr uint64_t kButtonNs = 64ULL * 1024ULL * 1000000000ULL / 1193182ULL;  // about 54.9 ms
constexpr uint64_t kPastNs = 429000;  // half an idle gap after a frame's predicted end

uint64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

void sleep_until(uint64_t t) {
    const timespec ts{static_cast<time_t>(t / 1000000000ULL), static_cast<long>(t % 1000000000ULL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 1;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(fd, TCSANOW, &t);
    }
    const uint64_t end = now_ns() + static_cast<uint64_t>(std::atof(argv[2]) * 1e9);
    uint64_t next_button = now_ns() + kButtonNs;
    uint64_t frame_due = 0;  // when the frame being received has come, 0 between frames
    uint64_t in_frame = 0;   // its characters so far
    uint8_t buf[4096];
    for (uint64_t now = now_ns(); now < end; now = now_ns()) {
        if (frame_due != 0) {
            sleep_until(frame_due < next_button ? frame_due : next_button);
        } else {
            pollfd p{fd, POLLIN, 0};
            const uint64_t wait = next_button > now ? (next_button - now) / 1000000 + 1 : 0;
            poll(&p, 1, static_cast<int>(wait));
        }
        now = now_ns();
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            // The first bytes of a frame tell when it will have come.
            if (in_frame == 0)
                frame_due = now + (kFrameChars - static_cast<uint64_t>(n)) * kCharNs + kPastNs;
            in_frame = (in_frame + static_cast<uint64_t>(n)) % kFrameChars;
            if (in_frame == 0) frame_due = 0;
        } else if (frame_due != 0 && now >= frame_due) {
            frame_due = 0;  // a frame cut short: wait for the next one
            in_frame = 0;
        }
        if (now >= next_button) {
            const uint8_t byte = 0;
            (void)!write(fd, &byte, 1);
            next_button += kButtonNs;
        }
    }
    close(fd);
    return 0;
}
