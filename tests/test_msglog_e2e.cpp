// ctest-labels: nosan
// The message log of the running display: the controller's messages as they appear and go away
// with their texts in the language of the moment, the link lost on a stall and back, the start
// and the end with its reason, and a log file that cannot be written, which costs nothing but
// one line on stderr.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/log_text.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

// The lines that start with prefix.
std::vector<std::string> Starting(const std::vector<std::string>& lines,
                                  const std::string& prefix) {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at index 0, so this is a test of the
    // line's start. The log's order is kept, which lets callers compare the result with a whole
    // expected sequence.
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The process id keeps test processes that run at the same time apart. Only the path is made here;
// the caller creates the file and removes it.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/msglog-e2e-" + std::to_string(getpid()) + "-" + name;
}

std::string Scenario(const char* name) {
    return std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/" + name;
}

// The display against the simulator (sim_args) for secs seconds with extra display arguments.
Child::Result AgainstSimulator(std::vector<std::string> sim_args, std::vector<std::string> args,
                               double secs) {
    sim_args.insert(sim_args.begin(), {"--pty", "--wait-for-display"});
    Child sim(Bin("opdisplay-sim"), sim_args);
    // The simulator has to be running first: its first line of output is the pseudo-terminal's
    // path, which the display gets as its --controller.
    const std::string pty = sim.FirstLine();
    // This is EXPECT because gtest's ASSERT macros return without a value, which a function
    // returning a Result cannot do. After a failure here the display is still run.
    EXPECT_EQ(pty.rfind("/dev/", 0), 0u) << sim.Out();
    std::vector<std::string> a = {"--headless", "--data-dir", OPDISPLAY_DATA_DIR,  "--controller",
                                  pty,          "--run-for",  std::to_string(secs)};
    a.insert(a.end(), args.begin(), args.end());
    // Waiting for the display before stopping the simulator keeps the line up for the display's
    // whole run. The result is the display's; the simulator's own is not looked at.
    Child::Result r = Child(Bin("opdisplay"), a).Wait();
    sim.Stop();
    return r;
}

TEST(MessageLogRun, MessagesAreLoggedAsTheyAppearAndGoAwayInTheCurrentLanguage) {
    const std::string tour = Temp("tour.txt"), log = Temp("display.log");
    // English error 5, no message, the same error in Czech, an English notice.
    std::ofstream(tour) << "1.2 " << Scenario("ScrErr-error.txt") << "\n"
                        << "1.2 " << Scenario("link-pattern.txt") << "\n"
                        << "1.2 " << Scenario("ScrErr-error-cz.txt") << "\n"
                        << "1.2 " << Scenario("ScrJ5-notice.txt") << "\n"
                        << "30 " << Scenario("link-pattern.txt") << "\n";
    // The whole file is compared below, from first line to last, so nothing from an earlier run
    // under this path may be in it.
    fs::remove(log);
    // Four steps of 1.2 s end at 4.8 s, so a run of 5.6 s leaves 0.8 s for the notice to go away.
    // The last step's 30 s outlast the run, so the tour does not reach its end.
    const Child::Result r = AgainstSimulator({"--tour", tour}, {"--log", log}, 5.6);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Texts(Slurp(log));
    ASSERT_FALSE(lines.empty()) << r.err;
    const std::string en = "Lubrication pressure too low / Check the oil level of the slideways";
    // The text is UTF-8 written as bytes. A hex escape swallows all hex digits after it, so a
    // letter from a to f right behind one needs the literal split there.
    const std::string cz =
        "N\xC3\xADzk\xC3\xBD tlak maz\xC3\xA1n\xC3\xAD / Zkontrolujte olej maz\xC3\xA1n\xC3\xAD "
        "veden\xC3\xAD";
    // Each "gone" line repeats the text that was shown, in that text's language. Comparing whole
    // vectors also refuses extra, missing or reordered message lines.
    const std::vector<std::string> want = {
        "message 5 error shown: " + en,
        "message 5 error gone: " + en,
        "message 5 error shown: " + cz,
        "message 5 error gone: " + cz,
        "message 150 notice shown: Plunge grinding",
        "message 150 notice gone: Plunge grinding",
    };
    EXPECT_EQ(Starting(lines, "message "), want) << r.err;
    EXPECT_EQ(lines.front().rfind("start (pid ", 0), 0u) << lines.front();
    // No --log-max-kb was given, so 1024 KB is the default limit.
    EXPECT_NE(lines.front().find("log file " + log + ", rotated at 1024 KB"), std::string::npos);
    EXPECT_EQ(Starting(lines, "opened the controller line /dev/").size(), 1u) << r.err;
    EXPECT_EQ(Starting(lines, "link up: the first good frame").size(), 1u) << r.err;
    // Going from one scenario of the tour to the next must not count as a lost link.
    EXPECT_TRUE(Starting(lines, "link lost").empty()) << r.err;
    EXPECT_EQ(lines.back(), "exit 0: --run-for 5.6 s over");
    // stderr carries the same lines (journald keeps them under the service).
    EXPECT_EQ(Texts(r.err), lines);
    fs::remove(log);
    fs::remove(tour);
}

TEST(MessageLogRun, TheLinkLostOnAStallAndBackIsLogged) {
    // The stall of 7.5 s outlasts the 6.9 s after which the loss is logged, by 0.6 s. The run of
    // 9.6 s leaves 2.1 s for the frames before the stall and those that bring the link back.
    const Child::Result r =
        AgainstSimulator({"--scenario", Scenario("link-pattern.txt"), "--frames", "5", "--fault",
                          "stall:1", "--stall-s", "7.5"},
                         {}, 9.6);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> link = Starting(Texts(r.err), "link ");
    const std::vector<std::string> want = {
        "link up: the first good frame from the controller",
        "link lost: no good frame from the controller for 6.9 s",
        "link back: good frames from the controller again",
    };
    EXPECT_EQ(link, want) << r.err;
}

