// The program group screens: the slot list beside the program list, their selections and
// scroll positions, and the run screen; passes of the dispatcher seen through the trace, and
// golden pictures of a few states.
#include <gtest/gtest.h>

#include <string>

#include "support/screen_test.h"

namespace {

class GroupScreens : public ScreenTest {
  protected:
    GroupScreens() { StartInEnglish(); }
};

constexpr int kGroup = 0x158;

// Everything of one pass, so that order and the lines no case table looks at are pinned once.
TEST_F(GroupScreens, SlotBeingSetMarksItsProgramInTheProgramListAndPutsTheWheelBesideIt) {
    DBUF[0x100] = 14;
    DBUF[0x104] = 3;
    DBUF[0x07B] = 0x01;
    DBUF[kGroup + 3] = 13;
    DBUF[kGroup + 0] = 14;
    Put24(0x162, 12345);
    DBUF[0x0BC] = 1;
    const Lines want = {
        "screen ScrB10",
        "Background",
        "ScrLabel 0 \"GRP\" \"78\\x15\\\"#\" \"\"",
        "List 24 60 124 10 12 3 0 1",
        "ListRow 0 \"\" \"----\" 0",
        "ListRow 1 \"\" \"Pgm0\" 0",
        "ListRow 2 \"\" \"Pgm0\" 0",
        "ListRow 3 \"\" \"AB\" 9",
        "ListRow 4 \"\" \"Pgm0\" 0",
        "ListRow 5 \"\" \"Pgm0\" 0",
        "ListRow 6 \"\" \"Pgm0\" 0",
        "ListRow 7 \"\" \"Pgm0\" 0",
        "ListRow 8 \"\" \"Pgm0\" 0",
        "ListRow 9 \"\" \"Pgm0\" 0",
        "List 183 60 81 10 13 11 2 0",
        "ListRow 2 \"Pgm2\" \"\" 0",
        "ListRow 3 \"Pgm3\" \"\" 0",
        "ListRow 4 \"Pgm4\" \"\" 0",
        "ListRow 5 \"Pgm5\" \"\" 0",
        "ListRow 6 \"Pgm6\" \"\" 0",
        "ListRow 7 \"Pgm7\" \"\" 0",
        "ListRow 8 \"Pgm8\" \"\" 0",
        "ListRow 9 \"Pgm9\" \"\" 0",
        "ListRow 10 \"TP\" \"\" 0",
        "ListRow 11 \"AB\" \"\" 15",
        "HandWheel 166 61 0",
        "Msg 5 3",
        Key(0),
        Key(1, "RES", "ALL"),
        Key(2, "SET", "PGM"),
        Key(3),
    };
    EXPECT_EQ(Pass(), want);
}

TEST_F(GroupScreens, ParameterScreenStatesByParameterNumberAndFlags) {
    struct Case {
        int k, flags;
        const char* slots;   // the slot list's List line
        const char* pgms;    // the program list's List line
        const char* wheel;   // the hand-wheel line
        const char* key2lo;  // lower line of key 2, null: no key 2
        const char* msg;
    };
    // Slot 3 holds AB (13), slot 0 "----" (14); TP and SPE1 hold values.
    const Case cases[] = {
        {3, 0x01, "List 24 60 124 10 12 3 0 1", "List 183 60 81 10 13 11 2 0", "HandWheel 166 61 0",
         "PGM", "Msg 5 3"},
        // Not editing: no program marked, the wheel at the left with mode 0.
        {3, 0x10, "List 24 60 124 10 12 3 0 0", "List 183 60 81 10 13 255 0 0", "HandWheel 7 61 0",
         "PGM", "Msg 5 3"},
        {10, 0x10, "List 24 60 124 10 12 10 1 0", "List 183 60 81 10 13 255 0 0",
         "HandWheel 7 61 3", "TP", "Msg 5 10"},
        // TP being edited: the step indicator stays, the program list marks nothing.
        {10, 0x11, "List 24 60 124 10 12 10 1 1", "List 183 60 81 10 13 255 0 0",
         "HandWheel 7 61 3", "TP", "Msg 5 10"},
        {10, 0x00, "List 24 60 124 10 12 10 1 0", "List 183 60 81 10 13 255 0 0",
         "HandWheel 7 61 0", "TP", "Msg 5 10"},
        {11, 0x10, "List 24 60 124 10 12 11 2 0", "List 183 60 81 10 13 255 0 0",
         "HandWheel 7 61 0", "SPE1", "Msg 5 11"},
        {15, 0x01, "List 24 60 124 10 12 11 2 1", "List 183 60 81 10 13 255 0 0",
         "HandWheel 7 61 0", "SPE1", "Msg 5 11"},
        // Parameter numbers past the table: no row, nothing to set, help entry 255.
        {16, 0x11, "List 24 60 124 10 12 255 0 1", "List 183 60 81 10 13 255 0 0",
         "HandWheel 7 61 0", nullptr, "Msg 5 255"},
        {255, 0x01, "List 24 60 124 10 12 255 0 1", "List 183 60 81 10 13 255 0 0",
         "HandWheel 7 61 0", nullptr, "Msg 5 255"},
    };
    for (const Case& c : cases) {
        ResetScreenState();
        Put({{0x100, 14}, {0x104, c.k}, {0x07B, c.flags}, {kGroup + 3, 13}, {kGroup + 0, 14}});
        const Lines l = Pass();
        SCOPED_TRACE("k=" + std::to_string(c.k) + " flags=" + std::to_string(c.flags));
        EXPECT_EQ(Line(l, "List 24 "), c.slots);
        EXPECT_EQ(Line(l, "List 183 "), c.pgms);
        EXPECT_EQ(Line(l, "HandWheel"), c.wheel);
        EXPECT_EQ(Line(l, "Msg"), c.msg);
        const Lines keys = {Key(0), Key(1, "RES", "ALL"),
                            c.key2lo ? Key(2, "SET", c.key2lo) : Key(2), Key(3)};
        EXPECT_EQ(KeysOf(l), keys);
    }
}

TEST_F(GroupScreens, SlotsShowEveryProgramCodeAndMarkOnlyTheNamedOnes) {
    // The row each code is shown in and the name; 11, 12 and codes past 14 have none.
    const char* names[15] = {"Pgm0", "Pgm1", "Pgm2", "Pgm3", "Pgm4", "Pgm5", "Pgm6", "Pgm7",
                             "Pgm8", "Pgm9", "TP",   "",     "",     "AB",   "----"};
    const int rows[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255, 255, 11, 12};
    DBUF[0x100] = 14;
    DBUF[0x104] = 9;  // the last slot, so its row is in view whatever the slot list's position
    DBUF[0x07B] = 0x01;
    for (int code = 0; code <= 255; ++code) {
        DBUF[kGroup + 9] = static_cast<uint8_t>(code);
        B10BPos = 0;
        const Lines l = Pass();
        const std::string name = code < 15 ? names[code] : "";
        const int row = code < 15 ? rows[code] : 255;
        SCOPED_TRACE("code " + std::to_string(code));
        EXPECT_EQ(Line(l, "ListRow 9 "), "ListRow 9 \"\" \"" + name + "\" 9");
        const int pos = row == 255 ? 0 : (row > 9 ? row - 9 : 0);
        EXPECT_EQ(Line(l, "List 183 "),
                  "List 183 60 81 10 13 " + std::to_string(row) + " " + std::to_string(pos) + " 0");
        EXPECT_EQ(Line(l, "HandWheel"), "HandWheel 166 61 0");
    }
}

TEST_F(GroupScreens, BothListsScrollToTheirEndAndBackAndKeepTheirPlaceWithoutSelection) {
    DBUF[0x100] = 14;
    DBUF[0x07B] = 0x01;
    DBUF[kGroup + 0] = 14;
    DBUF[kGroup + 4] = 2;

    DBUF[0x104] = 13;  // SPE1, the last row of the slot list
    EXPECT_EQ(Line(Pass(), "List 24 "), "List 24 60 124 10 12 11 2 1");
    EXPECT_EQ(B10APos, 2);
    DBUF[0x104] = 0;  // back to the first slot, which holds "----", the last program
    Lines l = Pass();
    EXPECT_EQ(Line(l, "List 24 "), "List 24 60 124 10 12 0 0 1");
    EXPECT_EQ(Line(l, "List 183 "), "List 183 60 81 10 13 12 3 0");
    EXPECT_EQ(Line(l, "ListRow 12 "), "ListRow 12 \"----\" \"\" 15");
    DBUF[0x104] = 4;  // slot 4 holds Pgm2: the program list scrolls back up to it
    EXPECT_EQ(Line(Pass(), "List 183 "), "List 183 60 81 10 13 2 2 0");
    DBUF[0x07B] = 0;  // no longer editing: nothing marked, the place kept
    EXPECT_EQ(Line(Pass(), "List 183 "), "List 183 60 81 10 13 255 2 0");
    EXPECT_EQ(B10BPos, 2);
    EXPECT_EQ(B10APos, 0);
}

TEST_F(GroupScreens, TpAndSpe1RowsShowTheirValues) {
    DBUF[0x100] = 14;
    DBUF[0x104] = 11;
    Put24(0x162, -48250);
    Lines l = Pass();
    EXPECT_EQ(Line(l, "ListRow 10 "), "ListRow 10 \"TP=\" \"-48.250\" 0");
    EXPECT_EQ(Line(l, "ListRow 11 "), "ListRow 11 \"SPE1=\" \"off\" 15");
    DBUF[0x0BC] = 7;
    DBUF[0x257] = 1;
    l = Pass();
    EXPECT_EQ(Line(l, "ListRow 10 "), "ListRow 10 \"TP=\" \"-2.4125\" 0");
    EXPECT_EQ(Line(l, "ListRow 11 "), "ListRow 11 \"SPE1=\" \"on\" 15");
}

TEST_F(GroupScreens, RunScreenShowsAxesBarGraphWithoutEndsAndTheZWheelAndIoKeys) {
    DBUF[0x100] = 16;
    const Lines head = {"screen ScrD10", "Background", "ScrLabel 0 \"GRP\" \"78\\x15$%\" \"\""};
    Lines l = Pass();
    EXPECT_EQ(Lines(l.begin(), l.begin() + 3), head);
    EXPECT_EQ(Line(l, "WinS 7 98 50 "), "WinS 7 98 50 \"Override\" \"0/\"");
    EXPECT_EQ(Line(l, "ZBarGraph"), "ZBarGraph 118 118 118 118 118 512");
    EXPECT_EQ(Line(l, "Msg"), "Msg 255 0");

    struct Case {
        int flags, diag;
        const char* wheel;  // "" for none
        const char* key2;
    };
    const Case cases[] = {
        {0x00, 0, "", ""},
        {0x08, 0, "HandWheel 150 151 0", ""},
        {0x28, 0, "HandWheel 150 151 2", ""},
        {0x20, 1, "", "I/O"},
        {0x08, 3, "HandWheel 150 151 0", "I/O"},
    };
    for (const Case& c : cases) {
        DBUF[0x07B] = static_cast<uint8_t>(c.flags);
        DBUF[0x16E] = static_cast<uint8_t>(c.diag);
        l = Pass();
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(l[0], "screen ScrD10");
        EXPECT_EQ(Line(l, "HandWheel"), c.wheel);
        EXPECT_EQ(KeysOf(l), Keys("", "", c.key2));
    }
}

// In the modes of the group run and the single P and A run screens the diagnostics screen takes
// over while the controller allows it and a value is being edited; the fourth key does nothing.
TEST_F(GroupScreens, DiagnosticsReplaceTheRunScreensByTheFlagNotByTheKey) {
    struct Case {
        int mode;
        const char* screen;
    };
    const Case modes[] = {{6, "ScrD7"}, {16, "ScrD10"}, {21, "ScrD6"}};
    struct State {
        int diag, flags, buttons;
        bool dgn;
    };
    const State states[] = {
        {1, 0x01, 0, true},  {5, 0x81, 8, true},  {0, 0x01, 8, false},
        {1, 0x00, 8, false}, {1, 0xFE, 0, false}, {0, 0x00, 0, false},
    };
    for (const Case& m : modes)
        for (const State& st : states) {
            ResetScreenState();
            Put({{0x100, m.mode}, {0x16E, st.diag}, {0x07B, st.flags}});
            Buttons = static_cast<uint8_t>(st.buttons);
            EXPECT_EQ(Pass()[0], std::string("screen ") + (st.dgn ? "ScrDGN" : m.screen))
                << "mode " << m.mode << " diag " << st.diag << " flags " << st.flags << " buttons "
                << st.buttons;
        }
}

TEST_F(GroupScreens, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrB10-slot", "ScrB10-tp", "ScrD10-run"});
}

}  // namespace
