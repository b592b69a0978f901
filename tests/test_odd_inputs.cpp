// The programs under conditions a careless start or a broken disk gives them: closed standard
// descriptors, FIFOs, directories and devices where files belong, numbers that overflow, outputs
// that cannot be written, and signals nobody asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "host/stdfds.h"
#include "input/keyscript.h"
#include "png/png.h"
#include "support/log_text.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

// A program run with its stdout and stderr read through pipes (a file size limit in the child
// then limits only the files it writes), ended after deadline_ms if it has not ended by then.
struct Ran {
    int status = -1;  // exit status, 128 + signal, or -2 when it had to be killed
    std::string out, err;
};

struct Spawn {
    std::vector<int> closed;         // descriptors closed in the child (0, 1, 2)
    std::string stdout_path;         // stdout to this file instead of the pipe
    std::function<void()> in_child;  // runs in the child before exec
    int deadline_ms = 20000;
};

Ran RunProgram(const std::string& exe, const std::vector<std::string>& args,
               const Spawn& how = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        if (!how.stdout_path.empty()) {
            const int f = open(how.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (f < 0 || dup2(f, 1) != 1) _exit(120);
            close(f);
        }
        if (how.in_child) how.in_child();
        for (int fd : how.closed) close(fd);
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Ran r;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(how.deadline_ms);
    bool killed = false;
    pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (!killed && std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(p[i].fd);
                p[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = killed ? -2 : WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

std::string Lines1(const std::string& s) {
    return std::to_string(std::count(s.begin(), s.end(), '\n'));
}

// A fresh directory of the test, removed at the end.
class OddInputs : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir =
            fs::path(::testing::TempDir()) /
            ("odd-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string file(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
        return path(name);
    }
    std::string fifo(const std::string& name) const {
        EXPECT_EQ(mkfifo(path(name).c_str(), 0600), 0);
        return path(name);
    }
    // A copy of the build's data files.
    std::string data() const {
        const fs::path d = dir / "data";
        fs::create_directories(d);
        fs::copy(OPDISPLAY_DATA_DIR, d, fs::copy_options::recursive);
        return d.string();
    }
};

std::vector<std::string> Quiet(const std::string& data, const char* secs = "0.5") {
    return {"--headless",       "--data-dir", data, "--controller",
            "/nonexistent/ctl", "--run-for",  secs};
}

// ---- descriptors 0, 1 and 2 -------------------------------------------------------------------

TEST(StdFds, ClosedDescriptorsAreOpenedOnDevNullAndOpenOnesAreKept) {
    struct stat null_st {};
    ASSERT_EQ(stat("/dev/null", &null_st), 0);
    // Each case in a child of its own: it closes some descriptors, takes the guard, then opens a
    // file, which must not get one of the three numbers.
    for (const std::vector<int>& closed :
         std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1, 2}, {1, 2}, {}}) {
        SCOPED_TRACE(::testing::PrintToString(closed));
        const pid_t pid = fork();
        if (pid == 0) {
            for (int fd : closed) close(fd);
            host::std_fds_guard("test");
            const int f = open("/dev/zero", O_RDONLY);
            if (f <= 2) _exit(10);
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat st {};
                if (fstat(fd, &st) != 0) _exit(11);
                const bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
                if (was_closed && st.st_rdev != null_st.st_rdev) _exit(12);
            }
            _exit(0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), 0);
    }
}

// Started with stderr closed, the display's log went into the controller line, which took the
// free number 2: the controller read the log's characters as soft keys held.
TEST_F(OddInputs, WithStderrClosedTheControllerLineGetsOnlyButtonBytes) {
    const int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    const std::string slave = ptsname(m);
    // Kept open here so that the line stays up between the display's opens.
    const int keep = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keep, 0);
    std::vector<std::string> args = Quiet(data(), "1.5");
    args[4] = slave;
    args.push_back("--log");
    args.push_back(path("log.txt"));
    Spawn how;
    how.closed = {2};
    const Ran r = RunProgram(Bin("opdisplay"), args, how);
    EXPECT_EQ(r.status, 0);
    std::string got;
    fcntl(m, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(m, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(keep);
    close(m);
    EXPECT_FALSE(got.empty()) << "no button byte reached the line";
    // No key is held: every button byte is 0, and no text came.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\0'), static_cast<long>(got.size()))
        << got.substr(0, 80);
    // The log file is written once, not a second time through descriptor 2.
    const std::vector<std::string> lines = Lines(Slurp(path("log.txt")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find(" start (pid ") != std::string::npos; }),
              1);
}

