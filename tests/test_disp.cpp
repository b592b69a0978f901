// The axis position panel and the bar-graph panel with its end windows and time key, seen through
// the widget calls they make.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "screens/disp.h"
#include "support/screen_test.h"
#include "widgets/widgets.h"

namespace {

// Drives the panel functions directly, without the dispatcher, and compares the widget calls they
// leave in the trace. It derives from plain gtest rather than from ScreenTest, so no texts, logo
// or start-up screen state are loaded; each test writes the frame fields it needs into DBUF.
class Displays : public ::testing::Test {
  protected:
    void SetUp() override {
        // An all-zero frame is the baseline the tests build on: metric (0x257 is 0), no scaling
        // (0x230 is 0) and each position 0.
        std::memset(DBUF, 0, sizeof DBUF);
        bflag = 0;
        for (auto& k : Btns) k[0] = k[1] = nullptr;
    }
    // Returns the lines by value on purpose: stop() hands out a reference into cap, which is
    // destroyed when this function returns.
    static std::vector<std::string> Axis(int mode) {
        TraceCapture cap;
        DispXAZ(mode);
        return cap.stop();
    }
    static std::vector<std::string> Bars(int mode) {
        TraceCapture cap;
        DispZBarGraph(mode);
        return cap.stop();
    }
};

// The third axis is a difference of two fields, 5000 - 1500 = 3500, shown as 3.500. Put24 keeps
// the low 24 bits, so -12345 goes into the frame as FF CF C7 and must come back with its sign.
TEST_F(Displays, AxisPanelShowsXThirdAxisAndZInMetric) {
    Put24(0x106, 12345);
    Put24(0x044, 5000);
    Put24(0x059, 1500);
    Put24(0x109, -12345);
    EXPECT_EQ(Axis(0), (std::vector<std::string>{
                           "WinL 7 60 140 \"X>\" \"12.345\"",
                           "WinL 7 120 140 \"A>\" \"3.500\"",
                           "WinL 7 150 140 \"Z=\" \"-12.345\"",
                       }));
}

// An inch value is half the field with four decimals: 12345 gives 6172 and a remainder, shown as
// 0.6172 with "~", while the even 12344 ends in byte 7F instead. The trace writes that byte as an
// escape, hence the doubled backslash.
TEST_F(Displays, AxisPanelShowsHalvedValuesWithTheHalfStepMarkInInch) {
    DBUF[0x257] = 1;
    Put24(0x106, 12345);
    Put24(0x044, 12344);
    Put24(0x109, 3);
    EXPECT_EQ(Axis(0), (std::vector<std::string>{
                           "WinL 7 60 140 \"X>\" \"0.6172~\"",
                           "WinL 7 120 140 \"A>\" \"0.6172\\x7F\"",
                           "WinL 7 150 140 \"Z=\" \"0.0001~\"",
                       }));
}

TEST_F(Displays, XStandsStillWhileTheControllerFreezesIt) {
    struct Step {
        int state, x;
        const char* label;
        const char* shown;
    };
    // The order of the rows matters, because the shown value carries over from one call to the
    // next. States 0 and 2 take the new X, states 1 and 3 repeat the last one taken: 500 in state
    // 3 still shows the 0.400 of the row before.
    const Step steps[] = {
        {0, 100, "X>", "0.100"}, {1, 200, "X*", "0.100"}, {1, 300, "X*", "0.100"},
        {2, 400, "X=", "0.400"}, {3, 500, "X*", "0.400"}, {0, 600, "X>", "0.600"},
    };
    for (const Step& st : steps) {
        DBUF[0x061] = static_cast<uint8_t>(st.state);
        Put24(0x106, st.x);
        auto lines = Axis(0);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("WinL 7 60 140 \"") + st.label + "\" \"" + st.shown + "\"")
            << "state " << st.state << " x " << st.x;
    }
}

// Bit 0x40 of 0x07B selects both the letter and the field subtracted: A gives 3000 - 1000 = 2000,
// V gives 3000 - 2000 = 1000. The low two bits of 0x061 select the sign after the letter, as they
// do for X.
TEST_F(Displays, ThirdAxisIsAOrVWithTheLabelColumnOfTheXState) {
    Put24(0x044, 3000);
    Put24(0x059, 1000);
    Put24(0x05C, 2000);
    const char* a[4] = {"A>", "A*", "A=", "A*"};
    const char* v[4] = {"V>", "V*", "V=", "V*"};
    for (int col = 0; col < 4; ++col) {
        DBUF[0x061] = static_cast<uint8_t>(col | 0x20);  // higher bits do not count
        DBUF[0x07B] = 0;
        EXPECT_EQ(Axis(0)[1], std::string("WinL 7 120 140 \"") + a[col] + "\" \"2.000\"");
        DBUF[0x07B] = 0x40;
        EXPECT_EQ(Axis(0)[1], std::string("WinL 7 120 140 \"") + v[col] + "\" \"1.000\"");
    }
}

