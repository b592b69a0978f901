// Input files: opened without waiting, regular files of a bounded size only (input_file.h).
#include "host/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace host {

// Files are opened without waiting, accepted only if regular and within a byte limit, and read
// with that limit checked again on each read. InputFile holds the descriptor, the read position
// and the reason of the last failure; open must succeed before reads can. read_input_file and
// read_secret_file build on it to fetch a whole file or none of it.
void larger_than(uint64_t max_bytes, char* out, size_t cap) {
    // Whole kilobytes are shown as such: 65536 gives "larger than 64 KB", 1500 gives "larger than
    // 1500 bytes".
    if (max_bytes >= 1024 && max_bytes % 1024 == 0)
        std::snprintf(out, cap, "larger than %" PRIu64 " KB", max_bytes / 1024);
    else
        std::snprintf(out, cap, "larger than %" PRIu64 " bytes", max_bytes);
}

// An err of 0 marks a refusal decided here, not an error from the system.
void InputFile::fail(int err, const char* why) {
    errno_ = err;
    std::snprintf(why_, sizeof why_, "%s", why);
}

bool InputFile::open(const char* path, uint64_t max_bytes) {
    // Closing first lets one object be opened again without leaking its descriptor.
    close();
    max_ = max_bytes;
    size_ = got_ = 0;
    mode_ = 0;
    fail(0, "");
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is then checked on
    // the descriptor, so the answer concerns the very file that was opened.
    fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        fail(errno, std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        // The reason is stored before close, which could change errno.
        fail(errno, std::strerror(errno));
        close();
        return false;
    }
    mode_ = st.st_mode;
    if (!S_ISREG(st.st_mode)) {
        fail(0, S_ISDIR(st.st_mode) ? "a directory, not a regular file" : "not a regular file");
        close();
        return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    if (size_ > max_) {
        char b[48];
        larger_than(max_, b, sizeof b);
        fail(0, b);
        close();
        return false;
    }
    return true;
}

long InputFile::read_at(void* buf, size_t n, uint64_t offset) {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fail(errno, std::strerror(errno));
            return -1;
        }
        // The end of the read counts, not its length: with a limit of 100, 20 bytes read at offset
        // 90 end at 110 and are refused.
        if (offset + static_cast<uint64_t>(got) > max_) {
            // Grown past its bound since the open.
            char b[48];
            larger_than(max_, b, sizeof b);
            fail(0, b);
            return -1;
        }
        return static_cast<long>(got);
    }
}

long InputFile::read(void* buf, size_t n) {
    const long got = read_at(buf, n, got_);
    // The position moves only after a successful read; read_at by itself leaves it alone.
    if (got > 0) got_ += static_cast<uint64_t>(got);
    return got;
}

long InputFile::read_all(void* buf, size_t cap) {
    char* p = static_cast<char*>(buf);
    size_t n = 0;
    for (;;) {
        // One byte beyond the room tells a file that fills it from one that is larger.
        char extra;
        // With a cap of 4096, a file of 4096 bytes gives 0 on the extra read and is accepted; one
        // of 4097 gives 1 and is refused.
        const long got = n < cap ? read(p + n, cap - n) : read(&extra, 1);
        if (got < 0) return -1;
        if (got == 0) return static_cast<long>(n);
        if (n == cap) {
            char b[48];
            larger_than(cap, b, sizeof b);
            fail(0, b);
            return -1;
        }
        n += static_cast<size_t>(got);
    }
}

void InputFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool read_input_file(const std::string& path, size_t max, std::string* out, std::string* err) {
    out->clear();
    InputFile f;
    bool ok = f.open(path.c_str(), max);
    if (ok) {
        char chunk[65536];
        for (long got; ok && (got = f.read(chunk, sizeof chunk)) != 0;) {
            if (got < 0)
                ok = false;
            else
                out->append(chunk, static_cast<size_t>(got));
        }
    }
    // Chunks read before a failure are dropped, so out never holds part of a file.
    if (!ok) {
        if (err) *err = path + ": " + f.why();
        out->clear();
    }
    return ok;
}

const char* read_secret_file(const char* path, unsigned forbidden, char* buf, size_t cap,
                             size_t* len) {
    // The message stays valid until the next failure on the same thread. Null means success.
    static thread_local char why[160];
    *len = 0;
    buf[0] = 0;
    InputFile f;
    // One byte of buf is reserved for the terminator, so cap must be at least 1.
    if (!f.open(path, cap - 1)) {
        std::snprintf(why, sizeof why, "%s%s", f.error() ? "cannot be read: " : "is ", f.why());
        return why;
    }
    // With forbidden 077, a mode of 0640 leaves 040 and is refused before any content is read.
    if (f.mode() & forbidden) {
        std::snprintf(why, sizeof why,
                      "may be read by its group or others (mode %04o): make it readable by the "
                      "display's user only (chmod 600)",
                      f.mode() & 07777);
        return why;
    }
    const long n = f.read_all(buf, cap - 1);
    if (n < 0) {
        // A failed read may already have left part of the secret in buf; explicit_bzero is not
        // optimised away as a plain memset could be.
        explicit_bzero(buf, cap);
        std::snprintf(why, sizeof why, "%s%s", f.error() ? "cannot be read: " : "is ", f.why());
        return why;
    }
    buf[n] = 0;
    *len = static_cast<size_t>(n);
    return nullptr;
}

const char* control_problem(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and pass for control
        // characters. Tabs and line ends are reported too.
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == 0) return "holds a NUL byte";
        if (c < 0x20 || c == 0x7F) return "holds a control character";
    }
    return nullptr;
}

}  // namespace host