// ---- data files and inputs that are not regular files -------------------------------------------

TEST_F(OddInputs, DataFilesThatAreNotRegularFilesEndTheStartWithTheirFixedMessage) {
    struct Case {
        const char* file;
        const char* message;
        const char* reason;
        bool fifo;  // else a directory
    } cases[] = {
        {"TEXTS/INDEX.BIN", ".\\TEXTS\\INDEX.BIN not found ...", "not a regular file", true},
        {"TEXTS/TEXT.BIN", ".\\TEXTS\\TEXT.BIN not found ...", "not a regular file", true},
        {"LOGO/LOGO.BIN", ".\\LOGO\\LOGO.BIN not found ...", "not a regular file", true},
        {"TEXTS/INDEX.BIN", ".\\TEXTS\\INDEX.BIN not found ...", "a directory", false},
        {"LOGO/LOGO.BIN", ".\\LOGO\\LOGO.BIN not found ...", "a directory", false},
    };
    const std::string d = data();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.fifo ? " as a FIFO" : " as a directory"));
        const fs::path f = fs::path(d) / c.file;
        const fs::path keep = f.string() + ".keep";
        fs::rename(f, keep);
        if (c.fifo)
            ASSERT_EQ(mkfifo(f.c_str(), 0600), 0);
        else
            fs::create_directory(f);
        Spawn how;
        how.deadline_ms = 10000;
        const Ran r = RunProgram(Bin("opdisplay"), Quiet(d), how);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, std::string("\r\n") + c.message + "\n");
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        fs::remove(f);
        fs::rename(keep, f);
    }
}

TEST_F(OddInputs, ToolInputsThatAreNotRegularFilesAreRefusedWithOneLine) {
    const std::string d = fs::path(OPDISPLAY_DATA_DIR).string();
    const std::string logo = d + "/LOGO/LOGO.BIN";
    const std::string fifo_path = fifo("fifo");
    const std::string sub = path("sub");
    fs::create_directory(sub);
    const std::string incl_dir = file("incl-dir.txt", "include \"sub\"\n");
    const std::string incl_zero = file("incl-zero.txt", "include \"/dev/zero\"\n");
    const std::string big = path("big.txt");
    {
        std::ofstream b(big);
        for (int i = 0; i < (1 << 20) / 16 + 1; ++i) b << "mode = 0x21    \n";
    }
    struct Case {
        const char* prog;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {"opdisplay-render", {sub}, 1, "a directory, not a regular file"},
        {"opdisplay-render", {"/dev/zero"}, 1, "not a regular file"},
        {"opdisplay-render", {fifo_path}, 1, "not a regular file"},
        {"opdisplay-render", {big}, 1, "larger than 1024 KB"},
        {"opdisplay-render", {incl_dir}, 1, "a directory, not a regular file"},
        {"opdisplay-render", {incl_zero}, 1, "not a regular file"},
        {"opdisplay-logo", {"to-png", sub, path("o.png")}, 1, "a directory"},
        {"opdisplay-logo", {"to-png", "/dev/zero", path("o.png")}, 1, "not a regular file"},
        {"opdisplay-logo", {"to-bin", fifo_path, path("o.bin")}, 1, "not a regular file"},
        {"opdisplay-logo", {"to-bin", sub, path("o.bin")}, 1, "a directory"},
        {"opdisplay-sim", {"--pty", "--scenario", sub}, 2, "a directory"},
        {"opdisplay-sim", {"--pty", "--tour", fifo_path}, 2, "not a regular file"},
        {"opdisplay-sim", {"--pty", "--panel-script", sub}, 2, "a directory"},
        {"opdisplay-sim", {"--pty", "--scenario", incl_zero}, 2, "not a regular file"},
        {"opdisplay", {"--headless", "--keys", sub}, 2, "a directory"},
        {"opdisplay", {"--headless", "--keys", "/dev/zero"}, 2, "not a regular file"},
        {"opdisplay", {"--headless", "--keys", fifo_path}, 2, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prog) + " " + ::testing::PrintToString(c.args));
        Spawn how;
        how.deadline_ms = 10000;
        const Ran r = RunProgram(Bin(c.prog), c.args, how);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(Lines1(r.err), "1") << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    (void)logo;
}

