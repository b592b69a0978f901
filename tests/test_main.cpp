// Start-up of the display program: the -p rule, the start-up messages in their order, exit
// statuses, usage errors, and Esc from a key script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string bin(const char* name) {
    const char* dir = std::getenv("OPDISPLAY_BIN");
    return std::string(dir ? dir : OPDISPLAY_BINARY_DIR "/bin") + "/" + name;
}

// Runs the display with args, stdout and stderr captured, and extra environment settings; with
// sig set, that signal is sent to it after signal_after_ms.
// With sig: sent once the display has saved its first picture into shots (args name it with
// --shots), when its main loop runs.
Result Display(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
               int sig = 0, const std::string& shots = "") {
    // The process id keeps test processes that run at the same time apart. Within one process each
    // run overwrites the files of the run before, so Result carries copies of the text.
    const std::string tag = std::to_string(getpid());
    std::string outf = ::testing::TempDir() + "/main_out" + tag + ".txt";
    std::string errf = ::testing::TempDir() + "/main_err" + tag + ".txt";
    pid_t pid = fork();
    // The child must end in execv or _exit: returning from here would run the rest of the tests a
    // second time. 120 (no redirection) and 127 (no program) are statuses that no test expects.
    if (pid == 0) {
        // putenv stores the pointer, not a copy; the strings in env live until execv replaces the
        // process. With glibc an entry without "=" removes the variable, while "DISPLAY=" leaves
        // it set but empty.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (!freopen(outf.c_str(), "w", stdout) || !freopen(errf.c_str(), "w", stderr)) _exit(120);
        std::vector<char*> argv;
        std::string b = bin("opdisplay");
        argv.push_back(b.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(b.c_str(), argv.data());
        _exit(127);
    }
    if (sig) {
        // EXPECT and not ASSERT: even without a picture the signal must go out and the child must
        // be collected below.
        EXPECT_TRUE(AwaitFirstShot(shots)) << "no picture in " << shots;
        kill(pid, sig);
    }
    int st = 0;
    // There is no time limit here, so a run that is expected to go on needs --run-for in its
    // arguments.
    waitpid(pid, &st, 0);
    Result r;
    // A death by signal reads as a shell shows it: SIGTERM, 15, gives 143, so it cannot pass for a
    // normal exit with 0.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::ifstream o(outf), e(errf);
    r.out.assign(std::istreambuf_iterator<char>(o), {});
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    return r;
}

// A data directory holding the named files copied from the build's data.
std::string DataDir(const std::string& name, const std::vector<std::string>& files) {
    fs::path d = fs::path(::testing::TempDir()) /
                 ("opdisplay-main-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(d);
    // Both subdirectories exist even for an empty file list, so a test of missing files lacks just
    // the files. A file absent from the build's data makes copy_file throw, which fails the test.
    fs::create_directories(d / "TEXTS");
    fs::create_directories(d / "LOGO");
    for (const std::string& f : files) fs::copy_file(fs::path(OPDISPLAY_DATA_DIR) / f, d / f);
    return d.string();
}

const std::vector<std::string> kAll = {"TEXTS/INDEX.BIN", "TEXTS/TEXT.BIN", "LOGO/LOGO.BIN"};

// A short headless run against ports that do not exist: the link stays lost.
std::vector<std::string> Quiet(const std::string& data) {
    // Tests overwrite args[8], the value after --run-for, by its position; an argument inserted
    // before it would send their value elsewhere.
    return {"--headless", "--data-dir",       data,        "--controller", "/nonexistent/ctl",
            "--panel",    "/nonexistent/pnl", "--run-for", "0.3",          "--stats"};
}

TEST(Main, MissingFilesGiveTheirMessageInTheOrderIndexTextLogo) {
    struct Case {
        std::vector<std::string> files;
        const char* out;
    } cases[] = {
        {{}, "\r\n.\\TEXTS\\INDEX.BIN not found ...\n"},
        {{"TEXTS/TEXT.BIN", "LOGO/LOGO.BIN"}, "\r\n.\\TEXTS\\INDEX.BIN not found ...\n"},
        {{"TEXTS/INDEX.BIN"}, "\r\n.\\TEXTS\\TEXT.BIN not found ...\n"},
        {{"TEXTS/INDEX.BIN", "TEXTS/TEXT.BIN"}, "\r\n.\\LOGO\\LOGO.BIN not found ...\n"},
    };
    int i = 0;
    // The first two cases expect the same text: with several files missing, just the first in the
    // order is reported. No --run-for is passed, so the display has to end by itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        Result r = Display(
            {"--headless", "--data-dir", DataDir("missing" + std::to_string(i++), c.files)});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Main, ADamagedLogoIsRefusedWithOneLine) {
    std::string d = DataDir("badlogo", {"TEXTS/INDEX.BIN", "TEXTS/TEXT.BIN"});
    std::ofstream(d + "/LOGO/LOGO.BIN", std::ios::binary)
        << std::string("\x40\xC0\x01", 3);  // too wide
    Result r = Display({"--headless", "--data-dir", d});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("\r\n.\\LOGO\\LOGO.BIN is damaged: ", 0), 0u) << r.out;
    // One newline belongs to the leading \r\n, the other ends the message.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
}

