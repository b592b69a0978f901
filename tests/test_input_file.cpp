// Input files of every kind (a directory, a FIFO, /dev/zero, a link to a secret, a huge file, an
// empty one, one with a NUL inside) against the one reader every program uses, and against every
// program's reader of a file it is given: nothing blocks, nothing crashes, memory stays bounded,
// each refusal is one line with its reason, and no refusal shows what the file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/input_file.h"
#include "support/loopback.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

// What a file no one but root may read holds: it must never reach a message.
const char kShadow[] = "root:*:20228:0:99999:7:::\ndaemon:*:20228:0:99999:7:::\n";
const char kShadowPart[] = "20228:0:99999";

// One directory of the test holding a file of every kind.
class Kinds : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("kinds-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "dir");
        ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
        Write("shadow", kShadow, 0600);
        fs::create_symlink(dir / "shadow", dir / "to-shadow");
        Write("empty", "", 0600);
        Write("nul", std::string("HIDDEN-BEFORE\0HIDDEN-AFTER\n", 27), 0600);
        // Larger than any program's bound, without taking the disk: a file with a hole.
        const int fd = open(path("huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 300ll << 20), 0);
        close(fd);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const {
        return name == "zero" ? "/dev/zero" : (dir / name).string();
    }
    std::string Write(const std::string& name, const std::string& text, mode_t mode) const {
        std::ofstream(dir / name, std::ios::binary) << text;
        chmod(path(name).c_str(), mode);
        return path(name);
    }
};

TEST_F(Kinds, TheReaderTakesOnlyARegularFileInsideItsBoundAndSaysWhyNot) {
    struct Case {
        const char* name;
        uint64_t max;
        long size;        // -1: refused
        const char* why;  // the reason of a refusal
        int error;        // the system's error number of it, 0 for a reason of our own
    } cases[] = {
        {"shadow", 1024, static_cast<long>(std::strlen(kShadow)), "", 0},
        {"to-shadow", 1024, static_cast<long>(std::strlen(kShadow)), "", 0},
        {"empty", 1024, 0, "", 0},
        {"nul", 1024, 27, "", 0},
        {"nul", 27, 27, "", 0},
        {"nul", 26, -1, "larger than 26 bytes", 0},
        {"huge", 64u << 10, -1, "larger than 64 KB", 0},
        {"dir", 1024, -1, "a directory, not a regular file", 0},
        {"fifo", 1024, -1, "not a regular file", 0},
        {"zero", 1024, -1, "not a regular file", 0},
        {"missing", 1024, -1, "No such file or directory", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.max));
        host::InputFile f;
        char buf[2048];
        const bool opened = f.open(path(c.name).c_str(), c.max);
        const long got = opened ? f.read_all(buf, sizeof buf) : -1;
        EXPECT_EQ(got, c.size);
        if (c.size < 0) {
            EXPECT_STREQ(f.why(), c.why);
            EXPECT_EQ(f.error(), c.error);
        }
        std::string out, err;
        EXPECT_EQ(host::read_input_file(path(c.name), c.max, &out, &err), c.size >= 0);
        EXPECT_EQ(err, c.size >= 0 ? "" : path(c.name) + ": " + c.why);
        if (c.size >= 0) {
            EXPECT_EQ(out.size(), static_cast<size_t>(c.size));
        }
    }
    // A file that outgrows the room given to read_all is refused, not cut.
    host::InputFile f;
    ASSERT_TRUE(f.open(path("shadow").c_str(), 1024));
    char small[8];
    EXPECT_EQ(f.read_all(small, sizeof small), -1);
    EXPECT_STREQ(f.why(), "larger than 8 bytes");
}

TEST_F(Kinds, ASecretFileIsReadWholeOnlyWhenNoOneElseMayReadIt) {
    Write("open", "token-token-token\n", 0644);
    Write("group", "token-token-token\n", 0640);
    Write("group-w", "token-token-token\n", 0620);
    Write("own", "token-token-token\n", 0400);
    struct Case {
        const char* name;
        unsigned forbidden;
        const char* why;  // null: read
    } cases[] = {
        {"own", S_IRWXG | S_IRWXO, nullptr},
        {"to-shadow", S_IRWXG | S_IRWXO, nullptr},
        {"empty", S_IRWXG | S_IRWXO, nullptr},
        {"group-w", S_IRGRP | S_IROTH, nullptr},
        {"group-w", S_IRWXG | S_IRWXO, "may be read by its group or others (mode 0620)"},
        {"open", S_IRGRP | S_IROTH, "may be read by its group or others (mode 0644)"},
        {"group", S_IRGRP | S_IROTH, "may be read by its group or others (mode 0640)"},
        {"huge", S_IRGRP | S_IROTH, "is larger than 4 KB"},
        {"dir", S_IRGRP | S_IROTH, "is a directory, not a regular file"},
        {"fifo", S_IRGRP | S_IROTH, "is not a regular file"},
        {"zero", S_IRGRP | S_IROTH, "is not a regular file"},
        {"missing", S_IRGRP | S_IROTH, "cannot be read: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[4097];
        size_t len = 99;
        const char* why =
            host::read_secret_file(path(c.name).c_str(), c.forbidden, buf, sizeof buf, &len);
        if (!c.why) {
            EXPECT_EQ(why, nullptr) << why;
            EXPECT_EQ(len, fs::file_size(path(c.name)));
            EXPECT_EQ(std::strlen(buf), len);
            continue;
        }
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
        EXPECT_EQ(len, 0u);
        EXPECT_STREQ(buf, "");
    }
}

TEST(ControlProblem, ANulOrAControlCharacterIsNamedPrintableTextIsNot) {
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"", nullptr},
        {"p=ss word#1", nullptr},
        {"\xC3\xA9t\xC3\xA9", nullptr},
        {std::string("abcdefghijklmnop\0SECRET", 23), "holds a NUL byte"},
        {std::string("20\0"
                     "000",
                     6),
         "holds a NUL byte"},
        {"tab\there", "holds a control character"},
        {"cr\rhere", "holds a control character"},
        {"esc\x1B[0m", "holds a control character"},
        {"del\x7F", "holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const char* why = host::control_problem(c.text.data(), c.text.size());
        if (c.why) {
            EXPECT_STREQ(why, c.why);
        } else {
            EXPECT_EQ(why, nullptr);
        }
    }
}

// ---- every program's readers ------------------------------------------------------------------

// A run that must end by itself within the deadline; one that hangs is killed and fails.
struct Ran {
    int status = -1;  // -2: it had to be killed
    std::string out, err;
};
Ran RunBounded(const std::string& exe, const std::vector<std::string>& args, int deadline_ms) {
    Child c(exe, args, {"JOURNAL_STREAM", "OPDISPLAY_SERVE_TOKEN"});
    if (!c.WaitFor(deadline_ms)) {
        kill(c.pid(), SIGKILL);
        const Child::Result r = c.Wait();
        return {-2, r.out, r.err};
    }
    const Child::Result r = c.Wait();
    return {r.status, r.out, r.err};
}

TEST_F(Kinds, EveryProgramRefusesWhatIsNotItsFileWithOneLineAndShowsNothingOfIt) {
    const std::string port = std::to_string(FreePort());
    // How each program is given a file, and what it does with each kind: exit status and a part
    // of its one line (the display goes on without a log file it cannot write).
    struct Reader {
        const char* name;
        bool one_at_a_time;  // the remote view's runs share its port
        std::function<std::pair<std::string, std::vector<std::string>>(const std::string&)> run;
        std::vector<std::pair<int, std::string>> expect;  // dir fifo zero to-shadow huge empty nul
    };
    auto display = [](std::vector<std::string> more) {
        std::vector<std::string> a = {"--headless",
                                      "--data-dir",
                                      OPDISPLAY_DATA_DIR,
                                      "--run-for",
                                      "0.3",
                                      "--controller",
                                      "/nonexistent/opdisplay-test-line"};
        a.insert(a.end(), more.begin(), more.end());
        return std::make_pair(Bin("opdisplay"), a);
    };
    // The simulator and the renderer read recordings alike.
    const std::vector<std::pair<int, std::string>> kRecordingTool = {
        {1, "a directory, not a regular file"},
        {1, "not a regular file"},
        {1, "not a regular file"},
        {1, "not a recording"},
        {1, "larger than 262144 KB"},
        {1, "not a recording"},
        {1, "not a recording"}};
    const Reader readers[] = {
        {"--settings",
         false,
         [&](const std::string& f) {
             return display({"--settings", f});
         },
         {{2, "cannot be read: a directory, not a regular file"},
          {2, "cannot be read: not a regular file"},
          {2, "cannot be read: not a regular file"},
          {2, "line 1 is not NAME=value"},
          {2, "cannot be read: larger than 64 KB"},
          {0, ""},
          {2, "line 1 is not NAME=value"}}},
        {"--mqtt-ca",
         false,
         [&](const std::string& f) {
             return display(
                 {"--mqtt", "mqtts://127.0.0.1:1", "--machine-name", "m1", "--mqtt-ca", f});
         },
         {{2, "is a directory, not a regular file"},
          {2, "is not a regular file"},
          {2, "is not a regular file"},
          {0, ""},
          {2, "is larger than 1024 KB"},
          {0, ""},
          {0, ""}}},
        {"--mqtt-auth-file",
         false,
         [&](const std::string& f) {
             return display(
                 {"--mqtt", "mqtt://127.0.0.1:1", "--machine-name", "m1", "--mqtt-auth-file", f});
         },
         {{2, "is a directory, not a regular file"},
          {2, "is not a regular file"},
          {2, "is not a regular file"},
          {2, "holds a line that is neither user=NAME nor password=SECRET"},
          {2, "is larger than 2 KB"},
          {2, "names no user"},
          {2, "holds a line that is neither user=NAME nor password=SECRET"}}},
        {"--serve-token-file",
         true,
         [&](const std::string& f) {
             return display({"--serve", "127.0.0.1:" + port, "--serve-token-file", f});
         },
         {{2, "is a directory, not a regular file"},
          {2, "is not a regular file"},
          {2, "is not a regular file"},
          {0, ""},
          {2, "is larger than 4 KB"},
          {2, "holds no token (its first line is empty)"},
          {2, "holds a NUL byte in its token"}}},
        {"opdisplay-sim --replay", false,
         [&](const std::string& f) {
             return std::make_pair(
                 Bin("opdisplay-sim"),
                 std::vector<std::string>{"--pty", "--replay", f, "--run-for", "0.3"});
         },
         kRecordingTool},
        {"opdisplay-render --recording", false,
         [&](const std::string& f) {
             return std::make_pair(Bin("opdisplay-render"),
                                   std::vector<std::string>{"--recording", f, "--list"});
         },
         kRecordingTool},
        // Last: it writes into what it is given (and rotates the huge file away).
        {"--log",
         false,
         [&](const std::string& f) {
             return display({"--log", f});
         },
         {{0, "Is a directory"},
          {0, "not a regular file"},
          {0, ""},
          {0, ""},
          {0, ""},
          {0, ""},
          {0, ""}}},
    };
    const char* const kinds[] = {"dir", "fifo", "zero", "to-shadow", "huge", "empty", "nul"};
    for (const Reader& rd : readers) {
        // The kinds of one reader side by side.
        std::vector<std::thread> runs;
        std::vector<Ran> got(std::size(kinds));
        for (size_t k = 0; k < std::size(kinds); ++k) {
            runs.emplace_back([&, k] {
                const auto [exe, args] = rd.run(path(kinds[k]));
                got[k] = RunBounded(exe, args, 15000);
            });
            if (rd.one_at_a_time) {
                runs.back().join();
                runs.pop_back();
            }
        }
        for (std::thread& t : runs) t.join();
        for (size_t k = 0; k < std::size(kinds); ++k) {
            SCOPED_TRACE(std::string(rd.name) + " " + kinds[k]);
            const Ran& r = got[k];
            EXPECT_EQ(r.status, rd.expect[k].first) << r.err;
            EXPECT_NE(r.err.find(rd.expect[k].second), std::string::npos) << r.err;
            if (r.status != 0) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            }
            for (const std::string& text : {r.out, r.err}) {
                EXPECT_EQ(text.find(kShadowPart), std::string::npos) << text;
                EXPECT_EQ(text.find("HIDDEN"), std::string::npos) << text;
            }
        }
    }
}

