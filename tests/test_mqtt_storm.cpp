// ctest-labels: nosan
// The MQTT publisher against a real mosquitto on loopback that keeps dropping it: a broker
// restarted every two seconds, and a second display with the same machine name (each
// connection of one throws the other off). Counted in the broker's log and the display's:
// the display does not reconnect every two seconds, and says the storm once, not hundreds of
// times; the second client's case with its likely reason.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/count.h"
#include "support/log_text.h"
#include "support/mqtt_broker.h"
#include "support/proc.h"

namespace {

std::string Temp(const std::string& name) {
    return ::testing::TempDir() + "/mqtt-storm-" + std::to_string(getpid()) + "-" + name;
}

// The display without a controller, reporting to the broker at port as machine.
std::unique_ptr<Child> Display(int port, const std::string& machine, const std::string& log,
                               int secs) {
    return std::make_unique<Child>(
        Bin("opdisplay"),
        std::vector<std::string>{
            "--headless", "--data-dir", OPDISPLAY_DATA_DIR, "--controller",
            "/nonexistent/opdisplay-test-line", "--run-for", std::to_string(secs), "--log", log,
            "--mqtt", "mqtt://127.0.0.1:" + std::to_string(port), "--machine-name", machine});
}

// The publisher's lines in a message log.
std::vector<std::string> MqttLines(const std::string& log) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(Slurp(log)))
        if (l.find("MQTT") != std::string::npos) out.push_back(l);
    return out;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

TEST(MqttStorm, ABrokerRestartedEverySecondsIsTriedLessOftenAndSaidOnce) {
    SKIP_WITHOUT_MOSQUITTO();
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Stop();
    const std::string log = Temp("restart.log");
    const int secs = 40;
    auto display = Display(broker.port, "restarted", log, secs);
    // Up for 1.5 s, away for 0.3 s, for as long as the display runs (but the end).
    const auto t0 = std::chrono::steady_clock::now();
    int restarts = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(secs - 3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        broker.Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(broker.Start());
        ++restarts;
    }
    const Child::Result r = display->Wait();
    const std::string broker_log = broker.Stop();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(restarts, 15);
    // The display's connections: the waits grew (1, 2, 4, 8, 16 s after the first loss), not
    // one after every restart.
    const int connections = Count(broker_log, " as opdisplay-restarted ");
    EXPECT_GE(connections, 2) << broker_log;
    EXPECT_LE(connections, 8) << broker_log;
    // The log: the first loss and the way back, a second time, then the storm once.
    const std::vector<std::string> lines = MqttLines(log);
    EXPECT_LE(lines.size(), 7u) << Join(lines);
    EXPECT_EQ(Count(Join(lines), " connected to the MQTT broker"), 1) << Join(lines);
    EXPECT_LE(Count(Join(lines), "lost the MQTT broker"), 2) << Join(lines);
    EXPECT_EQ(Count(Join(lines), "was lost within "), 1) << Join(lines);
    // Every reason in words.
    EXPECT_EQ(Count(Join(lines), "Unknown"), 0) << Join(lines);
    EXPECT_NE(Join(lines).find("the broker closed the connection"), std::string::npos)
        << Join(lines);
    std::remove(log.c_str());
}

TEST(MqttStorm, TwoDisplaysWithTheSameNameSayItOnceAndSlowDown) {
    SKIP_WITHOUT_MOSQUITTO();
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Stop();
    const int secs = 25;
    const std::string log_a = Temp("twin-a.log"), log_b = Temp("twin-b.log");
    auto a = Display(broker.port, "twin", log_a, secs);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto b = Display(broker.port, "twin", log_b, secs);
    EXPECT_EQ(a->Wait().status, 0);
    EXPECT_EQ(b->Wait().status, 0);
    const std::string broker_log = broker.Stop();
    // Each connection of one threw the other off; the waits grew on both sides.
    const int connections = Count(broker_log, " as opdisplay-twin ");
    EXPECT_GE(connections, 6) << broker_log;
    EXPECT_LE(connections, 16) << broker_log;
    for (const std::string& log : {log_a, log_b}) {
        SCOPED_TRACE(log);
        const std::string lines = Join(MqttLines(log));
        EXPECT_EQ(Count(lines,
                        "was lost within 10 s of being made 3 times in a row (the broker "
                        "closed the connection), as when another client uses the same "
                        "id opdisplay-twin (a display with the same --machine-name?)"),
                  1)
            << lines;
        EXPECT_LE(MqttLines(log).size(), 6u) << lines;
        EXPECT_EQ(Count(lines, "Unknown"), 0) << lines;
        std::remove(log.c_str());
    }
}

}  // namespace
