// The W program position-list screens: "FV=" and the 50 slots, the end mark and the keys that
// set it, scrolling through the 52 rows, and the current row of the run screen; passes of the
// dispatcher seen through the trace, and golden pictures of a few states.
#include <gtest/gtest.h>

#include <string>

#include "support/screen_test.h"

namespace {

// Fills the W program's position list in DBUF, runs dispatcher passes and checks the traced
// drawing calls of the parameter screen (mode 35) and the run screen (mode 34). Both show a 52-row
// list through a window of 12 rows: FV= is row 0, slot n is row n + 1, and END is row 51. The
// scroll places B5Pos and D2Pos live outside DBUF and carry over from pass to pass, so the
// scrolling tests depend on the order of their steps, while most table-driven tests reset the
// state before each case.
class WScreens : public ScreenTest {
  protected:
    // GoogleTest builds a new fixture for each test, so this runs before every test body and its
    // first pass.
    WScreens() { StartInEnglish(); }
};

// Start of the slots, four bytes each: a 24-bit value, then a flag byte. Slot 7 has its value at
// 0x286 and its flag at 0x289.
constexpr int kWList = 0x26A;

// Writes only the flag byte and leaves the slot's value alone. The default 0xAA is the end mark;
// other values serve to show that they are not taken for one.
void Mark(int slot, uint8_t flag = 0xAA) {
    DBUF[kWList + 4 * slot + 3] = flag;
}

TEST_F(WScreens, ParameterScreenDrawsLabelAxesListWheelBarGraphAndHelpInOrder) {
    DBUF[0x100] = 35;
    DBUF[0x101] = 4;
    DBUF[0x104] = 1;
    // Bit 0 highlights the selected row, seen as the last 1 of the list header and the 9 on row 0;
    // bit 4 turns on the wheel legend, seen as 3.
    DBUF[0x07B] = 0x11;
    Put24(0x00B, 24000);
    Put24(kWList + 4 * 7, -1250);
    const Lines p = Pass();
    EXPECT_EQ(One(p, "screen"), "screen ScrB5");
    EXPECT_EQ(One(p, "ScrLabel"), "ScrLabel 0 \"W4\" \"12\\x15\\\"#\" \"\"");
    EXPECT_EQ(One(p, "WinS"), "WinS 7 98 50 \"Override\" \"0/\"");
    EXPECT_EQ(One(p, "List"), "List 173 14 91 12 52 0 0 1");
    EXPECT_EQ(Row(p, 0), "ListRow 0 \"FV=\" \"24.000\" 9");
    EXPECT_EQ(Row(p, 8), "ListRow 8 \"X7=\" \"-1.250\" 0");
    EXPECT_EQ(Row(p, 11), "ListRow 11 \"X10=\" \"0.000\" 0");
    // The window starts at row 0 and holds 12 rows, so row 11 is the last one drawn.
    EXPECT_EQ(Row(p, 12), "");
    EXPECT_EQ(Only(p, "HandWheel"), Lines{"HandWheel 156 15 3"});
    EXPECT_EQ(One(p, "ZBarGraph"), "ZBarGraph 118 118 118 118 118 0");
    EXPECT_EQ(One(p, "Msg"), "Msg 2 0");
    // Label, axes, list, wheel, bar graph, message: the usual order.
    EXPECT_LT(IndexOf(p, "ScrLabel"), IndexOf(p, "WinL"));
    EXPECT_LT(IndexOf(p, "WinL 7 150"), IndexOf(p, "List "));
    EXPECT_LT(IndexOf(p, "List "), IndexOf(p, "HandWheel"));
    EXPECT_LT(IndexOf(p, "HandWheel"), IndexOf(p, "ZBarGraph"));
    EXPECT_LT(IndexOf(p, "ZBarGraph"), IndexOf(p, "Msg"));
}

TEST_F(WScreens, ParameterScreenKeysSelectionAndHelpByParameterSlotAndEndMark) {
    // k (0x104) chooses the help text, k - 1 for a number in the table and 255 otherwise. From k =
    // 3 on, j (0x102) chooses the slot and row j + 1, so help and selection can disagree: k = 9
    // with j = 50 gives "Msg 2 8" and row 51. k = 1 and k = 2 stand for FV and X0 and ignore j.
    // Key 1 reads RESET only on the lowest marked slot. A running cycle or a k outside the table
    // empties all keys, even I/O.
    struct Case {
        const char* what;
        int k, j, state, diag;
        int marks[2];  // slots carrying the end mark, -1 for none
        int sel;       // the selected row
        const char* key1[2];
        const char* key2lo;  // caption under "SET" on key 2, "" for no key 2
        const char* key3[2];
        const char* msg;
    };
    // clang-format off
    const Case cases[] = {
        {"FV: only END on key 1",          1,  0,  0, 0, {7, 3},   0,   {"", "END"},      "FV",  {"X/Z", ""},    "Msg 2 0"},
        {"X0 by its own number",           2,  40, 0, 1, {-1, -1}, 1,   {"", "END"},      "X0",  {"X/Z", "I/O"}, "Msg 2 1"},
        {"lowest mark ends: slot 3",       5,  3,  0, 0, {7, 3},   4,   {"RESET", "END"}, "X3",  {"X/Z", ""},    "Msg 2 4"},
        {"a slot past the end sets",       5,  7,  0, 0, {7, 3},   8,   {"SET", "END"},   "X7",  {"X/Z", ""},    "Msg 2 4"},
        {"end mark at the first slot",     3,  0,  0, 0, {0, -1},  1,   {"RESET", "END"}, "X0",  {"X/Z", ""},    "Msg 2 2"},
        {"end mark at a middle slot",      26, 24, 0, 0, {24, -1}, 25,  {"RESET", "END"}, "X24", {"X/Z", ""},    "Msg 2 25"},
        {"end mark at the last slot",      51, 49, 0, 0, {49, -1}, 50,  {"RESET", "END"}, "X49", {"X/Z", ""},    "Msg 2 50"},
        {"no mark: every slot sets",       51, 49, 0, 0, {-1, -1}, 50,  {"SET", "END"},   "X49", {"X/Z", ""},    "Msg 2 50"},
        {"the END row: no key 1 or 2",     9,  50, 0, 0, {7, -1},  51,  {"", ""},         "",    {"X/Z", ""},    "Msg 2 8"},
        {"a slot past the list: no row",   9,  51, 0, 0, {-1, -1}, 255, {"", ""},         "",    {"X/Z", ""},    "Msg 2 8"},
        {"slot 255",                       200, 255, 0, 0, {-1, -1}, 255, {"", ""},       "",    {"", ""},       "Msg 2 255"},
        {"a cycle running: no keys",       5,  3,  1, 1, {3, -1},  4,   {"", ""},         "",    {"", ""},       "Msg 2 4"},
        {"parameter 0 has no row",         0,  3,  0, 0, {3, -1},  255, {"", ""},         "",    {"", ""},       "Msg 2 255"},
        {"parameter past the table",       53, 3,  0, 0, {3, -1},  4,   {"", ""},         "",    {"", ""},       "Msg 2 255"},
        {"parameter 255",                  255, 10, 0, 1, {-1, -1}, 11, {"", ""},         "",    {"", ""},       "Msg 2 255"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Needed so that end marks from one case do not stay in the list for the next.
        ResetScreenState();
        Put({{0x100, 35}, {0x104, c.k}, {0x102, c.j}, {0x103, c.state}, {0x16E, c.diag}});
        for (int m : c.marks)
            if (m >= 0) Mark(m);
        const Lines p = Pass();
        SCOPED_TRACE(c.what);
        const bool set = c.key2lo[0] != 0;
        EXPECT_EQ(SoftKeys(p), KeyPairs("", "", c.key1[0], c.key1[1], set ? "SET" : "", c.key2lo,
                                        c.key3[0], c.key3[1]));
        EXPECT_EQ(One(p, "Msg"), c.msg);
        const std::string list = One(p, "List");
        // Cuts off the last two fields, scroll place and highlight: the inner rfind finds the last
        // blank, the outer one the blank before it. The place varies with the slot, for example
        // row 50 needs a scrolled list, and has its own test.
        EXPECT_EQ(list.substr(0, list.rfind(' ', list.rfind(' ') - 1)),
                  "List 173 14 91 12 52 " + std::to_string(c.sel));
    }
    // Only the flag value 0xAA marks the end.
    ResetScreenState();
    DBUF[0x100] = 35;
    DBUF[0x104] = 3;
    // 0xAB is 0xAA with one more bit set and 0x2A is 0xAA with its top bit missing. SET on both
    // slots proves that the whole byte is compared, not a few bits of it.
    Mark(0, 0xAB);
    Mark(1, 0x2A);
    DBUF[0x102] = 0;
    EXPECT_EQ(SoftKeys(Pass())[1], Key(1, "SET", "END"));
    DBUF[0x102] = 1;
    EXPECT_EQ(SoftKeys(Pass())[1], Key(1, "SET", "END"));
}

TEST_F(WScreens, HandWheelLegendFollowsTheParameterWhileTheControllerMarksIt) {
    struct Case {
        int k, flags;
        const char* wheel;
    };
    // The legend needs both flag 0x10 and a suitable parameter: 5 without the flag shows 0, and so
    // do 0, 52 and 99 with it.
    const Case cases[] = {
        {1, 0x10, "HandWheel 156 15 3"},  {30, 0x10, "HandWheel 156 15 3"},
        {52, 0x10, "HandWheel 156 15 0"}, {0, 0x10, "HandWheel 156 15 0"},
        {99, 0x10, "HandWheel 156 15 0"}, {5, 0x00, "HandWheel 156 15 0"},
    };
    for (const Case& c : cases) {
        Put({{0x100, 35}, {0x104, c.k}, {0x07B, c.flags}});
        EXPECT_EQ(Only(Pass(), "HandWheel"), Lines{c.wheel}) << c.k;
    }
}

TEST_F(WScreens, PositionListScrollsToItsEndAndBack) {
    DBUF[0x100] = 35;
    DBUF[0x104] = 3;
    struct Step {
        int j, pos;
        const char* top;  // the first visible row
    };
    // The steps build on each other and must stay in this order. Going down, the list moves just
    // far enough: j = 11 is row 12, so the window becomes 1 to 12. The largest place is 52 - 12 =
    // 40. Going up, j = 30 is row 31, above the window that starts at 40, so 31 becomes the top
    // row.
    const Step steps[] = {
        {5, 0, "ListRow 0 \"FV=\""},      // row 6 fits the first page
        {10, 0, "ListRow 0 \"FV=\""},     // row 11, the last of the page
        {11, 1, "ListRow 1 \"X0=\""},     // one row further: the least scroll
        {49, 39, "ListRow 39 \"X38=\""},  // the last slot at the bottom
        {50, 40, "ListRow 40 \"X39=\""},  // the END row, the list's end
        {30, 31, "ListRow 31 \"X30=\""},  // back up: the selected row becomes the top row
        {0, 1, "ListRow 1 \"X0=\""},
        {200, 1, "ListRow 1 \"X0=\""},  // no row: the place is kept
    };
    for (const Step& st : steps) {
        DBUF[0x102] = static_cast<uint8_t>(st.j);
        const Lines p = Pass();
        EXPECT_EQ(B5Pos, st.pos) << st.j;
        const Lines rows = Only(p, "ListRow");
        ASSERT_EQ(rows.size(), 12u);
        EXPECT_EQ(rows[0].rfind(st.top, 0), 0u) << rows[0];
    }
    // The place is still 1 after the last step, so the END row lies outside the window. Selecting
    // it with j = 50 scrolls it into view for the next check.
    EXPECT_EQ(Row(Pass(), 51), "");
    DBUF[0x102] = 50;
    EXPECT_EQ(Row(Pass(), 51), "ListRow 51 \" END \" \"\" 15");
}

TEST_F(WScreens, RunScreenMarksTheCurrentRowByTheCycleState) {
    struct Case {
        int state, cur, sel;
    };
    // In states 4 and 5 the row is 0x11A divided by 4: 0x1C and 0x1F both give 7, and 0xCC gives
    // 51, the last row. 0xD0 gives 52, one past the list, and selects nothing. State 16 selects
    // row 0 whatever 0x1C would give, and states 0, 6 and 255 select no row.
    const Case cases[] = {
        {3, 0, 1},      {4, 0x1C, 7},  {5, 0x1F, 7},   {4, 0xCC, 51},  {4, 0xD0, 255},
        {4, 0xF0, 255}, {16, 0x1C, 0}, {0, 0x1C, 255}, {6, 0x1C, 255}, {255, 0, 255},
    };
    for (const Case& c : cases) {
        ResetScreenState();
        Put({{0x100, 34}, {0x103, c.state}, {0x11A, c.cur}});
        const std::string list = One(Pass(), "List");
        EXPECT_EQ(list.substr(0, list.rfind(' ', list.rfind(' ') - 1)),
                  "List 173 14 91 12 52 " + std::to_string(c.sel))
            << "state " << c.state << " cur " << c.cur;
        EXPECT_EQ(list.substr(list.size() - 2), " 1");  // always highlighted
    }
}

TEST_F(WScreens, RunScreenKeysWheelsBarGraphAndMessage) {
    struct Case {
        int diag, hwconf, flags;
        Lines wheels;
        Lines keys;
    };
    // With diagnostics on, I/O takes the upper caption of key 3 and X/Z moves below it. The Z
    // symbol needs flag 0x08 or hwconf 2; flags 0x30 with hwconf 1 give no wheel at all, since
    // this screen draws none for X in these cases.
    const Case cases[] = {
        {0, 0, 0x00, {}, KeyPairs("GO\\x03TO", "WSP", "", "", "", "", "X/Z", "")},
        {1,
         0,
         0x08,
         {"HandWheel 150 151 0"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "", "", "I/O", "X/Z")},
        {0,
         2,
         0x20,
         {"HandWheel 150 151 2"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "", "", "X/Z", "")},
        {0, 1, 0x30, {}, KeyPairs("GO\\x03TO", "WSP", "", "", "", "", "X/Z", "")},
    };
    for (const Case& c : cases) {
        ResetScreenState();
        Put({{0x100, 34}, {0x101, 7}, {0x16E, c.diag}, {0x250, c.hwconf}, {0x07B, c.flags}});
        const Lines p = Pass();
        EXPECT_EQ(One(p, "screen"), "screen ScrD5");
        EXPECT_EQ(One(p, "ScrLabel"), "ScrLabel 0 \"W7\" \"12\\x15$%\" \"\"");
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels);
        EXPECT_EQ(SoftKeys(p), c.keys);
        EXPECT_EQ(One(p, "ZBarGraph"), "ZBarGraph 118 118 118 118 118 0");
        EXPECT_EQ(One(p, "Msg"), "Msg 255 0");
    }
}

// The run screens of the A and W programs keep their place in one variable: the W run screen
// starts where the A run screen left it, and a place past the shorter list is brought back.
TEST_F(WScreens, RunScreenStartsAtThePlaceTheARunScreenLeft) {
    DBUF[0x100] = 34;
    D2Pos = 4;
    EXPECT_EQ(One(Pass(), "List"), "List 173 14 91 12 52 255 4 1");
    // 45 would leave only rows 45 to 51 for a window of 12, so the place is brought back to 40. No
    // row is selected (255), so the change does not come from following a selection.
    D2Pos = 45;
    EXPECT_EQ(One(Pass(), "List"), "List 173 14 91 12 52 255 40 1");
}

TEST_F(WScreens, DiagnosticsReplaceBothScreensWhileTheFourthKeyIsHeld) {
    for (int mode : {34, 35}) {
        DBUF[0x100] = static_cast<uint8_t>(mode);
        DBUF[0x16E] = 1;
        // 8 is bit 3, the fourth key. It stays held during the second pass, where 0x16E is 0, to
        // show that the key alone does not open diagnostics. It is released at the end so that the
        // next mode starts without it.
        Buttons = 8;
        EXPECT_EQ(One(Pass(), "screen"), "screen ScrDGN");
        DBUF[0x16E] = 0;
        EXPECT_EQ(One(Pass(), "screen"), mode == 34 ? "screen ScrD5" : "screen ScrB5");
        Buttons = 0;
    }
}

TEST_F(WScreens, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrB5-end-middle", "ScrB5-end-last", "ScrD5-run"});
}

}  // namespace
