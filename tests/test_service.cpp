// ctest-labels: serial nosan
// The display under systemd, as the service runs it: the notifications on a made-up
// NOTIFY_SOCKET (READY once after the first picture, WATCHDOG while the main loop runs and none
// once it stands still, STATUS with the link's state), the log lines journald gets (a priority
// each, no time stamp of its own), and the tick and the readers at real-time priority as the
// service's own user with the unit's capability, or one log line saying why not (and one for a
// memory lock refused).
//
// The main loop is made to stand still with OPDISPLAY_TEST_HANG_AFTER_S (the other threads go
// on, as they would with a main loop stuck in a driver); SIGSTOP would stop all threads alike.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_text.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/service-" + std::to_string(getpid()) + "-" + name;
}

// A datagram socket where the display's notifications arrive, as systemd's would.
class NotifySocket {
  public:
    // abstract: a name in the abstract namespace, which NOTIFY_SOCKET writes as "@name".
    explicit NotifySocket(bool abstract = false)
        : path_(abstract ? "@opdisplay-test-notify-" + std::to_string(getpid()) : Temp("notify")) {
        if (!abstract) std::remove(path_.c_str());
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
        socklen_t len = sizeof a;
        if (abstract) {
            a.sun_path[0] = 0;
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size());
        }
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0) << path_;
    }
    ~NotifySocket() {
        close(fd_);
        if (path_[0] != '@') std::remove(path_.c_str());
    }
    const std::string& path() const { return path_; }

    struct Message {
        double at_s;  // since Collect began
        std::string text;
    };
    // The messages that arrive within secs; stop(msgs) may end the wait early.
    template <class Stop>
    std::vector<Message> Collect(double secs, Stop stop) {
        std::vector<Message> got;
        const auto t0 = Clock::now();
        for (;;) {
            const double el = std::chrono::duration<double>(Clock::now() - t0).count();
            if (el >= secs || stop(got)) return got;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>((secs - el) * 1000) + 1) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n > 0)
                got.push_back({std::chrono::duration<double>(Clock::now() - t0).count(),
                               std::string(buf, static_cast<size_t>(n))});
        }
    }

  private:
    std::string path_;
    int fd_ = -1;
};

bool Has(const std::string& msg, const std::string& field) {
    return ("\n" + msg + "\n").find("\n" + field) != std::string::npos;
}

int CountWith(const std::vector<NotifySocket::Message>& m, const std::string& field,
              double from = 0, double to = 1e9) {
    int n = 0;
    for (const auto& x : m)
        if (Has(x.text, field) && x.at_s >= from && x.at_s < to) ++n;
    return n;
}

std::vector<std::string> DisplayArgs(const std::string& run_for,
                                     const std::string& data_dir = OPDISPLAY_DATA_DIR) {
    return {"--headless",        "--data-dir", data_dir, "--controller",
            "/nonexistent/port", "--run-for",  run_for};
}

TEST(ServiceNotify, ReadyOnceAfterTheFirstPictureThenTheWatchdogWhilePassesRun) {
    NotifySocket sock;
    // WatchdogSec=0.4 s: the display pings every 100 ms.
    Child disp(Bin("opdisplay"), DisplayArgs("1.5"),
               {"NOTIFY_SOCKET=" + sock.path(), "WATCHDOG_USEC=400000", "WATCHDOG_PID"});
    const auto msgs = sock.Collect(
        20, [](const auto& m) { return !m.empty() && Has(m.back().text, "STOPPING=1"); });
    const Child::Result r = disp.Wait();
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(msgs.empty());
    EXPECT_TRUE(Has(msgs.front().text, "READY=1")) << "the first message: " << msgs.front().text;
    EXPECT_EQ(CountWith(msgs, "READY=1"), 1);
    EXPECT_TRUE(
        Has(msgs.front().text, "STATUS=waiting for the first good frame from the controller"))
        << msgs.front().text;
    const double ready = msgs.front().at_s;
    // 1.5 s at one ping per 100 ms, with room for a loaded machine.
    EXPECT_GE(CountWith(msgs, "WATCHDOG=1", ready), 6);
    EXPECT_TRUE(Has(msgs.back().text, "STOPPING=1"));
}

