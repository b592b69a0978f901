// The diameter and dressing screens: the operating screen and the parameter screen in each of
// their states through the trace of whole dispatcher passes, and golden pictures of a few
// scenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/screen_test.h"
#include "text/msg.h"

namespace {

const char* const kDiameter = "ScrLabel 0 \"DIA\" \"6\" \"Wheel diameter\"";
const char* const kDressing = "ScrLabel 0 \"DIA\" \"6\" \"Wheel dressing\"";
// The trace writes a control character as an escape and puts a backslash before a quote, so the
// backslashes are doubled here to match its output literally. The parameter screen has this longer
// label, the operating screen the plain "6".
const char* const kDiameterB11 = "ScrLabel 0 \"DIA\" \"6\\x15\\\"#\" \"Wheel diameter\"";
const char* const kDressingB11 = "ScrLabel 0 \"DIA\" \"6\\x15\\\"#\" \"Wheel dressing\"";

// Every value of both screens.
void FillValues(uint8_t mode) {
    DBUF[0x100] = mode;
    DBUF[0x16D] = 2;  // the English titles
    DBUF[0x0DF] = 0xFB;
    DBUF[0x0E0] = 3;
    DBUF[0x0E1] = 4;
    Put24(0x0E3, 2000);
    Put24(0x0A8, 35050);
    DBUF[0x0AB] = 1;
    Put24(0x0AC, -20);
    Put24(0x106, 1000);
    Put24(0x109, 2000);
}

using DiaScreens = ScreenTest;

TEST_F(DiaScreens, DispatcherShowsThemInModes1And38AndDiagnosticsWhileTheFourthKeyIsHeld) {
    for (uint8_t mode : {1, 38}) {
        ResetScreenState();
        FillValues(mode);
        DBUF[0x16E] = 1;
        EXPECT_EQ(One(Pass(), "screen"), mode == 1 ? "screen ScrE1" : "screen ScrB11");
        // The overlay needs the held key and access in 0x16E together. Access is withdrawn next
        // with the key still down, which must bring back the normal screen at once.
        Buttons = 8;
        EXPECT_EQ(One(Pass(), "screen"), "screen ScrDGN");
        DBUF[0x16E] = 0;
        EXPECT_EQ(One(Pass(), "screen"), mode == 1 ? "screen ScrE1" : "screen ScrB11");
        Buttons = 0;
        const Lines p = Pass();
        EXPECT_TRUE(Only(p, "WinS").empty()) << "axis panel without override and offset";
        EXPECT_EQ(One(p, "ZBarGraph"), "ZBarGraph 118 118 118 118 118 0")
            << "the second set of bar-graph positions";
    }
}

// The rows follow from FillValues: 35050 is shown with four decimals as 3.5050, -20 with three as
// -0.020, 0xFB as the signed byte -5, and 2000 as 2.000. Their colour is 0 because the lists on
// this screen have no selected row.
const Lines kDiaRows = {"ListRow 0 \"DIAPR=\" \"3.5050\" 0", "ListRow 1 \"DEC=\" \"-0.020\" 0"};
const Lines kDressRows = {"ListRow 0 \"ABI=\" \"-5\" 0", "ListRow 1 \"KAUD=\" \"3\" 0",
                          "ListRow 2 \"NXD=\" \"4\" 0", "ListRow 3 \"XBACK=\" \"2.000\" 0"};

TEST_F(DiaScreens, OperatingScreenFollowsTheTypeAndTheControllersFlags) {
    // The last number of a wheel line goes with the flags: in the cases below 0x10 turns the X
    // wheel's 0 into 1, and 0x28 gives the Z wheel with 2. With configuration 2 both are drawn, Z
    // first.
    const Lines x0 = {"HandWheel 150 61 0"}, x1 = {"HandWheel 150 61 1"};
    const Lines z2 = {"HandWheel 150 151 2"};
    const Lines both = {"HandWheel 150 151 2", "HandWheel 150 61 1"};
    struct Case {
        uint8_t type, flags, dress, diag, star, hwconf;
        const char* key1;  // under "RES", or "" for no key
        Lines wheels;
    };
    const Case cases[] = {
        // Diameter: RES DIA, no lists.
        {0, 0x00, 0, 0, 0, 0, "DIA", x0},
        // Dressing, value not set: RES on the third key only; set: RES DIA, list highlighted.
        {1, 0x00, 0, 0, 0, 0, "", x0},
        {1, 0x01, 0, 0, 0, 0, "DIA", x0},
        // Z selected: RES Z and the Z wheel.
        {0, 0x28, 0, 0, 0, 0, " Z", z2},
        // The four dressing values; with dressing, the two-row list is drawn over them.
        {0, 0x10, 1, 0, 0, 0, "DIA", x1},
        {2, 0x00, 1, 0, 0, 0, "", x0},
        // Diagnostics access: I/O under X/Z; the star mark (bit 2 only).
        {0, 0x00, 0, 1, 0x04, 0, "DIA", x0},
        {0, 0x00, 0, 0, 0xFB, 0, "DIA", x0},
        // Configuration 2: both wheels.
        {0, 0x38, 0, 0, 0, 2, " Z", both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " flags " << int(c.flags)
                                        << " dress " << int(c.dress));
        ResetScreenState();
        FillValues(1);
        Put({{0x06E, c.type},
             {0x07B, c.flags},
             {0x16F, c.dress},
             {0x16E, c.diag},
             {0x143, c.star},
             {0x250, c.hwconf}});
        // The full trace is requested because the bracket check below also needs the HLine and
        // VLine lines.
        const Lines p = Pass(trace::All);
        const std::string hlt = std::to_string(c.flags & 1);
        // Builds the expected lists in drawing order: the four dressing values first, then the
        // two-row list, which lies over them when both are shown. The case with type 2 and
        // dressing set expects both, the one with type 0 and dressing set just the first.
        Lines lists;
        if (c.dress) {
            lists.push_back("List 173 40 92 12 4 255 0 " + hlt);
            lists.insert(lists.end(), kDressRows.begin(), kDressRows.end());
        }
        if (c.type) {
            lists.push_back("List 173 60 92 11 2 255 0 " + hlt);
            lists.insert(lists.end(), kDiaRows.begin(), kDiaRows.end());
        }
        Lines drawn;
        // The space after List keeps this prefix from matching ListRow, which has its own test;
        // both kinds are collected in the order of the trace so that the drawing order is compared
        // too.
        for (const auto& l : p)
            if (l.rfind("List ", 0) == 0 || l.rfind("ListRow ", 0) == 0) drawn.push_back(l);

        EXPECT_EQ(One(p, "screen"), "screen ScrE1");
        EXPECT_EQ(One(p, "ScrLabel"), c.type ? kDressing : kDiameter);
        EXPECT_EQ(drawn, lists);
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels);
        // The arguments are upper and lower text for each of the four keys in turn. An empty key1
        // must also remove the RES above it, or a key with half a caption would be expected.
        EXPECT_EQ(SoftKeys(p), KeyPairs("GO\\x03TO", "DIA", *c.key1 ? "RES" : "", c.key1,
                                        c.type ? "RES" : "", "", "X/Z", c.diag ? "I/O" : ""));
        EXPECT_EQ(One(p, "Msg"), "Msg 255 0");
        // Masking with 4 makes 0xFB, which has all bits but bit 2, expect no mark.
        EXPECT_EQ(Only(p, "CText 240 18").size(), (c.star & 4) ? 1u : 0u);
        const auto once = [&p](const char* l) { return std::count(p.begin(), p.end(), l) == 1; };
        // The three lines form one bracket, each expected exactly once when the type is nonzero.
        const bool bracket =
            once("HLine 261 270 99 0") && once("VLine 261 99 140 0") && once("HLine 261 270 140 0");
        EXPECT_EQ(bracket, c.type != 0);
    }
}

