// The P program parameter and run screens in each of their states, seen through the trace of
// whole dispatcher passes, and golden pictures of a few of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/par_screen.h"

namespace {

// A P program with a value in every field, so that each row shows what it reads.
void FillProgram() {
    // Program number 3 gives the P3 of the title. Neighbouring fields get different values, so a
    // row that reads the field next to its own fails the comparison.
    DBUF[0x101] = 3;
    DBUF[0x00F] = 0;
    Put24(0x00B, 49950);                     // FV
    Put24(0x006, 52000);                     // X0
    Put24(0x018, 50400);                     // X1 / Xg
    Put24(0x01B, 50080);                     // X2
    // F1 to F3 are words with the high byte first: 0x04B0 is 1200, 0x0190 is 400 and 0x003C is 60.
    DBUF[0x010] = 0x04, DBUF[0x011] = 0xB0;  // F1 1200
    DBUF[0x012] = 0x01, DBUF[0x013] = 0x90;  // F2 400
    DBUF[0x014] = 0x00, DBUF[0x015] = 0x3C;  // F3 60
    DBUF[0x009] = 5, DBUF[0x00A] = 10, DBUF[0x00E] = 30;
    // The six bytes run 100, 90, 80, 70, 60, 50; the first two are the Oz1 and Oz2 of the lists
    // below.
    for (int i = 0; i < 6; ++i) DBUF[0x025 + i] = static_cast<uint8_t>(100 - 10 * i);
    Put24(0x02B, -1250);  // ZOFF
}

// Lays the program of FillProgram() under every test but chooses no mode. The tests pick ScrB1
// with mode 26 or ScrD1 with mode 27 themselves.
class PScreens : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        FillProgram();
    }
};

// ---- ScrB1 -----------------------------------------------------------------------------------