TEST(MessageLogRun, StartAndExitAreLoggedWithTheReason) {
    const std::vector<std::string> quiet = {"--headless", "--data-dir", OPDISPLAY_DATA_DIR,
                                            "--controller", "/nonexistent/ctl"};
    // Esc from a key script.
    const std::string keys = Temp("keys.txt");
    std::ofstream(keys) << "0.2 press Esc\n";
    std::vector<std::string> a = quiet;
    // The 20 s are only an upper bound: Esc comes at 0.2 s, and the last log line tells which of
    // the two ended the run.
    a.insert(a.end(), {"--keys", keys, "--run-for", "20"});
    Child::Result esc = Child(Bin("opdisplay"), a).Wait();
    EXPECT_EQ(esc.status, 0) << esc.err;
    std::vector<std::string> lines = Texts(esc.err);
    ASSERT_GE(lines.size(), 3u) << esc.err;
    EXPECT_EQ(lines.front().rfind("start (pid ", 0), 0u) << esc.err;
    EXPECT_NE(lines.front().find("buttons from the keyboard, data directory " +
                                 std::string(OPDISPLAY_DATA_DIR) + ", log file none"),
              std::string::npos)
        << esc.err;
    // The display goes on without its controller line, and the failed open is logged just once in
    // the run.
    EXPECT_EQ(Starting(lines, "cannot open the controller line /nonexistent/ctl: ").size(), 1u)
        << esc.err;
    EXPECT_EQ(lines.back(), "exit 0: Esc");
    fs::remove(keys);
    // A stop by the system.
    a = quiet;
    a.insert(a.end(), {"--run-for", "20"});
    Child term(Bin("opdisplay"), a);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // past the start-up
    // The signal must find the display's handling in place; SIGTERM's default action would kill
    // the process with no exit line and no status 0.
    const Child::Result t = term.Stop();
    EXPECT_EQ(t.status, 0) << t.err;
    lines = Texts(t.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "exit 0: SIGTERM");
    // A missing data file: the fixed message on stdout, and the end with it in the log.
    const Child::Result miss =
        Child(Bin("opdisplay"), {"--headless", "--data-dir", "/nonexistent/data"}).Wait();
    EXPECT_EQ(miss.status, 1);
    // The comparison is exact, with the leading CR LF and the final line end. The log line below
    // has the same message without them.
    EXPECT_EQ(miss.out, "\r\n.\\TEXTS\\INDEX.BIN not found ...\n");
    lines = Texts(miss.err);
    ASSERT_EQ(lines.size(), 2u) << miss.err;
    EXPECT_EQ(lines[1], "exit 1: .\\TEXTS\\INDEX.BIN not found ...");
}

TEST(MessageLogRun, ALogFileThatCannotBeWrittenIsSaidOnceAndTheDisplayGoesOn) {
    // The two paths fail at different steps: /dev/full opens but refuses each write, while the
    // other cannot even be opened because its directory does not exist.
    struct Case {
        std::string path, said;
    } cases[] = {
        {"/dev/full", "cannot write the log file /dev/full: No space left on device"},
        {"/nonexistent/dir/display.log",
         "cannot open the log file /nonexistent/dir/display.log: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Child::Result r =
            AgainstSimulator({"--scenario", Scenario("ScrErr-error.txt")},
                             {"--log", c.path, "--log-max-kb", "1", "--stats"}, 1.5);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = Texts(r.err);
        EXPECT_EQ(Starting(lines, c.said).size(), 1u) << r.err;
        // This count also catches a second complaint in other words, which the prefix test above
        // would miss.
        size_t about_file = 0;
        for (const std::string& l : lines)
            if (l.find("the log file") != std::string::npos) ++about_file;
        EXPECT_EQ(about_file, 1u) << r.err;
        // The display went on: frames were taken and the message was logged on stderr.
        EXPECT_EQ(Starting(lines, "message 5 error shown: ").size(), 1u) << r.err;
        EXPECT_EQ(lines.back(), "exit 0: --run-for 1.5 s over");
        // The line end in the search text limits the match to a count of exactly zero;
        // frames_good=10 does not match.
        EXPECT_EQ(r.out.find("frames_good=0\n"), std::string::npos) << r.out;
    }
    // The limit of 1 KB brings rotation within reach. Renaming the log would move the device node
    // itself, so it must still be a character device, with no rotated copy beside it.
    struct stat st {};
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(fs::exists("/dev/full.1"));
}

TEST(MessageLogRun, BadLogOptionsAreUsageErrors) {
    // Each inner list is a whole command line: a missing value, an empty one, then sizes that are
    // zero, negative, fractional, not a number or too large.
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--log"},
                                               {"--log="},
                                               {"--log-max-kb", "0"},
                                               {"--log-max-kb", "-5"},
                                               {"--log-max-kb", "1.5"},
                                               {"--log-max-kb", "lots"},
                                               {"--log-max-kb", "2000000"}}) {
        SCOPED_TRACE(bad[0] + (bad.size() > 1 ? " " + bad[1] : ""));
        const Child::Result r = Child(Bin("opdisplay"), bad).Wait();
        EXPECT_EQ(r.status, 2);
        // One line end means one line of complaint, without a usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--log"), std::string::npos) << r.err;
    }
}

}  // namespace
