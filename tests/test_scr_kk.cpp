// The camber and taper screens: the camber arithmetic over the whole range of its 24-bit inputs,
// each screen's states through the trace of whole dispatcher passes, and golden pictures of a
// few scenarios.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "screens/scr_kk.h"
#include "support/screen_test.h"
#include "text/msg.h"

namespace {

// ---- the camber arithmetic -------------------------------------------------------------------

constexpr int kMin24 = -8388608, kMax24 = 8388607;

// The same arithmetic in 64 bits, to hold the 32-bit one against.
Camber Wide(int64_t right, int64_t left, int64_t prum, bool dec) {
    const int64_t length = right - left;
    const int64_t half = length / 2000;
    const int64_t q = half * half * (dec ? 10 : 1);
    if (prum == 0) return {static_cast<int>(length), false, 0};
    return {static_cast<int>(length), true, static_cast<int>(q / prum)};
}

static_assert(KKCamber(1000000, 0, 5000, false).height == 50);
static_assert(KKCamber(kMax24, kMin24, 1, true).height == 703585440);

TEST(CamberArithmetic, WorkedExamplesSignsTruncationAndTheDecimalFlag) {
    struct Case {
        const char* what;
        int right, left, prum;
        bool dec;
        int length;
        bool shown;
        int height;
    };
    const Case cases[] = {
        {"the worked example", 1000000, 0, 5000, false, 1000000, true, 50},
        {"with the extra decimal", 1000000, 0, 5000, true, 1000000, true, 500},
        {"the extra decimal on a value ten times larger", 1000000, 0, 50000, true, 1000000, true,
         50},
        {"negative length: the square is positive", 0, 1000000, 5000, false, -1000000, true, 50},
        {"negative diameter: the camber takes its sign", 1000000, 0, -5000, false, 1000000, true,
         -50},
        {"negative length and diameter", -250000, 750000, -5000, false, -1000000, true, -50},
        {"zero diameter: no camber", 1000000, 0, 0, true, 1000000, false, 0},
        {"half length truncated toward zero", 3999, 0, 1, false, 3999, true, 1},
        {"negative half length truncated toward zero", -3999, 0, 1, false, -3999, true, 1},
        {"under two millimetres: no half length", 1999, 0, 1, false, 1999, true, 0},
        {"a square below the diameter: no height", 1999, -1999, 7, false, 3998, true, 0},
        {"quotient truncated toward zero, not down", 2999999, 0, -7, false, 2999999, true, -321000},
        {"the longest length, smallest diameter", kMax24, kMin24, 1, true, 16777215, true,
         703585440},
        {"the longest length the other way round", kMin24, kMax24, -1, true, -16777215, true,
         -703585440},
        {"the largest negative diameter", kMax24, kMin24, kMin24, true, 16777215, true, -83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Camber k = KKCamber(c.right, c.left, c.prum, c.dec);
        EXPECT_EQ(k.length, c.length);
        EXPECT_EQ(k.shown, c.shown);
        EXPECT_EQ(k.height, c.height);
    }
}

// Every combination of the corners of the 24-bit ranges matches the 64-bit arithmetic (and the
// sanitizer builds see no overflow on the way).
TEST(CamberArithmetic, StaysInThirtyTwoBitsOverTheWhole24BitRange) {
    const int ends[] = {kMin24, kMin24 + 1, -1000001, -1999, -1, 0, 1, 1999, 2000, 999999, kMax24};
    const int diameters[] = {kMin24, -5000, -1, 1, 3, 5000, kMax24};
    for (int right : ends)
        for (int left : ends)
            for (int prum : diameters)
                for (bool dec : {false, true}) {
                    const Camber k = KKCamber(right, left, prum, dec);
                    const Camber w = Wide(right, left, prum, dec);
                    ASSERT_EQ(k.length, w.length) << right << " " << left;
                    ASSERT_EQ(k.height, w.height) << right << " " << left << " " << prum;
                }
}

// ---- the screens -----------------------------------------------------------------------------

constexpr uint8_t kCamberPgm = 0x0C;
constexpr uint8_t kTaperPgm = 0x0D;

// A program with a value in every row.
void FillProgram(uint8_t pgm, uint8_t mode) {
    DBUF[0x100] = mode;
    DBUF[0x101] = pgm;
    DBUF[0x0A7] = 5;       // INC
    DBUF[0x009] = 3;       // DW
    Put24(0x0A0, 250000);  // PRUM
    Put24(0x0A8, 120);     // DIAPR
    DBUF[0x0AB] = 1;
    Put24(0x0A4, -1500);  // E
    Put24(0x106, 1000);   // X
    Put24(0x109, 2000);   // Z
}

using KScreens = ScreenTest;

TEST_F(KScreens, DispatcherPicksCamberForProgram12AndTaperOtherwiseWithoutTheKeyRule) {
    struct Case {
        uint8_t mode, pgm;
        const char* screen;
    };
    const Case cases[] = {
        {13, 0x0C, "screen ScrKK"},    {15, 0x0C, "screen ScrKKP"},
        {13, 0x0D, "screen ScrKuzel"}, {15, 0x0D, "screen ScrPKuzel"},
        {13, 0x00, "screen ScrKuzel"}, {15, 0xFF, "screen ScrPKuzel"},
    };
    DBUF[0x16E] = 1;
    Buttons = 8;  // the fourth key held opens no diagnostics here
    for (const Case& c : cases) {
        DBUF[0x100] = c.mode;
        DBUF[0x101] = c.pgm;
        const Lines p = Pass();
        EXPECT_EQ(One(p, "screen"), c.screen);
        EXPECT_EQ(Only(p, "WinS 7 98 50").size(), 1u) << "axis panel with override and offset";
        EXPECT_EQ(Only(p, "WinU").size(), 2u) << "bar graph end windows";
    }
}

// The list line of a run screen: five visible rows, the selection, the highlight.
std::string RunList(int rows, int sel, int hlt) {
    return "List 173 14 92 5 " + std::to_string(rows) + " " + std::to_string(sel) + " 0 " +
           std::to_string(hlt);
}

TEST_F(KScreens, CamberRunningScreenKeysSelectedRowAndHandWheels) {
    const Lines x0 = {"HandWheel 150 61 0"}, x1 = {"HandWheel 150 61 1"};
    const Lines z0 = {"HandWheel 150 151 0"}, z2 = {"HandWheel 150 151 2"};
    const Lines both = {"HandWheel 150 151 2", "HandWheel 150 61 1"};
    const char* go = "GO\\x03TO";
    struct Case {
        uint8_t flags, state, count, hwconf;
        int x, z, sel;
        const char* dw;  // the value in the "DW=" row
        const char* key0;
        const char* key1;  // under "RES", or "" for no key
        Lines wheels;
    };
    const Case cases[] = {
        // X selected, Z away from zero: no reset key.
        {0x00, 0, 0, 0, 1000, 2000, 255, "3", go, "", x0},
        // The set key is offered while no cycle runs, withheld while one does.
        {0x90, 0, 0, 0, 1000, 2000, 255, "3", "SET", "", x1},
        {0x80, 1, 0, 0, 1000, 2000, 255, "3", go, "", x0},
        // X selected at Z zero resets X; Z selected at X zero resets Z.
        {0x00, 0, 0, 0, 1000, 0, 255, "3", go, "X ", x0},
        {0x28, 0, 0, 0, 1000, 0, 255, "3", go, "", z2},
        {0x08, 0, 0, 0, 0, 2000, 255, "3", go, " Z", z0},
        // Configuration 2 shows both wheels, Z first.
        {0x38, 0, 0, 2, 1000, 2000, 255, "3", go, "", both},
        // The increment being set: row 0, highlighted.
        {0x01, 0, 0, 0, 1000, 2000, 0, "3", go, "", x0},
        // Spark-out: "DW=" shows the stroke count and is selected, not highlighted.
        {0x00, 4, 7, 0, 1000, 2000, 1, "7", go, "", x0},
        // ...unless the increment is being set: then "DW=" keeps its own value.
        {0x01, 4, 7, 0, 1000, 2000, 0, "3", go, "", x0},
        // Another cycle state selects nothing.
        {0x00, 3, 7, 0, 1000, 2000, 255, "3", go, "", x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " state " << int(c.state));
        ResetScreenState();
        FillProgram(kCamberPgm, 13);
        Put({{0x07B, c.flags}, {0x103, c.state}, {0x102, c.count}, {0x250, c.hwconf}});
        Put24(0x106, c.x);
        Put24(0x109, c.z);
        const Lines p = Pass();
        EXPECT_EQ(One(p, "screen"), "screen ScrKK");
        EXPECT_EQ(One(p, "ScrLabel"), "ScrLabel 0 \"K/K\" \"12\\x15$%\" \"\"");
        EXPECT_EQ(One(p, "List"), RunList(5, c.sel, c.flags & 1));
        EXPECT_EQ(Row(p, 1),
                  std::string("ListRow 1 \"DW=\" \"") + c.dw + "\" " + (c.sel == 1 ? "15" : "0"));
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels);
        EXPECT_EQ(SoftKeys(p),
                  KeyPairs(c.key0, "WSP", *c.key1 ? "RES" : "", c.key1, "SET", "INC", "X/Z", ""));
        EXPECT_EQ(One(p, "Msg"), "Msg 255 0");
        EXPECT_TRUE(Only(p, "WinS 175").empty()) << "no length or camber on the running screen";
    }
}

TEST_F(KScreens, CamberRunningScreenShowsEveryRowWithTheCountWrittenIntoTheFrameCopy) {
    FillProgram(kCamberPgm, 13);
    DBUF[0x103] = 4;
    DBUF[0x102] = 9;
    const Lines p = Pass();
    EXPECT_EQ(Only(p, "ListRow"),
              (Lines{"ListRow 0 \"INC=\" \"5\" 0", "ListRow 1 \"DW=\" \"9\" 15",
                     "ListRow 2 \"PRUM=\" \"250.000\" 0", "ListRow 3 \"DIAPR=\" \"0.0120\" 0",
                     "ListRow 4 \"E=\" \"-1.500\" 0"}));
    EXPECT_EQ(DBUF[0x009], 9) << "written into the frame copy";
}

// The same "INC=" byte: the taper screens read it as a signed byte, the camber screens by the
// kind-18 selector.
TEST_F(KScreens, IncrementByteIsSignedOnTaperAndScaledBySelectorOnCamber) {
    struct Case {
        uint8_t pgm, mode, inc, sel18, inch;
        const char* row;
    };
    const Case cases[] = {
        {kTaperPgm, 13, 0xFF, 1, 0, "ListRow 0 \"INC=\" \"-1\" 0"},
        {kTaperPgm, 15, 0xFF, 2, 0, "ListRow 0 \"INC=\" \"-1\" 0"},
        {kTaperPgm, 13, 0xFF, 0, 1, "ListRow 0 \"INC=\" \"-0.0000\" 0"},
        {kCamberPgm, 13, 0xFF, 1, 0, "ListRow 0 \"INC=\" \"25500\" 0"},
        {kCamberPgm, 15, 0xFF, 2, 0, "ListRow 0 \"INC=\" \"2550\" 0"},
        {kCamberPgm, 13, 0xFF, 0, 0, "ListRow 0 \"INC=\" \"-1\" 0"},
        {kCamberPgm, 13, 0xFF, 3, 0, "ListRow 0 \"INC=\" \"\" 0"},
        {kCamberPgm, 13, 0x07, 1, 1, "ListRow 0 \"INC=\" \"0.0350\" 0"},
    };
    for (const Case& c : cases) {
        ResetScreenState();
        FillProgram(c.pgm, c.mode);
        Put({{0x0A7, c.inc}, {0x25B, c.sel18}, {0x257, c.inch}, {0x104, 1}});
        EXPECT_EQ(Row(Pass(), 0), c.row) << int(c.pgm) << " " << int(c.mode);
    }
}

TEST_F(KScreens, TaperRunningScreenHasFourRowsInFiveVisibleAndTheCamberKeys) {
    FillProgram(kTaperPgm, 13);
    DBUF[0x103] = 4;
    DBUF[0x102] = 2;
    DBUF[0x07B] = 0x08;
    Put24(0x106, 0);
    const Lines p = Pass();
    EXPECT_EQ(One(p, "ScrLabel"), "ScrLabel 0 \"KUG\" \"12\\x15$%\" \"\"");
    EXPECT_EQ(One(p, "List"), RunList(4, 1, 0));
    EXPECT_EQ(Only(p, "ListRow"),
              (Lines{"ListRow 0 \"INC=\" \"5\" 0", "ListRow 1 \"DW=\" \"2\" 15",
                     "ListRow 2 \"PRUM=\" \"250.000\" 0", "ListRow 3 \"E=\" \"-1.500\" 0"}));
    EXPECT_EQ(Only(p, "HandWheel"), (Lines{"HandWheel 150 151 0"}));
    EXPECT_EQ(SoftKeys(p), KeyPairs("GO\\x03TO", "WSP", "RES", " Z", "SET", "INC", "X/Z", ""));
    EXPECT_EQ(One(p, "Msg"), "Msg 255 0");
}

// Parameter screens: the controller's parameter number picks the row, its keys, the wheel
// legend and the help line; numbers past the five- and four-row tables select nothing.
TEST_F(KScreens, ParameterScreensFollowTheSelectedParameter) {
    const char* list1 = "HandWheel 156 15 1";
    const char* list0 = "HandWheel 156 15 0";
    struct Case {
        uint8_t pgm, k, flags;
        int row;  // the selected row, 255 for none
        const char* wheel;
        int help;             // the text the help line shows
        const char* caption;  // under "SET", null for no key
    };
    const Case cases[] = {
        {kCamberPgm, 0, 0x10, 0, list1, 256, "INC"},
        // "DW=" has no factor legend.
        {kCamberPgm, 1, 0x10, 1, list0, 237, "DW"},
        // The diameter can be reset; the value being set is highlighted.
        {kCamberPgm, 2, 0x11, 2, list1, 258, "PRUM"},
        {kCamberPgm, 3, 0x00, 3, list0, 259, "DIAPR"},
        {kCamberPgm, 4, 0x10, 4, list1, 0, "E"},
        // Z selected: the Z wheel in place of the list's.
        {kCamberPgm, 2, 0x28, 2, "HandWheel 150 151 2", 258, "PRUM"},
        {kCamberPgm, 5, 0x10, 255, list0, 0, nullptr},
        {kCamberPgm, 255, 0x11, 255, list0, 0, nullptr},
        {kTaperPgm, 0, 0x10, 0, list1, 256, "INC"},
        {kTaperPgm, 1, 0x10, 1, list0, 237, "DW"},
        {kTaperPgm, 2, 0x10, 2, list1, 258, "PRUM"},
        {kTaperPgm, 3, 0x10, 3, list1, 259, "E"},
        {kTaperPgm, 3, 0x08, 3, "HandWheel 150 151 0", 259, "E"},
        {kTaperPgm, 4, 0x10, 255, list0, 0, nullptr},
    };
    for (const Case& c : cases) {
        const bool camber = c.pgm == kCamberPgm;
        SCOPED_TRACE(testing::Message() << (camber ? "camber " : "taper ") << int(c.k));
        ResetScreenState();
        FillProgram(c.pgm, 15);
        DBUF[0x104] = c.k;
        DBUF[0x07B] = c.flags;
        DBUF[0x250] = 2;  // the parameter screens ignore the shared configuration
        DBUF[0x16E] = 1;  // and the diagnostics access
        const Lines p = Pass();
        EXPECT_EQ(One(p, "screen"), camber ? "screen ScrKKP" : "screen ScrPKuzel");
        EXPECT_EQ(One(p, "ScrLabel"), camber ? "ScrLabel 0 \"K/K\" \"12\\x15\\\"#\" \"\""
                                             : "ScrLabel 0 \"KUG\" \"12\\x15\\\"#\" \"\"");
        EXPECT_EQ(One(p, "List"), "List 173 14 92 12 " + std::to_string(camber ? 5 : 4) + " " +
                                      std::to_string(c.row) + " 0 " + std::to_string(c.flags & 1));
        EXPECT_EQ(Only(p, "HandWheel"), Lines{c.wheel});
        EXPECT_EQ(One(p, "Msg"), "Msg 9 " + std::to_string(c.row));
        EXPECT_EQ(c.row < 64 ? HelpTbl[9][c.row] : 0, c.help);
        const bool res = c.row == 2;
        EXPECT_EQ(SoftKeys(p),
                  KeyPairs("", "", res ? "RES" : "", res ? c.caption : "", c.caption ? "SET" : "",
                           c.caption ? c.caption : "", "X/Z", ""));
        EXPECT_EQ(Only(p, "WinS 175 95").size(), camber ? 1u : 0u);
    }
}

TEST_F(KScreens, CamberParameterScreenShowsLengthAndCamber) {
    struct Case {
        const char* what;
        int right, left, prum;
        uint8_t dec, inch;
        Lines windows;
    };
    const Case cases[] = {
        {"the worked example",
         1000000,
         0,
         5000,
         0,
         0,
         {"WinS 175 95 60 \"Length [mm]\" \"1000.000\"", "WinS 175 120 60 \"Camber [µm]\" \"50\""}},
        {"with the extra decimal",
         1000000,
         0,
         5000,
         1,
         0,
         {"WinS 175 95 60 \"Length [mm]\" \"1000.000\"",
          "WinS 175 120 60 \"Camber [µm]\" \"500\""}},
        {"negative length",
         0,
         1000000,
         5000,
         0,
         0,
         {"WinS 175 95 60 \"Length [mm]\" \"-1000.000\"",
          "WinS 175 120 60 \"Camber [µm]\" \"50\""}},
        {"negative diameter",
         1000000,
         0,
         -5000,
         0,
         0,
         {"WinS 175 95 60 \"Length [mm]\" \"1000.000\"",
          "WinS 175 120 60 \"Camber [µm]\" \"-50\""}},
        {"no diameter", 1000000, 0, 0, 1, 0, {"WinS 175 95 60 \"Length [mm]\" \"1000.000\""}},
        // 1000000 units of 0.00005 inch are 50 inches, 1270 mm: half of it 635 mm. The
        // diameter has no inch form: the formula takes it as the controller sends it, so the
        // camber is the one of a 1270 mm length with the same diameter value in mm.
        {"in inch the length in inch, the camber from it in micrometres",
         1000000,
         0,
         5000,
         0,
         1,
         {"WinS 175 95 60 \"Length [in]\" \"50.0000\"", "WinS 175 120 60 \"Camber [µm]\" \"80\""}},
        {"the same length and diameter value in mm",
         1270000,
         0,
         5000,
         0,
         0,
         {"WinS 175 95 60 \"Length [mm]\" \"1270.000\"", "WinS 175 120 60 \"Camber [µm]\" \"80\""}},
        {"the longest inch length",
         8388607,
         -8388608,
         1,
         1,
         1,
         {"WinS 175 95 60 \"Length [in]\" \"838.8607\"",
          "WinS 175 120 60 \"Camber [µm]\" \"4864090\""}},
        {"the longest length: seven digits shown",
         8388607,
         -8388608,
         1,
         1,
         0,
         {"WinS 175 95 60 \"Length [mm]\" \"6777.215\"",
          "WinS 175 120 60 \"Camber [µm]\" \"3585440\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetScreenState();
        FillProgram(kCamberPgm, 15);
        Put24(0x034, c.right);
        Put24(0x037, c.left);
        Put24(0x0A0, c.prum);
        DBUF[0x0A3] = c.dec;
        DBUF[0x257] = c.inch;
        const Lines p = Pass();
        EXPECT_EQ(Only(p, "WinS 175"), c.windows);
        // Between the wheel and the bar graph.
        const auto& l = p;
        size_t w = 0, b = 0, win = 0;
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i].rfind("HandWheel", 0) == 0) w = i;
            if (l[i].rfind("ZBarGraph", 0) == 0) b = i;
            if (l[i].rfind("WinS 175 95", 0) == 0) win = i;
        }
        EXPECT_LT(w, win);
        EXPECT_LT(win, b);
    }
}

// ---- pictures --------------------------------------------------------------------------------

using KPictures = ScreenTest;

TEST_F(KPictures, ScenariosMatchTheirGoldens) {
    ExpectGoldens({"ScrKK-running", "ScrKKP-camber", "ScrPKuzel-param"});
}

}  // namespace