// Mode bit 1 adds the override window and bit 2 the offset window, both between X and the third
// axis. The three axis windows are always there, so modes 0, 1 and 3 give 3, 4 and 5 lines.
TEST_F(Displays, OverrideAndOffsetWindowsOnRequest) {
    DBUF[0x0B7] = 100;
    Put24(0x02E, 5);
    auto lines = Axis(3);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "WinS 7 98 50 \"Override\" \"100/\"");
    EXPECT_EQ(lines[2], "WinS 67 98 80 \"Offset\" \"5,\"");
    Put24(0x02E, -12);
    EXPECT_EQ(Axis(2)[1], "WinS 67 98 80 \"Offset\" \"-12,\"");
    // In inch the caption names the unit, which the small digits cannot write.
    DBUF[0x257] = 1;
    // One offset step is 0.00005 in inch, so 3 steps read 0.00015.
    Put24(0x02E, 3);
    EXPECT_EQ(Axis(2)[1], "WinS 67 98 80 \"Offset [in]\" \"0.00015\"");
    EXPECT_EQ(Axis(1).size(), 4u);
    EXPECT_EQ(Axis(0x100).size(), 3u);  // only the low byte counts
}

// With 0x230 set, 0x0D6 is a factor in ten-thousandths: 20000 doubles 1234 to 2468, the difference
// 600 to 1200 and the offset 7 to 14. Z holds the same 1234 as X to show that it stays unscaled.
TEST_F(Displays, ScalingAppliesToXThirdAxisAndOffsetButNotZ) {
    DBUF[0x230] = 1;
    Put24(0x0D6, 20000);
    Put24(0x106, 1234);
    Put24(0x044, 1000);
    Put24(0x059, 400);
    Put24(0x02E, 7);
    Put24(0x109, 1234);
    auto lines = Axis(2);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "WinL 7 60 140 \"X>\" \"2.468\"",
                         "WinS 67 98 80 \"Offset\" \"14,\"",
                         "WinL 7 120 140 \"A>\" \"1.200\"",
                         "WinL 7 150 140 \"Z=\" \"1.234\"",
                     }));
    // The difference is scaled, not the two positions: 1 x 1.5 stays 1.
    Put24(0x0D6, 15000);
    // Scaling each position first would give 1500 - 1498 = 2 and show 0.002.
    Put24(0x044, 1000);
    Put24(0x059, 999);
    EXPECT_EQ(Axis(0)[1], "WinL 7 120 140 \"A>\" \"0.001\"");
}

// X comes from 0x081 instead of 0x106 and is still scaled: 2222 x 0.5 = 1111.
TEST_F(Displays, Mode4ShowsTheAlternativeXWithoutLabel) {
    Put24(0x106, 111);
    Put24(0x081, 2222);
    DBUF[0x230] = 1;
    Put24(0x0D6, 5000);
    EXPECT_EQ(Axis(4)[0], "WinL 7 60 140 \"\" \"1.111\"");
}

// The ZBarGraph line of a bar-graph pass.
std::string Graph(const std::vector<std::string>& lines) {
    // Searches by name because the end windows share the pass. Without a graph the result is "",
    // so the comparison fails with a readable message.
    for (const auto& l : lines)
        if (l.rfind("ZBarGraph", 0) == 0) return l;
    return "";
}