// The service manager's socket may be an abstract name; a watchdog meant for another process
// (WATCHDOG_PID) is none of the display's.
TEST(ServiceNotify, AnAbstractSocketAndAWatchdogForAnotherProcess) {
    struct Case {
        bool abstract;
        std::string watchdog_pid;
        bool pings;
    };
    for (const Case& c : {Case{true, "", true}, Case{false, "WATCHDOG_PID=1", false}}) {
        SCOPED_TRACE(c.abstract ? "abstract socket" : c.watchdog_pid);
        NotifySocket sock(c.abstract);
        std::vector<std::string> env = {"NOTIFY_SOCKET=" + sock.path(), "WATCHDOG_USEC=400000"};
        env.push_back(c.watchdog_pid.empty() ? "WATCHDOG_PID" : c.watchdog_pid);
        Child disp(Bin("opdisplay"), DisplayArgs("1"), env);
        const auto msgs = sock.Collect(
            20, [](const auto& m) { return !m.empty() && Has(m.back().text, "STOPPING=1"); });
        const Child::Result r = disp.Wait();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(CountWith(msgs, "READY=1"), 1);
        EXPECT_EQ(CountWith(msgs, "WATCHDOG=1") > 0, c.pings);
        EXPECT_EQ(CountWith(msgs, "STOPPING=1"), 1);
    }
}

TEST(ServiceNotify, NoReadyWhenNoPictureCanBeShown) {
    NotifySocket sock;
    const std::string empty = Temp("empty");
    fs::create_directories(empty);
    Child disp(Bin("opdisplay"),
               {"--headless", "--data-dir", empty, "--controller", "/nonexistent/port"},
               {"NOTIFY_SOCKET=" + sock.path(), "WATCHDOG_USEC=400000"});
    const Child::Result r = disp.Wait();
    EXPECT_EQ(r.status, 1);
    const auto msgs = sock.Collect(0.3, [](const auto&) { return false; });
    EXPECT_EQ(CountWith(msgs, "READY=1"), 0);
    EXPECT_EQ(CountWith(msgs, "WATCHDOG=1"), 0);
}

TEST(ServiceNotify, TheWatchdogStopsWhenTheMainLoopStandsStill) {
    NotifySocket sock;
    Child disp(Bin("opdisplay"), DisplayArgs("30"),
               {"NOTIFY_SOCKET=" + sock.path(), "WATCHDOG_USEC=400000",
                "OPDISPLAY_TEST_HANG_AFTER_S=0.8"});
    const auto start = sock.Collect(
        20, [](const auto& m) { return !m.empty() && Has(m.front().text, "READY=1"); });
    // From READY on (the first pass came just before it): 0.8 s of passes, then none.
    const auto msgs = sock.Collect(2.5, [](const auto&) { return false; });
    // The other threads go on: the process is alive, though its main loop is not.
    EXPECT_EQ(kill(disp.pid(), 0), 0);
    kill(disp.pid(), SIGKILL);
    const Child::Result r = disp.Wait();
    ASSERT_FALSE(start.empty()) << r.err;
    EXPECT_EQ(Count(r.err, "the main loop stands still for the watchdog test"), 1u) << r.err;
    EXPECT_GE(CountWith(msgs, "WATCHDOG=1", 0, 0.7), 3);
    EXPECT_EQ(CountWith(msgs, "WATCHDOG=1", 1.3), 0);
}

