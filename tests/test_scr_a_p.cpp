// The single P and A program screens: their short lists, keys, hand-wheel symbols, bar graph and
// help; passes of the dispatcher seen through the trace, and golden pictures of a few states.
#include <gtest/gtest.h>

#include <string>

#include "support/screen_test.h"

namespace {

// Sets bytes of DBUF, runs a pass of the dispatcher and compares the trace lines it returns,
// picked out by widget name. The byte at 0x100 chooses the screen: 28 and 31 give the parameter
// screens of P and A, 21 and 6 their run screens. The P lists have two rows and the A lists three.
// The table tests reset the screen state before each case, since a case sets only the bytes it
// depends on. A last test compares whole pictures.
class SingleScreens : public ScreenTest {
  protected:
    // The expected captions, such as "RES" and "Over", are the English ones, so the language is
    // settled before a test makes its first pass.
    SingleScreens() { StartInEnglish(); }
};

TEST_F(SingleScreens, ParameterScreensShowLabelWithoutDigitAndTheirShortLists) {
    DBUF[0x101] = 7;  // no digit in the label whatever the sub-mode
    DBUF[0x104] = 3;
    // These two bytes are read in two ways. The P screen takes them together as F: 0x04FB = 1275.
    // The A screen takes the byte at 0x011 alone as the signed INCR: 0xFB = -5.
    DBUF[0x010] = 0x04;
    DBUF[0x011] = 0xFB;
    DBUF[0x009] = 25;
    DBUF[0x013] = 3;
    DBUF[0x100] = 28;
    Lines p = Pass();
    EXPECT_EQ(One(p, "screen"), "screen ScrB6");
    EXPECT_EQ(One(p, "ScrLabel"), "ScrLabel 0 \"P\" \"0\\x15\\\"#\" \"\"");
    EXPECT_EQ(One(p, "List"), "List 173 14 91 12 2 0 0 0");
    EXPECT_EQ(Only(p, "ListRow"),
              (Lines{"ListRow 0 \"F=\" \"1275\" 15", "ListRow 1 \"T=\" \"25\" 0"}));
    EXPECT_EQ(One(p, "ZBarGraph"), "ZBarGraph 118 118 118 118 118 0");
    // Only the mode changes; the other bytes stay, so the 25 shown as T on the P screen now
    // appears as DW in the third row.
    DBUF[0x100] = 31;
    p = Pass();
    EXPECT_EQ(One(p, "screen"), "screen ScrB7");
    EXPECT_EQ(One(p, "ScrLabel"), "ScrLabel 0 \"A\" \"12\\x15\\\"#\" \"\"");
    EXPECT_EQ(One(p, "List"), "List 173 14 91 12 3 0 0 0");
    EXPECT_EQ(Only(p, "ListRow"),
              (Lines{"ListRow 0 \"INCR=\" \"-5\" 15", "ListRow 1 \"INCL=\" \"3\" 0",
                     "ListRow 2 \"DW=\" \"25\" 0"}));
    // With the inch flag the same -5 is shown as -0.0002, which fits -5 / 25400 = -0.000197
    // rounded to four places.
    DBUF[0x257] = 1;  // the infeeds in inch
    EXPECT_EQ(Row(Pass(), 0), "ListRow 0 \"INCR=\" \"-0.0002\" 15");
}

TEST_F(SingleScreens, ParameterScreenStatesByParameterNumber) {
    // k picks the row: 3 and 4 give rows 0 and 1 in mode 28, and 3, 4 and 5 give rows 0 to 2 in
    // mode 31. Any other k in the table gives 255, no row. Keys 1 and 2 appear only for a listed
    // parameter in state 0. Flag 0x10 sets the last number of the first HandWheel line to 1 for F,
    // INCR and INCL but not for T or DW, and F keeps it in state 2, where the keys are gone.
    struct Case {
        int mode, k, state, flags, hwconf;
        int sel;
        const char* caption;  // "" for no keys 1 and 2
        const char* key3;
        Lines wheels;
        const char* msg;
    };
    // clang-format off
    const Case cases[] = {
        {28, 3, 0, 0x10, 0, 0,   "F",  "X/Z", {"HandWheel 156 15 1"}, "Msg 3 0"},
        {28, 3, 0, 0x01, 0, 0,   "F",  "X/Z", {"HandWheel 156 15 0"}, "Msg 3 0"},
        {28, 4, 0, 0x10, 2, 1,   "T",  "X/Z", {"HandWheel 156 15 0"}, "Msg 3 1"},
        {28, 1, 0, 0x10, 0, 255, "",   "",    {"HandWheel 156 15 0"}, "Msg 3 255"},
        {28, 5, 0, 0x10, 0, 255, "",   "",    {"HandWheel 156 15 0"}, "Msg 3 255"},
        {28, 255, 0, 0x10, 0, 255, "", "",    {"HandWheel 156 15 0"}, "Msg 3 255"},
        {28, 3, 2, 0x10, 0, 0,   "",   "",    {"HandWheel 156 15 1"}, "Msg 3 0"},
        {31, 5, 0, 0x10, 0, 2,   "DW", "",    {"HandWheel 156 15 0"}, "Msg 4 2"},
        {31, 4, 0, 0x10, 0, 1,   "INCL", "",  {"HandWheel 156 15 1"}, "Msg 4 1"},
        {31, 3, 0, 0x30, 2, 0,   "INCR", "",  {"HandWheel 156 15 1", "HandWheel 150 151 2"}, "Msg 4 0"},
        {31, 3, 0, 0x08, 1, 0,   "INCR", "",  {"HandWheel 156 15 0"}, "Msg 4 0"},
        {31, 6, 0, 0x10, 2, 255, "",   "",    {"HandWheel 156 15 0", "HandWheel 150 151 0"}, "Msg 4 255"},
        {31, 2, 0, 0x10, 0, 255, "",   "",    {"HandWheel 156 15 0"}, "Msg 4 255"},
        {31, 4, 9, 0x01, 0, 1,   "",   "",    {"HandWheel 156 15 0"}, "Msg 4 1"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ResetScreenState();
        Put({{0x100, c.mode},
             {0x104, c.k},
             {0x103, c.state},
             {0x07B, c.flags},
             {0x250, c.hwconf},
             {0x16E, 1}});  // diagnostics open: still no "I/O" on these screens
        const Lines p = Pass();
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " k " + std::to_string(c.k));
        const bool keys = c.caption[0] != 0;
        // RES and SET carry the same parameter name, so one caption serves both pairs, and without
        // a caption all four texts must be empty.
        EXPECT_EQ(SoftKeys(p), KeyPairs("", "", keys ? "RES" : "", c.caption, keys ? "SET" : "",
                                        c.caption, c.key3, ""));
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels);
        EXPECT_EQ(One(p, "Msg"), c.msg);
        const int rows = c.mode == 28 ? 2 : 3;
        // The last number follows bit 0 of the flags: 0x01 gives 1 and 0x10 gives 0.
        EXPECT_EQ(One(p, "List"), "List 173 14 91 12 " + std::to_string(rows) + " " +
                                      std::to_string(c.sel) + " 0 " + std::to_string(c.flags & 1));
    }
}

