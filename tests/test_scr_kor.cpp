// The correction screen through the trace: the correction text by display state and decade,
// the Z window, the reset key, the "RESET ALL" line and the hand-wheel symbols; golden pictures
// of two scenarios.
#include <gtest/gtest.h>

#include "support/screen_test.h"

namespace {

struct KorCase {
    const char* what;
    std::vector<Poke> bytes;
    const char* kor;    // text of the "KOR=" window
    Lines wheels;       // HandWheel lines
    const char* reset;  // text of the "RESET ALL" line, or null
    bool reset_key;     // key 1 "RES" over "KOR"
};

class CorrectionScreen : public ScreenTest {};

TEST_F(CorrectionScreen, EachStateShowsItsCorrectionTextKeysWheelsAndResetLine) {
    const Lines korWheel = {"HandWheel 150 91 0"};
    const KorCase cases[] = {
        {"-5 one decade up",
         {{0xBD, 0xFB}, {0x258, 2}, {0x14E, 3}},
         "-50",
         korWheel,
         nullptr,
         true},
        {"-5 as it stands", {{0xBD, 0xFB}, {0x258, 1}, {0x14E, 3}}, "-5", korWheel, nullptr, true},
        {"state 5 shows the number", {{0xBD, 17}, {0x14E, 5}}, "17", korWheel, nullptr, true},
        {"states above 7 show the number",
         {{0xBD, 0x80}, {0x14E, 0xFF}},
         "-128",
         korWheel,
         nullptr,
         true},
        {"state 0: dashes", {{0xBD, 0xFB}, {0x258, 2}}, "----", korWheel, nullptr, true},
        {"state 2: dashes", {{0xBD, 9}, {0x14E, 2}}, "----", korWheel, nullptr, true},
        {"state 4: marks", {{0xBD, 9}, {0x14E, 4}}, "_--_", korWheel, nullptr, true},
        {"state 6: marks", {{0x14E, 6}}, "_--_", korWheel, nullptr, true},
        {"state 7: marks", {{0x14E, 7}}, "_--_", korWheel, nullptr, true},
        {"reset all with count 3",
         {{0x14E, 8}, {0x7B, 0x02}, {0x8D, 0x3C}},
         "0",
         korWheel,
         "RESET ALL 3",
         true},
        {"reset all with count 15",
         {{0x14E, 8}, {0x7B, 0x02}, {0x8D, 0xF0}},
         "0",
         korWheel,
         "RESET ALL 15",
         true},
        {"Z selected: no reset line, no reset key, only the Z symbol",
         {{0x14E, 8}, {0x7B, 0x0A}, {0x8D, 0x3C}},
         "0",
         {"HandWheel 150 151 0"},
         nullptr,
         false},
        {"Z selected with 20x",
         {{0x14E, 8}, {0x7B, 0x28}},
         "0",
         {"HandWheel 150 151 2"},
         nullptr,
         false},
        {"one hand wheel: the correction symbol has no legend",
         {{0x250, 1}, {0x7B, 0x10}},
         "----",
         korWheel,
         nullptr,
         true},
        {"separate Z hand wheel: both symbols, no legends",
         {{0x250, 2}},
         "----",
         {"HandWheel 150 151 0", "HandWheel 150 91 0"},
         nullptr,
         true},
        {"separate Z hand wheel: both legends",
         {{0x250, 2}, {0x7B, 0x30}},
         "----",
         {"HandWheel 150 151 2", "HandWheel 150 91 1"},
         nullptr,
         true},
        {"separate Z hand wheel with Z selected",
         {{0x250, 2}, {0x7B, 0x1A}},
         "----",
         {"HandWheel 150 151 0", "HandWheel 150 91 1"},
         nullptr,
         false},
    };
    for (const KorCase& c : cases) {
        ResetScreenState();
        DBUF[0x100] = 20;
        Put24(0x109, -48120);
        Put(c.bytes);
        Lines want = {"screen ScrKOR", "Background", "ScrLabel 0 \"D\" \"\\\"#\" \"\"",
                      std::string("WinL 8 90 140 \"KOR=\" \"") + c.kor + "\"",
                      "WinL 8 152 140 \"Z=\" \"-48.120\""};
        want = Cat(want, c.wheels);
        if (c.reset) want.push_back(std::string("CText 180 50 \"") + c.reset + "\" large 0");
        want = Cat(want, {"ZBarGraph 118 118 118 118 118 512", "WinU 9 182 \"0.000\"",
                          "WinU 235 182 \"0.000\"", "Msg 255 0", Key(0),
                          c.reset_key ? Key(1, "RES", "KOR") : Key(1), Key(2), Key(3, "X/Z")});
        EXPECT_EQ(Pass(), want) << c.what;
    }
}

// The frame's length convention holds here as on every screen: in inch units the Z window shows
// the halved value with four decimals and the half-step mark.
TEST_F(CorrectionScreen, ZPositionFollowsTheInchFlag) {
    DBUF[0x100] = 20;
    Put24(0x109, 12345);
    EXPECT_EQ(Pass()[4], "WinL 8 152 140 \"Z=\" \"12.345\"");
    DBUF[0x257] = 1;
    EXPECT_EQ(Pass()[4], "WinL 8 152 140 \"Z=\" \"0.6172~\"");
}

TEST_F(CorrectionScreen, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrKOR-reset-all", "ScrKOR-two-wheels"});
}

}  // namespace
