// The flight recorder's files on disk: a save's names last through a power cut (the directory
// is synced once the .part is made and again once it has its name), a .part that a save cut
// short left behind is taken up at the next start (renamed when it reads as a recording,
// removed when it does not, left alone while it may still be written), and where the
// recordings go by default: never the working directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "host/files.h"
#include "link/link.h"
#include "log/log.h"
#include "record/format.h"
#include "record/record.h"
#include "support/log_text.h"

namespace fs = std::filesystem;

namespace {

// What each fsync of a directory found in it: the recorder's calls come here (the test program
// defines fsync, which the linked recorder calls) and go on to the kernel.
std::mutex g_sync_mu;
std::vector<std::vector<std::string>> g_dir_syncs;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> n;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

bool Has(const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

}  // namespace

extern "C" int fsync(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::vector<std::string> names = Names("/proc/self/fd/" + std::to_string(fd));
        std::lock_guard<std::mutex> lock(g_sync_mu);
        g_dir_syncs.push_back(names);
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

fs::path TempDir(const std::string& name) {
    const fs::path d =
        fs::path(::testing::TempDir()) / ("rec-disk-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The recorder started and ended around what: its log lines meanwhile.
template <class What>
std::string RecorderRun(const rec::Options& o, What what) {
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    LinkReset();
    const uint64_t before = msglog::log_lines();
    rec::start(o);
    what();
    rec::stop();
    char recent[65536];
    msglog::log_recent(recent, sizeof recent);
    const std::vector<std::string> all = Lines(recent);
    const size_t n = std::min<size_t>(msglog::log_lines() - before, all.size());
    std::string out;
    for (size_t i = all.size() - n; i < all.size(); ++i) out += TextOf(all[i]) + "\n";
    return out;
}

TEST(RecorderDisk, ASavesNamesAreOnDiskBeforeItIsSaidSaved) {
    const fs::path dir = TempDir("sync");
    rec::Options o;
    o.dir = dir.c_str();
    {
        std::lock_guard<std::mutex> lock(g_sync_mu);
        g_dir_syncs.clear();
    }
    const std::string log = RecorderRun(o, [] { rec::request("signal"); });
    const std::vector<std::string> names = Names(dir);
    ASSERT_EQ(names.size(), 1u) << log;
    const std::string name = names[0], part = name + ".part";
    EXPECT_NE(log.find("recording saved as " + (dir / name).string()), std::string::npos) << log;
    // The directory synced with the .part in it (a power cut during the save leaves it for the
    // next start), then with the recording under its name.
    std::lock_guard<std::mutex> lock(g_sync_mu);
    size_t made = g_dir_syncs.size(), named = g_dir_syncs.size();
    for (size_t i = 0; i < g_dir_syncs.size(); ++i) {
        const auto& seen = g_dir_syncs[i];
        if (made == g_dir_syncs.size() && Has(seen, part) && !Has(seen, name)) made = i;
        if (made < i && Has(seen, name) && !Has(seen, part)) named = i;
    }
    EXPECT_LT(made, g_dir_syncs.size()) << "the directory was not synced with the .part in it";
    EXPECT_LT(named, g_dir_syncs.size()) << "the directory was not synced after the rename";
}

// A whole recording, as a save writes it.
std::vector<uint8_t> ARecording() {
    rec::History h(60000000000ULL, 1u << 20);
    uint8_t frame[rec::kFrameSize] = {};
    for (int i = 0; i < 20; ++i) {
        frame[i] = static_cast<uint8_t>(i + 1);
        h.add_frame(static_cast<uint64_t>(i) * 100000000ULL, frame);
    }
    std::vector<uint8_t> out;
    h.write(rec::Header{}, &out);
    return out;
}

TEST(RecorderDisk, APartLeftByASaveCutShortIsTakenUpAtTheNextStart) {
    const fs::path dir = TempDir("parts");
    const std::vector<uint8_t> whole = ARecording();
    const auto now = fs::file_time_type::clock::now();
    // last written: before this boot (a power cut), a few minutes ago (a crash), or just now
    // (a save of another display that may still be going on).
    const auto before_boot = now - std::chrono::hours(24 * 365 * 20);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        fs::file_time_type written;
        bool locked;        // another program holds its lock: it is being written
        const char* after;  // what is there afterwards ("" nothing)
        const char* said;   // in the log ("" nothing)
    } cases[] = {
        {"20250314-060211-signal.oprec.part", whole, before_boot, false,
         "20250314-060211-signal.oprec", "left by a save cut short (complete)"},
        {"20250314-060212-error.oprec.part", std::vector<uint8_t>(whole.begin(), whole.end() - 7),
         now - std::chrono::minutes(3), false, "20250314-060212-error.oprec",
         "left by a save cut short (byte "},
        {"20250314-060213-key.oprec.part",
         {'O', 'P', 'R', 'E', 'C', 0, 1, 2},
         before_boot,
         false,
         "",
         "20250314-060213-key.oprec.part removed: left by a save cut short, it holds no "
         "recording ("},
        {"20250314-060214-key.oprec.part",
         {},
         before_boot,
         false,
         "",
         "20250314-060214-key.oprec.part removed"},
        {"20250314-060215-remote.oprec.part", whole, before_boot, true,
         "20250314-060215-remote.oprec.part", ""},
        {"20250314-060216-remote.oprec.part", whole, now, false,
         "20250314-060216-remote.oprec.part", ""},
        {"notes.oprec.part", whole, before_boot, false, "notes.oprec.part", ""},
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        const fs::path p = dir / c.name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        fs::last_write_time(p, c.written);
        if (c.locked) {
            const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(fd, LOCK_EX), 0);
            locks.push_back(fd);
        }
    }
    // Two older recordings: with the two taken up, one more than the three kept.
    for (const char* old : {"20000101-000000-key.oprec", "20000101-000001-key.oprec"})
        std::ofstream(dir / old) << "x";
    rec::Options o;
    o.dir = dir.c_str();
    o.keep = 3;
    const std::string log = RecorderRun(o, [] {});
    for (int fd : locks) close(fd);
    const std::vector<std::string> names = Names(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Has(names, c.name) && std::string(c.after) != c.name) << "still there";
        if (*c.after) {
            EXPECT_TRUE(Has(names, c.after)) << ::testing::PrintToString(names);
        }
        if (*c.said) {
            EXPECT_NE(log.find(c.said), std::string::npos) << log;
        }
        if (*c.after && std::string(c.after) != c.name) {
            // What it holds plays as a recording.
            std::vector<uint8_t> got;
            std::string err;
            ASSERT_TRUE(rec::load_file((dir / c.after).string(), &got, &err)) << err;
            EXPECT_TRUE(rec::read(got.data(), got.size()).ok);
            EXPECT_NE(log.find("recording " + (dir / c.after).string() + " taken up from " +
                               c.after + ".part"),
                      std::string::npos)
                << log;
        }
    }
    // The oldest recording went, as after a save.
    EXPECT_FALSE(Has(names, "20000101-000000-key.oprec"));
    EXPECT_TRUE(Has(names, "20000101-000001-key.oprec"));
    EXPECT_EQ(names.size(), 6u) << ::testing::PrintToString(names);
    fs::remove_all(dir);
}

// Where the recordings go when no directory is named: the service's state directory, else the
// user's, made private; never the working directory.
TEST(RecorderDisk, WithoutADirectoryRecordingsGoToTheServicesOrTheUsersStateDirectory) {
    const fs::path top = TempDir("default");
    const fs::path work = top / "work", home = top / "home";
    fs::create_directories(work);
    fs::create_directories(home);
    fs::create_directories(top / "var-lib");
    const std::string unset = "(unset)";
    struct Case {
        const char* what;
        std::string option, record_env, state_directory, xdg_state_home;  // "(unset)": none
        fs::path want;
        bool made_private;  // 0700
    } cases[] = {
        {"the option first", (top / "named").string(), (top / "env").string(),
         (top / "var-lib").string(), (top / "xdg").string(), top / "named", false},
        {"then the environment", unset, (top / "env").string(), (top / "var-lib").string(),
         (top / "xdg").string(), top / "env", false},
        {"then the service's state directory, the first one systemd names", unset, unset,
         (top / "var-lib").string() + ":" + (top / "other").string(), (top / "xdg").string(),
         top / "var-lib", false},
        {"then XDG_STATE_HOME", unset, unset, unset, (top / "xdg").string(), top / "xdg/opdisplay",
         true},
        {"a relative XDG_STATE_HOME counts for nothing", unset, unset, unset, "rel/state",
         home / ".local/state/opdisplay", true},
        {"then the home directory", unset, unset, unset, unset, home / ".local/state/opdisplay",
         true},
    };
    const fs::path was = fs::current_path();
    fs::current_path(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, v] : {std::pair{"OPDISPLAY_RECORD_DIR", c.record_env},
                                      std::pair{"STATE_DIRECTORY", c.state_directory},
                                      std::pair{"XDG_STATE_HOME", c.xdg_state_home}}) {
            if (v == unset) {
                unsetenv(name);
            } else {
                setenv(name, v.c_str(), 1);
            }
        }
        setenv("HOME", home.c_str(), 1);
        rec::Options o;
        if (c.option != unset) o.dir = c.option.c_str();
        const std::string log = RecorderRun(o, [] { rec::request("key"); });
        EXPECT_NE(log.find("saved to " + c.want.string() + " ("), std::string::npos) << log;
        size_t saved = 0;
        for (const std::string& n : Names(c.want))
            saved += n.size() > 10 && n.substr(n.size() - 10) == "-key.oprec";
        EXPECT_EQ(saved, 1u) << log;
        EXPECT_TRUE(Names(work).empty()) << ::testing::PrintToString(Names(work));
        if (c.made_private) {
            struct stat st {};
            ASSERT_EQ(stat(c.want.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        fs::remove_all(c.want);
    }
    // A run that saves nothing leaves nothing in the user's home.
    for (const char* v : {"OPDISPLAY_RECORD_DIR", "STATE_DIRECTORY", "XDG_STATE_HOME"}) unsetenv(v);
    RecorderRun(rec::Options{}, [] {});
    EXPECT_FALSE(fs::exists(home / ".local/state/opdisplay"));
    fs::current_path(was);
    fs::remove_all(top);
}

}  // namespace