TEST(Main, RunForZeroEndsAfterTheFirstPass) {
    std::vector<std::string> args = Quiet(DataDir("runfor0", kAll));
    args[8] = "0";
    auto t0 = std::chrono::steady_clock::now();
    Result r = Display(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    // The statistics are printed even after so short a run; no frame can be good, since the
    // controller port does not exist.
    EXPECT_NE(r.out.find("frames_good=0\n"), std::string::npos) << r.out;
}

TEST(Main, OnlyAnExactFirstArgumentMinusPSelectsThePanel) {
    std::string d = DataDir("panel", kAll);
    struct Case {
        std::vector<std::string> first;
        bool panel;
    } cases[] = {
        {{"-p"}, true}, {{"-P"}, true},   {{"-px"}, false},
        {{"p"}, false}, {{"--p"}, false}, {{"--headless", "-p"}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        // The case's arguments go ahead of the quiet ones, so its first entry is the program's
        // first argument. In the "--headless", "-p" case -p comes second: the run still ends with
        // 0, but the panel is not selected.
        std::vector<std::string> args = c.first;
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
        for (const std::string& a : Quiet(d)) args.push_back(a);
        Result r = Display(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("frames_good=0\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("panel_polls=") != std::string::npos, c.panel) << r.out;
    }
}

TEST(Main, UsageErrorsExitWithStatus2AndOneLine) {
    // A value that parses as a number can still be refused: inf, nan, 1e11 and -1 for --run-for,
    // and 0 for --idle-gap-us. --run-for 0 is valid, as the test of the first pass shows.
    const std::vector<std::vector<std::string>> bad = {
        {"--run-for"},          {"--run-for", "soon"},           {"--run-for", "inf"},
        {"--run-for", "nan"},   {"--run-for", "1e11"},           {"--run-for", "-1"},
        {"--idle-gap-us", "0"}, {"--keys", "/nonexistent/keys"}, {"--headless", "--fullscreen"},
        {"--stats=yes"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::vector<std::string> a = args;
        if (a[0] == "--keys") a.push_back("--headless");
        Result r = Display(a);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // Help that was asked for is no error: it goes to stdout with status 0.
    Result h = Display({"--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("--controller"), std::string::npos);
}

TEST(Main, VideoFailureEndsWithStatus3BeforeTheTickStarts) {
    Result r = Display({"--data-dir", DataDir("video", kAll), "--controller", "/nonexistent/ctl"},
                       {"SDL_VIDEODRIVER=nosuchdriver", "DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out.rfind("\r\n", 0), 0u);
    EXPECT_NE(r.out.find("GET VIDEOMODE INFO: Function call failed ..."), std::string::npos)
        << r.out;
    // Had the port been tried, the log would speak of the controller line, so its absence shows
    // that video comes first.
    EXPECT_EQ(r.err.find("controller line"), std::string::npos) << "the line was opened: " << r.err;
    // On stderr, the message log: the start, and the end with what SDL said and what helps.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find(" start (pid "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" exit 3: no video driver can start (SDL: nosuchdriver not available); "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("video and input groups"), std::string::npos) << r.err;
}

TEST(Main, AMissingKmsDeviceIsNamedAsTheCauseNotTheUsersGroups) {
    // Started before udev has loaded the graphics driver: SDL only says "not available".
    if (fs::exists("/dev/dri/card0")) GTEST_SKIP() << "this machine has a KMS device";
    Result r = Display({"--data-dir", DataDir("nokms", kAll), "--controller", "/nonexistent/ctl"},
                       {"SDL_VIDEODRIVER=kmsdrm", "DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "\r\nGET VIDEOMODE INFO: Function call failed ...\n");
    EXPECT_NE(r.err.find(" exit 3: no video driver can start (SDL: kmsdrm not available); no KMS "
                         "graphics device /dev/dri/card0"),
              std::string::npos)
        << r.err;
    // In the test above the log speaks of the video and input groups; here that advice would
    // mislead, as the device itself is absent.
    EXPECT_EQ(r.err.find("groups"), std::string::npos) << r.err;
}

TEST(Main, AVideoDriverThatShowsNothingCountsAsNoScreenUnlessAskedFor) {
    // No X, no Wayland, no KMS device: SDL would fall back to its offscreen driver.
    if (fs::exists("/dev/dri")) GTEST_SKIP() << "this machine has a KMS device";
    const std::string d = DataDir("noscreen", kAll);
    // No --headless here, as the search for a screen is what is tested; --run-for ends the runs in
    // which the driver is accepted.
    const std::vector<std::string> args = {"--data-dir",       d,           "--controller",
                                           "/nonexistent/ctl", "--run-for", "0.3"};
    // Names without "=" remove the variables; an SDL_VIDEODRIVER left over from the caller's
    // environment would count as asking for a driver.
    Result r = Display(args, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "\r\nGET VIDEOMODE INFO: Function call failed ...\n");
    EXPECT_NE(r.err.find("no screen found (SDL: it fell back to its offscreen driver"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("controller line"), std::string::npos) << r.err;
    // Asked for by name, the same driver is taken (tests, a remote view).
    for (const char* asked : {"SDL_VIDEODRIVER=offscreen", "SDL_VIDEODRIVER=x11,offscreen"}) {
        // In the second form x11 cannot start without a display, so SDL moves on to offscreen in
        // the list.
        SCOPED_TRACE(asked);
        // The offscreen driver loads EGL, whose allocations left at exit are not the display's.
        Result a =
            Display(args, {"DISPLAY", "WAYLAND_DISPLAY", asked, "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(a.status, 0) << a.out << a.err;
    }
}

TEST(Main, EscFromTheKeyScriptEndsTheProgramNormally) {
    std::string d = DataDir("esc", kAll);
    std::string keys = d + "/keys.txt";
    std::ofstream(keys) << "# link lost all along\n0.1 press 3\n0.2 press F6\n0.3 press Esc\n";
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> args = Quiet(d);
    args[8] = "20";  // --run-for far beyond the Esc
    args.push_back("--keys");
    args.push_back(keys);
    Result r = Display(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Ten seconds lie between the Esc at 0.3 and the --run-for limit of 20, so a run ended by the
    // limit fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_NE(r.out.find("link_lost=0"), std::string::npos);
}

TEST(Main, InterruptAndTerminateEndTheProgramAsEscDoes) {
    std::string d = DataDir("signal", kAll);
    for (int sig : {SIGINT, SIGTERM}) {
        std::vector<std::string> args = Quiet(d);
        args[8] = "20";  // --run-for far beyond the signal
        // Each signal has its own picture directory: a picture left by the SIGINT run could end
        // the wait of the SIGTERM run before its display is ready.
        const std::string shots = d + "/shots-" + std::to_string(sig);
        fs::create_directories(shots);
        args.push_back("--shots");
        args.push_back(shots);
        auto t0 = std::chrono::steady_clock::now();
        Result r = Display(args, {}, sig, shots);
        // If the signal had killed the display, the status would be 130 or 143 in place of 0.
        EXPECT_EQ(r.status, 0) << "signal " << sig << ": " << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_NE(r.out.find("ticks="), std::string::npos) << "the statistics of a normal end";
    }
}

}  // namespace
