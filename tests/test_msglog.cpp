// ctest-labels: tsan
// The message log in this process: lines stamped and written in order to stderr and the file,
// the file rotated at its limit with one old file kept, the recent lines for a remote view, a
// stuck stderr or a file that cannot be written never holding up whoever hands a line over.
// The ThreadSanitizer job runs these too (several threads hand lines over).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "log/log.h"
#include "support/log_text.h"

namespace fs = std::filesystem;

namespace {

// Waits until the log thread has written n lines in all (at most 20 s).
void WaitWritten(uint64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    while (msglog::log_lines() < n &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Each test with stderr in a file of its own and a fresh directory.
class MessageLog : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("opdisplay-msglog-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        err_path_ = (dir_ / "stderr.txt").string();
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    void TearDown() override {
        msglog::log_stop();
        RestoreStderr();
        fs::remove_all(dir_);
    }
    void RestoreStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string Err() const { return Slurp(err_path_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::string err_path_;
    int saved_ = -1;
};

// The display's start: the log opened without its thread writes each line at once, to stderr
// and the file, as the thread does later; a start that fails before the thread runs keeps every
// line and closes the file.
TEST_F(MessageLog, BeforeItsThreadRunsTheLogWritesAtOnceAndAFailedStartKeepsEveryLine) {
    const std::string file = Path("display.log");
    msglog::log_open(file.c_str(), 1024);
    msglog::log_line("start");
    EXPECT_EQ(Texts(Slurp(file)), std::vector<std::string>{"start"});
    EXPECT_EQ(Texts(Err()), std::vector<std::string>{"start"});
    msglog::log_run();
    msglog::log_line("running");
    msglog::log_stop();
    EXPECT_EQ(Texts(Slurp(file)), (std::vector<std::string>{"start", "running"}));
    EXPECT_EQ(Slurp(file), Err());

    const std::string second = Path("second.log");
    msglog::log_open(second.c_str(), 1024);
    msglog::log_line("video failed");
    msglog::log_stop();  // never run
    msglog::log_line("after the end");
    EXPECT_EQ(Texts(Slurp(second)), std::vector<std::string>{"video failed"});
    EXPECT_EQ(Texts(Err()).back(), "after the end");
}

TEST_F(MessageLog, LinesAreStampedOneLineEachAndWrittenInOrderToStderrAndTheFile) {
    const std::string file = Path("display.log");
    msglog::log_start(file.c_str(), 1024);
    msglog::log_line("first");
    msglog::log_printf("message %d %s shown: %s", 5, "error", "Lubrication / Check");
    msglog::log_line("a line\nwith a break\tand a tab");
    // Cut to the room of a line, at a whole letter: 239 'x' and then two-byte letters.
    std::string longer(msglog::kLogLineMax - 1, 'x');
    for (int i = 0; i < 10; ++i) longer += "\xC3\xA1";
    msglog::log_line(longer.c_str());
    msglog::log_stop();
    const std::vector<std::string> want = {"first", "message 5 error shown: Lubrication / Check",
                                           "a line with a break and a tab",
                                           std::string(msglog::kLogLineMax - 1, 'x')};
    EXPECT_EQ(Texts(Err()), want);
    EXPECT_EQ(Slurp(file), Err());
    // The stamp is the local time of the moment the line was handed over.
    char now[32];
    const time_t t = time(nullptr);
    tm lt{};
    localtime_r(&t, &lt);
    std::strftime(now, sizeof now, "%Y-%m-%d", &lt);
    EXPECT_EQ(Err().rfind(now, 0), 0u) << Err();
    // Without the log thread a line goes straight to stderr.
    msglog::log_line("after the end");
    EXPECT_EQ(Texts(Err()).back(), "after the end");
}

TEST_F(MessageLog, TheFileIsRotatedAtItsLimitKeepingOneOldFile) {
    const std::string file = Path("display.log");
    // A file left from the last run, already near its limit, is appended to and rotated.
    std::ofstream(file) << std::string(1000, 'o') << "\n";
    msglog::log_start(file.c_str(), 1);
    std::vector<std::string> sent;
    for (int i = 0; i < 60; ++i) {
        sent.push_back("line " + std::to_string(i) + " " + std::string(40, 'a' + i % 26));
        msglog::log_line(sent.back().c_str());
    }
    msglog::log_stop();
    const std::string cur = Slurp(file), old = Slurp(file + ".1");
    EXPECT_LE(cur.size(), 1024u);
    EXPECT_LE(old.size(), 1024u);
    EXPECT_GT(old.size(), 900u) << "rotated well before the limit";
    EXPECT_FALSE(fs::exists(file + ".2"));
    // The old file and the current one hold the newest lines without a gap, in order.
    std::vector<std::string> got = Texts(old);
    for (const std::string& t : Texts(cur)) got.push_back(t);
    ASSERT_GE(got.size(), 20u);
    ASSERT_LE(got.size(), sent.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.end() - static_cast<long>(got.size())));
    // Every line reached stderr.
    EXPECT_EQ(Texts(Err()), sent);
}

// An outside rotation (logrotate without copytruncate) or a removal: the log starts a new file
// under its name instead of writing on into the moved one.
TEST_F(MessageLog, AFileMovedAwayIsStartedAgainUnderItsName) {
    const std::string file = Path("display.log");
    msglog::log_start(file.c_str(), 1024);
    const uint64_t before = msglog::log_lines();
    msglog::log_line("before the move");
    WaitWritten(before + 1);
    ASSERT_EQ(std::rename(file.c_str(), (file + ".moved").c_str()), 0);
    msglog::log_line("after the move");
    WaitWritten(before + 2);
    ASSERT_TRUE(fs::remove(file));
    msglog::log_line("after the removal");
    msglog::log_stop();
    EXPECT_EQ(Texts(Slurp(file + ".moved")), std::vector<std::string>{"before the move"});
    EXPECT_EQ(Texts(Slurp(file)), std::vector<std::string>{"after the removal"});
}

TEST_F(MessageLog, TheRecentLinesAreTheNewestWholeLinesThatFit) {
    msglog::log_start(nullptr, 1024);
    const uint64_t before = msglog::log_lines();
    // Handed over in bursts the queue can hold (a longer burst would be dropped in part).
    for (int i = 0; i < 250; ++i) {
        msglog::log_printf("recent %03d", i);
        if (i % 50 == 49) WaitWritten(before + static_cast<uint64_t>(i) + 1);
    }
    msglog::log_stop();
    EXPECT_EQ(msglog::log_lines() - before, 250u);
    static char all[msglog::kLogRecent * 300];
    const size_t n = msglog::log_recent(all, sizeof all);
    EXPECT_EQ(n, std::strlen(all));
    std::vector<std::string> got = Texts(all);
    ASSERT_EQ(got.size(), static_cast<size_t>(msglog::kLogRecent));
    EXPECT_EQ(got.front(), "recent 050");
    EXPECT_EQ(got.back(), "recent 249");
    // A small buffer gets the newest lines that fit whole, and always its NUL.
    const size_t line = Lines(all).back().size() + 1;
    char some[200];
    const size_t k = msglog::log_recent(some, 3 * line + 1);
    EXPECT_EQ(k, 3 * line);
    std::vector<std::string> three = {"recent 247", "recent 248", "recent 249"};
    EXPECT_EQ(Texts(some), three);
    EXPECT_EQ(msglog::log_recent(some, line), 0u);
    EXPECT_STREQ(some, "");
    EXPECT_EQ(msglog::log_recent(some, 0), 0u);
}

// journald stuck, a terminal on hold: stderr takes nothing. Whoever hands lines over goes on at
// once; lines beyond the queue are dropped and counted, and the log says so when it can.
TEST_F(MessageLog, AStuckStderrNeverHoldsUpTheLinesHandedOver) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fcntl(p[1], F_SETPIPE_SZ, 4096);
    dup2(p[1], 2);
    close(p[1]);
    msglog::log_start(nullptr, 1024);
    auto producer = std::async(std::launch::async, [] {
        for (int i = 0; i < 5000; ++i)
            msglog::log_printf("busy %04d %s", i, std::string(80, 'b').c_str());
        return true;
    });
    const bool done = producer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Drain the pipe so that the log thread can finish.
    std::string drained;
    std::thread reader([&] {
        char b[4096];
        ssize_t k;
        while ((k = read(p[0], b, sizeof b)) > 0) drained.append(b, static_cast<size_t>(k));
    });
    msglog::log_line("the last line");
    msglog::log_stop();
    RestoreStderr();  // closes the pipe's last writer: the reader ends
    reader.join();
    close(p[0]);
    ASSERT_TRUE(done) << "handing lines over waited for stderr";
    producer.get();
    const std::vector<std::string> got = Texts(drained);
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.size(), 5000u);
    bool said = false;
    for (const std::string& t : got)
        said = said ||
               t.find("log lines were dropped: the log could not keep up") != std::string::npos;
    EXPECT_TRUE(said) << drained.substr(0, 2000);
}

// A log file that cannot be opened or written is said once on stderr; every line still goes to
// stderr, and a device is written to, never renamed.
TEST_F(MessageLog, AFileThatCannotBeWrittenIsSaidOnceAndStderrGoesOn) {
    struct Case {
        std::string path, said;
    } cases[] = {
        {Path("no-such-dir") + "/display.log", "cannot open the log file "},
        {"/dev/full", "cannot write the log file /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const size_t from = Err().size();
        msglog::log_start(c.path.c_str(), 1);
        for (int i = 0; i < 40; ++i)
            msglog::log_printf("still here %02d %s", i, std::string(60, 's').c_str());
        msglog::log_stop();
        const std::vector<std::string> got = Texts(Err().substr(from));
        size_t said = 0, lines = 0;
        for (const std::string& t : got) {
            if (t.find("the log file") != std::string::npos) {
                ++said;
                EXPECT_EQ(t.rfind(c.said, 0), 0u) << t;
                EXPECT_NE(t.find("the log goes on on stderr only"), std::string::npos) << t;
            }
            if (t.rfind("still here ", 0) == 0) ++lines;
        }
        EXPECT_EQ(said, 1u);
        EXPECT_EQ(lines, 40u);
    }
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(fs::exists("/dev/full.1"));
}

TEST_F(MessageLog, LinesFromSeveralThreadsAreAllWrittenWhole) {
    const std::string file = Path("display.log");
    msglog::log_start(file.c_str(), 1024);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([k] {
            for (int i = 0; i < 25; ++i) {
                msglog::log_printf("thread %d line %02d", k, i);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    for (std::thread& t : threads) t.join();
    msglog::log_stop();
    const std::vector<std::string> got = Texts(Slurp(file));
    ASSERT_EQ(got.size(), 100u);
    for (int k = 0; k < 4; ++k) {
        int next = 0;
        for (const std::string& t : got)
            if (t.rfind("thread " + std::to_string(k) + " ", 0) == 0) {
                char want[32];
                std::snprintf(want, sizeof want, "thread %d line %02d", k, next++);
                EXPECT_EQ(t, want);
            }
        EXPECT_EQ(next, 25);
    }
}

}  // namespace
