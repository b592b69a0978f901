// The A program parameter and run screens in each of their states, seen through the trace of
// whole dispatcher passes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/par_screen.h"

namespace {

// An A program with a value in every field, so that each row shows what it reads.
void FillProgram() {
    DBUF[0x101] = 5;
    // These 24-bit values count thousandths, so 39980 shows as "39.980" in metric. In inch the
    // number is halved and gets four decimals: 39980 becomes 19990 and shows as "1.9990".
    Put24(0x00B, 39980);                     // FV
    Put24(0x006, 41000);                     // X0
    Put24(0x018, 40300);                     // X1 / Xg
    Put24(0x01B, 40060);                     // X2
    // Each of these four values takes two bytes, high byte first, so 0x00 and 0x14 read as 20. The
    // inch display halves them too and drops the remainder: FIN 2 shows as "0.0001", but FINC 1 as
    // "0.0000".
    DBUF[0x010] = 0x00, DBUF[0x011] = 0x14;  // RIN 20
    DBUF[0x012] = 0x00, DBUF[0x013] = 0x0A;  // MIN 10
    DBUF[0x014] = 0x00, DBUF[0x015] = 0x02;  // FIN 2
    DBUF[0x016] = 0x00, DBUF[0x017] = 0x01;  // FINC 1
    // DW1, DW2 and DW3. The third is not next to the second because FV takes up 0x00B to 0x00D.
    DBUF[0x009] = 2, DBUF[0x00A] = 3, DBUF[0x00E] = 4;
    DBUF[0x023] = 15;  // UVR
    DBUF[0x025] = 100, DBUF[0x026] = 80, DBUF[0x027] = 60;
}

class AScreens : public ScreenTest {
  protected:
    // The base set-up runs first, so nothing it does to the buffer can overwrite the program
    // values.
    void SetUp() override {
        ScreenTest::SetUp();
        FillProgram();
    }
};

// ---- ScrB2 -----------------------------------------------------------------------------------

TEST_F(AScreens, ParameterScreenShowsTheSelectedParameterItsKeysWheelsAndHelp) {
    // The two numbers after a case's name are the PD value and the parameter number. A parameter
    // number is not a row: the numbering has gaps, and the gauge list lacks X2, so UVR (14) is row
    // 12 in the 16-row list and row 11 in the 15-row one. Twelve rows fit, so row 12 gives top row
    // 1 and row 15 gives top row 4. The Msg line repeats the selected row, after 1 for the first
    // list and 12 for the gauge list. Row 255 means that nothing is selected, and then the SET key
    // is blank too.
    const std::vector<ParEditCase> cases = {
        {"FINC: no reset",
         0,
         9,
         0x10,
         0,
         1,
         "List 173 14 91 12 16 8 0 0",
         {"HandWheel 156 15 1"},
         "Msg 1 8",
         KeyPairs("", "", "", "", "SET", "FINC", "X/Z", "I/O")},
        {"UVR in the gauge list",
         1,
         14,
         0x01,
         0,
         1,
         "List 173 14 91 12 15 11 0 1",
         {"HandWheel 156 15 0"},
         "Msg 12 11",
         KeyPairs("", "", "", "", "SET", "UVR", "X/Z", "I/O")},
        {"PD = 2 keeps the first list",
         2,
         14,
         0x00,
         0,
         0,
         "List 173 14 91 12 16 12 1 0",
         {"HandWheel 156 15 0"},
         "Msg 1 12",
         KeyPairs("", "", "", "", "SET", "UVR", "X/Z", "")},
        {"X2 has no row in the gauge list; the legend stays",
         1,
         4,
         0x10,
         0,
         1,
         "List 173 14 91 12 15 255 0 0",
         {"HandWheel 156 15 1"},
         "Msg 12 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "I/O")},
        {"shared wheels with the Z indicator",
         0,
         6,
         0x30,
         2,
         1,
         "List 173 14 91 12 16 5 0 0",
         {"HandWheel 156 15 1", "HandWheel 150 151 2"},
         "Msg 1 5",
         KeyPairs("", "", "RES", "RIN", "SET", "RIN", "X/Z", "I/O")},
        {"Z selected: the list symbol stays",
         0,
         7,
         0x08,
         0,
         1,
         "List 173 14 91 12 16 6 0 0",
         {"HandWheel 156 15 0"},
         "Msg 1 6",
         KeyPairs("", "", "RES", "MIN", "SET", "MIN", "X/Z", "I/O")},
        {"DW1 resets",
         0,
         10,
         0x00,
         0,
         1,
         "List 173 14 91 12 16 9 0 0",
         {"HandWheel 156 15 0"},
         "Msg 1 9",
         KeyPairs("", "", "RES", "DW1", "SET", "DW1", "X/Z", "I/O")},
        {"Oz3: 100%",
         0,
         18,
         0x00,
         0,
         1,
         "List 173 14 91 12 16 15 4 0",
         {"HandWheel 156 15 0"},
         "Msg 1 15",
         KeyPairs("", "", "100%", "Oz3", "SET", "Oz3", "X/Z", "I/O")},
        {"Oz1 in the gauge list",
         1,
         16,
         0x00,
         0,
         1,
         "List 173 14 91 12 15 12 1 0",
         {"HandWheel 156 15 0"},
         "Msg 12 12",
         KeyPairs("", "", "100%", "Oz1", "SET", "Oz1", "X/Z", "I/O")},
        {"PD: legend 0",
         0,
         0,
         0x10,
         0,
         1,
         "List 173 14 91 12 16 0 0 0",
         {"HandWheel 156 15 0"},
         "Msg 1 0",
         KeyPairs("", "", "", "", "SET", "PD", "X/Z", "I/O")},
        {"FV: legend 3",
         0,
         1,
         0x10,
         0,
         1,
         "List 173 14 91 12 16 1 0 0",
         {"HandWheel 156 15 3"},
         "Msg 1 1",
         KeyPairs("", "", "", "", "SET", "FV", "X/Z", "I/O")},
        {"numbers 13 and 15 have no row",
         0,
         15,
         0x10,
         0,
         1,
         "List 173 14 91 12 16 255 0 0",
         {"HandWheel 156 15 0"},
         "Msg 1 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "I/O")},
        {"number 19, past the table",
         0,
         19,
         0x10,
         0,
         1,
         "List 173 14 91 12 16 255 0 0",
         {"HandWheel 156 15 0"},
         "Msg 1 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "I/O")},
        {"number 200, past the gauge table",
         1,
         200,
         0x11,
         2,
         0,
         "List 173 14 91 12 15 255 0 1",
         {"HandWheel 156 15 0", "HandWheel 150 151 0"},
         "Msg 12 255",
         KeyPairs("", "", "", "", "", "", "X/Z", "")},
    };
    // FillProgram is handed over as a function, not called here, because the fixture has already
    // filled the buffer once and the helper needs a way to do it again.
    CheckEditCases(33, "ScrB2", "ScrLabel 0 \"A5\" \"12\\x15\\\"#\" \"\"", FillProgram, cases);
}

TEST_F(AScreens, ParameterListsShowBothVariantsInMetricAndInch) {
    // The fields go to 0x00F (PD), 0x257 (inch display) and 0x104 (parameter number) in the loop
    // below.
    struct Case {
        int pd, inch, k;
        Lines rows;  // the visible rows around the selection
    };
    // Number 255 selects nothing, so the window starts at row 0. Number 18 selects Oz3, the last
    // row of either list: row 14 of the gauge list gives a window of rows 3 to 14, and row 15 of
    // the other gives rows 4 to 15. The last figure of a row is its colour, 9 for the selected row
    // while highlighting is on and 0 for the rest.
    const Case cases[] = {
        {0,
         0,
         255,
         {"ListRow 0 \"PD=\" \"0\" 0", "ListRow 1 \"FV=\" \"39.980\" 0",
          "ListRow 2 \"X0=\" \"41.000\" 0", "ListRow 3 \"X1=\" \"40.300\" 0",
          "ListRow 4 \"X2=\" \"40.060\" 0", "ListRow 5 \"RIN=\" \"20\" 0",
          "ListRow 6 \"MIN=\" \"10\" 0", "ListRow 7 \"FIN=\" \"2\" 0",
          "ListRow 8 \"FINC=\" \"1\" 0", "ListRow 9 \"DW1=\" \"2\" 0",
          "ListRow 10 \"DW2=\" \"3\" 0", "ListRow 11 \"DW3=\" \"4\" 0"}},
        {0,
         1,
         255,
         {"ListRow 0 \"PD=\" \"0\" 0", "ListRow 1 \"FV=\" \"1.9990\" 0",
          "ListRow 2 \"X0=\" \"2.0500\" 0", "ListRow 3 \"X1=\" \"2.0150\" 0",
          "ListRow 4 \"X2=\" \"2.0030\" 0", "ListRow 5 \"RIN=\" \"0.0010\" 0",
          "ListRow 6 \"MIN=\" \"0.0005\" 0", "ListRow 7 \"FIN=\" \"0.0001\" 0",
          "ListRow 8 \"FINC=\" \"0.0000\" 0", "ListRow 9 \"DW1=\" \"2\" 0",
          "ListRow 10 \"DW2=\" \"3\" 0", "ListRow 11 \"DW3=\" \"4\" 0"}},
        {1,
         0,
         18,
         {"ListRow 3 \"Xg=\" \"40.300\" 0", "ListRow 4 \"RIN=\" \"20\" 0",
          "ListRow 5 \"MIN=\" \"10\" 0", "ListRow 6 \"FIN=\" \"2\" 0",
          "ListRow 7 \"FINC=\" \"1\" 0", "ListRow 8 \"DW1=\" \"2\" 0", "ListRow 9 \"DW2=\" \"3\" 0",
          "ListRow 10 \"DW3=\" \"4\" 0", "ListRow 11 \"UVR=\" \"15\" 0",
          "ListRow 12 \"Oz1=\" \"100\" 0", "ListRow 13 \"Oz2=\" \"80\" 0",
          "ListRow 14 \"Oz3=\" \"60\" 9"}},
        {0,
         0,
         18,
         {"ListRow 4 \"X2=\" \"40.060\" 0", "ListRow 5 \"RIN=\" \"20\" 0",
          "ListRow 6 \"MIN=\" \"10\" 0", "ListRow 7 \"FIN=\" \"2\" 0",
          "ListRow 8 \"FINC=\" \"1\" 0", "ListRow 9 \"DW1=\" \"2\" 0",
          "ListRow 10 \"DW2=\" \"3\" 0", "ListRow 11 \"DW3=\" \"4\" 0",
          "ListRow 12 \"UVR=\" \"15\" 0", "ListRow 13 \"Oz1=\" \"100\" 0",
          "ListRow 14 \"Oz2=\" \"80\" 0", "ListRow 15 \"Oz3=\" \"60\" 9"}},
    };
    for (const Case& c : cases) {
        // The order matters: the program is filled in after the reset so that the reset cannot
        // undo it, and the case's own settings go in last.
        ResetScreenState();
        FillProgram();
        Put({{0x100, 33}, {0x104, c.k}, {0x07B, 1}, {0x00F, c.pd}, {0x257, c.inch}});
        // Comparing the complete set of ListRow lines also catches a row too many or too few, not
        // just a wrong value.
        EXPECT_EQ(Only(Pass(), "ListRow"), c.rows) << c.pd << " " << c.inch << " " << c.k;
    }
}

// ---- ScrD2 -----------------------------------------------------------------------------------

TEST_F(AScreens, RunScreenMarksEachStepAndShowsTheStrokeCountInItsDwRow) {
    // The first number of a case is the step, the second the marked row (255 for none) and the
    // last the row that shows the stroke count (-1 for none). Only steps 6, 13 and 22 have a
    // stroke row, and it is the marked row: 9, 11 and 10, which are DW1, DW3 and DW2.
    const std::vector<ParStepCase> cases = {
        {0, 255, 0, -1},     {1, 255, 0, -1},   {2, 255, 0, -1},  {3, 5, 0, -1},   {4, 5, 0, -1},
        {5, 5, 0, -1},       {6, 9, 0, 9},      {7, 5, 0, -1},    {8, 255, 0, -1}, {9, 7, 0, -1},
        {10, 7, 0, -1},      {11, 7, 0, -1},    {12, 255, 0, -1}, {13, 11, 0, 11}, {14, 255, 0, -1},
        {15, 255, 0x80, -1}, {20, 6, 0, -1},    {21, 6, 0, -1},   {22, 10, 0, 10}, {23, 6, 0, -1},
        {24, 255, 0, -1},    {255, 255, 0, -1},
    };
    // The group in braces describes the DW rows: they start at row 9, carry these three labels and
    // hold the 2, 3 and 4 that FillProgram stores.
    CheckRunSteps(32, "ScrD2", 16, FillProgram, {9, {"DW1=", "DW2=", "DW3="}, {2, 3, 4}}, 12,
                  cases);
}

// The offset key disappears only in the second case, which combines a non-zero first number with
// 0x10 in the second. The first case has the 0x10 alone and the third the non-zero number alone,
// and both keep SET over OFFS.
TEST_F(AScreens, RunScreenKeysAndWheelsFollowTheController) {
    // clang-format off
    const std::vector<ParRunKeyCase> cases = {
        {"no cycle", 0, 0x10, 0x01, 0, 0, 0, {"HandWheel 150 91 0"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "SET", "OFFS", "X/Z", ""), "\"\""},
        {"cycle hides the offset key and the symbol", 6, 0x10, 0x09, 0, 1, 0x04,
         {"HandWheel 150 151 0"}, KeyPairs("GO\\x03TO", "WSP", "", "", "", "", "I/O", "X/Z"),
         "\"*\""},
        {"shared wheels", 22, 0x00, 0x21, 2, 1, 0, {"HandWheel 150 91 0", "HandWheel 150 151 2"},
         KeyPairs("GO\\x03TO", "WSP", "", "", "SET", "OFFS", "I/O", "X/Z"), "\"\""},
    };
    // clang-format on
    CheckRunKeys(32, "ScrLabel 0 \"A5\" \"12\\x15$%\" ", FillProgram, cases);
}

TEST_F(AScreens, RunScreenTakesUpAScrollPositionLeftByALongerList) {
    // The W run screen shares D2Pos with a list of 52 rows; this list has 16.
    DBUF[0x100] = 32;
    // With 16 rows and room for 12, the highest valid top row is 16 - 12 = 4, so 40 has to be
    // pulled back before any row is drawn.
    D2Pos = 40;
    DBUF[0x103] = 3;  // RIN, row 5
    // Row 5 already lies inside the window of rows 4 to 15, so marking it does not move the list
    // further.
    EXPECT_EQ(One(Pass(), "List"), "List 173 14 91 12 16 5 4 1");
    EXPECT_EQ(D2Pos, 4);
    // The position must be spoiled again because the pass before wrote the corrected 4 back to
    // D2Pos.
    D2Pos = 40;
    DBUF[0x103] = 0;  // nothing marked: the last rows that fit
    const Lines p = Pass();
    EXPECT_EQ(One(p, "List"), "List 173 14 91 12 16 255 4 1");
    // Seeing row 15 as the last one drawn proves that the rows follow the corrected position, not
    // just the List line.
    EXPECT_EQ(Only(p, "ListRow").back(), "ListRow 15 \"Oz3=\" \"60\" 0");
}

// ---- both screens ----------------------------------------------------------------------------

TEST_F(AScreens, FourthKeyOpensDiagnosticsOnlyWithTheControllersAccess) {
    // Each case gives mode, access, pressed keys and expected screen. The fourth key is bit 3,
    // value 8: 7 holds down the other three keys and opens nothing, while 9 adds the first key and
    // still opens the page. Access counts as granted for 3 as well as for 1.
    const std::vector<ParKeyRuleCase> cases = {
        {33, 0, 8, "ScrB2"}, {33, 1, 0, "ScrB2"}, {33, 1, 7, "ScrB2"},  {33, 1, 8, "ScrDGN"},
        {32, 0, 8, "ScrD2"}, {32, 1, 4, "ScrD2"}, {32, 1, 8, "ScrDGN"}, {32, 3, 9, "ScrDGN"},
    };
    CheckKeyRule(cases);
}

using AScreenPictures = ScreenTest;

// This fixture is the plain ScreenTest, so the values of FillProgram are not in the buffer when
// the scenarios are drawn.
TEST_F(AScreenPictures, MatchTheirGoldens) {
    ExpectGoldens({"ScrB2-gauge", "ScrD2-strokes"});
}

}  // namespace
