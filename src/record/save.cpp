// The flight recorder's files: a recording written whole to DIR/<stamp>-<reason>.oprec.part,
// synced and renamed into place, and the oldest recordings beyond the number kept removed.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/files.h"
#include "log/log.h"
#include "record/recorder_parts.h"

namespace rec {

bool write_all(int fd, const uint8_t* p, size_t n, std::string* err, bool drain_between) {
    constexpr size_t kChunk = 64u << 10;
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n < kChunk ? n : kChunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            *err = std::strerror(errno);
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        // A slow disk must not let the tick's ring run over.
        if (drain_between) drain();
    }
    return true;
}

namespace {

bool is_recording_name(const char* n) {
    // YYYYmmdd-HHMMSS-<reason>.oprec
    const size_t len = std::strlen(n);
    if (len < 22 || std::strcmp(n + len - 6, ".oprec") != 0) return false;
    for (int i = 0; i < 15; ++i)
        if (i == 8 ? n[i] != '-' : (n[i] < '0' || n[i] > '9')) return false;
    return n[15] == '-';
}

// Removes the oldest recordings beyond the number kept (only files named as recordings). The
// one just saved always stays, whatever the names of the others say: files stamped by a clock
// once set ahead would otherwise sort after it and have it removed at once.
void prune(const std::string& saved) {
    DIR* d = opendir(g_dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (is_recording_name(e->d_name) && saved != e->d_name) names.push_back(e->d_name);
    closedir(d);
    const size_t others = static_cast<size_t>(g_keep) - 1;  // beside the one just saved
    if (names.size() <= others) return;
    std::sort(names.begin(), names.end());
    const size_t drop = names.size() - others;
    for (size_t i = 0; i < drop; ++i) {
        const std::string p = g_dir + "/" + names[i];
        if (::unlink(p.c_str()) == 0)
            msglog::log_printf("recording %s removed (%d kept)", p.c_str(), g_keep);
    }
}

}  // namespace

void save(const char* reason) {
    std::vector<uint8_t> bytes;
    double secs = 0;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_hist->write(g_header, &bytes);
        secs = static_cast<double>(g_last_t - g_hist->first_time()) / 1e9;
    }
    char stamp[32];
    const time_t now = time(nullptr);
    tm tmv;
    localtime_r(&now, &tmv);
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tmv);
    const std::string name = std::string(stamp) + "-" + reason + ".oprec";
    const std::string path = g_dir + "/" + name;
    const std::string part = path + ".part";
    std::string err;
    if (!host::make_dir(g_dir.c_str())) {
        msglog::log_printf("cannot save the recording %s: the directory cannot be created: %s",
                           path.c_str(), std::strerror(errno));
        return;
    }
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (!ok) err = std::strerror(errno);
    if (ok) ok = write_all(fd, bytes.data(), bytes.size(), &err, true);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        err = std::strerror(errno);
    }
    if (ok && ::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(part.c_str());
        msglog::log_printf("cannot save the recording %s: %s", path.c_str(), err.c_str());
        return;
    }
    g_saved.fetch_add(1, std::memory_order_relaxed);
    msglog::log_printf("recording saved as %s (%s, the last %.0f s, %zu KB)", path.c_str(), reason,
                       secs, (bytes.size() + 1023) / 1024);
    prune(name);
}

bool write_recording(int fd, std::string* err) {
    std::vector<uint8_t> bytes;
    if (!copy_recording(&bytes)) {
        *err = "the recorder is off";
        return false;
    }
    return write_all(fd, bytes.data(), bytes.size(), err, false);
}

uint32_t data_file_crc(const char* dospath) {
    static uint8_t buf[64u << 10];  // start-up and the tools only
    uint32_t crc = 0;
    for (size_t off = 0;;) {
        const long n = host::file_read(dospath, buf, sizeof buf, off);
        if (n < 0) return 0;
        crc = crc32(buf, static_cast<size_t>(n), crc);
        off += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < sizeof buf) return crc;
    }
}

}  // namespace rec
