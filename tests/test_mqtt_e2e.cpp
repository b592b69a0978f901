// ctest-labels: nosan serial
// The display reporting to a real mosquitto broker on loopback: every topic as the simulator's
// tour goes on, the Last Will when the display is killed, publishing again after the broker
// hung and restarted (at no cost in frames or ticks), TLS with a CA made here, a wrong CA and a
// wrong password refused with one clear line, and the password nowhere in the process's command
// line, environment or log. The frame and tick comparisons depend on the machine's pacing:
// these tests run alone (label serial).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/version.h"
#include "devkit/scenario.h"
#include "support/log_text.h"
#include "support/mqtt_broker.h"
#include "support/proc.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps runs side by side apart. The tests remove these files
// themselves.
std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/mqtt-e2e-" + std::to_string(getpid()) + "-" + name;
}

std::string Scenario(const std::string& name) {
    return std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/" + name;
}

int ModeOf(const std::string& scenario) {
    uint8_t frame[1024] = {};
    std::string err;
    EXPECT_TRUE(devkit::load(Scenario(scenario), frame, nullptr, &err)) << err;
    return frame[0x100];
}

// Turns the name=value lines of --stats into numbers and passes over lines without "=". Base 0
// also reads 0x1F as 31; text that is no number becomes 0, and a repeated name keeps its last
// value.
std::map<std::string, long> Stats(const std::string& out) {
    std::map<std::string, long> m;
    for (const std::string& l : Lines(out)) {
        const size_t eq = l.find('=');
        if (eq != std::string::npos)
            m[l.substr(0, eq)] = std::strtol(l.c_str() + eq + 1, nullptr, 0);
    }
    return m;
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa". The tests use it to check that a log line is said exactly once.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The simulator on a pty with sim_args, and the display on it with args.
struct Session {
    // Members are destroyed in reverse order, so the display goes before the simulator that feeds
    // it.
    std::unique_ptr<Child> sim, display;
    Session(std::vector<std::string> sim_args, const std::vector<std::string>& args) {
        sim_args.insert(sim_args.begin(), {"--pty", "--wait-for-display", "--stats"});
        sim = std::make_unique<Child>(Bin("opdisplay-sim"), sim_args);
        // The simulator has to be started first: its first output line is the path of the pty,
        // which becomes the display's --controller value.
        const std::string pty = sim->FirstLine();
        EXPECT_EQ(pty.rfind("/dev/", 0), 0u) << sim->Out();
        std::vector<std::string> a = {"--headless",       "--stats",      "--data-dir",
                                      OPDISPLAY_DATA_DIR, "--controller", pty};
        // The caller's options follow the fixed ones, so a test passes just what is special to it.
        a.insert(a.end(), args.begin(), args.end());
        display = std::make_unique<Child>(Bin("opdisplay"), a);
    }
};

constexpr int kStatsEveryMs = 10000;  // the display publishes its counters this often

// Keeps the order of arrival: the tests take the front as the first thing published on a topic and
// the back as its latest value.
std::vector<Received> On(const std::vector<Received>& all, const std::string& topic) {
    std::vector<Received> out;
    for (const Received& r : all)
        if (r.topic == topic) out.push_back(r);
    return out;
}

TEST(MqttRun, EveryTopicIsPublishedAsTheTourGoesOnAndTheLastWillSaysOfflineOnAKill) {
    SKIP_WITHOUT_MOSQUITTO();
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Stop();
    const std::string base = "opdisplay/hall3-m7/";
    Subscriber sub(broker.port, base + "#");
    ASSERT_TRUE(sub.connected());
    // The tour: an error message on its own screen, gone with the next step, then a notice.
    struct Step {
        const char* scenario;
        const char* screen;
    };
    const Step steps[] = {{"ScrJ5-go.txt", "ScrJ5"},       {"ScrJ1-inch.txt", "ScrJ1"},
                          {"ScrErr-error.txt", "ScrErr"},  {"ScrJ3-setup.txt", "ScrJ3"},
                          {"ScrJ2-question.txt", "ScrJ2"}, {"ScrJ5-notice.txt", "ScrJ5"}};
    const std::string tour = Temp("tour.txt");
    {
        std::ofstream t(tour);
        for (const Step& s : steps)
            t << (&s == &steps[5] ? "60 " : "1.5 ") << Scenario(s.scenario) << "\n";
    }
    Session run({"--tour", tour},
                {"--run-for", "60", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port),
                 "--machine-name", "hall3-m7"});
    // The counters come every 10 s: the second set counts the tour's frames.
    const bool stats = sub.WaitFor(
        [&](const Received& r) {
            return r.topic == base + "stats" &&
                   std::atol(Field(r.payload, "frames_good").c_str()) > 0;
        },
        20000);
    ASSERT_TRUE(sub.WaitFor(
        [&](const Received& r) {
            return r.topic == base + "message" && Field(r.payload, "number") == "150";
        },
        15000))
        << run.display->Out();
    std::vector<Received> all = sub.All();

    const std::vector<Received> state = On(all, base + "state");
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(Field(state[0].payload, "state"), "online") << state[0].payload;
    EXPECT_EQ(Field(state[0].payload, "machine"), "hall3-m7");
    EXPECT_EQ(Field(state[0].payload, "version"), cli::kVersion) << state[0].payload;
    EXPECT_EQ(Field(state[0].payload, "commit"), cli::kCommit) << state[0].payload;
    EXPECT_TRUE(std::regex_match(Field(state[0].payload, "started"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << state[0].payload;
    EXPECT_EQ(state[0].qos, 1) << state[0].payload;

    const std::vector<Received> link = On(all, base + "link");
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(Field(link[0].payload, "link"), "up");
    EXPECT_FALSE(Field(link[0].payload, "time").empty());

    // The screens in tour order, each once, after the logo shown before the first frame.
    std::vector<std::pair<std::string, int>> screens, want;
    for (const Received& r : On(all, base + "screen"))
        screens.emplace_back(Field(r.payload, "screen"),
                             std::atoi(Field(r.payload, "mode").c_str()));
    for (const Step& s : steps) want.emplace_back(s.screen, ModeOf(s.scenario));
    ASSERT_FALSE(screens.empty());
    if (screens.front() != want.front()) screens.erase(screens.begin());
    EXPECT_EQ(screens, want);

    // The messages, as the message log has them, at QoS 1.
    const std::string en = "Lubrication pressure too low / Check the oil level of the slideways";
    const std::vector<Received> msgs = On(all, base + "message");
    std::vector<std::string> got;
    for (const Received& r : msgs) {
        got.push_back(Field(r.payload, "number") + " " + Field(r.payload, "kind") + " " +
                      Field(r.payload, "event") + ": " + Field(r.payload, "text"));
        EXPECT_EQ(r.qos, 1) << r.payload;
        EXPECT_FALSE(r.retained) << r.payload;
    }
    const std::string q = "New grinding wheel fitted? / YES: new wheel   NO: keep the diameter";
    const std::vector<std::string> want_msgs = {"5 error shown: " + en, "5 error gone: " + en,
                                                "115 notice shown: " + q, "115 notice gone: " + q,
                                                "150 notice shown: Plunge grinding"};
    EXPECT_EQ(got, want_msgs);

    EXPECT_TRUE(stats) << "no stats with frames in 20 s";
    for (const Received& r : On(all, base + "stats")) {
        for (const char* k : {"frames_good", "frames_bad", "link_lost", "ticks", "tick_late_p99_us",
                              "tick_late_max_us", "mqtt_dropped", "time"})
            EXPECT_FALSE(Field(r.payload, k).empty()) << k << " in " << r.payload;
        EXPECT_EQ(Field(r.payload, "mqtt_dropped"), "0");
    }

    // A newcomer gets the retained state, link and screen at once.
    {
        Subscriber late(broker.port, base + "#");
        ASSERT_TRUE(
            late.WaitFor([&](const Received& r) { return r.topic == base + "screen"; }, 5000));
        ASSERT_TRUE(
            late.WaitFor([&](const Received& r) { return r.topic == base + "link"; }, 5000));
        const std::vector<Received> first = late.All();
        for (const Received& r : first) {
            if (r.topic != base + "stats") {
                EXPECT_TRUE(r.retained) << r.topic;
            }
        }
        const std::vector<Received> scr = On(first, base + "screen");
        ASSERT_FALSE(scr.empty());
        EXPECT_EQ(Field(scr.back().payload, "screen"), "ScrJ5");
        EXPECT_EQ(Field(scr.back().payload, "mode"), std::to_string(ModeOf("ScrJ5-notice.txt")));
    }

    // Killed: no goodbye from the display; the broker's Last Will says offline.
    kill(run.display->pid(), SIGKILL);
    const Child::Result r = run.display->Wait();
    EXPECT_EQ(r.status, 128 + SIGKILL);
    ASSERT_TRUE(sub.WaitFor(
        [&](const Received& m) {
            return m.topic == base + "state" && Field(m.payload, "state") == "offline";
        },
        10000))
        << broker.Stop();
    const std::vector<Received> end = On(sub.All(), base + "state");
    EXPECT_EQ(Field(end.back().payload, "reason"), "lost") << end.back().payload;
    EXPECT_EQ(Count(r.err, "connected to the MQTT broker mqtt://127.0.0.1:" +
                               std::to_string(broker.port) + ", topics opdisplay/hall3-m7/..."),
              1u)
        << r.err;
    fs::remove(tour);
}

// The display against the simulator's pattern for secs seconds with extra arguments; during()
// runs while it does.
struct Outcome {
    std::map<std::string, long> sim, display;
    std::string err;
    int status = -1;
};
Outcome PatternRun(double secs, const std::vector<std::string>& extra,
                   const std::function<void()>& during = nullptr) {
    std::vector<std::string> args = {"--run-for", std::to_string(secs)};
    args.insert(args.end(), extra.begin(), extra.end());
    // A fixed number of frames (one every 118 ms: 1027 characters and the 20 ms gap), all sent
    // while the display runs and until a few seconds before its end, far less than the 6.9 s
    // after which the link counts as lost.
    Session run({"--scenario", Scenario("link-pattern.txt"), "--frames",
                 std::to_string(static_cast<int>((secs - 4) / 0.118))},
                args);
    if (during) during();
    Outcome o;
    const Child::Result d = run.display->Wait();
    const Child::Result s = run.sim->Stop();
    o.status = d.status;
    o.display = Stats(d.out);
    o.sim = Stats(s.out);
    o.err = d.err;
    return o;
}

TEST(MqttRun, PublishingResumesAfterTheBrokerHangsOrRestartsAndCostsNoFrameOrTick) {
    SKIP_WITHOUT_MOSQUITTO();
    // Long enough for a stats message a whole period after the reconnect (below).
    const double secs = 30;
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Stop();
    const std::string base = "opdisplay/restart/";
    std::vector<Received> after;
    std::string broker_log;
    const Outcome with = PatternRun(
        secs,
        {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port), "--machine-name", "restart"},
        [&] {
            {
                Subscriber before(broker.port, base + "#");
                EXPECT_TRUE(before.WaitFor(
                    [&](const Received& r) { return r.topic == base + "link"; }, 5000));
                // First a broker that hangs with the connection open (the display cannot tell),
                // then one that is gone.
                broker.Pause();
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                broker.Resume();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            broker_log = broker.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            ASSERT_TRUE(broker.Start());
            // A broker without persistence knows nothing retained: what comes is said anew.
            Subscriber again(broker.port, base + "#");
            EXPECT_TRUE(again.WaitFor(
                [&](const Received& r) {
                    return r.topic == base + "state" && Field(r.payload, "state") == "online";
                },
                9000));
            EXPECT_TRUE(
                again.WaitFor([&](const Received& r) { return r.topic == base + "link"; }, 3000));
            // The counters come at the reconnect and every 10 s after: a subscriber that came
            // in after the display's reconnect (state and link then reach it as retained) waits
            // for the next ones.
            EXPECT_TRUE(again.WaitFor([&](const Received& r) { return r.topic == base + "stats"; },
                                      kStatsEveryMs + 5000));
            after = again.All();
        });
    broker.Stop();
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(Count(with.err, "lost the MQTT broker mqtt://127.0.0.1:"), 1u) << with.err;
    EXPECT_EQ(Count(with.err, "reconnected to the MQTT broker mqtt://127.0.0.1:"), 1u) << with.err;
    // The same run without MQTT, for the tick's lateness on this machine just now.
    const Outcome without = PatternRun(secs, {});
    ASSERT_EQ(without.status, 0) << without.err;
    for (const Outcome* o : {&with, &without}) {
        SCOPED_TRACE(o == &with ? "with MQTT" : "without MQTT");
        // Every frame the simulator sent whole is taken (a load spike may cost one or two).
        EXPECT_GE(o->display.at("frames_good"),
                  o->sim.at("frames_sent") - o->sim.at("frames_paused") - 2);
        EXPECT_EQ(o->display.at("link_lost"), 0);
    }
    const long fw = with.display.at("frames_good"), fo = without.display.at("frames_good");
    EXPECT_LE(std::abs(fw - fo), 3) << "with MQTT " << fw << ", without " << fo;
    EXPECT_LE(with.display.at("tick_late_p99_us"), without.display.at("tick_late_p99_us") + 200)
        << "with MQTT " << with.display.at("tick_late_p99_us") << " us, without "
        << without.display.at("tick_late_p99_us") << " us";
    // MQTT costs no tick: no more periods missed with it than without. (A machine that holds up
    // even the real-time tick for a moment, a virtual one whose host is busy, can make the run
    // without MQTT miss some: that says nothing about the publisher.)
    EXPECT_LE(with.display.at("ticks_missed"), without.display.at("ticks_missed"))
        << "with MQTT " << with.display.at("ticks_missed") << ", without "
        << without.display.at("ticks_missed");
}

// ---- TLS and the password ------------------------------------------------------------------

struct Pki {
    // other_ca is a valid CA that did not sign the server certificate, so using it fails at
    // verification and not at reading the file.
    std::string dir, ca, other_ca, cert, key;
    bool ok = false;
    Pki() {
        dir = Temp("pki");
        fs::create_directories(dir);
        ca = dir + "/ca.pem";
        other_ca = dir + "/other-ca.pem";
        cert = dir + "/server.pem";
        key = dir + "/server.key";
        // Elliptic-curve keys are made quickly, and -nodes leaves them unencrypted so that nothing
        // stops to ask for a passphrase.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        const std::string cmd =
            "cd " + dir + " && printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' >ext.cnf && " +
            "openssl req -x509" + ec + "-keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca && " +
            "openssl req -x509" + ec +
            "-keyout other.key -out other-ca.pem -days 2 -subj /CN=other-ca && " + "openssl req" +
            ec + "-keyout server.key -out server.csr -subj /CN=127.0.0.1 && " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile ext.cnf -out server.pem >/dev/null 2>&1";
        ok = std::system((cmd + " 2>/dev/null").c_str()) == 0;
    }
    // Removes the private keys along with the certificates. In the test this object is declared
    // before the broker and so is destroyed after it; the broker's files stay in place while it
    // runs.
    ~Pki() { fs::remove_all(dir); }
};

TEST(MqttTls, TheRightCaConnectsAWrongCaOrPasswordIsRefusedAndThePasswordStaysSecret) {
    SKIP_WITHOUT_MOSQUITTO();
    Pki pki;
    ASSERT_TRUE(pki.ok) << "openssl could not make the test CA";
    const std::string user = "hall3", password = "s3cret-Pa55-word-8f2a";
    const std::string passwd = Temp("passwd");
    // -b takes the password from the command line and -c creates the file. This is another process
    // than the display, whose own command line is checked below.
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + passwd + " " + user + " " + password +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
    Broker broker;
    // These settings have to be in place before Start().
    broker.extra = {"cafile " + pki.ca, "certfile " + pki.cert, "keyfile " + pki.key,
                    "password_file " + passwd};
    ASSERT_TRUE(broker.Start()) << broker.Stop();
    const std::string url = "mqtts://127.0.0.1:" + std::to_string(broker.port);
    auto auth_file = [&](const std::string& name, const std::string& pw) {
        const std::string f = Temp(name);
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // its mode is set.
        std::ofstream(f) << "# the hall's broker\nuser=" << user << "\npassword=" << pw << "\n";
        // The display refuses an auth file that others may read, so without this mode the run
        // would end as a usage error.
        chmod(f.c_str(), 0600);
        return f;
    };
    const std::string good = auth_file("auth", password), bad = auth_file("bad-auth", "wrong");
    const std::string log = Temp("display.log");
    Subscriber::Tls tls{pki.ca, user, password};
    Subscriber sub(broker.port, "opdisplay/tls/#", &tls);
    ASSERT_TRUE(sub.connected());

    {
        // The error scenario is used because it gives a message to publish, which carries the test
        // past the connection itself.
        Session run({"--scenario", Scenario("ScrErr-error.txt")},
                    {"--run-for", "6", "--mqtt", url, "--mqtt-ca", pki.ca, "--mqtt-auth-file", good,
                     "--machine-name", "tls", "--log", log});
        EXPECT_TRUE(sub.WaitFor(
            [](const Received& r) {
                return r.topic == "opdisplay/tls/state" && Field(r.payload, "state") == "online";
            },
            5000));
        EXPECT_TRUE(sub.WaitFor(
            [](const Received& r) { return r.topic == "opdisplay/tls/message"; }, 5000));
        // The password is in no place another user or a service engineer can look.
        const std::string pid = std::to_string(run.display->pid());
        const std::string cmdline = Slurp("/proc/" + pid + "/cmdline");
        const std::string environ = Slurp("/proc/" + pid + "/environ");
        EXPECT_NE(cmdline.find(good), std::string::npos);  // what was read is really there
        EXPECT_EQ(cmdline.find(password), std::string::npos);
        EXPECT_EQ(environ.find(password), std::string::npos);
        const Child::Result r = run.display->Wait();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Count(r.err, "connected to the MQTT broker " + url), 1u) << r.err;
        EXPECT_EQ(r.err.find(password), std::string::npos) << r.err;
        // The log file is checked as well as stderr, and the next line shows that it really was
        // written.
        EXPECT_EQ(Slurp(log).find(password), std::string::npos);
        EXPECT_NE(Slurp(log).find("connected to the MQTT broker"), std::string::npos);
    }
    // Refused: a CA that did not sign the broker's certificate, and a wrong password. Each is
    // said once, however often the display tries again meanwhile.
    struct Case {
        const char* what;
        std::string ca, auth, said;
    } cases[] = {
        {"wrong CA", pki.other_ca, good,
         "cannot reach the MQTT broker " + url +
             ": the TLS handshake failed: certificate verify failed"},
        {"wrong password", pki.ca, bad,
         "cannot reach the MQTT broker " + url + ": the broker refused the connection: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The broker goes on running with the right certificate and password file; the display's
        // side alone is wrong in each case.
        Session run({"--scenario", Scenario("link-pattern.txt")},
                    {"--run-for", "4.5", "--mqtt", url, "--mqtt-ca", c.ca, "--mqtt-auth-file",
                     c.auth, "--machine-name", "refused"});
        const Child::Result r = run.display->Wait();
        // A broker that cannot be used does not end the program or change its exit status.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Count(r.err, c.said), 1u) << r.err;
        // The one line counted above is also the only one that mentions the broker, so neither a
        // repeat nor a later "connected" has slipped in.
        EXPECT_EQ(Count(r.err, "MQTT broker"), 1u) << r.err;
        EXPECT_EQ(r.err.find(password), std::string::npos);
        // At about eight frames a second, 4.5 s bring some 36, so more than 20 shows that the
        // failing connection did not hold up the controller line.
        EXPECT_GT(Stats(r.out)["frames_good"], 20) << r.out;
    }
    EXPECT_TRUE(On(sub.All(), "opdisplay/refused/state").empty());
    fs::remove(good);
    fs::remove(bad);
    fs::remove(passwd);
    fs::remove(log);
}

// ---- options -------------------------------------------------------------------------------

TEST(MqttOptions, BadSettingsAreUsageErrorsWithOneLine) {
    const std::string open_file = Temp("auth-open"), secret = Temp("auth-ok");
    std::ofstream(open_file) << "user=a\npassword=b\n";
    chmod(open_file.c_str(), 0644);
    std::ofstream(secret) << "user=a\npassword=b\n";
    chmod(secret.c_str(), 0600);
    const std::string bare = Temp("auth-bare");
    std::ofstream(bare) << "just-a-password\n";
    chmod(bare.c_str(), 0600);
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--mqtt", "http://broker"}, "--mqtt needs mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
        {{"--mqtt", "mqtt://user:pw@broker"}, "--mqtt takes no user or password"},
        {{"--mqtt", "mqtt://broker:0"}, "--mqtt needs a port 1..65535"},
        {{"--mqtt", "mqtt://broker/topic"}, "--mqtt needs mqtt://"},
        {{"--mqtt"}, "--mqtt needs a value"},
        {{"--mqtt", "mqtt://broker", "--mqtt-ca", secret}, "--mqtt-ca works only with an mqtts://"},
        {{"--mqtt-ca", secret}, "--mqtt-ca works only with --mqtt"},
        {{"--mqtt", "mqtts://broker", "--mqtt-ca", "/nonexistent/ca.pem"},
         "--mqtt-ca /nonexistent/ca.pem cannot be read"},
        {{"--mqtt", "mqtt://broker", "--mqtt-auth-file", open_file},
         "--mqtt-auth-file " + open_file + " may be read by its group or others"},
        {{"--mqtt", "mqtt://broker", "--mqtt-auth-file", bare},
         "--mqtt-auth-file " + bare + " holds a line that is neither"},
        {{"--mqtt", "mqtt://broker", "--mqtt-auth-file", "/nonexistent/auth"},
         "--mqtt-auth-file /nonexistent/auth cannot be read"},
        {{"--mqtt", "mqtt://broker", "--machine-name", "hall/3"}, "--machine-name must be"},
        {{"--mqtt", "mqtt://broker", "--machine-name", "m+"}, "--machine-name must be"},
        {{"--mqtt", "mqtt://broker", "--machine-name", "#"}, "--machine-name must be"},
        {{"--mqtt", "mqtt://broker", "--machine-name", "."}, "--machine-name must be"},
        {{"--mqtt", "mqtt://broker", "--machine-name", ".."}, "--machine-name must be"},
        {{"--mqtt", "mqtt://broker", "--machine-name", "-rf"}, "--machine-name must be"},
        {{"--mqtt", "mqtt://broker", "--machine-name", ".m1"}, "--machine-name must be"},
        {{"--mqtt", "mqtt://broker", "--machine-name", ""}, "--machine-name needs a value"},
        {{"--machine-name", "m1"}, "--machine-name works only with --mqtt"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Child::Result r = Child(Bin("opdisplay"), c.args).Wait();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("opdisplay: " + c.said, 0), 0u) << r.err;
    }
    fs::remove(open_file);
    fs::remove(secret);
    fs::remove(bare);
}

}  // namespace
