// The manual mode screen: whole passes of the dispatcher seen through the trace (axis panel,
// hand-wheel symbols, soft keys, bar graph, message area) and golden pictures of two states.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/screen_test.h"

namespace {

// Starts each test in English and in mode 0, the mode for which the dispatcher picks ScrA1. The
// choice is made in the constructor and has to survive SetUp(): the table test calls SetUp() again
// before every case and pokes neither language nor mode.
class ManualMode : public ScreenTest {
  protected:
    ManualMode() {
        StartInEnglish();
        StartInMode(0);
    }
};

TEST_F(ManualMode, OnePassDrawsLabelAxesWheelBarGraphAndMessageInThisOrder) {
    // The axis values are signed counts of thousandths: 1500 reads 1.500 and -250 reads -0.250 in
    // the lines below. The third axis is left alone and reads 0.000.
    Put24(0x106, 1500);
    Put24(0x109, -250);
    DBUF[0x0B7] = 100;
    const Lines want = {"screen ScrA1",
                        "Background",
                        "ScrLabel 0 \"\\x01\" \"\" \"\"",
                        "WinL 7 60 140 \"X>\" \"1.500\"",
                        "WinS 7 98 50 \"Override\" \"100/\"",
                        "WinL 7 120 140 \"A>\" \"0.000\"",
                        "WinL 7 150 140 \"Z=\" \"-0.250\"",
                        "HandWheel 150 61 0",
                        "ZBarGraph 118 118 118 118 118 0",
                        "WinU 9 182 \"0.000\"",
                        "WinU 235 182 \"0.000\"",
                        "Msg 255 0"};
    Lines l = Pass();
    // The keys are read while the trace is still whole. After that its last four lines, one per
    // soft key, are cut off, so that want holds the picture alone.
    const Lines keys = SoftKeys(l);
    l.resize(l.size() - 4);
    EXPECT_EQ(l, want);
    EXPECT_EQ(keys, Labels({{"GO\x01TO", "0"}, {"RES", "X "}, {"SET", "A"}, {"X/Z"}}));
}

// The axis flags, the hand-wheel configuration, the diagnostic access and the time key decide
// where the wheels stand, which legends they carry and what the keys read.
TEST_F(ManualMode, HandWheelsAndKeysFollowTheAxisFlagsAndTheWheelConfiguration) {
    // The number axis goes to 0x07B, hwconf to 0x250 and diag to 0x16E. In axis, 0x08 selects Z
    // and 0x01 the third axis, named V with 0x40 and A without; neither bit means X. For the
    // legend, 0x20 gives 2 on Z, while 0x10 gives 1 on X and 3 on V. So 0x79 with two wheels puts
    // Z at 151 with legend 2 and V at 121 with legend 3. An empty Label is a key without text.
    struct Case {
        const char* what;
        int axis, hwconf, diag;
        bool time_key;
        Lines wheels;
        Label res, set, xz;
    };
    const Case cases[] = {
        {"X", 0x00, 0, 0, false, {"HandWheel 150 61 0"}, {"RES", "X "}, {"SET", "A"}, {"X/Z"}},
        {"X with 10x",
         0x10,
         0,
         0,
         false,
         {"HandWheel 150 61 1"},
         {"RES", "X "},
         {"SET", "A"},
         {"X/Z"}},
        {"Z legend bit alone leaves X bare",
         0x20,
         0,
         0,
         false,
         {"HandWheel 150 61 0"},
         {"RES", "X "},
         {"SET", "A"},
         {"X/Z"}},
        {"third axis V, 100x",
         0x51,
         0,
         0,
         false,
         {"HandWheel 150 121 3"},
         {"RES", "X "},
         {"SET", "V"},
         {"X/Z"}},
        {"third axis A",
         0x01,
         0,
         1,
         false,
         {"HandWheel 150 121 0"},
         {"RES", "X "},
         {"SET", "A"},
         {"X/Z", "I/O"}},
        {"Z, 20x: no set key",
         0x28,
         0,
         0,
         false,
         {"HandWheel 150 151 2"},
         {"RES", " Z"},
         {},
         {"X/Z"}},
        {"Z wins over the third axis",
         0x19,
         0,
         0,
         false,
         {"HandWheel 150 151 0"},
         {"RES", " Z"},
         {},
         {"X/Z"}},
        {"Z with a wheel configuration other than 2",
         0x08,
         1,
         0,
         false,
         {"HandWheel 150 151 0"},
         {"RES", " Z"},
         {},
         {"X/Z"}},
        {"two wheels, no axis bit: Z and X",
         0x00,
         2,
         0,
         false,
         {"HandWheel 150 151 0", "HandWheel 150 61 0"},
         {"RES", "X "},
         {"SET", "A"},
         {"X/Z"}},
        {"two wheels, Z and third axis V",
         0x79,
         2,
         0,
         false,
         {"HandWheel 150 151 2", "HandWheel 150 121 3"},
         {"RES", " Z"},
         {"SET", "V"},
         {"X/Z"}},
        {"two wheels, Z selected: X keeps its wheel",
         0x18,
         2,
         1,
         false,
         {"HandWheel 150 151 0", "HandWheel 150 61 1"},
         {"RES", " Z"},
         {"SET", "A"},
         {"X/Z", "I/O"}},
        {"time key over the set key",
         0x40,
         0,
         0,
         true,
         {"HandWheel 150 61 0"},
         {"RES", "X "},
         {"SET", "T"},
         {"X/Z"}},
        {"time key where Z leaves the key empty",
         0x08,
         0,
         0,
         true,
         {"HandWheel 150 151 0"},
         {"RES", " Z"},
         {"SET", "T"},
         {"X/Z"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh state, so that the time-key bytes of one case do not reach
        // the next.
        SetUp();
        Put({{0x07B, c.axis}, {0x250, c.hwconf}, {0x16E, c.diag}});
        if (c.time_key) {
            DBUF[0x254] = 1;
            DBUF[0x150] = 0x10;
        }
        const Lines l = Pass();
        SCOPED_TRACE(c.what);
        // Compared as a list, so the order counts too: with two wheels Z is drawn before the other
        // one.
        EXPECT_EQ(Only(l, "HandWheel"), c.wheels);
        EXPECT_EQ(SoftKeys(l), Labels({{"GO\x01TO", "0"}, c.res, c.set, c.xz}));
    }
}

TEST_F(ManualMode, TheFourthKeyOpensTheDiagnosticsOnlyWithAccess) {
    // Bit 3 is the fourth key. It stays held over the next two passes, so the second one shows
    // that access alone makes the held key open the diagnostics, without a new press.
    Buttons = 8;
    Pass();
    EXPECT_STREQ(LastScreenName(), "ScrA1");
    DBUF[0x16E] = 1;
    Pass();
    EXPECT_STREQ(LastScreenName(), "ScrDGN");
    Buttons = 0;
    Pass();
    EXPECT_STREQ(LastScreenName(), "ScrA1");
}

TEST_F(ManualMode, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrA1-x", "ScrA1-two-wheels"});
}

}  // namespace
