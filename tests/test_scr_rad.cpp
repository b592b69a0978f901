// The radius screens through the trace: title pictograms and table by type, the row of the
// cycle step, keys, hand-wheel places and legends, help by parameter, and parameter numbers and
// types past the tables; golden pictures of three scenarios.
#include <gtest/gtest.h>

#include <string>

#include "support/screen_test.h"

namespace {

// Checks two screens that share one table of parameters: mode 39 shows the running cycle and mode
// 40 sets the values. Frame() resets the screen state and pokes the mode, the type and one set of
// values; a test then adds the cycle step or parameter number, flags and configuration, and
// compares the lines of one Pass(). The type decides both the pictograms and whether the list has
// three or four rows, and types above 3 have neither. Since the values are the same throughout,
// differences in the trace come from the bytes a case adds.
class RadiusScreens : public ScreenTest {};

// The title label of each type as the trace quotes it: run and parameter pictograms.
const char* const kRunLabel[4] = {
    "ScrLabel 0 \"RAD\" \"()\\x15$%\" \"\"",
    "ScrLabel 0 \"RAD\" \"&'\\x15$%\" \"\"",
    "ScrLabel 0 \"RAD\" \"*+\\x15$%\" \"\"",
    "ScrLabel 0 \"RAD\" \",-\\x15$%\" \"\"",
};
// The first two characters of the pictogram text depend on the type and match the run labels; only
// the pair after \x15 differs between the screens. The trace prints control characters as escapes,
// so the doubled backslash here is text to compare and not a control character.
const char* const kSetLabel[4] = {
    "ScrLabel 0 \"RAD\" \"()\\x15\\\"#\" \"\"",
    "ScrLabel 0 \"RAD\" \"&'\\x15\\\"#\" \"\"",
    "ScrLabel 0 \"RAD\" \"*+\\x15\\\"#\" \"\"",
    "ScrLabel 0 \"RAD\" \",-\\x15\\\"#\" \"\"",
};

// The window has room for 5 rows and the table has at most 4, so the list never scrolls and the
// position is fixed at 0. A selection of 255 means none.
std::string ListLine(int rows, int sel, int hlt) {
    return "List 173 14 91 5 " + std::to_string(rows) + " " + std::to_string(sel) + " 0 " +
           std::to_string(hlt);
}

// Must come before the pokes of a case. The lengths are in thousandths, so 25000 reads 25.000 and
// 2500 reads 2.500.
void Frame(int mode, int type) {
    ResetScreenState();
    DBUF[0x100] = static_cast<uint8_t>(mode);
    DBUF[0x0FA] = static_cast<uint8_t>(type);
    Put24(0x0C9, 25000);
    // The high byte comes first: 0 * 256 + 150 = 150.
    DBUF[0x0FB] = 0;  // "F=" 150, two bytes
    DBUF[0x0FC] = 150;
    Put24(0x170, 2500);
}

TEST_F(RadiusScreens, EveryTypeHasItsPictogramsAndTable) {
    for (int type = 0; type <= 3; ++type) {
        // Types 0 and 1 lack the DWSP row, so the run check below expects an empty string for row
        // 3, which is what Row() gives for a row not drawn.
        const int rows = type < 2 ? 3 : 4;
        Frame(39, type);
        Lines run = Pass();
        EXPECT_EQ(One(run, "ScrLabel"), kRunLabel[type]) << type;
        EXPECT_EQ(One(run, "List"), ListLine(rows, 255, 0)) << type;
        EXPECT_EQ(Row(run, 0), "ListRow 0 \"TYPE=\" \"" + std::to_string(type) + "\" 0");
        EXPECT_EQ(Row(run, 1), "ListRow 1 \"RAD=\" \"25.000\" 0");
        EXPECT_EQ(Row(run, 2), "ListRow 2 \"F=\" \"150\" 0");
        EXPECT_EQ(Row(run, 3), rows == 4 ? "ListRow 3 \"DWSP\" \"2.500\" 0" : "") << type;

        Frame(40, type);
        Lines set = Pass();
        EXPECT_EQ(One(set, "ScrLabel"), kSetLabel[type]) << type;
        EXPECT_EQ(One(set, "List"), ListLine(rows, 0, 0)) << type;
        EXPECT_EQ(Only(set, "ListRow").size(), static_cast<size_t>(rows)) << type;
    }
    // 4 is the first value past the tables and 255 the last the byte can hold. The title and list
    // disappear, but the rest of the screen must still be drawn.
    for (int type : {4, 7, 255}) {
        for (int mode : {39, 40}) {
            Frame(mode, type);
            DBUF[0x104] = 1;
            Lines p = Pass();
            EXPECT_EQ(One(p, "ScrLabel"), "") << mode << " " << type;
            EXPECT_EQ(One(p, "List"), "") << mode << " " << type;
            EXPECT_EQ(Only(p, "WinL").size(), 3u);                     // the axes stay
            EXPECT_EQ(Only(p, "WinLC").size(), mode == 39 ? 2u : 0u);  // and X=, Z=
            // Searching from position 0 only makes this a test for how the line starts; the
            // numbers after 118 are left open.
            EXPECT_EQ(One(p, "ZBarGraph").rfind("ZBarGraph 118 ", 0), 0u);
            // Help in mode 40 goes by the parameter number, 1 here, and so still appears when the
            // type is unknown.
            EXPECT_EQ(One(p, "Msg"), mode == 39 ? "Msg 255 0" : "Msg 11 1");
        }
    }
}

TEST_F(RadiusScreens, RunScreenSelectsTheRowTheCycleStepWorksOn) {
    struct Case {
        int step, row;
    };
    // Three groups of steps select a row: 2 to 4, 19 to 21 and 27 to 29. Within them row 2 is F
    // and row 1 is RAD. The steps next to each group are listed to pin down its edges.
    const Case cases[] = {
        {0, 255}, {1, 255},  {2, 2},    {3, 1},  {4, 1},  {5, 255}, {18, 255}, {19, 1},    {20, 1},
        {21, 2},  {22, 255}, {26, 255}, {27, 1}, {28, 1}, {29, 2},  {30, 255}, {255, 255},
    };
    for (const Case& c : cases) {
        for (int type : {1, 3}) {
            Frame(39, type);
            DBUF[0x103] = static_cast<uint8_t>(c.step);
            // The highlight flag is passed on even when no row is selected, so the expected line
            // ends in 1 for selection 255 too.
            DBUF[0x07B] = 0x01;  // highlight
            EXPECT_EQ(One(Pass(), "List"), ListLine(type < 2 ? 3 : 4, c.row, 1))
                << "step " << c.step << " type " << type;
        }
    }
}

TEST_F(RadiusScreens, RunScreenKeysAndHandWheelsFollowStepAndConfiguration) {
    // In flags, 0x80 asks for the SET key, 0x10 and 0x20 give the legends 1 and 2, and 0x08 moves
    // the single hand wheel to Z. A hwconf of 2 means two hand wheels: both symbols are drawn, Z
    // first, and the X/Z key goes. Any step other than 0 in these cases counts as running, which
    // removes RES and turns SET back into GO TO.
    struct Case {
        const char* what;
        int step, flags, hwconf, diag;
        Lines wheels;
        Lines keys;
    };
    const Case cases[] = {
        {"before the cycle, one hand wheel",
         0,
         0x00,
         1,
         0,
         {"HandWheel 150 61 0"},
         {Key(0, "GO\\x03TO", "WSP"), Key(1, "RES", "X"), Key(2), Key(3, "X/Z")}},
        {"set key before the cycle, X at 10x, diagnostics",
         0,
         0x90,
         1,
         1,
         {"HandWheel 150 61 1"},
         {Key(0, "SET", "WSP"), Key(1, "RES", "X"), Key(2), Key(3, "X/Z", "I/O")}},
        {"running: the set key gives way to GO TO, no reset",
         5,
         0x80,
         1,
         0,
         {"HandWheel 150 61 0"},
         {Key(0, "GO\\x03TO", "WSP"), Key(1), Key(2), Key(3, "X/Z")}},
        {"configuration 0: no X/Z, I/O alone; Z selected at 20x",
         21,
         0x28,
         0,
         1,
         {"HandWheel 150 151 2"},
         {Key(0, "GO\\x03TO", "WSP"), Key(1), Key(2), Key(3, "", "I/O")}},
        {"configuration 0 without diagnostics: key 3 empty",
         0,
         0x00,
         0,
         0,
         {"HandWheel 150 61 0"},
         {Key(0, "GO\\x03TO", "WSP"), Key(1, "RES", "X"), Key(2), Key(3)}},
        {"separate Z hand wheel before the cycle: beside the axis panel",
         0,
         0x30,
         2,
         0,
         {"HandWheel 150 151 2", "HandWheel 150 61 1"},
         {Key(0, "GO\\x03TO", "WSP"), Key(1, "RES", "X"), Key(2), Key(3)}},
        {"separate Z hand wheel while running: beside X= and Z=",
         3,
         0x30,
         2,
         0,
         {"HandWheel 155 131 2", "HandWheel 155 91 1"},
         {Key(0, "GO\\x03TO", "WSP"), Key(1), Key(2), Key(3)}},
        {"separate Z hand wheel while running, no legends",
         3,
         0x08,
         2,
         0,
         {"HandWheel 155 131 0", "HandWheel 155 91 0"},
         {Key(0, "GO\\x03TO", "WSP"), Key(1), Key(2), Key(3)}},
    };
    for (const Case& c : cases) {
        Frame(39, 0);
        Put({{0x103, c.step}, {0x07B, c.flags}, {0x250, c.hwconf}, {0x16E, c.diag}});
        Lines p = Pass();
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels) << c.what;
        EXPECT_EQ(SoftKeys(p), c.keys) << c.what;
        EXPECT_EQ(One(p, "Msg"), "Msg 255 0") << c.what;
    }
    // The time key replaces key 2 in the end-time variant.
    Frame(39, 0);
    // Both bytes are needed for this case: 0x254 together with bit 0x80 of 0x150. The parameter
    // screen is tested below with bit 0x10 instead.
    DBUF[0x254] = 1;
    DBUF[0x150] = 0x80;
    EXPECT_EQ(SoftKeys(Pass())[2], Key(2, "SET", "T"));
}

