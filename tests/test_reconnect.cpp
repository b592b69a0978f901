// When the MQTT publisher tries its broker again and what it says, on a clock of the test's:
// the waits grow until a connection holds for a minute (a broker that drops every connection
// is not tried every two seconds), connections lost within seconds again and again are said
// once as such and then quietly, and every code of the library has words (a broker that stops
// answering is not an "Unknown error"); the library is opened by the publisher, and one that
// cannot be is refused with one line.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fleet/mqtt_lib.h"
#include "fleet/reconnect.h"
#include "support/opened_library.h"

namespace {

using Say = fleet::Reconnect::Say;
constexpr uint64_t kS = 1000000000ull;

enum Ev { kFail, kConnect, kLose, kHold };
struct Step {
    double at;  // seconds
    Ev ev;
    Say say;
    double next = -1;  // seconds: when the next attempt is due (kFail, kLose); -1 not checked
};

// The test's clock: seconds from a start well after 0, in whole milliseconds.
uint64_t Ns(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * 1000)) * 1000000 + 1000 * kS;
}

void Play(const std::vector<Step>& steps) {
    fleet::Reconnect r;
    EXPECT_TRUE(r.due(0));
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.at) + " s, event " + std::to_string(s.ev));
        const uint64_t now = Ns(s.at);
        Say got = Say::Nothing;
        switch (s.ev) {
            case kFail:
                got = r.failed(now);
                break;
            case kConnect:
                ASSERT_TRUE(r.due(now)) << "an attempt before it was due";
                got = r.connected(now);
                break;
            case kLose:
                got = r.lost(now);
                break;
            case kHold:
                got = r.held(now);
                break;
        }
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(s.say));
        if (s.next >= 0) {
            EXPECT_EQ(r.next_try(), Ns(s.next));
        }
    }
}

// libmosquitto is opened by the publisher itself, here for the first time in this process (the
// test comes first, before another opens it): a missing library or function is one line; before
// it is open a code is said by its number, after it in the library's words.
TEST(MqttLibrary, AMissingLibraryIsOneLineAndTheOneOpenedHasItsWords) {
    char out[200] = "";
    fleet::loss_reason(MOSQ_ERR_PROTOCOL, 0, out, sizeof out);
    EXPECT_STREQ(out, "error 2 of the MQTT library");
    ExpectRefusedThenOpened(fleet::mosq_load, fleet::mosq, "--mqtt", fleet::kMosquittoSoname,
                            "mosquitto_lib_init");
    fleet::loss_reason(MOSQ_ERR_PROTOCOL, 0, out, sizeof out);
    EXPECT_STRNE(out, "error 2 of the MQTT library");
    EXPECT_EQ(std::string(fleet::mosq.mosquitto_strerror(MOSQ_ERR_PROTOCOL)).rfind(out, 0), 0u)
        << out;
}

TEST(Reconnect, ABrokerAwayAtStartIsSaidOnceAndTriedLessAndLessOften) {
    Play({{0, kFail, Say::CannotReach, 1},
          {1, kFail, Say::Nothing, 3},
          {3, kFail, Say::Nothing, 7},
          {7, kFail, Say::Nothing, 15},
          {15, kFail, Say::Nothing, 31},
          {31, kFail, Say::Nothing, 61},
          {61, kFail, Say::Nothing, 91},  // at most every 30 s
          {91, kConnect, Say::Connected},
          {100, kHold, Say::Nothing}});
}

TEST(Reconnect, TheWaitsStartOverOnlyOnceAConnectionHeldForAMinute) {
    Play({{0, kConnect, Say::Connected},
          {30, kHold, Say::Nothing},
          {100, kHold, Say::Nothing},
          // A connection that held: the loss is said, and tried again after a second.
          {200, kLose, Say::Lost, 201},
          {201, kFail, Say::Nothing, 203},
          {203, kConnect, Say::Back},
          // The broker drops it after 20 s (not brief, not steady): the waits go on growing.
          {223, kLose, Say::Lost, 227},
          {227, kConnect, Say::Back},
          {247, kLose, Say::Lost, 255},
          {255, kConnect, Say::Back},
          // (a third such loss would be said as unsteady, below)
          // This one holds for a minute: the next loss waits a second again.
          {315, kHold, Say::Nothing},
          {400, kLose, Say::Lost, 401}});
}

TEST(Reconnect, ConnectionsLostWithinSecondsAreSaidOnceAndThenQuietlyUntilOneHolds) {
    // Another client with the same id takes the connection over each time this one connects:
    // two losses said as usual, the third within seconds says what it likely is, then nothing
    // while the waits grow to 30 s, until a connection holds for a minute.
    Play({{0, kConnect, Say::Connected},
          {0.5, kLose, Say::Lost, 1.5},
          {1.5, kConnect, Say::Back},
          {2, kLose, Say::Lost, 4},
          {4, kConnect, Say::Back},
          {4.2, kLose, Say::Brief, 8.2},
          {8.2, kConnect, Say::Nothing},
          {9, kLose, Say::Nothing, 17},
          {17, kFail, Say::Nothing, 33},
          {33, kConnect, Say::Nothing},
          {50, kLose, Say::Nothing, 80},  // 17 s: not brief, but not steady either
          {80, kConnect, Say::Nothing},
          {81, kLose, Say::Nothing, 111},
          {111, kConnect, Say::Nothing},
          {150, kHold, Say::Nothing},
          {171, kHold, Say::Steady},
          {172, kHold, Say::Nothing},
          // Steady again: the next brief losses are counted from nothing and said as before.
          {300, kLose, Say::Lost, 301},
          {301, kConnect, Say::Back},
          {302, kLose, Say::Lost, 304},
          {304, kConnect, Say::Back},
          {305, kLose, Say::Lost, 309},
          {309, kConnect, Say::Back},
          {309.5, kLose, Say::Brief, 317.5}});
}