// file_read and read_input_file judge what they open; the reasons are the system's own words.
TEST_F(OddInputs, FileReadsRefuseWhatIsNotARegularFileAndSayWhy) {
    file("plain", "12345");
    fifo("fifo");
    fs::create_directory(dir / "sub");
    file("locked", "secret");
    chmod(path("locked").c_str(), 0);
    host::set_data_dir(dir.c_str());
    struct Case {
        const char* name;
        long got;
        const char* why;
    } cases[] = {
        {"plain", 5, ""},
        {"fifo", -1, "not a regular file"},
        {"sub", -1, "a directory, not a regular file"},
        {"missing", -1, "No such file or directory"},
        {"..\\plain", -1, "the path leaves the data directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buf[16];
        EXPECT_EQ(host::file_read(c.name, buf, sizeof buf), c.got);
        if (c.got < 0) {
            EXPECT_STREQ(host::file_read_error(), c.why);
        }
        std::string out, err;
        const bool ok = host::read_input_file(path(c.name), 100, &out, &err);
        if (c.got >= 0 || std::string(c.name).find("..") != std::string::npos) continue;
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, path(c.name) + ": " + c.why);
    }
    std::string out, err;
    EXPECT_FALSE(host::read_input_file(path("plain"), 4, &out, &err));
    EXPECT_EQ(err, path("plain") + ": larger than 4 bytes");
    // A file its reader may not read is said so, not "not found": as the service user (an
    // unprivileged user for a test run as root).
    const pid_t pid = fork();
    if (pid == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(20);
        uint8_t buf[16];
        if (host::file_read("locked", buf, sizeof buf) != -1) _exit(21);
        _exit(std::strcmp(host::file_read_error(), "Permission denied") == 0 ? 0 : 22);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0) << "20: no user to be, 21: read, 22: another reason";
    host::set_data_dir(".");
}

// ---- numbers ----------------------------------------------------------------------------------

TEST_F(OddInputs, KeyScriptTimesAndNumbersOutsideTheirBoundsAreRefusedWithTheLine) {
    struct Case {
        const char* line;
        const char* says;  // empty: accepted
    } cases[] = {
        {"1e10 press Esc", "expected the time in seconds first (0..1000000000)"},
        {"1e300 press Esc", "expected the time in seconds first"},
        {"inf press Esc", "expected the time in seconds first"},
        {"nan press Esc", "expected the time in seconds first"},
        {"-1 press Esc", "expected the time in seconds first"},
        {"0 hold F1 1e300", "hold needs a length in seconds (0..1000000000)"},
        {"0 hold F1 nan", "hold needs a length in seconds"},
        {"0 hold F1 -inf", "hold needs a length in seconds"},
        {"0 press code 99999999999999999999", "a key code is 0..255"},
        {"0 touch-down 99999999999 key 1", "a finger is 0..9"},
        {"0 touch-down 0 nan 10", "expected a picture point"},
        {"0 touch-down 0 10 1e300", "expected a picture point"},
        {"0 mouse-down 320 10", "expected a picture point"},
        {"0 mouse-down key 99999999999", "expected a picture point"},
        {"1000000000 press Esc", ""},
        {"0.5 hold F1 1000000000", ""},
        {"0 touch-down 0 319 239", ""},
        {"1e3 mouse-down key 4", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string keys = file("keys.txt", std::string("# one line\n") + c.line + "\n");
        const char* why = input::keyscript_load(keys.c_str());
        if (!*c.says) {
            EXPECT_EQ(why, nullptr) << why;
            continue;
        }
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(std::string(why).rfind(keys + ":2: " + c.says, 0), 0u) << why;
    }
    input::keyscript_load(file("none.txt", "").c_str());
}

TEST_F(OddInputs, CommandLineNumbersThatAreNotFiniteOrOutOfBoundsAreUsageErrors) {
    const std::string d = data();
    for (const char* v : {"nan", "inf", "-inf", "1e300", "1e7x", "0x"}) {
        SCOPED_TRACE(v);
        std::vector<std::string> args = Quiet(d);
        args.push_back("--idle-gap-us");
        args.push_back(v);
        Spawn how;
        how.deadline_ms = 10000;
        const Ran r = RunProgram(Bin("opdisplay"), args, how);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--idle-gap-us needs microseconds"), std::string::npos) << r.err;
    }
}

// ---- outputs that cannot be written
// --------------------------------------------------------------

bool HaveDevFull() {
    struct stat st {};
    return stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode);
}

