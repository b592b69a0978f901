// ctest-labels: tsan
// The MQTT publisher's parts that need no broker: the broker's address, the machine name that
// becomes a topic level, the auth file and its permissions, the JSON texts, and the queue
// between the main loop and the publisher thread.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fleet/config.h"
#include "fleet/handover.h"
#include "fleet/ring.h"
#include "support/bytes.h"

namespace {

TEST(BrokerUrl, TheSchemeHostAndPortAreTakenAndEverythingElseRefused) {
    struct Case {
        const char* text;
        bool ok;
        bool tls;
        const char* host;  // when ok
        int port;
    } cases[] = {
        {"mqtt://broker", true, false, "broker", 1883},
        {"mqtt://broker.hall3.plant:1884", true, false, "broker.hall3.plant", 1884},
        {"mqtts://10.1.2.3", true, true, "10.1.2.3", 8883},
        {"mqtts://[fd00::17]:9883", true, true, "fd00::17", 9883},
        {"mqtt://broker/", true, false, "broker", 1883},
        {"mqtt://127.0.0.1:65535", true, false, "127.0.0.1", 65535},
        {"http://broker", false, false, "", 0},
        {"mqtt://", false, false, "", 0},
        {"mqtt://:1883", false, false, "", 0},
        {"mqtt://broker:0", false, false, "", 0},
        {"mqtt://broker:65536", false, false, "", 0},
        {"mqtt://broker:12ab", false, false, "", 0},
        {"mqtt://broker:", false, false, "", 0},
        {"mqtt://user:secret@broker", false, false, "", 0},
        {"mqtt://broker/opdisplay/#", false, false, "", 0},
        {"mqtt://bro ker", false, false, "", 0},
        {"mqtt://broker;rm -rf", false, false, "", 0},
        {"mqtt://[fd00::17", false, false, "", 0},
        {"mqtt://[]:1883", false, false, "", 0},
        {"MQTT://broker", false, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fleet::BrokerUrl u;
        const char* why = fleet::parse_url(c.text, &u);
        EXPECT_EQ(why == nullptr, c.ok) << (why ? why : "");
        if (!c.ok || why) continue;
        EXPECT_EQ(u.tls, c.tls);
        EXPECT_STREQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
    }
    fleet::BrokerUrl u;
    EXPECT_NE(std::strstr(fleet::parse_url("mqtt://a:b@broker", &u), "--mqtt-auth-file"), nullptr);
}

TEST(MachineName, OnlyNamesThatCannotChangeTheTopicAreTaken) {
    for (const char* ok : {"m1", "hall3-grinder-07", "HALL_3.m7", "a"}) {
        EXPECT_EQ(fleet::check_name(ok), nullptr) << ok;
    }
    const std::string longest(64, 'x'), too_long(65, 'x');
    EXPECT_EQ(fleet::check_name(longest.c_str()), nullptr);
    for (const char* bad : {"", "hall/3", "m+", "#", "m1/#", "$SYS", "a b", "m\n1", "\xC3\xA9"}) {
        EXPECT_NE(fleet::check_name(bad), nullptr) << bad;
    }
    EXPECT_NE(fleet::check_name(too_long.c_str()), nullptr);
}

TEST(MachineName, NamesThatReadAsPathsOrOptionsAreRefused) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {".", false},   {"..", false}, {"...", false},    {".hidden", false},
        {"-rf", false}, {"-", false},  {"--help", false}, {"_", false},
        {"_m1", false}, {"", false},   {"m1.", true},     {"m1..2", true},
        {"m-", true},   {"7", true},   {"m_", true},      {"hall3.m", true},
    };
    for (const Case& c : cases) {
        const char* why = fleet::check_name(c.name);
        EXPECT_EQ(why == nullptr, c.ok) << "\"" << c.name << "\": " << (why ? why : "taken");
        if (why) {
            EXPECT_NE(std::strstr(why, "begin with a letter or a digit"), nullptr) << why;
        }
    }
}

class AuthFile : public ::testing::Test {
  protected:
    std::string Write(const std::string& text, mode_t mode) {
        std::ofstream(path_, std::ios::trunc) << text;
        chmod(path_.c_str(), mode);
        return path_;
    }
    void TearDown() override { unlink(path_.c_str()); }
    std::string path_ = ::testing::TempDir() + "/fleet-auth-" + std::to_string(getpid());
};

TEST_F(AuthFile, UserAndPasswordAreReadFromAFileOnlyTheOwnerMayRead) {
    fleet::Auth a;
    ASSERT_EQ(fleet::read_auth(
                  Write("# hall 3\n\nuser=hall3\r\npassword=p=ss word#1\n", 0600).c_str(), &a),
              nullptr);
    EXPECT_STREQ(a.user, "hall3");
    EXPECT_STREQ(a.password, "p=ss word#1");  // the rest of the line, as it is
    fleet::wipe(&a);
    EXPECT_STREQ(a.password, "");
    EXPECT_EQ(fleet::read_auth(Write("user=u\npassword=\n", 0400).c_str(), &a), nullptr);
}