// The log file's open never waits: a FIFO is said once and refused, the display goes on, ends
// when its time is over and at once on SIGTERM.
TEST_F(Kinds, ALogFileThatIsAFifoNeverHoldsTheDisplay) {
    const std::vector<std::string> base = {"--headless",
                                           "--data-dir",
                                           OPDISPLAY_DATA_DIR,
                                           "--controller",
                                           "/nonexistent/opdisplay-test-line",
                                           "--log",
                                           path("fifo")};
    std::vector<std::string> timed = base;
    timed.insert(timed.end(), {"--run-for", "1"});
    const Ran r = RunBounded(Bin("opdisplay"), timed, 15000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("cannot open the log file " + path("fifo") +
                         ": not a regular file; the log goes on on stderr only"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("exit 0: --run-for 1 s over"), std::string::npos) << r.err;

    // With a reader on the FIFO the same: it is not written to.
    const int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Child endless(Bin("opdisplay"), base, {"JOURNAL_STREAM"});
    // Its main loop runs once it has tried the controller line (after SIGTERM is its own).
    const auto t0 = std::chrono::steady_clock::now();
    while (endless.Err().find("cannot open the controller line") == std::string::npos &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(endless.pid(), SIGTERM);
    const bool ended = endless.WaitFor(10000);
    if (!ended) kill(endless.pid(), SIGKILL);
    const Child::Result e = endless.Wait();
    EXPECT_TRUE(ended) << "SIGTERM did not end the display";
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find("exit 0: SIGTERM"), std::string::npos) << e.err;
    char buf[256];
    EXPECT_LE(read(reader, buf, sizeof buf), 0) << "the FIFO was written to";
    close(reader);
}

}  // namespace