TEST_F(SingleScreens, RunScreensByCycleState) {
    struct Case {
        const char* what;
        int mode, state, flags, hwconf, diag, p41, barflags;
        // The row that is marked, or 255 for none. State 4 marks the dwell row, 1 on P and 2 on A,
        // even with the infeed flag 0x80 set. In state 3 on A, 0x90 marks INCR and 0x10 marks
        // INCL; in state 0 the same 0x90 marks nothing.
        int sel;
        // Texts of four keys, two for each. The third key is shared: it shows SET T when the bar
        // flags ask for it, I/O when diagnostics are open, or Over on an idle P screen with P41
        // clear.
        const char* keys[8];
        Lines wheels;
        const char* bar;  // the state word of the bar graph
    };
    // clang-format off
    const Case cases[] = {
        {"P idle: WSP, RES X, Over", 21, 0, 0x00, 0, 0, 0, 0, 255,
         {"WSP", "", "RES", "X ", "Over", "", "X/Z", ""}, {"HandWheel 150 61 0"}, "0"},
        {"P idle, I/O replaces Over", 21, 0, 0x10, 0, 1, 0, 0, 255,
         {"WSP", "", "RES", "X ", "I/O", "", "X/Z", ""}, {"HandWheel 150 61 1"}, "0"},
        {"P idle, P41 set: no Over", 21, 0, 0x08, 0, 0, 1, 0, 255,
         {"WSP", "", "RES", " Z", "", "", "X/Z", ""}, {"HandWheel 150 151 0"}, "0"},
        {"P idle, both wheels", 21, 0, 0x30, 2, 0, 1, 0, 255,
         {"WSP", "", "RES", "X ", "", "", "X/Z", ""}, {"HandWheel 150 151 2", "HandWheel 150 61 1"}, "0"},
        {"P spark-out shows the count", 21, 4, 0x10, 0, 0, 0, 0, 1,
         {"", "", "", "", "", "", "X/Z", ""}, {}, "8"},
        {"P running, both wheels: Z only", 21, 4, 0x10, 2, 1, 0, 0, 1,
         {"", "", "", "", "I/O", "", "X/Z", ""}, {"HandWheel 150 151 0"}, "8"},
        {"P end-time key", 21, 2, 0x00, 0, 0, 0, 0x10, 255,
         {"", "", "", "", "SET", "T", "X/Z", ""}, {}, "9"},
        {"A idle: no Over key", 6, 0, 0x00, 0, 0, 0, 0, 255,
         {"WSP", "", "RES", "X ", "", "", "X/Z", ""}, {"HandWheel 150 61 0"}, "0"},
        {"A right reversal: INCR, wheel moves", 6, 3, 0x10, 0, 0, 0, 0x90, 0,
         {"", "", "", "", "SET", "T", "X/Z", ""}, {"HandWheel 156 15 1"}, "25"},
        {"A left reversal: INCL", 6, 3, 0x00, 0, 0, 0, 0x10, 1,
         {"", "", "", "", "SET", "T", "X/Z", ""}, {"HandWheel 156 15 0"}, "9"},
        {"A spark-out counts before the infeed rows", 6, 4, 0x00, 0, 0, 0, 0x80, 2,
         {"", "", "", "", "SET", "T", "X/Z", ""}, {"HandWheel 156 15 0"}, "24"},
        {"A running, no infeed: X stays", 6, 7, 0x10, 0, 0, 0, 0, 255,
         {"", "", "", "", "", "", "X/Z", ""}, {"HandWheel 150 61 1"}, "8"},
        {"A state 15: motion arrows", 6, 15, 0x08, 0, 0, 0, 0, 255,
         {"", "", "", "", "", "", "X/Z", ""}, {"HandWheel 150 151 0"}, "136"},
        {"A idle ignores the infeed flags", 6, 0, 0x00, 2, 0, 0, 0x90, 255,
         {"WSP", "", "RES", "X ", "SET", "T", "X/Z", ""}, {"HandWheel 150 151 0", "HandWheel 150 61 0"}, "17"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ResetScreenState();
        Put({{0x100, c.mode},
             {0x103, c.state},
             {0x07B, c.flags},
             {0x250, c.hwconf},
             {0x16E, c.diag},
             {0x239, c.p41},
             {0x150, c.barflags},
             {0x254, 1}});  // the end-time variant: its key where the flags ask for it
        const Lines p = Pass();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(One(p, "screen"), c.mode == 21 ? "screen ScrD6" : "screen ScrD7");
        EXPECT_EQ(SoftKeys(p), KeyPairs(c.keys[0], c.keys[1], c.keys[2], c.keys[3], c.keys[4],
                                        c.keys[5], c.keys[6], c.keys[7]));
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels);
        const std::string bar = One(p, "ZBarGraph");
        // The state word is the last number on the line. In these cases a state other than 0 adds
        // 8, bar flag 0x10 adds 1, 0x80 adds 16 and state 15 adds 128. State 3 with 0x90 thus
        // gives 8 + 1 + 16 = 25, and state 0 with the same flags gives 17.
        EXPECT_EQ(bar.substr(bar.rfind(' ') + 1), c.bar);
        // Unlike on the parameter screens, the last number is 1 in each of these cases, whatever
        // bit 0 of the flags says.
        EXPECT_EQ(One(p, "List"), "List 173 14 91 12 " + std::to_string(c.mode == 21 ? 2 : 3) +
                                      " " + std::to_string(c.sel) + " 0 1");
        EXPECT_EQ(One(p, "Msg"), "Msg 255 0");
    }
}

// In state 4 the dwell row shows the count from 0x102, here 9, in place of the parameter 25 from
// 0x009. That is row 1 on the P screen and row 2 on the A screen.
TEST_F(SingleScreens, RunScreensShowTheRunningCountInTheDwellRow) {
    DBUF[0x009] = 25;
    DBUF[0x102] = 9;
    DBUF[0x103] = 4;
    DBUF[0x100] = 21;
    EXPECT_EQ(Row(Pass(), 1), "ListRow 1 \"T=\" \"9\" 9");
    DBUF[0x009] = 25;
    DBUF[0x100] = 6;
    EXPECT_EQ(Row(Pass(), 2), "ListRow 2 \"DW=\" \"9\" 9");
    // In any other state the parameter itself.
    DBUF[0x009] = 25;
    DBUF[0x103] = 3;
    EXPECT_EQ(Row(Pass(), 2), "ListRow 2 \"DW=\" \"25\" 0");
}

// Two parameter screens and two run screens are compared as pictures, which also covers what the
// widgets draw and not just the calls seen in the trace.
TEST_F(SingleScreens, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrB6-feed", "ScrB7-dwell", "ScrD6-count", "ScrD7-infeed"});
}

}  // namespace