TEST_F(AuthFile, AFileOthersMayReadOrThatSaysTooLittleIsRefusedAndNothingKept) {
    struct Case {
        const char* text;
        mode_t mode;
        const char* why;
    } cases[] = {
        {"user=u\npassword=p\n", 0640, "may be read by its group or others"},
        {"user=u\npassword=p\n", 0604, "may be read by its group or others"},
        {"user=u\n", 0600, "holds no password"},
        {"password=p\n", 0600, "names no user"},
        {"user=\npassword=p\n", 0600, "names no user"},
        {"u\np\n", 0600, "neither user=NAME nor password=SECRET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fleet::Auth a;
        const char* why = fleet::read_auth(Write(c.text, c.mode).c_str(), &a);
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::strstr(why, c.why), nullptr) << why;
        EXPECT_STREQ(a.password, "");
        EXPECT_STREQ(a.user, "");
    }
    fleet::Auth a;
    EXPECT_NE(fleet::read_auth("/nonexistent/auth", &a), nullptr);
    EXPECT_NE(fleet::read_auth("/tmp", &a), nullptr);
}

// A NUL or a control character in the user or the password refuses the file: either cut short
// there would be another name or a weaker password. The bound and the kinds of file too.
TEST_F(AuthFile, ANulOrAControlCharacterIsNeverCutAway) {
    struct Case {
        std::string text;
        const char* why;  // null: read, with the password "p=ss"
    } cases[] = {
        {"user=u\npassword=p=ss\n", nullptr},
        {"user=u\r\npassword=p=ss\r\n", nullptr},
        {"# a comment with a \x01 in it\nuser=u\npassword=p=ss", nullptr},
        {Bytes("user=u\npassword=abc\0SECRET\n"), "holds a NUL byte in its password"},
        {Bytes("user=u\0x\npassword=p\n"), "holds a NUL byte in its user name"},
        {"user=u\npassword=p\tq\n", "holds a control character in its password"},
        {"user=u\npassword=p\rq\n", "holds a control character in its password"},
        {"user=u\x1B\npassword=p\n", "holds a control character in its user name"},
        {"", "names no user"},
        {"user=u\npassword=" + std::string(2100, 'p') + "\n", "is larger than 2 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text.substr(0, 40)));
        fleet::Auth a;
        const char* why = fleet::read_auth(Write(c.text, 0600).c_str(), &a);
        if (!c.why) {
            EXPECT_EQ(why, nullptr) << why;
            EXPECT_STREQ(a.user, "u");
            EXPECT_STREQ(a.password, "p=ss");
            fleet::wipe(&a);
            continue;
        }
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::strstr(why, c.why), nullptr) << why;
        EXPECT_STREQ(a.user, "");
        EXPECT_STREQ(a.password, "");
    }
}

TEST(Json, TextsAreEscapedAndBytesThatAreNotUtf8Replaced) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Plunge grinding", "\"Plunge grinding\""},
        {"say \"GO\" \\ now", "\"say \\\"GO\\\" \\\\ now\""},
        {"line\r\nnext\t\x01", "\"line\\u000d\\u000anext\\u0009\\u0001\""},
        {"N\xC3\xADzk\xC3\xBD tlak", "\"N\xC3\xADzk\xC3\xBD tlak\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"cut \xC3", "\"cut \xEF\xBF\xBD\""},
        {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        char buf[128];
        fleet::Json j(buf, sizeof buf);
        j.str(c.in);
        EXPECT_STREQ(j.c_str(), c.out) << c.in;
    }
}

TEST(Json, AnObjectIsBuiltWithCommasAndTimesInUtcAndStopsWhenFull) {
    char buf[128];
    fleet::Json j(buf, sizeof buf);
    j.raw("{").key("link").str("up").key("n").num(-5).key("time").time(1741928531408ull).raw("}");
    EXPECT_STREQ(j.c_str(), "{\"link\":\"up\",\"n\":-5,\"time\":\"2025-03-14T05:02:11.408Z\"}");
    EXPECT_FALSE(j.full());
    char small[8];
    fleet::Json k(small, sizeof small);
    k.raw("{").key("screen").str("ScrJ5");
    EXPECT_TRUE(k.full());
    EXPECT_LT(std::strlen(k.c_str()), sizeof small);
}