TEST_F(DiaScreens, ParameterScreenFollowsTheSelectedParameterPastTheFiveRows) {
    struct Case {
        uint8_t type, k, flags, diag;
        int row;  // the selected row, 255 for none
        int help;
        const char* caption;  // under "SET", null for no key
    };
    // Parameters 0 to 4 select the row of the same number; 5 and 255 lie past the five rows and
    // give row 255, no help text and no SET key.
    const Case cases[] = {
        {0, 0, 0x01, 0, 0, 260, "TYPO"},    {1, 1, 0x00, 1, 1, 250, "ABI"},
        {1, 2, 0x38, 0, 2, 251, "KAUD"},    {1, 3, 0x10, 0, 3, 252, "NXD"},
        {1, 4, 0x10, 1, 4, 268, "XBACK"},   {1, 5, 0x00, 1, 255, 0, nullptr},
        {0, 255, 0x01, 0, 255, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "parameter " << int(c.k));
        ResetScreenState();
        FillValues(38);
        // Configuration 2 is set in each case, yet one wheel at a fixed place is expected below,
        // even with flags 0x38, which give two wheels on the operating screen.
        Put({{0x06E, c.type}, {0x104, c.k}, {0x07B, c.flags}, {0x16E, c.diag}, {0x250, 2}});
        const Lines p = Pass();
        const int hlt = c.flags & 1;
        EXPECT_EQ(One(p, "screen"), "screen ScrB11");
        EXPECT_EQ(One(p, "ScrLabel"), c.type ? kDressingB11 : kDiameterB11);
        EXPECT_EQ(One(p, "List"),
                  "List 173 40 92 12 5 " + std::to_string(c.row) + " 0 " + std::to_string(hlt));
        EXPECT_EQ(Only(p, "ListRow").size(), 5u);
        // Row 0 shows the type itself. Its colour is 0 unless it is the selected row, and then 9
        // with the highlight flag or 15 without it.
        EXPECT_EQ(Row(p, 0), std::string("ListRow 0 \"TYPO=\" \"") + (c.type ? "1" : "0") + "\" " +
                                 (c.row == 0 ? (hlt ? "9" : "15") : "0"));
        EXPECT_EQ(Only(p, "HandWheel"), (Lines{"HandWheel 156 35 0"}));
        EXPECT_EQ(One(p, "Msg"), "Msg 6 " + std::to_string(c.row));
        // Row 255 stands for no selection and must not be used as an index, so the lookup is
        // skipped and 0 is compared instead.
        EXPECT_EQ(c.row < 64 ? HelpTbl[6][c.row] : 0, c.help);
        // A null caption means no key, so it is replaced by an empty text and SET is left out with
        // it.
        EXPECT_EQ(SoftKeys(p), KeyPairs("", "", "", "", c.caption ? "SET" : "",
                                        c.caption ? c.caption : "", "", c.diag ? "I/O" : ""));
    }
}

// ---- pictures --------------------------------------------------------------------------------

TEST_F(DiaScreens, ScenariosMatchTheirGoldens) {
    // The pictures cover the drawn result, which the trace comparisons above do not look at.
    ExpectGoldens({"ScrE1-diameter", "ScrE1-dressing", "ScrB11-param"});
}

}  // namespace
