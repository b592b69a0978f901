// The flight recorder's files: a recording written whole to DIR/<stamp>-<reason>.oprec.part,
// synced and renamed into place (the directory synced too, so that its names last through a
// power cut), the oldest recordings beyond the number kept removed, and at the start a .part
// that a save cut short left behind taken up.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Makes what was created, renamed or removed in the recordings' directory last through a power
// cut (a file's own fsync does not cover its name). Null when done, else why not.
const char* sync_dir() {
    const int fd = ::open(g_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    const char* err = ::fsync(fd) == 0 || errno == EINVAL ? nullptr : std::strerror(errno);
    ::close(fd);
    return err;
}

// ---- saves cut short ------------------------------------------------------------------------
// A save writes NAME.part under an exclusive lock and renames it to NAME when it is complete on
// disk. A power cut or a crash in between leaves NAME.part behind. At its start the recorder
// takes such a file up: one that is no longer being written (its lock is free, and it is from
// before this boot or was last written a minute ago) is renamed to NAME when it reads as a
// recording, also one cut off inside a record (it plays to its last whole record), and removed
// when it does not.
constexpr int64_t kPartStaleS = 60;
// Far more than a recording of the longest time kept can take.
constexpr off_t kPartMax = static_cast<off_t>(kMaxMinutes) * kBytesPerMinute + (1 << 20);

// Whether a .part file last written at mtime can be no save in progress.
bool left_over(const timespec& mtime) {
    timespec real{}, boot{};
    clock_gettime(CLOCK_REALTIME, &real);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const int64_t booted_at = static_cast<int64_t>(real.tv_sec - boot.tv_sec);
    return mtime.tv_sec < booted_at || real.tv_sec - mtime.tv_sec >= kPartStaleS;
}

enum class TakenUp { No, Renamed, Removed };

// Takes up one NAME.part (name is NAME).
TakenUp take_up_part(const std::string& name) {
    const std::string path = g_dir + "/" + name, part = path + ".part";
    const int fd = ::open(part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return TakenUp::No;
    struct stat st {};
    TakenUp done = TakenUp::No;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kPartMax &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && left_over(st.st_mtim)) {
        std::vector<uint8_t> bytes;
        std::string err;
        const bool loaded = load_file(part, &bytes, &err);
        const Reading r = loaded ? read(bytes.data(), bytes.size()) : Reading{};
        if (loaded && r.ok) {
            int rc = ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
            if (rc != 0 && errno == EINVAL) {  // a file system without it
                struct stat there {};
                if (::lstat(path.c_str(), &there) == 0)
                    errno = EEXIST;
                else
                    rc = ::rename(part.c_str(), path.c_str());
            }
            if (rc == 0) {
                msglog::log_printf(
                    "recording %s taken up from %s.part, left by a save cut short (%s)",
                    path.c_str(), name.c_str(), r.note.empty() ? "complete" : r.note.c_str());
                done = TakenUp::Renamed;
            }  // (a NAME of the same name already there: both are left as they are)
        } else if (::unlink(part.c_str()) == 0) {
            msglog::log_printf("%s removed: left by a save cut short, it holds no recording (%s)",
                               part.c_str(), loaded ? r.error.c_str() : err.c_str());
            done = TakenUp::Removed;
        }
    }
    ::close(fd);
    return done;
}

}  // namespace

void take_up_parts() {
    DIR* d = opendir(g_dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0) {
            n.resize(n.size() - 5);
            if (is_recording_name(n.c_str())) names.push_back(n);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    bool changed = false;
    std::string newest;  // the newest taken up, kept as a save just made would be
    for (const std::string& n : names) {
        const TakenUp t = take_up_part(n);
        changed |= t != TakenUp::No;
        if (t == TakenUp::Renamed) newest = n;
    }
    if (!changed) return;
    if (const char* err = sync_dir())
        msglog::log_printf("cannot sync the recording directory %s: %s", g_dir.c_str(), err);
    if (!newest.empty()) prune(newest);
}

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
    if (g_dir.empty()) {
        msglog::log_printf("cannot save the recording %s-%s.oprec: %s", stamp, reason, kNoDir);
        return;
    }
    if (!host::make_dir(g_dir.c_str(), g_dir_mode)) {
        msglog::log_printf("cannot save the recording %s: the directory cannot be created: %s",
                           path.c_str(), std::strerror(errno));
        return;
    }
    // The .part is locked while it is written and until it has its name, so that no recorder
    // starting meanwhile takes it for one left by a save cut short; a .part that another
    // program holds is left alone.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    bool ok = fd >= 0, mine = false;
    if (!ok) err = std::strerror(errno);
    if (ok && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ok = false;
        err = errno == EWOULDBLOCK ? "another program is writing it" : std::strerror(errno);
    }
    mine = ok;
    if (ok && ::ftruncate(fd, 0) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    if (ok) {
        // The .part's name lasts through a power cut, so that the next start finds it.
        if (const char* e = sync_dir()) {
            ok = false;
            err = std::string("syncing the directory: ") + e;
        }
    }
    if (ok) ok = write_all(fd, bytes.data(), bytes.size(), &err, true);
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    if (ok && ::rename(part.c_str(), path.c_str()) != 0) {
        ok = false;
        err = std::strerror(errno);
    }
    const char* synced = ok ? sync_dir() : nullptr;  // the new name, through a power cut
    if (!ok && mine) ::unlink(part.c_str());
    if (fd >= 0) ::close(fd);  // what it wrote is on disk already (fsync)
    if (!ok) {
        msglog::log_printf("cannot save the recording %s: %s", path.c_str(), err.c_str());
        return;
    }
    if (synced)
        msglog::log_printf("the name of the recording %s may not last a power cut: syncing %s: %s",
                           path.c_str(), g_dir.c_str(), synced);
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
