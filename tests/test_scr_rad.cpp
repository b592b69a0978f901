// The radius screens through the trace: title pictograms and table by type, the row of the
// cycle step, keys, hand-wheel places and legends, help by parameter, and parameter numbers and
// types past the tables; golden pictures of three scenarios.
#include <gtest/gtest.h>

#include <string>

#include "support/screen_fixture.h"

namespace {

class RadiusScreens : public ScreenPassTest {};

// The title label of each type as the trace quotes it: run and parameter pictograms.
const char* const kRunLabel[4] = {
    "ScrLabel 0 \"RAD\" \"()\\x15$%\" \"\"",
    "ScrLabel 0 \"RAD\" \"&'\\x15$%\" \"\"",
    "ScrLabel 0 \"RAD\" \"*+\\x15$%\" \"\"",
    "ScrLabel 0 \"RAD\" \",-\\x15$%\" \"\"",
};
const char* const kSetLabel[4] = {
    "ScrLabel 0 \"RAD\" \"()\\x15\\\"#\" \"\"",
    "ScrLabel 0 \"RAD\" \"&'\\x15\\\"#\" \"\"",
    "ScrLabel 0 \"RAD\" \"*+\\x15\\\"#\" \"\"",
    "ScrLabel 0 \"RAD\" \",-\\x15\\\"#\" \"\"",
};

std::string ListLine(int rows, int sel, int hlt) {
    return "List 173 14 91 5 " + std::to_string(rows) + " " + std::to_string(sel) + " 0 " +
           std::to_string(hlt);
}

void Frame(int mode, int type) {
    ResetScreenState();
    DBUF[0x100] = static_cast<uint8_t>(mode);
    DBUF[0x0FA] = static_cast<uint8_t>(type);
    ParPut24(DBUF, 0x0C9, 25000);
    DBUF[0x0FB] = 0;  // "F=" 150, two bytes
    DBUF[0x0FC] = 150;
    ParPut24(DBUF, 0x170, 2500);
}

TEST_F(RadiusScreens, EveryTypeHasItsPictogramsAndTable) {
    for (int type = 0; type <= 3; ++type) {
        const int rows = type < 2 ? 3 : 4;
        Frame(39, type);
        ParTrace run = ParPass();
        EXPECT_EQ(run.Label(), kRunLabel[type]) << type;
        EXPECT_EQ(run.List(), ListLine(rows, 255, 0)) << type;
        EXPECT_EQ(run.Row(0), "ListRow 0 \"TYPE=\" \"" + std::to_string(type) + "\" 0");
        EXPECT_EQ(run.Row(1), "ListRow 1 \"RAD=\" \"25.000\" 0");
        EXPECT_EQ(run.Row(2), "ListRow 2 \"F=\" \"150\" 0");
        EXPECT_EQ(run.Row(3), rows == 4 ? "ListRow 3 \"DWSP\" \"2.500\" 0" : "") << type;

        Frame(40, type);
        ParTrace set = ParPass();
        EXPECT_EQ(set.Label(), kSetLabel[type]) << type;
        EXPECT_EQ(set.List(), ListLine(rows, 0, 0)) << type;
        EXPECT_EQ(set.All("ListRow").size(), static_cast<size_t>(rows)) << type;
    }
    for (int type : {4, 7, 255}) {
        for (int mode : {39, 40}) {
            Frame(mode, type);
            DBUF[0x104] = 1;
            ParTrace p = ParPass();
            EXPECT_EQ(p.Label(), "") << mode << " " << type;
            EXPECT_EQ(p.List(), "") << mode << " " << type;
            EXPECT_EQ(p.All("WinL").size(), mode == 39 ? 5u : 3u);  // axes stay (and X=, Z=)
            EXPECT_EQ(p.One("ZBarGraph").rfind("ZBarGraph 118 ", 0), 0u);
            EXPECT_EQ(p.Msg(), mode == 39 ? "Msg 255 0" : "Msg 11 1");
        }
    }
}

TEST_F(RadiusScreens, RunScreenSelectsTheRowTheCycleStepWorksOn) {
    struct Case {
        int step, row;
    };
    const Case cases[] = {
        {0, 255}, {1, 255},  {2, 2},    {3, 1},  {4, 1},  {5, 255}, {18, 255}, {19, 1},    {20, 1},
        {21, 2},  {22, 255}, {26, 255}, {27, 1}, {28, 1}, {29, 2},  {30, 255}, {255, 255},
    };
    for (const Case& c : cases) {
        for (int type : {1, 3}) {
            Frame(39, type);
            DBUF[0x103] = static_cast<uint8_t>(c.step);
            DBUF[0x07B] = 0x01;  // highlight
            EXPECT_EQ(ParPass().List(), ListLine(type < 2 ? 3 : 4, c.row, 1))
                << "step " << c.step << " type " << type;
        }
    }
}

TEST_F(RadiusScreens, RunScreenKeysAndHandWheelsFollowStepAndConfiguration) {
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
         {ParKey(0, "GO\\x03TO", "WSP"), ParKey(1, "RES", "X"), ParKey(2), ParKey(3, "X/Z")}},
        {"set key before the cycle, X at 10x, diagnostics",
         0,
         0x90,
         1,
         1,
         {"HandWheel 150 61 1"},
         {ParKey(0, "SET", "WSP"), ParKey(1, "RES", "X"), ParKey(2), ParKey(3, "X/Z", "I/O")}},
        {"running: the set key gives way to GO TO, no reset",
         5,
         0x80,
         1,
         0,
         {"HandWheel 150 61 0"},
         {ParKey(0, "GO\\x03TO", "WSP"), ParKey(1), ParKey(2), ParKey(3, "X/Z")}},
        {"configuration 0: no X/Z, I/O alone; Z selected at 20x",
         21,
         0x28,
         0,
         1,
         {"HandWheel 150 151 2"},
         {ParKey(0, "GO\\x03TO", "WSP"), ParKey(1), ParKey(2), ParKey(3, "", "I/O")}},
        {"configuration 0 without diagnostics: key 3 empty",
         0,
         0x00,
         0,
         0,
         {"HandWheel 150 61 0"},
         {ParKey(0, "GO\\x03TO", "WSP"), ParKey(1, "RES", "X"), ParKey(2), ParKey(3)}},
        {"separate Z hand wheel before the cycle: beside the axis panel",
         0,
         0x30,
         2,
         0,
         {"HandWheel 150 151 2", "HandWheel 150 61 1"},
         {ParKey(0, "GO\\x03TO", "WSP"), ParKey(1, "RES", "X"), ParKey(2), ParKey(3)}},
        {"separate Z hand wheel while running: beside X= and Z=",
         3,
         0x30,
         2,
         0,
         {"HandWheel 155 131 2", "HandWheel 155 91 1"},
         {ParKey(0, "GO\\x03TO", "WSP"), ParKey(1), ParKey(2), ParKey(3)}},
        {"separate Z hand wheel while running, no legends",
         3,
         0x08,
         2,
         0,
         {"HandWheel 155 131 0", "HandWheel 155 91 0"},
         {ParKey(0, "GO\\x03TO", "WSP"), ParKey(1), ParKey(2), ParKey(3)}},
    };
    for (const Case& c : cases) {
        Frame(39, 0);
        DBUF[0x103] = static_cast<uint8_t>(c.step);
        DBUF[0x07B] = static_cast<uint8_t>(c.flags);
        DBUF[0x250] = static_cast<uint8_t>(c.hwconf);
        DBUF[0x16E] = static_cast<uint8_t>(c.diag);
        ParTrace p = ParPass();
        EXPECT_EQ(p.Wheels(), c.wheels) << c.what;
        EXPECT_EQ(p.Keys(), c.keys) << c.what;
        EXPECT_EQ(p.Msg(), "Msg 255 0") << c.what;
    }
    // The time key replaces key 2 in the end-time variant.
    Frame(39, 0);
    DBUF[0x254] = 1;
    DBUF[0x150] = 0x80;
    EXPECT_EQ(ParPass().Keys()[2], ParKey(2, "SET", "T"));
}