TEST_F(RadiusScreens, RunScreenCoordinatesFollowTheInchFlag) {
    Frame(39, 0);
    Put24(0x1DC, 40000);
    Put24(0x1DF, -2500);
    Lines p = Pass();
    const Lines metric = {"WinLC 172 90 100 \"X=\" \"40.000\"",
                          "WinLC 172 130 100 \"Z=\" \"-2.500\""};
    EXPECT_EQ(Only(p, "WinLC"), metric);
    DBUF[0x257] = 1;
    // An odd count does not halve evenly: 40001 gives 20000 and a half, shown as 2.0000 with ~
    // behind it. The even -2500 gives exactly -1250 and ends in \x7F instead.
    Put24(0x1DC, 40001);
    p = Pass();
    const Lines inch = {"WinLC 172 90 100 \"X=\" \"2.0000~\"",
                        "WinLC 172 130 100 \"Z=\" \"-0.1250\\x7F\""};
    EXPECT_EQ(Only(p, "WinLC"), inch);
}

TEST_F(RadiusScreens, ParameterScreenTakesKeyLegendAndHelpFromTheFourRowTable) {
    // Key, legend and help go by the parameter number alone, while the selected row also depends
    // on the type. Parameter 3 with type 0 therefore selects nothing (255) but still has its DWSP
    // key, legend 3 and help 11 3. Unlike on the run screen, configuration 0 keeps the X/Z key
    // here.
    struct Case {
        const char* what;
        int type, param, flags, hwconf;
        int sel;  // selected list row
        Lines wheels;
        Lines keys;
        const char* msg;
    };
    // For numbers past the table key 2 is empty as well, and the help number becomes 255.
    const Lines none = {Key(0), Key(1), Key(2), Key(3, "X/Z")};
    const Case cases[] = {
        {"type",
         0,
         0,
         0x10,
         0,
         0,
         {"HandWheel 156 15 0"},
         {Key(0), Key(1), Key(2, "SET", "TYPE"), Key(3, "X/Z")},
         "Msg 11 0"},
        {"radius at 10x",
         1,
         1,
         0x10,
         1,
         1,
         {"HandWheel 156 15 1"},
         {Key(0), Key(1), Key(2, "SET", "RAD"), Key(3, "X/Z")},
         "Msg 11 1"},
        {"feed, legend off",
         2,
         2,
         0x00,
         1,
         2,
         {"HandWheel 156 15 0"},
         {Key(0), Key(1), Key(2, "SET", "F"), Key(3, "X/Z")},
         "Msg 11 2"},
        {"dwell at 100x in four rows",
         2,
         3,
         0x10,
         1,
         3,
         {"HandWheel 156 15 3"},
         {Key(0), Key(1), Key(2, "SET", "DWSP"), Key(3, "X/Z")},
         "Msg 11 3"},
        {"dwell with three rows: nothing selected, still its key, legend, help",
         0,
         3,
         0x10,
         1,
         255,
         {"HandWheel 156 15 3"},
         {Key(0), Key(1), Key(2, "SET", "DWSP"), Key(3, "X/Z")},
         "Msg 11 3"},
        {"separate Z hand wheel: both, no X/Z",
         3,
         1,
         0x30,
         2,
         1,
         {"HandWheel 150 151 2", "HandWheel 156 15 1"},
         {Key(0), Key(1), Key(2, "SET", "RAD"), Key(3)},
         "Msg 11 1"},
        {"Z selected: only the Z symbol",
         3,
         1,
         0x18,
         0,
         1,
         {"HandWheel 150 151 0"},
         {Key(0), Key(1), Key(2, "SET", "RAD"), Key(3, "X/Z")},
         "Msg 11 1"},
        {"parameter 4: past both tables",
         2,
         4,
         0x10,
         0,
         255,
         {"HandWheel 156 15 0"},
         none,
         "Msg 11 255"},
        {"parameter 255 with three rows",
         1,
         255,
         0x10,
         0,
         255,
         {"HandWheel 156 15 0"},
         none,
         "Msg 11 255"},
    };
    for (const Case& c : cases) {
        Frame(40, c.type);
        Put({{0x104, c.param}, {0x07B, c.flags}, {0x250, c.hwconf}});
        Lines p = Pass();
        EXPECT_EQ(One(p, "List"), ListLine(c.type < 2 ? 3 : 4, c.sel, 0)) << c.what;
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels) << c.what;
        EXPECT_EQ(SoftKeys(p), c.keys) << c.what;
        EXPECT_EQ(One(p, "Msg"), c.msg) << c.what;
    }
    // Bit 0 marks the value being edited; the time key replaces key 2.
    Frame(40, 2);
    // Parameter 3 needs a type with four rows, here 2, for its row to exist and show the edit
    // colour 9.
    DBUF[0x104] = 3;
    DBUF[0x07B] = 0x01;
    DBUF[0x254] = 1;
    DBUF[0x150] = 0x10;
    Lines p = Pass();
    EXPECT_EQ(One(p, "List"), ListLine(4, 3, 1));
    EXPECT_EQ(Row(p, 3), "ListRow 3 \"DWSP\" \"2.500\" 9");
    // The time key takes the place of SET DWSP, although that parameter is selected and being
    // edited.
    EXPECT_EQ(SoftKeys(p)[2], Key(2, "SET", "T"));
}

TEST_F(RadiusScreens, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrRadius-type2-radius", "ScrRadius-type0-set", "ScrPRadius-type1-dwsp"});
}

}  // namespace