TEST(PngWrite, AFullDiskIsAFailureWithTheReasonAndNoFileIsLeft) {
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7919 >> 3);
    if (HaveDevFull()) {
        std::string err;
        EXPECT_FALSE(png::png_write_rgb("/dev/full", 640, 480, rgb.data(), &err));
        EXPECT_EQ(err, "cannot write /dev/full: No space left on device");
    }
    // A file size limit cuts a regular file the way a full disk does.
    const std::string out =
        ::testing::TempDir() + "/png-limit-" + std::to_string(getpid()) + ".png";
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::string err;
        if (png::png_write_rgb(out.c_str(), 640, 480, rgb.data(), &err)) _exit(30);
        if (err != "cannot write " + out + ": File too large") _exit(31);
        struct stat st {};
        _exit(stat(out.c_str(), &st) == 0 ? 32 : 0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0) << "30: success, 31: another reason, 32: a cut file was left";
}

TEST_F(OddInputs, ToolsExitOneWithOneLineWhenTheirOutputCannotBeWritten) {
    if (!HaveDevFull()) GTEST_SKIP() << "no /dev/full";
    const std::string d = fs::path(OPDISPLAY_DATA_DIR).string();
    const std::string scenario = OPDISPLAY_SOURCE_DIR "/data/scenarios/ScrA1-x.txt";
    const std::string logo = d + "/LOGO/LOGO.BIN";
    const std::string pbm = file("l.pbm", "P1\n8 2\n10101010\n01010101\n");
    struct Case {
        const char* prog;
        std::vector<std::string> args;
        bool to_stdout;  // the output is stdout, on /dev/full
    } cases[] = {
        {"opdisplay-render", {"-o", "/dev/full", scenario}, false},
        {"opdisplay-render", {"--raw", "/dev/full", scenario}, false},
        {"opdisplay-render", {"--trace", scenario}, true},
        {"opdisplay-render", {"--help"}, true},
        {"opdisplay-logo", {"to-png", logo, "/dev/full"}, false},
        {"opdisplay-logo", {"to-bin", pbm, "/dev/full"}, false},
        {"opdisplay-logo", {"--help"}, true},
        {"opdisplay-texts", {"get", d, "0", "1"}, true},
        {"opdisplay-texts", {"--help"}, true},
        {"opdisplay-fonts", {"--metrics"}, true},
        {"opdisplay-fonts", {"--sheet", "/dev/full"}, false},
        {"opdisplay-sim", {"--help"}, true},
        {"opdisplay", {"--help"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prog) + " " + ::testing::PrintToString(c.args));
        Spawn how;
        if (c.to_stdout) how.stdout_path = "/dev/full";
        const Ran r = RunProgram(Bin(c.prog), c.args, how);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(Lines1(r.err), "1") << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    }
}

// Pictures the display cannot save: one log line for each reason, not one a shot and not none.
TEST_F(OddInputs, ShotsThatCannotBeWrittenAreLoggedOncePerReason) {
    const std::string d = data();
    const std::string shots = path("shots");
    // The tour changes the screen every 0.3 s: several shots, all too large for the limit.
    const std::string keys = file("keys.txt", "0.2 press 3\n0.4 press F6\n0.6 press 5\n");
    std::vector<std::string> args = Quiet(d, "1.2");
    args.insert(args.end(), {"--shots", shots, "--keys", keys});
    Spawn how;
    how.in_child = [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &lim);
    };
    const Ran r = RunProgram(Bin("opdisplay"), args, how);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t said = 0;
    for (size_t at = 0; (at = r.err.find("cannot save the picture", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, 1u) << r.err;
    EXPECT_NE(r.err.find("File too large (said once for this reason)"), std::string::npos) << r.err;
    // No cut picture is left behind.
    for (const auto& e : fs::directory_iterator(shots)) ADD_FAILURE() << "left: " << e.path();
}

// ---- signals ----------------------------------------------------------------------------------

// SIGUSR1 asks for a recording; SIGUSR2 and SIGALRM have no use and are logged.
TEST_F(OddInputs, SignalsThatDoNotEndTheDisplayAreLoggedAndItGoesOn) {
    const std::string d = data();
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM}) {
        SCOPED_TRACE(strsignal(sig));
        std::vector<std::string> args = Quiet(d, "1.5");
        args.push_back("--stats");
        const std::string pidfile = path("pid");
        args.push_back("--record-dir");
        args.push_back(pidfile.substr(0, pidfile.rfind('/')));
        const std::string shots = path("shots-" + std::to_string(sig));
        fs::create_directories(shots);
        args.push_back("--shots");
        args.push_back(shots);
        Spawn how;
        pid_t self = 0;
        std::thread sender;
        // The signal comes while the main loop runs (once the first picture is saved); the
        // child's pid is found from the file it writes.
        how.in_child = [pidfile] { std::ofstream(pidfile) << getpid(); };
        sender = std::thread([&] {
            EXPECT_TRUE(AwaitFirstShot(shots)) << "no picture in " << shots;
            std::ifstream(pidfile) >> self;
            if (self > 0) kill(self, sig);
        });
        const Ran r = RunProgram(Bin("opdisplay"), args, how);
        sender.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("ticks="), std::string::npos) << "the statistics of a normal end";
        if (sig == SIGUSR1) {
            // SIGUSR1 has its use: it asks the flight recorder for a recording.
            EXPECT_NE(r.err.find("(signal, the last"), std::string::npos) << r.err;
        } else {
            const std::string name = sig == SIGUSR2 ? "SIGUSR2" : "SIGALRM";
            EXPECT_NE(r.err.find(" " + name + " received"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find(" exit 0: --run-for 1.5 s over"), std::string::npos) << r.err;
    }
}