TEST(Ring, AFullQueueRefusesWithoutWaitingAndKeepsTheOrder) {
    fleet::Ring<int, 4> r;
    EXPECT_EQ(r.front(), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(r.push(i));
    EXPECT_FALSE(r.push(99));
    EXPECT_EQ(r.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(r.front(), nullptr);
        EXPECT_EQ(*r.front(), i);
        r.pop();
    }
    EXPECT_EQ(r.front(), nullptr);
    EXPECT_TRUE(r.push(5));  // past the wrap
    EXPECT_EQ(*r.front(), 5);
}

TEST(Ring, OneProducerAndOneConsumerOnTwoThreadsLoseNothingThatWasTaken) {
    struct Item {
        uint32_t n;
        char text[60];
    };
    static fleet::Ring<Item, 64> r;
    constexpr uint32_t kItems = 200000;
    std::atomic<uint32_t> refused{0};
    std::thread producer([&] {
        for (uint32_t i = 0; i < kItems; ++i) {
            Item it{i, {}};
            std::snprintf(it.text, sizeof it.text, "item %u", i);
            if (!r.push(it)) refused.fetch_add(1);
        }
    });
    uint32_t taken = 0, last = 0;
    bool ordered = true, intact = true;
    for (;;) {
        const Item* it = r.front();
        if (it == nullptr) {
            if (taken + refused.load() == kItems) break;
            std::this_thread::yield();
            continue;
        }
        if (taken > 0 && it->n <= last) ordered = false;
        if (std::string(it->text) != "item " + std::to_string(it->n)) intact = false;
        last = it->n;
        ++taken;
        r.pop();
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(intact);
    EXPECT_EQ(taken + refused.load(), kItems);
    EXPECT_GT(taken, 0u);
}

// What the publisher thread takes out, one line per event.
std::vector<std::string> Drain(fleet::Handover* h) {
    std::vector<std::string> out;
    while (const fleet::Event* e = h->front()) {
        switch (e->kind) {
            case fleet::Kind::Link:
                out.push_back("link " + std::to_string(e->value));
                break;
            case fleet::Kind::Screen:
                out.push_back("screen " + std::string(e->text) + " " + std::to_string(e->value));
                break;
            case fleet::Kind::Message:
                out.push_back("message " + std::to_string(e->value) + " " + e->msg_kind + " " +
                              (e->shown ? "shown" : "gone") + ": " + e->text);
                break;
        }
        h->pop();
    }
    return out;
}

TEST(Handover, TheScreenGoesOnChangeOnlyAndEventsKeepTheirOrder) {
    static fleet::Handover h;
    h.screen("ScrJ7", 255, 1);
    h.screen("ScrJ7", 255, 2);
    h.link(0, 3);
    h.message(5, "error", "Lubrication pressure too low", true, 4);
    h.screen("ScrErr", 7, 5);
    h.screen("ScrErr", 8, 6);  // the mode alone changed
    h.message(5, "error", "Lubrication pressure too low", false, 7);
    const std::vector<std::string> want = {
        "screen ScrJ7 255",
        "link 0",
        "message 5 error shown: Lubrication pressure too low",
        "screen ScrErr 7",
        "screen ScrErr 8",
        "message 5 error gone: Lubrication pressure too low",
    };
    EXPECT_EQ(Drain(&h), want);
    EXPECT_EQ(h.dropped(), 0u);
}

TEST(Handover, AFullQueueDropsAndCountsMessagesAndTheNewestStateGoesWhenThereIsRoom) {
    static fleet::Handover h;
    for (int i = 0; i < fleet::kQueue + 3; ++i) h.message(100 + i, "notice", "n", true, 1);
    EXPECT_EQ(h.queued(), static_cast<size_t>(fleet::kQueue));
    EXPECT_EQ(h.dropped(), 3u);  // the broker is away: the three newest did not fit
    // States while the queue is full: the link waits, the screen waits and is replaced twice.
    h.link(2, 2);
    h.screen("ScrJ5", 29, 3);
    h.screen("ScrJ1", 8, 4);
    h.screen("ScrJ3", 12, 5);
    EXPECT_EQ(h.dropped(), 5u);  // ScrJ5 and ScrJ1 were never sent
    h.screen("ScrJ3", 12, 6);    // still full: they keep waiting, nothing more is lost
    EXPECT_EQ(h.dropped(), 5u);
    // The broker is back and takes two; the waiting states go at the next pass.
    h.pop();
    h.pop();
    h.screen("ScrJ3", 12, 7);
    const std::vector<std::string> got = Drain(&h);
    ASSERT_EQ(got.size(), static_cast<size_t>(fleet::kQueue));
    EXPECT_EQ(got.front(), "message 102 notice shown: n");
    EXPECT_EQ(got[got.size() - 2], "link 2");
    EXPECT_EQ(got.back(), "screen ScrJ3 12");
    EXPECT_EQ(h.dropped(), 5u);
}

TEST(Handover, ALongMessageIsCutToItsSlot) {
    static fleet::Handover h;
    const std::string text(1000, 'x');
    h.message(199, "notice", text.c_str(), true, 1);
    ASSERT_NE(h.front(), nullptr);
    EXPECT_EQ(std::strlen(h.front()->text), static_cast<size_t>(fleet::kTextMax - 1));
}

}  // namespace
