// The diagnostics page, the servo EEPROM page and the status overlay: whole dispatcher passes
// seen through the trace, the overlay coming and going with its condition, and golden pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/screen_test.h"

namespace {

using Diagnostics = ScreenTest;

// The diagnostics page of ScrJ6-page.txt, every table in order.
TEST_F(Diagnostics, PageShowsEveryTableWithItsLabelsBitRowsAndSignedValues) {
    ASSERT_TRUE(LoadScenario("ScrJ6-page"));
    const Lines want = {
        "screen ScrJ6",
        "Background",
        "CText 135 5 \"DIAGNOSTIC MODE\" large 0",
        "Box 6 35 131 160 \"Inputs\"",
        "List 11 42 116 5 5 255 0 0",
        "ListRow 0 \"IN 1- 8 =\" \"10000000\" 0",  // 0x01: bit 0 first
        "ListRow 1 \"IN 9-16 =\" \"10100101\" 0",
        "ListRow 2 \"IN17-24 =\" \"11111111\" 0",
        "ListRow 3 \"IN25-32 =\" \"00000000\" 0",
        "ListRow 4 \"IN33-40 =\" \"00000001\" 0",
        "List 11 114 116 3 3 255 0 0",
        "ListRow 0 \"OVERRIDE =\" \"100\" 0",
        "ListRow 1 \"DRESSING =\" \"37\" 0",
        "ListRow 2 \"WORKING  =\" \"255\" 0",
        "Box 139 35 264 160 \"Outputs\"",
        "List 144 42 116 3 3 255 0 0",
        "ListRow 0 \"OUT 1- 8\\x03=\" \"11110000\" 0",
        "ListRow 1 \"OUT 9-16\\x03=\" \"01111111\" 0",
        "ListRow 2 \"OUT17-24\\x03=\" \"00000010\" 0",
        "List 144 91 91 2 24 255 0 0",
        "ListRow 0 \"OUT1  =\" \"1\" 0",
        "ListRow 1 \"OUT2  =\" \"1\" 0",
        "List 144 127 91 2 2 255 0 0",
        "ListRow 0 \"AOUT0 =\" \"128\" 0",
        "ListRow 1 \"AOUT1 =\" \"3\" 0",
        "Box 6 169 264 196 \"Offsets\"",
        "List 11 176 56 1 1 255 0 0",
        "ListRow 0 \"Xo\\x03=\" \"-5\" 0",  // 0xfb as a signed byte
        "List 71 176 56 1 1 255 0 0",
        "ListRow 0 \"Xd\\x03=\" \"-2\" 0",  // the second output byte, 0xfe
        "List 144 176 56 1 1 255 0 0",
        "ListRow 0 \"Zo\\x03=\" \"12\" 0",
        "List 204 176 56 1 1 255 0 0",
        "ListRow 0 \"Zd\\x03=\" \"64\" 0",  // the third output byte, 0x40
        "Msg 255 0",
    };
    // The whole pass is compared, so an extra line, a missing one or a changed drawing order fails
    // the test too. Keys() adds the soft-key lines of a screen that offers none.
    EXPECT_EQ(Pass(), Cat(want, Keys()));
}

// Sub-modes select single outputs (9..24), analogue outputs (28, 29) or the INC key (3).
TEST_F(Diagnostics, SubModeSelectsTheOutputToSetWithItsKeyAndHandWheel) {
    struct Case {
        int sub;
        int out, top;  // selected single output (255: none) and the window's top row
        int aout;      // selected analogue output
        int wheel_y;   // row of the hand wheel at x 243; 0: none
        const char* key2;
    };
    // The order of the cases matters, because the window position carries over from one pass to
    // the next. Sub-mode 20 selects row 20 - 9 = 11 and moves the two-row window to top row 10;
    // the cases after it select no single output and so still expect 10.
    const Case cases[] = {
        {0, 255, 0, 255, 0, ""},      {9, 0, 0, 255, 91, "SET"},   {20, 11, 10, 255, 91, "SET"},
        {25, 255, 10, 255, 0, ""},    {27, 255, 10, 255, 0, ""},   {28, 255, 10, 0, 128, "SET"},
        {29, 255, 10, 1, 128, "SET"}, {3, 255, 10, 255, 0, "INC"}, {31, 255, 10, 255, 0, ""},
        {255, 255, 10, 255, 0, ""},
    };
    DBUF[0x100] = 22;
    DBUF[0x07B] = 0x01;  // highlight in both selectable lists
    for (const Case& c : cases) {
        DBUF[0x101] = static_cast<uint8_t>(c.sub);
        const Lines pass = Pass();
        const std::string out = std::to_string(c.out) + " " + std::to_string(c.top);
        // Element 0 is the List line itself and the rows follow it. After position and width it
        // gives the visible rows, the rows in all, the selected row, the top row and the highlight
        // flag.
        EXPECT_EQ(ListAt(pass, 144, 91)[0], "List 144 91 91 2 24 " + out + " 1") << c.sub;
        EXPECT_EQ(ListAt(pass, 144, 127)[0],
                  "List 144 127 91 2 2 " + std::to_string(c.aout) + " 0 1")
            << c.sub;
        const Lines wheel = {"HandWheel 243 " + std::to_string(c.wheel_y) + " 0"};
        // With wheel_y 0 the expected result is an empty list, so a hand wheel drawn at any place
        // would fail.
        EXPECT_EQ(Starting(pass, "HandWheel"), c.wheel_y ? wheel : Lines{}) << c.sub;
        EXPECT_EQ(KeysOf(pass), Keys("", "", c.key2)) << c.sub;
    }
}

TEST_F(Diagnostics, SelectedRowIsRedOnYellowWhenHighlightedElseWhiteOnBlue) {
    DBUF[0x100] = 22;
    DBUF[0x101] = 20;
    // Sub-mode 20 selects row 11 and the window shows rows 10 and 11, so the selected row is
    // element 2, after the List line and row 10. The last number of a row is its colour: 15 when
    // selected, 9 when selected and highlighted, 0 otherwise.
    EXPECT_EQ(ListAt(Pass(), 144, 91)[2], "ListRow 11 \"OUT12 =\" \"0\" 15");
    DBUF[0x07B] = 0x01;
    // Bit 3 of the byte for outputs 9 to 16 is output 9 + 3 = 12; the value in the row must turn
    // to 1 along with the colour.
    DBUF[0x266] = 0x08;  // output 12 on
    EXPECT_EQ(ListAt(Pass(), 144, 91)[2], "ListRow 11 \"OUT12 =\" \"1\" 9");
    DBUF[0x101] = 29;
    EXPECT_EQ(ListAt(Pass(), 144, 127)[2], "ListRow 1 \"AOUT1 =\" \"0\" 9");
}

// The two-row window moves only to bring a selected output into view: down through 9..24 the
// selected row is the bottom row, up again the top row; 25..27 leave it where it was, so
// outputs 17 to 24 never come into it.
TEST_F(Diagnostics, OutputWindowMovesOnlyToShowTheSelectedRow) {
    DBUF[0x100] = 22;
    // Runs one pass in the given sub-mode and returns the list's three lines. The position is left
    // as the pass set it, so the calls below build on each other and must keep their order.
    auto window = [](int sub) {
        DBUF[0x101] = static_cast<uint8_t>(sub);
        const Lines l = ListAt(Pass(), 144, 91);
        EXPECT_EQ(l.size(), 3u) << sub;
        return l;
    };
    for (int sub = 9; sub <= 24; ++sub) {
        // Going down, the window follows with the selection in its lower row: sub-mode 12 gives
        // row 3 and top row 2. Row 0 has no row above it, hence the separate case; sub-mode 24
        // ends at row 15 and top row 14.
        const int sel = sub - 9, top = sel > 0 ? sel - 1 : 0;
        const Lines l = window(sub);
        EXPECT_EQ(l[0],
                  "List 144 91 91 2 24 " + std::to_string(sel) + " " + std::to_string(top) + " 0");
        EXPECT_EQ(J6CPos, top);
    }
    // None of these selects a single output, so the window stays at top row 14, where sub-mode 24
    // left it.
    for (int sub : {25, 26, 27, 0, 3, 28}) {
        const Lines l = window(sub);
        // Compares the start of the line, since value and colour are not the matter here.
        EXPECT_EQ(l[1].rfind("ListRow 14 \"OUT15 =\"", 0), 0u) << sub;
        EXPECT_EQ(l[2].rfind("ListRow 15 \"OUT16 =\"", 0), 0u) << sub;
        EXPECT_EQ(J6CPos, 14) << sub;
    }
    // Going up, rows 15 and 14 are already in view at top row 14, so nothing moves until row 13
    // becomes the new top row. The expected position is therefore the smaller of the selected row
    // and 14.
    for (int sub = 24; sub >= 9; --sub) {
        const int sel = sub - 9;
        window(sub);
        EXPECT_EQ(J6CPos, sel < 14 ? sel : 14) << sub;
    }
    // The position is kept across other modes and comes back with the page.
    DBUF[0x100] = 17;
    Pass();
    DBUF[0x100] = 22;
    // The upward loop ended at row 0, and sub-mode 25 selects nothing that could move the window,
    // so the first output shows that the position outlived the pass in mode 17.
    EXPECT_EQ(window(25)[1].rfind("ListRow 0 \"OUT1  =\"", 0), 0u);
}

TEST_F(Diagnostics, PositionPastTheListIsClampedAndAnyFrameStaysInsideTheTables) {
    DBUF[0x100] = 22;
    J6CPos = 1000;
    // With 24 rows and two visible, the highest top row is 24 - 2 = 22. The clamped value must be
    // written back to J6CPos as well as drawn.
    EXPECT_EQ(ListAt(Pass(), 144, 91)[0], "List 144 91 91 2 24 255 22 0");
    EXPECT_EQ(J6CPos, 22);

    // The fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 rng(12);
    for (int i = 0; i < 300; ++i) {
        for (auto& b : DBUF) b = static_cast<uint8_t>(rng());
        // The bytes set after the random fill hold the conditions under which this test expects
        // the output list; the rest of the frame stays arbitrary. J6CPos is not reset between
        // rounds, so each frame meets the position left by the one before.
        DBUF[0x100] = 22;
        DBUF[0x0EB] = 0;
        DBUF[0x16D] = 2;
        if (DBUF[0x101] == 0x1E || DBUF[0x101] == 0x20) DBUF[0x101] = 0;
        const Lines rows = Starting(ListAt(Pass(), 144, 91), "ListRow");
        // A selected row outside the table or a wrong top row could change the number of rows
        // drawn, so both visible rows are required in each round.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_GE(J6CPos, 0);
        EXPECT_LE(J6CPos, 22);
    }
}

TEST_F(Diagnostics, EepromPageShowsBothServoTablesAndTheResetKeyOnlyWhenOffered) {
    ASSERT_TRUE(LoadScenario("ScrSee-servo"));
    const Lines want = {
        "screen ScrSee",
        "Background",
        "CText 135 5 \"Serial EEPROM\" large 0",
        "Box 3 35 133 190 \"OSA X\"",
        "List 8 42 122 11 11 255 0 0",
        "ListRow 0 \"BAD       =\" \"1\" 0",
        "ListRow 1 \"Gain      =\" \"40\" 0",
        "ListRow 2 \"Derivation =\" \"120\" 0",
        "ListRow 3 \"Offset    =\" \"251\" 0",
        "ListRow 4 \"Speed     =\" \"200\" 0",
        "ListRow 5 \"Ramp Up   =\" \"15\" 0",
        "ListRow 6 \"Ramp Down =\" \"16\" 0",
        "ListRow 7 \"Numerator =\" \"4\" 0",
        "ListRow 8 \"Denominator =\" \"5\" 0",
        "ListRow 9 \"Lubrication =\" \"30\" 0",
        "ListRow 10 \"Travel    =\" \"250.000\" 0",
        "Box 138 35 268 190 \"OSA Z\"",
        "List 143 42 122 11 11 255 0 0",
        "ListRow 0 \"BAD       =\" \"2\" 0",
        "ListRow 1 \"Gain      =\" \"45\" 0",
        "ListRow 2 \"Derivation =\" \"110\" 0",
        "ListRow 3 \"Offset    =\" \"12\" 0",
        "ListRow 4 \"Speed     =\" \"180\" 0",
        "ListRow 5 \"Ramp Up   =\" \"20\" 0",
        "ListRow 6 \"Ramp Down =\" \"22\" 0",
        "ListRow 7 \"Numerator =\" \"8\" 0",
        "ListRow 8 \"Denominator =\" \"9\" 0",
        "ListRow 9 \"Lubrication =\" \"60\" 0",
        "ListRow 10 \"Delay in Ends =\" \"3\" 0",
    };
    EXPECT_EQ(Pass(), Cat(want, Keys()));  // no message box
    DBUF[0x07B] = 0x04;
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(KeysOf(Pass()), (Lines{Key(0), Key(1), Key(2, "RES", "EEPROM"), Key(3)}));
    DBUF[0x07B] = 0xFB;  // every other bit
    // With bit 2 clear the key must vanish again, whatever the other bits say.
    EXPECT_EQ(KeysOf(Pass()), Keys());
    DBUF[0x257] = 1;  // the travel in inch: halved, four decimals
    // Assuming the 250.000 above stands for 250000 thousandths, half of it is 125000, which with
    // four decimals reads 12.5000.
    EXPECT_EQ(Starting(Pass(), "ListRow 10 \"Travel")[0],
              "ListRow 10 \"Travel    =\" \"12.5000\" 0");
}

TEST_F(Diagnostics, OverlayShowsInputsOutputsOffsetsAndTheStateBytesInHex) {
    ASSERT_TRUE(LoadScenario("ScrDGN-manual"));
    const Lines want = {
        "screen ScrDGN",
        "Background",
        "Box 6 9 131 135 \"Inputs\"",
        "List 11 16 116 5 5 255 0 0",
        "ListRow 0 \"IN 1- 8 =\" \"10000001\" 0",
        "ListRow 1 \"IN 9-16 =\" \"00000000\" 0",
        "ListRow 2 \"IN17-24 =\" \"00111100\" 0",
        "ListRow 3 \"IN25-32 =\" \"00000000\" 0",
        "ListRow 4 \"IN33-40 =\" \"00000000\" 0",
        "List 11 88 116 3 3 255 0 0",
        "ListRow 0 \"OVERRIDE =\" \"100\" 0",
        "ListRow 1 \"DRESSING =\" \"50\" 0",
        "ListRow 2 \"WORKING  =\" \"7\" 0",
        "Box 139 9 264 95 \"Outputs\"",
        "List 144 16 116 3 3 255 0 0",
        "ListRow 0 \"OUT 1- 8\\x03=\" \"10001000\" 0",
        "ListRow 1 \"OUT 9-16\\x03=\" \"01111111\" 0",
        "ListRow 2 \"OUT17-24\\x03=\" \"10100000\" 0",
        "List 144 62 116 2 2 0 0 0",  // sub-mode 28: AOUT0 selected
        "ListRow 0 \"AOUT0 =\" \"128\" 15",
        "ListRow 1 \"AOUT1 =\" \"64\" 0",
        "Box 6 149 131 196 \"Offsets\"",
        "List 11 156 56 1 1 255 0 0",
        "ListRow 0 \"Xo\\x03=\" \"-5\" 0",
        "List 71 156 56 1 1 255 0 0",
        "ListRow 0 \"Xd\\x03=\" \"-2\" 0",
        "List 11 176 56 1 1 255 0 0",
        "ListRow 0 \"Zo\\x03=\" \"12\" 0",
        "List 71 176 56 1 1 255 0 0",
        "ListRow 0 \"Zd\\x03=\" \"5\" 0",
        "Box 139 104 264 196 \"Status\"",
        "List 144 111 116 6 6 255 0 0",
        "ListRow 0 \"REZIM =\" \"00\" 0",
        "ListRow 1 \"PROGRAM =\" \"1C\" 0",
        "ListRow 2 \"PARAMETR =\" \"3A\" 0",
        "ListRow 3 \"AUT_STAV =\" \"12\" 0",
        "ListRow 4 \"TCH_STAV =\" \"03\" 0",
        "ListRow 5 \"ZSTAV = \" \"05\" 0",
        "Msg 255 0",
    };
    // The sequence ends in empty soft keys, so a key left over from the screen beneath would fail
    // the comparison.
    EXPECT_EQ(Pass(), Cat(want, Keys()));
}

// Each mode with an overlay, pass by pass: the overlay lasts exactly as long as its condition,
// and no soft key of the normal screen shows through it.
TEST_F(Diagnostics, OverlayComesAndGoesPassByPassWithItsCondition) {
    // KeyHeld modes take the overlay from the button state 8, FlagSet modes from bit 0 of byte
    // 0x07B. In both, byte 0x16E must be nonzero as well.
    enum Rule { KeyHeld, FlagSet };
    struct Case {
        int mode, sub;
        Rule rule;
        const char* normal;
    };
    const Case cases[] = {
        {0, 0, KeyHeld, "ScrA1"},   {1, 0, KeyHeld, "ScrE1"},   {3, 0x15, KeyHeld, "ScrC"},
        {3, 0x20, KeyHeld, "ScrC"}, {6, 0, FlagSet, "ScrD7"},   {16, 0, FlagSet, "ScrD10"},
        {21, 0, FlagSet, "ScrD6"},  {26, 0, KeyHeld, "ScrB1"},  {27, 0, KeyHeld, "ScrD1"},
        {32, 0, KeyHeld, "ScrD2"},  {33, 0, KeyHeld, "ScrB2"},  {34, 0, KeyHeld, "ScrD5"},
        {35, 0, KeyHeld, "ScrB5"},  {38, 0, KeyHeld, "ScrB11"},
    };
    for (const Case& c : cases) {
        ResetScreenState();
        Put({{0x100, c.mode}, {0x101, c.sub}, {0x16E, 1}});
        // Switches just the input that the mode's rule names; the reset and the Put above come
        // first so that each mode starts from the same state.
        auto condition = [&](bool on) {
            if (c.rule == KeyHeld)
                Buttons = on ? 8 : 0;
            else
                DBUF[0x07B] = on ? 1 : 0;
        };
        struct Step {
            bool on;
            int access;
            bool overlay;
        };
        // Each step is one pass, and the expected screen depends on that pass alone. The sixth
        // step withdraws access while the condition stays on, which must end the overlay at once;
        // the seventh gives access back and it must return without a new key press or flag change.
        const Step steps[] = {{false, 1, false}, {true, 1, true},  {true, 1, true},
                              {false, 1, false}, {true, 1, true},  {true, 0, false},
                              {true, 1, true},   {false, 0, false}};
        int n = 0;
        for (const Step& st : steps) {
            condition(st.on);
            DBUF[0x16E] = static_cast<uint8_t>(st.access);
            const Lines pass = Pass();
            const std::string where =
                "mode " + std::to_string(c.mode) + " step " + std::to_string(n++);
            // Stops the test here, because the checks below read the first line of the pass.
            ASSERT_FALSE(pass.empty());
            if (st.overlay) {
                EXPECT_EQ(pass[0], "screen ScrDGN") << where;
                // The status box belongs to the overlay, so it tells in both branches whether any
                // part of the overlay was drawn.
                EXPECT_EQ(Starting(pass, "Box 139 104 264 196 \"Status\"").size(), 1u) << where;
                EXPECT_EQ(KeysOf(pass), Keys()) << where;
            } else {
                EXPECT_EQ(pass[0], std::string("screen ") + c.normal) << where;
                EXPECT_TRUE(Starting(pass, "Box 139 104").empty()) << where;
            }
        }
    }
    // In the flag modes the key alone does nothing; in the key modes the flag alone does not.
    ResetScreenState();
    DBUF[0x16E] = 1;
    DBUF[0x100] = 6;
    // Access is granted and the key is held, but mode 6 goes by the flag, which is clear, so the
    // normal screen must stay.
    Buttons = 8;
    EXPECT_EQ(Pass()[0], "screen ScrD7");
    DBUF[0x100] = 0;
    Buttons = 0;
    // The opposite case: mode 0 goes by the key, which has just been released, so the set flag
    // must not bring up the overlay.
    DBUF[0x07B] = 1;
    EXPECT_EQ(Pass()[0], "screen ScrA1");
}

TEST_F(Diagnostics, PicturesMatchTheirGoldens) {
    // Without the texts the pictures could not match, so the test stops with the directory named
    // instead of reporting picture differences.
    ASSERT_TRUE(texts_ok_) << "texts missing in " << OPDISPLAY_DATA_DIR;
    ExpectGoldens({
        "ScrJ6-output-selected",
        "ScrSee-reset",
        "ScrDGN-manual",
    });
}

}  // namespace
