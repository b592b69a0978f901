// The laser gauge screen through the trace: the title by program parameter, the X and Z
// windows, the step window, the keys with the hand-wheel configuration and the time key; golden
// pictures of two scenarios.
#include <gtest/gtest.h>

#include "support/screen_test.h"

namespace {

// Each test pokes bytes into DBUF, runs one or more dispatcher passes with Pass() and compares the
// trace lines by position. The drawing order is therefore part of what is tested: screen name,
// background, label, X window, the step window if there is one, then the Z window. Mode 30 at
// 0x100 brings up this screen.
class LaserScreen : public ScreenTest {};

struct LaserCase {
    const char* what;
    int p18, step, hwconf, endtime, barflags;
    int title;             // text number of the caption
    const char* step_txt;  // text of the "S=" window, or null
    Lines keys;
};

TEST_F(LaserScreen, TitleStepWindowAndKeysFollowTheFrame) {
    const LaserCase cases[] = {
        {"plain gauging, no cycle",
         0,
         0,
         0,
         0,
         0,
         129,
         nullptr,
         {Key(0, "WSP"), Key(1, "RES"), Key(2, "SET"), Key(3, "X/Z")}},
        {"both ends at step 3",
         2,
         3,
         1,
         0,
         0,
         130,
         "3",
         {Key(0, "WSP"), Key(1, "RES"), Key(2, "SET"), Key(3, "X/Z")}},
        {"P18 = 1 is the plain title; step 0xFF reads -1",
         1,
         0xFF,
         0,
         0,
         0,
         129,
         "-1",
         {Key(0, "WSP"), Key(1, "RES"), Key(2, "SET"), Key(3, "X/Z")}},
        {"P18 = 3 is the plain title",
         3,
         127,
         0,
         0,
         0,
         129,
         "127",
         {Key(0, "WSP"), Key(1, "RES"), Key(2, "SET"), Key(3, "X/Z")}},
        {"separate Z hand wheel: no X/Z",
         0,
         0,
         2,
         0,
         0,
         129,
         nullptr,
         {Key(0, "WSP"), Key(1, "RES"), Key(2, "SET"), Key(3)}},
        {"end-time variant: the time key",
         0,
         0,
         0,
         1,
         0x80,
         129,
         nullptr,
         {Key(0, "WSP"), Key(1, "RES"), Key(2, "SET", "T"), Key(3, "X/Z")}},
    };
    for (const LaserCase& c : cases) {
        ResetScreenState();
        // The step byte is shown signed, so 0xFF gives "-1" and 127 stays "127"; step 0 draws no
        // "S=" window at all.
        Put({{0x100, 30},
             {0x219, c.p18},
             {0x103, c.step},
             {0x250, c.hwconf},
             {0x254, c.endtime},
             {0x150, c.barflags}});
        Put24(0x106, 152400);
        Put24(0x109, -48120);
        const Lines got = Pass();
        char title[64];
        // The expected title is fetched by its number, so these cases check which text is chosen
        // and not its wording; TitlesAreTheLanguagesOwnTexts holds the literal strings.
        ldtx(title, c.title, 32);
        // The expected label line in the trace's own quoting.
        const std::string label =
            TraceLine("ScrLabel", 0, trace::Str{"LAS"}, trace::Str{nullptr}, trace::Str{title});
        Lines want = {"screen ScrLaser", "Background", label, "WinL 8 62 140 \"X=\" \"152.400\""};
        if (c.step_txt) want.push_back(std::string("WinL 58 107 80 \"S=\" \"") + c.step_txt + "\"");
        want.push_back("WinL 8 152 140 \"Z=\" \"-48.120\"");
        // Stops the test before the iterator arithmetic below could leave the vector. The expected
        // list has at least five lines, which also covers the end() - 5 range.
        ASSERT_GE(got.size(), want.size()) << c.what;
        EXPECT_EQ(Lines(got.begin(), got.begin() + static_cast<long>(want.size())), want) << c.what;
        EXPECT_EQ(Lines(got.end() - 5, got.end()), Cat({"Msg 255 0"}, c.keys)) << c.what;
        // Only the start of the bar graph line is compared: rfind with position 0 is a prefix
        // test. It must follow the Z window directly.
        EXPECT_EQ(got[want.size()].rfind("ZBarGraph 118 ", 0), 0u) << c.what;
    }
}

TEST_F(LaserScreen, TitlesAreTheLanguagesOwnTexts) {
    ASSERT_TRUE(data_ok_);
    DBUF[0x100] = 30;
    DBUF[0x16D] = 2;
    EXPECT_EQ(Pass()[2], "ScrLabel 0 \"LAS\" \"\" \"Laser gauging\"");
    // DBUF keeps its bytes between passes, so the German pass below still has the two-ends
    // parameter set here.
    DBUF[0x219] = 2;
    EXPECT_EQ(Pass()[2], "ScrLabel 0 \"LAS\" \"\" \"Laser gauging, 2 ends\"");
    DBUF[0x16D] = 1;
    EXPECT_EQ(Pass()[2], "ScrLabel 0 \"LAS\" \"\" \"Lasermessung, 2 Enden\"");
}

TEST_F(LaserScreen, PositionsFollowTheInchFlag) {
    DBUF[0x100] = 30;
    DBUF[0x257] = 1;
    Put24(0x106, 12345);
    Put24(0x109, 40000);
    const Lines got = Pass();
    // 12345 halves to 6172.5, shown as 0.6172 with "~" for the half step; 40000 halves evenly to
    // 2.0000 and gets the other mark. With no step window, Z comes right after X at index 4.
    EXPECT_EQ(got[3], "WinL 8 62 140 \"X=\" \"0.6172~\"");
    EXPECT_EQ(got[4], "WinL 8 152 140 \"Z=\" \"2.0000\\x7F\"");
}

TEST_F(LaserScreen, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrLaser-two-ends-step", "ScrLaser-end-times"});
}

}  // namespace