TEST(Reconnect, ConnectionsThatNeverHoldForAMinuteAreSaidOnceWithoutTheGuessAboutTheId) {
    // Two brief losses, then one after 20 s: unsteady all the same, but not the pattern of a
    // second client with the same id.
    Play({{0, kConnect, Say::Connected},
          {1, kLose, Say::Lost, 2},
          {2, kConnect, Say::Back},
          {3, kLose, Say::Lost, 5},
          {5, kConnect, Say::Back},
          {25, kLose, Say::Unsteady, 29},
          {29, kConnect, Say::Nothing},
          {30, kLose, Say::Nothing, 38},
          {38, kConnect, Say::Nothing},
          {98, kHold, Say::Steady},
          // A broker that drops each connection after 20 to 50 s.
          {118, kLose, Say::Lost, 119},
          {119, kConnect, Say::Back},
          {169, kLose, Say::Lost, 171},
          {171, kConnect, Say::Back},
          {191, kLose, Say::Lost, 195},
          {195, kConnect, Say::Back},
          {215, kLose, Say::Unsteady, 223},
          {223, kConnect, Say::Nothing},
          {243, kLose, Say::Nothing, 259}});
}

TEST(Reconnect, ABrokerAwayBetweenBriefConnectionsIsNotTakenForASecondClient) {
    Play({{0, kConnect, Say::Connected},
          {1, kLose, Say::Lost, 2},
          {2, kFail, Say::Nothing, 4},  // refused: the broker itself is going up and down
          {4, kConnect, Say::Back},
          {5, kLose, Say::Lost, 9},
          {9, kConnect, Say::Back},
          {10, kLose, Say::Unsteady, 18},
          {18, kConnect, Say::Nothing}});
}

TEST(Reconnect, EveryCodeOfTheLibraryHasWords) {
    ASSERT_EQ(fleet::mosq_load(), nullptr);  // the library's own words, where it has them
    struct Case {
        int rc, err;
        const char* words;  // null: the library's own, whatever it is, but never "Unknown"
    } cases[] = {
        {MOSQ_ERR_KEEPALIVE, 0,
         "the broker stopped answering (no reply to the keep-alive ping): it or the network "
         "hangs"},
        {MOSQ_ERR_CONN_LOST, 0, "the broker closed the connection"},
        {MOSQ_ERR_ERRNO, ECONNREFUSED, "Connection refused"},
        {MOSQ_ERR_ERRNO, ECONNRESET, "Connection reset by peer"},
        {MOSQ_ERR_ERRNO, 0, "the connection failed"},
        {MOSQ_ERR_LOOKUP, 0, "the broker's host name cannot be looked up"},
        {MOSQ_ERR_EAI, 0, "the broker's host name cannot be looked up"},
        {MOSQ_ERR_TIMEOUT, 0, "no answer in time"},
        {MOSQ_ERR_MALFORMED_PACKET, 0, "the broker sent a malformed packet"},
        {MOSQ_ERR_NO_CONN, 0, "no connection"},
        {MOSQ_ERR_PROTOCOL, 0, nullptr},
        {MOSQ_ERR_NOMEM, 0, nullptr},
        {MOSQ_ERR_TLS, 0, nullptr},
        {MOSQ_ERR_UNKNOWN, 0, "error 13 of the MQTT library"},
        {12345, 0, "error 12345 of the MQTT library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        char out[200] = "";
        fleet::loss_reason(c.rc, c.err, out, sizeof out);
        if (c.words) {
            EXPECT_STREQ(out, c.words);
        }
        EXPECT_EQ(std::strstr(out, "Unknown"), nullptr) << out;
        EXPECT_EQ(std::string(out).find("Success"), std::string::npos) << out;
        ASSERT_GT(std::strlen(out), 0u);
        EXPECT_NE(out[std::strlen(out) - 1], '.') << out;
    }
    // Also for every code there is, and into a short buffer.
    for (int rc = -10; rc < 64; ++rc) {
        char out[200] = "";
        fleet::loss_reason(rc, 0, out, sizeof out);
        EXPECT_EQ(std::strstr(out, "Unknown"), nullptr) << rc << ": " << out;
        char tiny[8];
        fleet::loss_reason(rc, 0, tiny, sizeof tiny);
        EXPECT_LT(std::strlen(tiny), sizeof tiny);
    }
}

}  // namespace