TEST_F(RadiusScreens, RunScreenCoordinatesFollowTheInchFlag) {
    Frame(39, 0);
    ParPut24(DBUF, 0x1DC, 40000);
    ParPut24(DBUF, 0x1DF, -2500);
    ParTrace p = ParPass();
    const Lines metric = {"WinL 172 90 100 \"X=\" \"40.000\"",
                          "WinL 172 130 100 \"Z=\" \"-2.500\""};
    Lines w = p.All("WinL");
    EXPECT_EQ(Lines(w.end() - 2, w.end()), metric);
    DBUF[0x257] = 1;
    ParPut24(DBUF, 0x1DC, 40001);
    p = ParPass();
    const Lines inch = {"WinL 172 90 100 \"X=\" \"2.0000~\"",
                        "WinL 172 130 100 \"Z=\" \"-0.1250\\x7F\""};
    w = p.All("WinL");
    EXPECT_EQ(Lines(w.end() - 2, w.end()), inch);
}

TEST_F(RadiusScreens, ParameterScreenTakesKeyLegendAndHelpFromTheFourRowTable) {
    struct Case {
        const char* what;
        int type, param, flags, hwconf;
        int sel;  // selected list row
        Lines wheels;
        Lines keys;
        const char* msg;
    };
    const Lines none = {ParKey(0), ParKey(1), ParKey(2), ParKey(3, "X/Z")};
    const Case cases[] = {
        {"type",
         0,
         0,
         0x10,
         0,
         0,
         {"HandWheel 156 15 0"},
         {ParKey(0), ParKey(1), ParKey(2, "SET", "TYPE"), ParKey(3, "X/Z")},
         "Msg 11 0"},
        {"radius at 10x",
         1,
         1,
         0x10,
         1,
         1,
         {"HandWheel 156 15 1"},
         {ParKey(0), ParKey(1), ParKey(2, "SET", "RAD"), ParKey(3, "X/Z")},
         "Msg 11 1"},
        {"feed, legend off",
         2,
         2,
         0x00,
         1,
         2,
         {"HandWheel 156 15 0"},
         {ParKey(0), ParKey(1), ParKey(2, "SET", "F"), ParKey(3, "X/Z")},
         "Msg 11 2"},
        {"dwell at 100x in four rows",
         2,
         3,
         0x10,
         1,
         3,
         {"HandWheel 156 15 3"},
         {ParKey(0), ParKey(1), ParKey(2, "SET", "DWSP"), ParKey(3, "X/Z")},
         "Msg 11 3"},
        {"dwell with three rows: nothing selected, still its key, legend, help",
         0,
         3,
         0x10,
         1,
         255,
         {"HandWheel 156 15 3"},
         {ParKey(0), ParKey(1), ParKey(2, "SET", "DWSP"), ParKey(3, "X/Z")},
         "Msg 11 3"},
        {"separate Z hand wheel: both, no X/Z",
         3,
         1,
         0x30,
         2,
         1,
         {"HandWheel 150 151 2", "HandWheel 156 15 1"},
         {ParKey(0), ParKey(1), ParKey(2, "SET", "RAD"), ParKey(3)},
         "Msg 11 1"},
        {"Z selected: only the Z symbol",
         3,
         1,
         0x18,
         0,
         1,
         {"HandWheel 150 151 0"},
         {ParKey(0), ParKey(1), ParKey(2, "SET", "RAD"), ParKey(3, "X/Z")},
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
        DBUF[0x104] = static_cast<uint8_t>(c.param);
        DBUF[0x07B] = static_cast<uint8_t>(c.flags);
        DBUF[0x250] = static_cast<uint8_t>(c.hwconf);
        ParTrace p = ParPass();
        EXPECT_EQ(p.List(), ListLine(c.type < 2 ? 3 : 4, c.sel, 0)) << c.what;
        EXPECT_EQ(p.Wheels(), c.wheels) << c.what;
        EXPECT_EQ(p.Keys(), c.keys) << c.what;
        EXPECT_EQ(p.Msg(), c.msg) << c.what;
    }
    // Bit 0 marks the value being edited; the time key replaces key 2.
    Frame(40, 2);
    DBUF[0x104] = 3;
    DBUF[0x07B] = 0x01;
    DBUF[0x254] = 1;
    DBUF[0x150] = 0x10;
    ParTrace p = ParPass();
    EXPECT_EQ(p.List(), ListLine(4, 3, 1));
    EXPECT_EQ(p.Row(3), "ListRow 3 \"DWSP\" \"2.500\" 9");
    EXPECT_EQ(p.Keys()[2], ParKey(2, "SET", "T"));
}

TEST_F(RadiusScreens, PicturesMatchTheirGoldens) {
    ExpectScenarioGoldens(
        {"ScrRadius-type2-radius", "ScrRadius-type0-set", "ScrPRadius-type1-dwsp"});
}

}  // namespace