TEST(ServiceNotify, StatusFollowsTheLink) {
    Child sim(Bin("opdisplay-sim"),
              {"--pty", "--scenario",
               std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/link-pattern.txt"});
    const std::string pty = sim.FirstLine();
    ASSERT_EQ(pty.rfind("/dev/", 0), 0u) << sim.Out();
    NotifySocket sock;
    Child disp(
        Bin("opdisplay"),
        {"--headless", "--data-dir", OPDISPLAY_DATA_DIR, "--controller", pty, "--run-for", "1.5"},
        {"NOTIFY_SOCKET=" + sock.path()});
    const auto msgs = sock.Collect(
        20, [](const auto& m) { return !m.empty() && Has(m.back().text, "STOPPING=1"); });
    disp.Wait();
    sim.Stop();
    EXPECT_EQ(CountWith(msgs, "STATUS=link up: good frames from the controller"), 1);
    // No watchdog asked for: none sent.
    EXPECT_EQ(CountWith(msgs, "WATCHDOG=1"), 0);
}

// ---- the log under journald -------------------------------------------------------------------

// The display with stderr in a file that JOURNAL_STREAM names, as systemd's stream to journald;
// with console, stdin is that terminal, as the service's TTYPath= gives it.
Child::Result UnderJournald(const std::vector<std::string>& args, std::string* err,
                            const std::string& console = "") {
    const std::string file = Temp("journal-stream");
    std::string script = "exec 2>\"$0\"; JOURNAL_STREAM=$(stat -c %d:%i \"$0\") exec";
    if (!console.empty()) script = "exec 0<>'" + console + "'; " + script;
    for (size_t i = 0; i < args.size() + 1; ++i) script += " \"${" + std::to_string(i + 1) + "}\"";
    std::vector<std::string> a = {"-c", script, file, Bin("opdisplay")};
    a.insert(a.end(), args.begin(), args.end());
    Child::Result r = Child("/bin/sh", a).Wait();
    std::ifstream in(file);
    *err = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    return r;
}

TEST(ServiceJournal, EachLineHasItsPriorityAndNoTimeStampOfItsOwn) {
    const std::string log = Temp("display.log");
    std::remove(log.c_str());
    std::string err;
    std::vector<std::string> args = DisplayArgs("0.3");
    args.insert(args.end(), {"--log", log});
    const Child::Result r = UnderJournald(args, &err);
    ASSERT_EQ(r.status, 0) << err;
    const std::vector<std::string> lines = Lines(err);
    ASSERT_GE(lines.size(), 3u) << err;
    const std::regex line("<[346]>[^<].*");
    const std::regex stamp(".*[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:.*");
    for (const std::string& l : lines) {
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        EXPECT_FALSE(std::regex_match(l, stamp)) << l;
    }
    EXPECT_EQ(Count(err, "<6>start (pid "), 1u) << err;
    EXPECT_EQ(Count(err, "<4>cannot open the controller line /nonexistent/port"), 1u) << err;
    EXPECT_EQ(Count(err, "<6>exit 0: --run-for 0.3 s over"), 1u) << err;
    // The file keeps its own time stamps.
    const std::string file = Slurp(log);
    EXPECT_TRUE(
        std::regex_search(file, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ [+-][0-9]{4} "
                                           "exit 0: --run-for 0.3 s over")))
        << file;
    std::remove(log.c_str());
}

TEST(ServiceJournal, FailuresAndBadSettingsAreErrors) {
    std::string err;
    const std::string empty = Temp("empty-data");
    fs::create_directories(empty);
    Child::Result r = UnderJournald({"--headless", "--data-dir", empty}, &err);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Count(err, "<3>exit 1: .\\TEXTS\\INDEX.BIN not found ..."), 1u) << err;
    const std::string settings = Temp("bad.conf");
    std::ofstream(settings) << "OPDISPLAY_TOUCH=perhaps\n";
    r = UnderJournald({"--settings", settings, "--headless"}, &err);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(err,
              "<3>opdisplay: " + settings + " line 1: OPDISPLAY_TOUCH=perhaps needs yes or no\n");
}