// With the recorder off, a SIGUSR1 has nothing to do: it is said, but at most once a minute, so a
// script that sends it in a loop cannot fill the log (500 signals gave 500 lines).
TEST_F(OddInputs, ASigusr1FloodWithTheRecorderOffIsSaidOnce) {
    const std::string d = data();
    std::vector<std::string> args = Quiet(d, "60");
    args.insert(args.end(), {"--record-minutes", "0"});
    Child disp(Bin("opdisplay"), args, {"JOURNAL_STREAM"});
    const auto t0 = std::chrono::steady_clock::now();
    while (disp.Err().find("cannot open the controller line") == std::string::npos &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 500; ++i) {
        kill(disp.pid(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The last of them has been looked at once the loop has said a later signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(disp.pid(), SIGUSR2);
    const auto t1 = std::chrono::steady_clock::now();
    while (disp.Err().find("SIGUSR2 received") == std::string::npos &&
           std::chrono::steady_clock::now() - t1 < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Child::Result r = disp.Stop();
    EXPECT_EQ(r.status, 0) << r.err;
    size_t said = 0;
    for (size_t at = 0; (at = r.err.find("SIGUSR1 received", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, 1u) << r.err;
    EXPECT_NE(r.err.find("SIGUSR1 received: the recorder is off (--record-minutes 0), ignored"),
              std::string::npos)
        << r.err;
}

}  // namespace

namespace {

// ---- the simulator's record of the wire ---------------------------------------------------------

// A good frame whose characters the line did not all take (the reader fell behind and the
// pseudo-terminal's buffer was full) is not a good frame on the wire: the simulator counts it in
// frames_dropped and marks it in its frame log, so that a soak does not count it as lost by the
// display.
TEST_F(OddInputs, FramesTheLineDidNotTakeWholeAreCountedDroppedAndLogged) {
    const std::string scenario = OPDISPLAY_SOURCE_DIR "/data/scenarios/ScrA1-x.txt";
    const std::string log = path("frames.log");
    Child sim(Bin("opdisplay-sim"), {"--pty", "--scenario", scenario, "--gap-ms", "5", "--run-for",
                                     "4", "--stats", "--frame-log", log});
    const std::string pty = sim.FirstLine();
    ASSERT_FALSE(pty.empty());
    // Held open and never read: the buffer fills after about two seconds of frames.
    const int s = open(pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(s, 0);
    const Child::Result r = sim.Wait();
    close(s);
    ASSERT_EQ(r.status, 0) << r.err;
    auto stat = [&](const std::string& name) {
        const size_t at = r.out.find("\n" + name + "=");
        return at == std::string::npos ? -1L : std::atol(r.out.c_str() + at + name.size() + 2);
    };
    const long sent = stat("frames_sent"), dropped = stat("frames_dropped");
    EXPECT_GT(dropped, 0) << r.out;
    EXPECT_LT(dropped, sent) << r.out;
    // One line a frame; the ones with characters lost are the dropped ones.
    long lines = 0, with_loss = 0;
    for (const std::string& l : Lines(Slurp(log))) {
        ++lines;
        EXPECT_NE(l.find(" good paused="), std::string::npos) << l;
        if (l.find(" dropped=0") == std::string::npos) ++with_loss;
    }
    EXPECT_GE(lines, sent - 1);  // the frame on its way at the end is not logged
    EXPECT_EQ(with_loss, dropped);
}

}  // namespace
