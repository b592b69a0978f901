// The diameter and dressing screens: the operating screen and the parameter screen in each of
// their states through the trace of whole dispatcher passes, and golden pictures of a few
// scenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/screen.h"
#include "host/host.h"
#include "host/scenario.h"
#include "link/link.h"
#include "support/golden.h"
#include "support/par_screen.h"
#include "support/screen_state.h"
#include "text/lang.h"
#include "text/msg.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kDiameter = "ScrLabel 0 \"DIA\" \"6\" \"Wheel diameter\"";
const char* const kDressing = "ScrLabel 0 \"DIA\" \"6\" \"Wheel dressing\"";
const char* const kDiameterB11 = "ScrLabel 0 \"DIA\" \"6\\x15\\\"#\" \"Wheel diameter\"";
const char* const kDressingB11 = "ScrLabel 0 \"DIA\" \"6\\x15\\\"#\" \"Wheel dressing\"";

// Every value of both screens.
void FillValues(uint8_t mode) {
    DBUF[0x100] = mode;
    DBUF[0x16D] = 2;  // the English titles
    DBUF[0x0DF] = 0xFB;
    DBUF[0x0E0] = 3;
    DBUF[0x0E1] = 4;
    ParPut24(DBUF, 0x0E3, 2000);
    ParPut24(DBUF, 0x0A8, 35050);
    DBUF[0x0AB] = 1;
    ParPut24(DBUF, 0x0AC, -20);
    ParPut24(DBUF, 0x106, 1000);
    ParPut24(DBUF, 0x109, 2000);
}

class DiaScreens : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host::set_data_dir(OPDISPLAY_DATA_DIR);
        data_ok_ = InitLang() == 0;
    }
    void SetUp() override {
        ASSERT_TRUE(data_ok_) << "texts missing in " << OPDISPLAY_DATA_DIR;
        ResetScreenState();
    }
    void TearDown() override { Buttons = 0; }
    static bool data_ok_;
};
bool DiaScreens::data_ok_ = false;

TEST_F(DiaScreens, DispatcherShowsThemInModes1And38AndDiagnosticsWhileTheFourthKeyIsHeld) {
    for (uint8_t mode : {1, 38}) {
        ResetScreenState();
        FillValues(mode);
        DBUF[0x16E] = 1;
        EXPECT_EQ(ParPass().Screen(), mode == 1 ? "screen ScrE1" : "screen ScrB11");
        Buttons = 8;
        EXPECT_EQ(ParPass().Screen(), "screen ScrDGN");
        DBUF[0x16E] = 0;
        EXPECT_EQ(ParPass().Screen(), mode == 1 ? "screen ScrE1" : "screen ScrB11");
        Buttons = 0;
        const ParTrace p = ParPass();
        EXPECT_TRUE(p.All("WinS").empty()) << "axis panel without override and offset";
        EXPECT_EQ(p.One("ZBarGraph"), "ZBarGraph 118 118 118 118 118 0")
            << "the second set of bar-graph positions";
    }
}

const Lines kDiaRows = {"ListRow 0 \"DIAPR=\" \"3.5050\" 0", "ListRow 1 \"DEC=\" \"-0.020\" 0"};
const Lines kDressRows = {"ListRow 0 \"ABI=\" \"-5\" 0", "ListRow 1 \"KAUD=\" \"3\" 0",
                          "ListRow 2 \"NXD=\" \"4\" 0", "ListRow 3 \"XBACK=\" \"2.000\" 0"};