// A bad setting under the service: the display ends with status 2 and its line in the journal,
// as always, and the same reason is written on the console it runs on, so that the panel does
// not stay black without a word; started by hand on a terminal, the line on stderr is all.
TEST(ServiceJournal, ABadSettingIsShownOnThePanelsConsoleToo) {
    const std::string settings = Temp("bad-console.conf");
    std::ofstream(settings) << "OPDISPLAY_TOUCH=perhaps\n";
    const std::string why = settings + " line 1: OPDISPLAY_TOUCH=perhaps needs yes or no";
    struct Case {
        const char* what;
        bool journald, console;
        bool shown;
    } cases[] = {
        {"the service on the panel's console", true, true, true},
        {"a service without a terminal", true, false, false},
        {"started by hand on a terminal, stderr to a file", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string console = ptsname(master);
        std::string err;
        Child::Result r;
        if (c.journald) {
            r = UnderJournald({"--settings", settings, "--headless"}, &err,
                              c.console ? console : "");
        } else {
            const std::string file = Temp("stderr");
            r = Child("/bin/sh", {"-c", "exec 0<>'" + console + "' 2>\"$0\"; exec \"$@\"", file,
                                  Bin("opdisplay"), "--settings", settings, "--headless"})
                    .Wait();
            err = Slurp(file);
            std::remove(file.c_str());
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(Count(err, why), 1u) << err;
        std::string shown;
        fcntl(master, F_SETFL, O_NONBLOCK);
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            shown.append(buf, static_cast<size_t>(n));
        close(master);
        shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
        if (c.shown) {
            EXPECT_NE(shown.find("opdisplay did not start:\n" + why), std::string::npos) << shown;
            EXPECT_NE(shown.find("systemctl restart opdisplay"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown, "");
        }
    }
}

// Every message before the log starts carries its priority too: the usage errors of the
// options, of the publisher's options checked together, of a key script, and the warning for an
// option the display does not know.
TEST(ServiceJournal, StartUpMessagesHaveTheirPriority) {
    const struct {
        std::vector<std::string> args;
        std::string want;
    } cases[] = {
        {{"--run-for", "x"},
         "<3>opdisplay: --run-for needs a number of seconds (0..1000000000) (see --help)\n"},
        {{"--bogus", "--run-for", "x"},
         "<4>opdisplay: ignoring the unknown option --bogus\n"
         "<3>opdisplay: --run-for needs a number of seconds (0..1000000000) (see --help)\n"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-ca", "/nonexistent"},
         "<3>opdisplay: --mqtt-ca works only with an mqtts:// broker (see --help)\n"},
        {{"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-auth-file", "/nonexistent"},
         "<3>opdisplay: --mqtt-auth-file /nonexistent cannot be read: No such file or directory\n"},
        {{"--keys", "/nonexistent"},
         "<3>opdisplay: --keys /nonexistent: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front());
        std::string err;
        const Child::Result r = UnderJournald(args, &err);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(err, c.want);
    }
}

// ---- real-time priority as the service's user -------------------------------------------------

// The scheduling policy of each named thread of pid.
std::map<std::string, int> Policies(pid_t pid) {
    std::map<std::string, int> out;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(t.path() / "comm");
        std::string name;
        std::getline(in, name);
        out[name] = sched_getscheduler(static_cast<pid_t>(std::stol(t.path().filename().string())));
    }
    return out;
}

// Whether user nobody can run exe and read its data in data_dir, tried in a child that
// becomes nobody.
bool NobodyCanReach(const std::string& exe, const std::string& data_dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 &&
                        setresuid(65534, 65534, 65534) == 0 && access(exe.c_str(), X_OK) == 0 &&
                        access((data_dir + "/TEXTS/INDEX.BIN").c_str(), R_OK) == 0 &&
                        access((data_dir + "/LOGO/LOGO.BIN").c_str(), R_OK) == 0;
        _exit(ok ? 0 : 1);
    }
    int st = 0;
    return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// The display and its data where user nobody can reach them: the build's own, or, when the
// checkout lies under a directory that only root may enter (a clone in /root), copies in a
// temporary directory that everyone may enter.
struct ForNobody {
    std::string exe = Bin("opdisplay"), data = OPDISPLAY_DATA_DIR, why_not;
    fs::path copy;

    ForNobody() {
        if (NobodyCanReach(exe, data)) return;
        std::string tmpl = (fs::temp_directory_path() / "opdisplay-nobody-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            why_not = "cannot make a temporary directory";
            return;
        }
        copy = tmpl;
        std::error_code ec;
        fs::permissions(copy,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        ec);
        fs::copy_file(exe, copy / "opdisplay", ec);
        if (!ec) fs::copy(data, copy / "data", fs::copy_options::recursive, ec);
        exe = (copy / "opdisplay").string();
        data = (copy / "data").string();
        if (ec || !NobodyCanReach(exe, data))
            why_not = "user nobody cannot reach " + copy.string() + " either";
    }
    ~ForNobody() {
        std::error_code ec;
        if (!copy.empty()) fs::remove_all(copy, ec);
    }
};

// The display as user nobody with what the unit gives it (setpriv doing what User=,
// NoNewPrivileges=, CapabilityBoundingSet= and AmbientCapabilities= do), or without the
// capability; the policies of its threads after half a second.
struct AsUser {
    std::map<std::string, int> policy;
    Child::Result r;
};
AsUser RunAsServiceUser(const ForNobody& files, bool with_right, bool no_memlock = false) {
    std::vector<std::string> a = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                  "--no-new-privs"};
    // LimitMEMLOCK=0 (prlimit lowering the limit first, which needs no right).
    if (no_memlock) a.insert(a.begin(), {"--memlock=0:0", "/usr/bin/setpriv"});
    if (with_right)
        a.insert(a.end(), {"--inh-caps=-all,+sys_nice", "--ambient-caps=-all,+sys_nice",
                           "--bounding-set=-all,+sys_nice"});
    else
        a.insert(a.end(), {"--inh-caps=-all", "--bounding-set=-all"});
    a.push_back("--");
    a.push_back(files.exe);
    for (const std::string& s : DisplayArgs("1.5", files.data)) a.push_back(s);
    AsUser u;
    Child disp(no_memlock ? "/usr/bin/prlimit" : "/usr/bin/setpriv", a, {"OPDISPLAY_BIN"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    u.policy = Policies(disp.pid());
    u.r = disp.Wait();
    return u;
}

TEST(ServiceRealtime, TheServiceUserGetsFifoForTheTickAndTheReaderOrOneLineWhy) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the display as another user";
    const ForNobody files;
    if (!files.why_not.empty()) GTEST_SKIP() << files.why_not;
    {
        SCOPED_TRACE("with CAP_SYS_NICE, as the unit gives it");
        const AsUser u = RunAsServiceUser(files, true);
        ASSERT_EQ(u.r.status, 0) << u.r.err;
        ASSERT_TRUE(u.policy.count("tick")) << u.r.err;
        ASSERT_TRUE(u.policy.count("reader-ctl")) << u.r.err;
        EXPECT_EQ(u.policy.at("tick"), SCHED_FIFO);
        EXPECT_EQ(u.policy.at("reader-ctl"), SCHED_FIFO);
        EXPECT_EQ(u.policy.at("opdisplay"), SCHED_OTHER) << "the main thread stays ordinary";
        EXPECT_EQ(Count(u.r.err, "real-time priority refused"), 0u) << u.r.err;
    }
    {
        SCOPED_TRACE("without it");
        const AsUser u = RunAsServiceUser(files, false);
        ASSERT_EQ(u.r.status, 0) << u.r.err;
        ASSERT_TRUE(u.policy.count("tick")) << u.r.err;
        EXPECT_EQ(u.policy.at("tick"), SCHED_OTHER);
        EXPECT_EQ(u.policy.at("reader-ctl"), SCHED_OTHER);
        // One line for both threads, saying what to do.
        EXPECT_EQ(Count(u.r.err, "real-time priority refused"), 1u) << u.r.err;
        EXPECT_EQ(Count(u.r.err, "give the display CAP_SYS_NICE"), 1u) << u.r.err;
    }
    if (access("/usr/bin/prlimit", X_OK) == 0) {
        SCOPED_TRACE("with the right but no room to lock memory");
        const AsUser u = RunAsServiceUser(files, true, true);
        ASSERT_EQ(u.r.status, 0) << u.r.err;
        EXPECT_EQ(u.policy.at("tick"), SCHED_FIFO);
        EXPECT_EQ(Count(u.r.err, "the tick's memory lock was refused"), 1u) << u.r.err;
        EXPECT_EQ(Count(u.r.err, "LimitMEMLOCK="), 1u) << u.r.err;
    }
}

}  // namespace