TEST_F(PScreens, ParameterScreenShowsTheSelectedParameterItsKeysWheelAndHelp) {
    // The numbers of a case are PD, the parameter number, the axis flags, the wheel configuration
    // and the access byte. Parameter numbers are not rows: 22 is row 17 of the first list, and
    // with 12 rows in view that puts the top at 17 - 11 = 6. The second list has no X2, so its
    // later rows stand one higher. Bit 0x01 of the flags sets the last number of the List line. PD
    // = 1 takes the second list with help 13, PD = 2 the same list with help 0.
    const std::vector<ParEditCase> cases = {
        {"ZOFF, first list",
         0,
         22,
         0x10,
         0,
         1,
         "List 173 14 91 12 18 17 6 0",
         {"HandWheel 156 15 1"},
         "Msg 0 17",
         KeyPairs("", "", "RES", "ZOFF", "SET", "ZOFF", "X/Z", "I/O")},
        {"Xg with PD = 1",
         1,
         3,
         0x00,
         0,
         1,
         "List 173 14 91 12 17 3 0 0",
         {"HandWheel 156 15 0"},
         "Msg 13 3",
         KeyPairs("", "", "", "", "SET", "Xg", "X/Z", "I/O")},
        {"PD = 2: second list, first help row",
         2,
         3,
         0x00,
         0,
         1,
         "List 173 14 91 12 17 3 0 0",
         {"HandWheel 156 15 0"},
         "Msg 0 3",
         KeyPairs("", "", "", "", "SET", "Xg", "X/Z", "I/O")},
        {"number 5 has no row",
         0,
         5,
         0x10,
         0,
         1,
         "List 173 14 91 12 18 255 0 0",
         {"HandWheel 156 15 0"},
         "Msg 0 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "I/O")},
        {"number 13 has no row",
         0,
         13,
         0x00,
         0,
         0,
         "List 173 14 91 12 18 255 0 0",
         {"HandWheel 156 15 0"},
         "Msg 0 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "")},
        {"Oo1: 100%",
         0,
         19,
         0x01,
         0,
         1,
         "List 173 14 91 12 18 14 3 1",
         {"HandWheel 156 15 0"},
         "Msg 0 14",
         KeyPairs("", "", "100%", "Oo1", "SET", "Oo1", "X/Z", "I/O")},
        {"Oo3 in the second list",
         1,
         21,
         0x00,
         0,
         1,
         "List 173 14 91 12 17 15 4 0",
         {"HandWheel 156 15 0"},
         "Msg 13 15",
         KeyPairs("", "", "100%", "Oo3", "SET", "Oo3", "X/Z", "I/O")},
        {"X2 has no row in the second list; the wheel keeps its legend",
         1,
         4,
         0x10,
         0,
         1,
         "List 173 14 91 12 17 255 0 0",
         {"HandWheel 156 15 1"},
         "Msg 13 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "I/O")},
        {"T1 resets",
         0,
         10,
         0x00,
         0,
         1,
         "List 173 14 91 12 18 8 0 0",
         {"HandWheel 156 15 0"},
         "Msg 0 8",
         KeyPairs("", "", "RES", "T1", "SET", "T1", "X/Z", "I/O")},
        {"FV: legend 3, no reset",
         0,
         1,
         0x11,
         0,
         1,
         "List 173 14 91 12 18 1 0 1",
         {"HandWheel 156 15 3"},
         "Msg 0 1",
         KeyPairs("", "", "", "", "SET", "FV", "X/Z", "I/O")},
        {"PD itself",
         1,
         0,
         0x10,
         0,
         1,
         "List 173 14 91 12 17 0 0 0",
         {"HandWheel 156 15 1"},
         "Msg 13 0",
         KeyPairs("", "", "", "", "SET", "PD", "X/Z", "I/O")},
        {"Z selected: only the Z symbol",
         0,
         6,
         0x38,
         0,
         1,
         "List 173 14 91 12 18 5 0 0",
         {"HandWheel 150 151 2"},
         "Msg 0 5",
         KeyPairs("", "", "RES", "F1", "SET", "F1", "X/Z", "I/O")},
        {"shared wheels: Z, then the list symbol",
         0,
         6,
         0x10,
         2,
         1,
         "List 173 14 91 12 18 5 0 0",
         {"HandWheel 150 151 0", "HandWheel 156 15 1"},
         "Msg 0 5",
         KeyPairs("", "", "RES", "F1", "SET", "F1", "X/Z", "I/O")},
        {"number 23, past the table",
         0,
         23,
         0x10,
         0,
         1,
         "List 173 14 91 12 18 255 0 0",
         {"HandWheel 156 15 0"},
         "Msg 0 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "I/O")},
        {"number 255, past the second table",
         1,
         255,
         0x11,
         2,
         0,
         "List 173 14 91 12 17 255 0 1",
         {"HandWheel 150 151 0", "HandWheel 156 15 0"},
         "Msg 13 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "")},
    };
    CheckEditCases(26, "ScrB1", "ScrLabel 0 \"P3\" \"0\\x15\\\"#\" \"\"", FillProgram, cases);
}

TEST_F(PScreens, ParameterScreenDrawsInTheOrderOfItsSteps) {
    DBUF[0x100] = 26;
    DBUF[0x104] = 8;
    const Lines p = Pass();
    Lines order;
    for (const auto& l : p) {
        // A line without a blank, such as Background, makes find() return npos and is kept whole.
        const std::string word = l.substr(0, l.find(' '));
        // Folds a run of equal words into one, so the twelve ListRow lines count as one step. WinL
        // stands twice in the result because WinS comes between. The test of empty() must come
        // first, as back() needs an element.
        if (order.empty() || order.back() != word) order.push_back(word);
    }
    EXPECT_EQ(order, (Lines{"screen", "Background", "ScrLabel", "WinL", "WinS", "WinL", "List",
                            "ListRow", "HandWheel", "ZBarGraph", "WinU", "Msg", "BtnLabel"}));
}

TEST_F(PScreens, ParameterListsShowBothVariantsInMetricAndInch) {
    // With 0x104 at 255 no row is selected, so the rows come in colour 0 from the top. In inch the
    // lengths and F1 to F3 are halved and get four decimals, 1200 reading 0.0600, while T1 to T3
    // and Oz1 keep their numbers. With PD = 1 the missing X2 moves the later rows up by one and
    // brings Oz2 into view.
    struct Case {
        int pd, inch;
        Lines rows;  // rows 0..11 of the list, from the top
    };
    const Case cases[] = {
        {0,
         0,
         {"ListRow 0 \"PD=\" \"0\" 0", "ListRow 1 \"FV=\" \"49.950\" 0",
          "ListRow 2 \"X0=\" \"52.000\" 0", "ListRow 3 \"X1=\" \"50.400\" 0",
          "ListRow 4 \"X2=\" \"50.080\" 0", "ListRow 5 \"F1=\" \"1200\" 0",
          "ListRow 6 \"F2=\" \"400\" 0", "ListRow 7 \"F3=\" \"60\" 0", "ListRow 8 \"T1=\" \"5\" 0",
          "ListRow 9 \"T2=\" \"10\" 0", "ListRow 10 \"T3=\" \"30\" 0",
          "ListRow 11 \"Oz1=\" \"100\" 0"}},
        {0,
         1,
         {"ListRow 0 \"PD=\" \"0\" 0", "ListRow 1 \"FV=\" \"2.4975\" 0",
          "ListRow 2 \"X0=\" \"2.6000\" 0", "ListRow 3 \"X1=\" \"2.5200\" 0",
          "ListRow 4 \"X2=\" \"2.5040\" 0", "ListRow 5 \"F1=\" \"0.0600\" 0",
          "ListRow 6 \"F2=\" \"0.0200\" 0", "ListRow 7 \"F3=\" \"0.0030\" 0",
          "ListRow 8 \"T1=\" \"5\" 0", "ListRow 9 \"T2=\" \"10\" 0", "ListRow 10 \"T3=\" \"30\" 0",
          "ListRow 11 \"Oz1=\" \"100\" 0"}},
        {1,
         0,
         {"ListRow 0 \"PD=\" \"1\" 0", "ListRow 1 \"FV=\" \"49.950\" 0",
          "ListRow 2 \"X0=\" \"52.000\" 0", "ListRow 3 \"Xg=\" \"50.400\" 0",
          "ListRow 4 \"F1=\" \"1200\" 0", "ListRow 5 \"F2=\" \"400\" 0",
          "ListRow 6 \"F3=\" \"60\" 0", "ListRow 7 \"T1=\" \"5\" 0", "ListRow 8 \"T2=\" \"10\" 0",
          "ListRow 9 \"T3=\" \"30\" 0", "ListRow 10 \"Oz1=\" \"100\" 0",
          "ListRow 11 \"Oz2=\" \"90\" 0"}},
    };
    for (const Case& c : cases) {
        // The order matters: the reset comes before the program is filled in, and the bytes of the
        // case come last because FillProgram() sets PD to 0.
        ResetScreenState();
        FillProgram();
        Put({{0x100, 26}, {0x104, 255}, {0x00F, c.pd}, {0x257, c.inch}});
        EXPECT_EQ(Only(Pass(), "ListRow"), c.rows) << c.pd << " " << c.inch;
    }
    // The end of each list: ZOFF in the last row, scrolled into view when it is selected.
    struct End {
        // The text last is the bottom row of the window, 17 with PD = 0 and 16 with PD = 1. Its
        // colour 9 comes from the editing bit poked below. In inch -1250 is halved to -625 and
        // reads -0.0625.
        int pd, inch;
        const char* last;
    };
    for (const End& e : {End{0, 0, "ListRow 17 \"ZOFF=\" \"-1.250\" 9"},
                         End{0, 1, "ListRow 17 \"ZOFF=\" \"-0.0625\" 9"},
                         End{1, 0, "ListRow 16 \"ZOFF=\" \"-1.250\" 9"}}) {
        ResetScreenState();
        FillProgram();
        Put({{0x100, 26}, {0x104, 22}, {0x07B, 1}, {0x00F, e.pd}, {0x257, e.inch}});
        const Lines rows = Only(Pass(), "ListRow");
        // Ends the test here if the list is short or missing, before back() is called on it.
        ASSERT_EQ(rows.size(), 12u);
        EXPECT_EQ(rows.back(), e.last);
    }
}

TEST_F(PScreens, ParameterListKeepsItsScrollPositionAcrossPasses) {
    DBUF[0x100] = 26;
    // The parameter number and the top row expected after its pass. Nothing is reset between the
    // steps, so each starts from the position the one before left. The last one, 21, is row 16; it
    // lies below the window 3 to 14 and moves the top to 16 - 11 = 5.
    struct Step {
        int k;
        int pos;
    };
    // ZOFF scrolls to the end; T1 (row 8) is still in view; X1 (row 3) becomes the top row;
    // a number without a row leaves the position where it was.
    for (const Step& st :
         {Step{22, 6}, Step{10, 6}, Step{3, 3}, Step{5, 3}, Step{16, 3}, Step{21, 5}}) {
        DBUF[0x104] = static_cast<uint8_t>(st.k);
        Pass();
        EXPECT_EQ(B1Pos, st.pos) << st.k;
    }
}

// ---- ScrD1 -----------------------------------------------------------------------------------

TEST_F(PScreens, RunScreenMarksEachStepAndShowsTheRunningCountInItsTRow) {
    // In each entry the first number is the step, the second the row it marks, with 255 for none,
    // and the last the row that shows the running count, with -1 for none. Step 3 marks row 8,
    // which is T1, and the count stands there; steps 6 and 8 do the same for T2 and T3. Step 2
    // marks F1 in row 5 without a count.
    const std::vector<ParStepCase> cases = {
        {0, 255, 0, -1}, {1, 255, 0, -1},     {2, 5, 0, -1},       {3, 8, 0, 8},
        {4, 6, 0, -1},   {5, 255, 0, -1},     {6, 9, 0, 9},        {7, 7, 0, -1},
        {8, 10, 0, 10},  {9, 255, 0, -1},     {10, 17, 0, -1},     {11, 255, 0, -1},
        {12, 1, 0, -1},  {13, 255, 0x80, -1}, {14, 255, 0x80, -1}, {15, 255, 0, -1},
        {20, 17, 0, -1}, {24, 255, 0, -1},    {26, 255, 0, -1},    {255, 255, 0, -1},
    };
    // The count 77 differs from 5, 10 and 30, the settings of T1 to T3, so a row showing the count
    // cannot be taken for one showing its setting. T1 is row 8, the first of the three, in a list
    // of 18 rows.
    CheckRunSteps(27, "ScrD1", 18, FillProgram, {8, {"T1=", "T2=", "T3="}, {5, 10, 30}}, 77, cases);
}

TEST_F(PScreens, RunScreenKeysWheelsAndTitleFollowTheController) {
    // The offset key goes when a cycle is running and the hiding flag 0x10 is set; either alone
    // leaves it, as the first and fourth cases show. The symbol at 91 needs the editing bit 0x01
    // and goes under the same condition. With access, I/O comes before X/Z on the fourth key, the
    // reverse of ScrB1. With shared wheels the Z symbol is drawn second here but first on ScrB1.
    const std::vector<ParRunKeyCase> cases = {
        {"no cycle, nothing edited",
         0,
         0x10,
         0x00,
         0,
         0,
         0,
         {},
         KeyPairs("GO\\x03TO", "WSP", "", "", "SET", "OFFS", "X/Z", ""),
         "\"\""},
        {"no cycle, editing: the symbol beside the axis panel",
         0,
         0x10,
         0x01,
         0,
         1,
         0x04,
         {"HandWheel 150 91 0"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "SET", "OFFS", "I/O", "X/Z"),
         "\"*\""},
        {"cycle hides the offset key and the symbol",
         3,
         0x10,
         0x01,
         0,
         1,
         0,
         {},
         KeyPairs("GO\\x03TO", "WSP", "", "", "", "", "I/O", "X/Z"),
         "\"\""},
        {"cycle without the hiding flag",
         3,
         0x00,
         0x01,
         0,
         1,
         0,
         {"HandWheel 150 91 0"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "SET", "OFFS", "I/O", "X/Z"),
         "\"\""},
        {"Z selected, with its indicator",
         6,
         0x00,
         0x28,
         0,
         0,
         0,
         {"HandWheel 150 151 2"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "SET", "OFFS", "X/Z", ""),
         "\"\""},
        {"shared wheels while editing",
         2,
         0x00,
         0x01,
         2,
         0,
         0x04,
         {"HandWheel 150 91 0", "HandWheel 150 151 0"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "SET", "OFFS", "X/Z", ""),
         "\"*\""},
    };
    CheckRunKeys(27, "ScrLabel 0 \"P3\" \"0\\x15$%\" ", FillProgram, cases);
}

TEST_F(PScreens, RunScreenTimeKeyTakesTheOffsetKey) {
    DBUF[0x100] = 27;
    // The time key is switched on by this byte together with bit 0x10 of 0x150, as in manual mode.
    // Index 2 in the checks is the third key, where OFFS would stand otherwise.
    DBUF[0x254] = 1;
    DBUF[0x150] = 0x10;
    EXPECT_EQ(SoftKeys(Pass())[2], Key(2, "SET", "T"));
    DBUF[0x103] = 3;
    DBUF[0x145] = 0x10;  // the cycle hides the offset key, not the time key
    EXPECT_EQ(SoftKeys(Pass())[2], Key(2, "SET", "T"));
}

// ---- both screens ----------------------------------------------------------------------------

TEST_F(PScreens, FourthKeyOpensDiagnosticsOnlyWithTheControllersAccess) {
    // The numbers are the mode, the access byte and the held keys. 7 holds the first three keys
    // and opens nothing, while 15 holds all four and does, so the other keys neither help nor
    // hinder. An access value of 2 serves as well as 1.
    const std::vector<ParKeyRuleCase> cases = {
        {26, 0, 0, "ScrB1"}, {26, 0, 8, "ScrB1"},  {26, 1, 0, "ScrB1"},
        {26, 1, 7, "ScrB1"}, {26, 1, 8, "ScrDGN"}, {26, 2, 15, "ScrDGN"},
        {27, 0, 8, "ScrD1"}, {27, 1, 0, "ScrD1"},  {27, 1, 8, "ScrDGN"},
    };
    CheckKeyRule(cases);
}

using PScreenPictures = ScreenTest;

// Runs on plain ScreenTest under a suite name of its own, so the bytes of FillProgram() do not lie
// under the pictures.
TEST_F(PScreenPictures, MatchTheirGoldens) {
    ExpectGoldens({"ScrB1-positions", "ScrD1-dwell"});
}

}  // namespace