// Each column is 118 + (value - ref) * 237 / span, with span = upper - lower. For span 4000000 and
// left 1000000 that is 118 + 59 = 177. In the last row 16777215 * 237 = 3976199955, beyond a
// signed 32-bit integer.
TEST_F(Displays, BarGraphColumnsScaleTheSpanTo237PixelsAroundColumn118) {
    struct Case {
        int upper, lower, ref, left, right, mark, zero;
        const char* want;
    };
    const Case cases[] = {
        // A span below 2000000 (also 0 or negative) counts as 2000000.
        {0, 0, 0, -1000000, 1000000, 0, 0, "ZBarGraph 118 0 236 118 118 0"},
        {100, 500, 50, -999950, 1000050, 50, 50, "ZBarGraph 118 0 236 118 118 0"},
        // Truncation toward zero, not down.
        {0, 0, 0, -1, 1, -8438, 8438, "ZBarGraph 118 118 118 118 118 0"},
        {0, 0, 0, -8439, 8439, 0, 0, "ZBarGraph 118 117 119 118 118 0"},
        {4000000, 0, 0, 1000000, -1000000, 0, 0, "ZBarGraph 118 177 59 118 118 0"},
        // The widest span and the widest distances need more than 32 bits in the product.
        {8388607, -8388608, -8388608, 8388607, -8388608, 0, 0, "ZBarGraph 118 355 118 236 236 0"},
    };
    for (const Case& c : cases) {
        Put24(0x0F2, c.upper);
        Put24(0x0F5, c.lower);
        Put24(0x04A, c.ref);
        Put24(0x037, c.left);
        Put24(0x034, c.right);
        Put24(0x168, c.mark);
        Put24(0x071, c.zero);
        EXPECT_EQ(Graph(Bars(0)), c.want) << c.upper << " " << c.lower << " " << c.left;
    }
}

// Mode bit 1 swaps left, right and zero for the second set. The end windows show distances from
// that zero: -500000 - 250000 gives -750.000. The zero itself moves the last mark to 118 + 29 =
// 147.
TEST_F(Displays, BarGraphSecondSetFeedsBothMarksAndEndWindows) {
    Put24(0x037, -1000000);
    Put24(0x034, 1000000);
    Put24(0x071, 0);
    Put24(0x0EF, -500000);
    Put24(0x0EC, 500000);
    Put24(0x074, 250000);
    EXPECT_EQ(Bars(1), (std::vector<std::string>{
                           "ZBarGraph 118 59 177 118 147 0",
                           "WinU 9 182 \"-750.000\"",
                           "WinU 235 182 \"250.000\"",
                       }));
    EXPECT_EQ(Bars(0), (std::vector<std::string>{
                           "ZBarGraph 118 0 236 118 118 0",
                           "WinU 9 182 \"-1000.000\"",
                           "WinU 235 182 \"1000.000\"",
                       }));
}

TEST_F(Displays, BarGraphStateWordFollowsTheFrameFlags) {
    struct Case {
        int mode, cycle, ends, axis, sts;
    };
    // The first rows set one flag each; the row that expects 0 sets only bits that must not count,
    // and the last sets all flags together, whose bits OR to 0x3FF. The trace prints the word in
    // decimal, there 1023.
    const Case cases[] = {
        {0x80, 0, 0, 0, 0x80},    {0, 1, 0, 0, 0x08},           {0, 0, 0x08, 0, 0x44},
        {0, 0, 0x10, 0, 0x01},    {0, 0, 0x20, 0, 0x03},        {0, 0, 0x40, 0, 0x30},
        {0, 0, 0x80, 0, 0x10},    {0, 0, 0, 0x40, 0x100},       {0x40, 0, 0, 0, 0x200},
        {0x3E, 0, 0x07, 0xBF, 0}, {0xC0, 9, 0xF8, 0x40, 0x3FF},
    };
    for (const Case& c : cases) {
        DBUF[0x103] = static_cast<uint8_t>(c.cycle);
        DBUF[0x150] = static_cast<uint8_t>(c.ends);
        DBUF[0x07B] = static_cast<uint8_t>(c.axis);
        EXPECT_EQ(Graph(Bars(c.mode)), "ZBarGraph 118 118 118 118 118 " + std::to_string(c.sts))
            << "mode " << c.mode << " ends " << c.ends;
    }
}