TEST_F(DiaScreens, OperatingScreenFollowsTheTypeAndTheControllersFlags) {
    struct Case {
        const char* what;
        uint8_t type, flags, dress, diag, star, hwconf;
        const char* label;
        Lines lists;  // List lines and their rows
        Lines wheels;
        Lines keys;
    };
    const Case cases[] = {
        {"diameter: RES DIA, no lists",
         0,
         0x00,
         0,
         0,
         0,
         0,
         kDiameter,
         {},
         {"HandWheel 150 61 0"},
         ParKeys("GO\\x03TO", "DIA", "RES", "DIA", "", "", "X/Z", "")},
        {"dressing, value not set: RES on the third key only",
         1,
         0x00,
         0,
         0,
         0,
         0,
         kDressing,
         {"List 173 60 91 11 2 255 0 0", kDiaRows[0], kDiaRows[1]},
         {"HandWheel 150 61 0"},
         ParKeys("GO\\x03TO", "DIA", "", "", "RES", "", "X/Z", "")},
        {"dressing, value set: RES DIA highlighted list",
         1,
         0x01,
         0,
         0,
         0,
         0,
         kDressing,
         {"List 173 60 91 11 2 255 0 1", kDiaRows[0], kDiaRows[1]},
         {"HandWheel 150 61 0"},
         ParKeys("GO\\x03TO", "DIA", "RES", "DIA", "RES", "", "X/Z", "")},
        {"Z selected: RES Z, the Z wheel",
         0,
         0x28,
         0,
         0,
         0,
         0,
         kDiameter,
         {},
         {"HandWheel 150 151 2"},
         ParKeys("GO\\x03TO", "DIA", "RES", " Z", "", "", "X/Z", "")},
        {"four dressing values, diameter",
         0,
         0x10,
         1,
         0,
         0,
         0,
         kDiameter,
         {"List 173 40 91 12 4 255 0 0", kDressRows[0], kDressRows[1], kDressRows[2],
          kDressRows[3]},
         {"HandWheel 150 61 1"},
         ParKeys("GO\\x03TO", "DIA", "RES", "DIA", "", "", "X/Z", "")},
        {"both lists, the second over the first",
         2,
         0x00,
         1,
         0,
         0,
         0,
         kDressing,
         {"List 173 40 91 12 4 255 0 0", kDressRows[0], kDressRows[1], kDressRows[2], kDressRows[3],
          "List 173 60 91 11 2 255 0 0", kDiaRows[0], kDiaRows[1]},
         {"HandWheel 150 61 0"},
         ParKeys("GO\\x03TO", "DIA", "", "", "RES", "", "X/Z", "")},
        {"diagnostics access: I/O, the star mark",
         0,
         0x00,
         0,
         1,
         0x04,
         0,
         kDiameter,
         {},
         {"HandWheel 150 61 0"},
         ParKeys("GO\\x03TO", "DIA", "RES", "DIA", "", "", "X/Z", "I/O")},
        {"configuration 2: both wheels",
         0,
         0x38,
         0,
         0,
         0xFB,
         2,
         kDiameter,
         {},
         {"HandWheel 150 151 2", "HandWheel 150 61 1"},
         ParKeys("GO\\x03TO", "DIA", "RES", " Z", "", "", "X/Z", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetScreenState();
        FillValues(1);
        DBUF[0x06E] = c.type;
        DBUF[0x07B] = c.flags;
        DBUF[0x16F] = c.dress;
        DBUF[0x16E] = c.diag;
        DBUF[0x143] = c.star;
        DBUF[0x250] = c.hwconf;
        TraceCapture cap(trace::All);
        Screen();
        const ParTrace p{cap.stop()};
        EXPECT_EQ(p.Screen(), "screen ScrE1");
        EXPECT_EQ(p.Label(), c.label);
        Lines lists;
        for (const auto& l : p.lines)
            if (l.rfind("List ", 0) == 0 || l.rfind("ListRow ", 0) == 0) lists.push_back(l);
        EXPECT_EQ(lists, c.lists);
        EXPECT_EQ(p.Wheels(), c.wheels);
        EXPECT_EQ(p.Keys(), c.keys);
        EXPECT_EQ(p.Msg(), "Msg 255 0");
        EXPECT_EQ(p.All("CText 240 18").size(), (c.star & 4) ? 1u : 0u);
        const bool bracket =
            std::count(p.lines.begin(), p.lines.end(), "VLine 261 99 140 0") == 1 &&
            std::count(p.lines.begin(), p.lines.end(), "HLine 261 270 99 0") == 1 &&
            std::count(p.lines.begin(), p.lines.end(), "HLine 261 270 140 0") == 1;
        EXPECT_EQ(bracket, c.type != 0);
    }
}

TEST_F(DiaScreens, ParameterScreenFollowsTheSelectedParameterPastTheFiveRows) {
    struct Case {
        uint8_t type, k, flags, diag;
        const char* label;
        const char* list;
        const char* msg;
        int help;
        Lines keys;
    };
    const Case cases[] = {
        {0, 0, 0x01, 0, kDiameterB11, "List 173 40 91 12 5 0 0 1", "Msg 6 0", 260,
         ParKeys("", "", "", "", "SET", "TYPO", "", "")},
        {1, 1, 0x00, 1, kDressingB11, "List 173 40 91 12 5 1 0 0", "Msg 6 1", 250,
         ParKeys("", "", "", "", "SET", "ABI", "", "I/O")},
        {1, 2, 0x38, 0, kDressingB11, "List 173 40 91 12 5 2 0 0", "Msg 6 2", 251,
         ParKeys("", "", "", "", "SET", "KAUD", "", "")},
        {1, 3, 0x10, 0, kDressingB11, "List 173 40 91 12 5 3 0 0", "Msg 6 3", 252,
         ParKeys("", "", "", "", "SET", "NXD", "", "")},
        {1, 4, 0x10, 1, kDressingB11, "List 173 40 91 12 5 4 0 0", "Msg 6 4", 268,
         ParKeys("", "", "", "", "SET", "XBACK", "", "I/O")},
        {1, 5, 0x00, 1, kDressingB11, "List 173 40 91 12 5 255 0 0", "Msg 6 255", 0,
         ParKeys("", "", "", "", "", "", "", "I/O")},
        {0, 255, 0x01, 0, kDiameterB11, "List 173 40 91 12 5 255 0 1", "Msg 6 255", 0,
         ParKeys("", "", "", "", "", "", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k));
        ResetScreenState();
        FillValues(38);
        DBUF[0x06E] = c.type;
        DBUF[0x104] = c.k;
        DBUF[0x07B] = c.flags;
        DBUF[0x16E] = c.diag;
        DBUF[0x250] = 2;
        const ParTrace p = ParPass();
        EXPECT_EQ(p.Screen(), "screen ScrB11");
        EXPECT_EQ(p.Label(), c.label);
        EXPECT_EQ(p.List(), c.list);
        EXPECT_EQ(p.All("ListRow").size(), 5u);
        EXPECT_EQ(p.Row(0), std::string("ListRow 0 \"TYPO=\" \"") + (c.type ? "1" : "0") + "\" " +
                                (c.k == 0 ? "9" : "0"));
        EXPECT_EQ(p.Wheels(), (Lines{"HandWheel 156 35 0"}));
        EXPECT_EQ(p.Msg(), c.msg);
        const int entry = std::stoi(c.msg + 6);
        EXPECT_EQ(entry < 64 ? HelpTbl[6][entry] : 0, c.help);
        EXPECT_EQ(p.Keys(), c.keys);
    }
}

// ---- pictures --------------------------------------------------------------------------------

TEST_F(DiaScreens, ScenariosMatchTheirGoldens) {
    for (const char* name : {"ScrE1-diameter", "ScrE1-dressing", "ScrB11-param"}) {
        ResetScreenState();
        std::string err;
        ASSERT_TRUE(
            scenario::load(std::string(OPDISPLAY_SOURCE_DIR "/data/scenarios/") + name + ".txt",
                           DBUF, nullptr, &err))
            << err;
        Screen();
        EXPECT_TRUE(MatchesGolden((std::string("screens-") + name).c_str())) << name;
    }
}

}  // namespace
