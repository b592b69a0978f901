// The serial port's set-up on Linux: termios raw 8E1 with errored bytes marked (PARMRK), the
// judgement of what the device took, the USB adapter's latency timer (found through sysfs
// behind the path's links), and the one line in the log about what a device did not take.
//
// Pseudo-terminals and virtual ports work too: they carry no parity and no timing (the
// simulator paces its bytes). What a device does not take is judged from the settings it
// holds afterwards: the link needs its speed, 8 data bits and raw mode, and where it has
// parity, even parity with errored bytes marked.
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/serial_setup.h"
#include "host/termios_check.h"
#include "log/log.h"

namespace host {

const char* raw_line_problem(const termios& got, speed_t speed) {
    if (cfgetispeed(&got) != speed || cfgetospeed(&got) != speed) return "the baud rate";
    if ((got.c_cflag & CSIZE) != CS8) return "8 data bits";
    if (!(got.c_cflag & CREAD)) return "the receiver";
    if ((got.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) ||
        (got.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | IXON)) || (got.c_oflag & OPOST))
        return "raw mode";
    return nullptr;
}

namespace serial_internal {

namespace {

speed_t speed_of(long baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B115200;
    }
}

// Names of the settings asked for but not essential to the link, for the one line that says
// what a device did not take.
struct Setting {
    tcflag_t termios::*field;
    tcflag_t mask, want;
    const char* name;
};
constexpr Setting kWanted[] = {
    {&termios::c_cflag, PARENB, PARENB, "even parity"},
    {&termios::c_cflag, CSTOPB, 0, "1 stop bit"},
    {&termios::c_cflag, CRTSCTS, 0, "no hardware handshake"},
    {&termios::c_cflag, CLOCAL, CLOCAL, "no modem control"},
    {&termios::c_iflag, IXOFF, 0, "no XON/XOFF"},
};

// What the link cannot do without: a raw line (raw_line_problem), and where the device has
// parity, even parity with errored bytes marked. Null when all is there, else what is missing.
const char* link_problem(const termios& got, speed_t speed) {
    if (const char* raw = raw_line_problem(got, speed)) return raw;
    if ((got.c_cflag & PARENB) && ((got.c_cflag & (PARODD | CMSPAR)) || !(got.c_iflag & INPCK) ||
                                   !(got.c_iflag & PARMRK) || (got.c_iflag & IGNPAR)))
        return "even parity with marked errors";
    return nullptr;
}

// Opens and configures the port; -1 with errno on failure (EINVAL with *problem set when the
// device does not take a setting the link needs). *marked tells whether the kernel marks
// errored bytes and doubles 0xFF (PARMRK), so that the reader unescapes them. Settings the
// link can do without that the device did not take are listed in *skipped.
int open_port(const Port& p, bool* marked, const char** problem, std::string* skipped) {
    *problem = nullptr;
    skipped->clear();
    int fd = ::open(p.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The line is this display's alone: two programs writing to it would interleave their
    // button bytes, and a key held by one would reach the controller as pressed again and again
    // (a second display on the port, or one that took up a pseudo-terminal's number after
    // another program got it). A port locked by another program is left as it is, settings
    // and queues untouched (EBUSY). The lock ends with the descriptor, however the program ends.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e == EWOULDBLOCK ? EBUSY : e;
        return -1;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | CREAD | CLOCAL;  // 8 data bits, even parity, 1 stop bit
    t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | ISTRIP | IXON | IXOFF | IGNBRK | BRKINT);
    t.c_iflag |= INPCK | PARMRK;  // errored bytes arrive as 0xFF 0x00 X, data 0xFF as 0xFF 0xFF
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speed_of(p.baud);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // The result of tcsetattr says little: it fails when one flag was refused although the
    // rest took (a pty has no parity, and once everything else is in place that is all that
    // is left), and some drivers ignore flags without a word. What counts is what the device
    // holds afterwards.
    (void)tcsetattr(fd, TCSANOW, &t);
    termios got{};
    if (tcgetattr(fd, &got) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if ((*problem = link_problem(got, speed)) != nullptr) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    for (const Setting& s : kWanted) {
        if (((got.*s.field) & s.mask) == s.want) continue;
        if (!skipped->empty()) *skipped += ", ";
        *skipped += s.name;
    }
    *marked = (got.c_iflag & PARMRK) != 0;
    // Ask the driver to hand bytes over at once; not every port (or a pty) can.
    serial_struct ss{};
    if (ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)ioctl(fd, TIOCSSERIAL, &ss);
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

// The sysfs tree; OPDISPLAY_SYSFS puts it elsewhere (the tests give a made-up adapter).
std::string sysfs_root() {
    const char* e = std::getenv("OPDISPLAY_SYSFS");
    return e && *e ? e : "/sys";
}

// USB serial adapters (FTDI and alike) hold received bytes for their latency timer, 16 ms by
// default, which delays the end of each frame past the idle gap; ask for 1 ms. The port is
// often named through a link (/dev/serial/by-id/..., a udev alias), so the device behind it
// is looked up first. A timer at 1 ms already is left alone; said once when an adapter's timer
// cannot be set.
void set_usb_latency(Port& p) {
    char real[PATH_MAX];
    if (::realpath(p.path.c_str(), real) == nullptr) return;
    const char* slash = std::strrchr(real, '/');
    const std::string dev = slash ? slash + 1 : real;
    if (dev.empty() || dev == "." || dev == "..") return;
    const std::string dir = sysfs_root() + "/class/tty/" + dev + "/device";
    const std::string knob = dir + "/latency_timer";
    char bus[PATH_MAX];
    const ssize_t n = ::readlink((dir + "/subsystem").c_str(), bus, sizeof bus - 1);
    const char* bus_name = "";
    if (n > 0) {
        bus[n] = 0;
        const char* s = std::strrchr(bus, '/');
        bus_name = s ? s + 1 : bus;
    }
    const bool usb_serial = dev.compare(0, 6, "ttyUSB") == 0 ||
                            std::strcmp(bus_name, "usb-serial") == 0 ||
                            ::access(knob.c_str(), F_OK) == 0;
    if (!usb_serial) return;
    // Set already (a udev rule does it as root when the adapter is plugged in: the display's
    // own user may read the timer but not write it).
    if (FILE* f = std::fopen(knob.c_str(), "r")) {
        int ms = -1;
        const bool read = std::fscanf(f, "%d", &ms) == 1;
        std::fclose(f);
        if (read && ms >= 0 && ms <= 1) return;
    }
    bool ok = false;
    int err = ENOENT;
    if (FILE* f = std::fopen(knob.c_str(), "w")) {
        ok = std::fputs("1", f) >= 0;
        if (std::fclose(f) != 0) ok = false;
        if (!ok) err = errno;
    } else {
        err = errno;
    }
    if (ok || p.told_latency) return;
    p.told_latency = true;
    msglog::log_printf_at(
        msglog::kLogWarning,
        "cannot set the USB latency timer of the %s line %s (%s: %s); the ends of frames may "
        "come late: let udev set it when the adapter is plugged in "
        "(ATTR{device/latency_timer}=\"1\" "
        "in the rule of /usr/share/doc/opdisplay/examples/99-opdisplay.rules), or raise "
        "--idle-gap-us above the adapter's timer (16 ms by default, so e.g. to 20000)",
        p.name, p.path.c_str(), knob.c_str(), std::strerror(err));
}

}  // namespace

// Opens the port and takes it into use: -1 with errno (and *problem) on failure. Says once
// what the device did not take.
int open_line(Port& p, const char** problem) {
    bool marked = true;
    std::string skipped;
    const int fd = open_port(p, &marked, problem, &skipped);
    if (fd < 0) return -1;
    p.marked = marked;
    if (skipped != p.told_skipped) {
        if (!skipped.empty())
            msglog::log_printf_at(msglog::kLogWarning,
                                  "the %s line %s does not take %s; going on without", p.name,
                                  p.path.c_str(), skipped.c_str());
        p.told_skipped = skipped;
    }
    set_usb_latency(p);
    return fd;
}

}  // namespace serial_internal

}  // namespace host