TEST_F(Displays, EndTimeVariantShowsSecondsWhereTheControllerAsks) {
    struct Case {
        int variant, ends, right, left, axis;
        const char* wr;
        const char* wl;
    };
    Put24(0x034, 2000);
    Put24(0x037, -3000);
    // In variant 1, bit 0x80 of 0x150 asks for seconds on the right and 0x10 on the left. When
    // both times are 0, the distances stay unless 0x07B is nonzero, which gives "0s". A window
    // without its bit keeps the distance.
    const Case cases[] = {
        {1, 0x90, 12, 7, 0, "WinT 235 182 \"12s\"", "WinT 8 182 \"7s\""},
        {1, 0x90, 0, 0, 0, "WinU 235 182 \"2.000\"", "WinU 9 182 \"-3.000\""},
        {1, 0x90, 0, 0, 1, "WinT 235 182 \"0s\"", "WinT 8 182 \"0s\""},
        {1, 0x80, 5, 5, 0, "WinT 235 182 \"5s\"", "WinU 9 182 \"-3.000\""},
        {1, 0x10, 5, 5, 1, "WinU 235 182 \"2.000\"", "WinT 8 182 \"5s\""},
        {1, 0x60, 5, 5, 1, "WinU 235 182 \"2.000\"", "WinU 9 182 \"-3.000\""},
        {2, 0x90, 5, 5, 1, "WinU 235 182 \"2.000\"", "WinU 9 182 \"-3.000\""},
    };
    for (const Case& c : cases) {
        DBUF[0x254] = static_cast<uint8_t>(c.variant);
        DBUF[0x150] = static_cast<uint8_t>(c.ends);
        DBUF[0x151] = static_cast<uint8_t>(c.right);
        DBUF[0x152] = static_cast<uint8_t>(c.left);
        DBUF[0x07B] = static_cast<uint8_t>(c.axis);
        auto lines = Bars(0);
        ASSERT_EQ(lines.size(), 3u);
        // The time variant draws the right window first, the plain one the left window first.
        const bool time = c.variant == 1;
        EXPECT_EQ(lines[time ? 1 : 2], c.wr) << c.variant << " " << c.ends;
        EXPECT_EQ(lines[time ? 2 : 1], c.wl) << c.variant << " " << c.ends;
    }
}

// The end windows follow the same inch rule as the axis panel, each with its own half-step mark.
TEST_F(Displays, EndWindowsInInchShowHalvedValuesWithTheHalfStepMark) {
    DBUF[0x257] = 1;
    Put24(0x037, 12345);
    Put24(0x034, 12344);
    auto lines = Bars(0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "WinU 9 182 \"0.6172~\"");
    EXPECT_EQ(lines[2], "WinU 235 182 \"0.6172\\x7F\"");
}

TEST_F(Displays, WheelTurnsAndAlarmMarkerBlinksOverPasses) {
    DBUF[0x103] = 1;
    DBUF[0x150] = 0x20;  // left marker in alarm colour, blinking
    Put24(0x037, -500000);
    std::vector<int> frames;
    std::vector<std::string> markers;
    for (int pass = 0; pass < 12; ++pass) {
        bflag = pass & 1;
        // The wheel symbol and the marker's fill are primitives inside the widget, which the
        // default widget level does not record.
        TraceCapture cap(trace::All);
        DispZBarGraph(0);
        for (const auto& l : cap.stop()) {
            int x, y, c;
            if (std::sscanf(l.c_str(), "Char %d %d %d symbol", &x, &y, &c) == 3 && x == 130)
                frames.push_back(c);
            if (l.rfind("FZone1 67 ", 0) == 0) markers.push_back(l);
        }
    }
    ASSERT_EQ(frames.size(), 12u);
    // The wheel has ten symbols from 0x40 on. Frames are compared with the first one seen, as the
    // fixture does not reset the animation; twelve passes are enough to see the wrap, pass 10
    // repeating pass 0.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(frames[i] - 0x40, (frames[0] - 0x40 + i) % 10) << i;
    ASSERT_EQ(markers.size(), 12u);
    EXPECT_EQ(markers[0], "FZone1 67 192 71 200 14");  // blink phase off: light grey
    EXPECT_EQ(markers[1], "FZone1 67 192 71 200 9");   // on: red
}

// The key is offered when the variant is 1 and 0x150 has bit 0x10 or 0x80, the same bits that ask
// for seconds in the end windows. Otherwise both label lines must stay as they were.
TEST_F(Displays, TimeKeyReplacesSoftKey2OnlyInTheEndTimeVariant) {
    struct Case {
        int variant, ends;
        bool offered;
    };
    const Case cases[] = {{1, 0x10, true},  {1, 0x80, true},  {1, 0x90, true},
                          {1, 0x60, false}, {2, 0x90, false}, {0, 0x10, false}};
    for (const Case& c : cases) {
        // Set again for each case, so that a key written by the case before cannot pass for this
        // one's result.
        Btns[2][0] = "OLD";
        Btns[2][1] = nullptr;
        DBUF[0x254] = static_cast<uint8_t>(c.variant);
        DBUF[0x150] = static_cast<uint8_t>(c.ends);
        DispTlacT();
        EXPECT_STREQ(Btns[2][0], c.offered ? "SET" : "OLD") << c.variant << " " << c.ends;
        EXPECT_STREQ(Btns[2][1], c.offered ? "T" : nullptr);
    }
}

}  // namespace
