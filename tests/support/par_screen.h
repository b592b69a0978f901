// The case runners of the parameter and run screen tests, on the shared screen-test helpers:
// each case starts from a fresh frame filled by the test's `fill`, in the screen's mode, and is
// checked on the lines that tell such a screen apart (label, list, hand wheels, bar graph,
// message area and soft keys) without the values of the axis panel and the end windows.
//
//   CheckEditCases(26, "ScrB1", label, FillProgram, cases);
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/screen_test.h"

// ---- case tables shared by the parameter and run screen tests --------------------------------

// A parameter screen in one state: the frame bytes that choose it and what it must show.
struct ParEditCase {
    const char* what;
    int pd, k, flags, hwconf, diag;  // DBUF[0x0F], [0x104], [0x7B], [0x250], [0x16E]
    const char* list;
    std::vector<std::string> wheels;
    const char* msg;
    std::vector<std::string> keys;
};

// Runs each case on a fresh frame filled by `fill`, in `mode`.
inline void CheckEditCases(int mode, const char* screen, const char* label, void (*fill)(),
                           const std::vector<ParEditCase>& cases) {
    for (const ParEditCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetScreenState();
        fill();
        Put({{0x100, mode},
             {0x00F, c.pd},
             {0x104, c.k},
             {0x07B, c.flags},
             {0x250, c.hwconf},
             {0x16E, c.diag}});
        const Lines p = Pass();
        EXPECT_EQ(One(p, "screen"), std::string("screen ") + screen);
        EXPECT_EQ(One(p, "ScrLabel"), label);
        EXPECT_EQ(One(p, "List"), c.list);
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels);
        EXPECT_EQ(One(p, "ZBarGraph").rfind("ZBarGraph 118 ", 0), 0u);
        EXPECT_EQ(One(p, "Msg"), c.msg);
        EXPECT_EQ(SoftKeys(p), c.keys);
    }
}

// A run screen in one cycle state: the marked row, the bar-graph mode bits, and the count row.
struct ParStepCase {
    int state;
    int row;        // marked row, 255 none
    int bar;        // bar-graph mode bits (0x80) in the widget's state word
    int count_row;  // the row that shows the running count, -1 none
};

// The rows that hold a running count: their first row, labels and set values.
struct ParCountRows {
    int first;
    const char* labels[3];
    int set[3];
};

// Runs each state with the running count `count`; every count row shows its set value except
// the one of the current step, which shows the count.
inline void CheckRunSteps(int mode, const char* screen, int rows, void (*fill)(),
                          const ParCountRows& cr, int count,
                          const std::vector<ParStepCase>& cases) {
    for (const ParStepCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        ResetScreenState();
        fill();
        Put({{0x100, mode}, {0x103, c.state}, {0x102, count}});
        const Lines p = Pass();
        EXPECT_EQ(One(p, "screen"), std::string("screen ") + screen);
        const int pos = c.row != 255 && c.row > 11 ? c.row - 11 : 0;
        EXPECT_EQ(One(p, "List"), "List 173 14 91 12 " + std::to_string(rows) + " " +
                                      std::to_string(c.row) + " " + std::to_string(pos) + " 1");
        EXPECT_EQ(BarState(p) & 0x88, c.bar | (c.state != 0 ? 0x08 : 0));
        for (int i = 0; i < 3; ++i) {
            const int row = cr.first + i;
            if (row < pos || row >= pos + 12) continue;
            const int value = row == c.count_row ? count : cr.set[i];
            EXPECT_EQ(Row(p, row), "ListRow " + std::to_string(row) + " \"" + cr.labels[i] +
                                       "\" \"" + std::to_string(value) + "\" " +
                                       (row == c.row ? "9" : "0"));
        }
        EXPECT_EQ(One(p, "Msg"), "Msg 255 0");
        const bool regrind = c.state == 24 || c.state == 26;
        EXPECT_EQ(One(p, "CText"), regrind ? "CText 110 45 \"Nachschlaifen\" system 0" : "");
    }
}

// A run screen's keys, hand wheels and title in one state.
struct ParRunKeyCase {
    const char* what;
    int state, runflags, flags, hwconf, diag,
        star;  // [0x103] [0x145] [0x7B] [0x250] [0x16E] [0x143]
    std::vector<std::string> wheels;
    std::vector<std::string> keys;
    const char* title;  // as quoted in the label line
};

inline void CheckRunKeys(int mode, const char* label_head, void (*fill)(),
                         const std::vector<ParRunKeyCase>& cases) {
    for (const ParRunKeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ResetScreenState();
        fill();
        Put({{0x100, mode},
             {0x103, c.state},
             {0x145, c.runflags},
             {0x07B, c.flags},
             {0x250, c.hwconf},
             {0x16E, c.diag},
             {0x143, c.star}});
        const Lines p = Pass();
        EXPECT_EQ(One(p, "ScrLabel"), std::string(label_head) + c.title);
        EXPECT_EQ(Only(p, "HandWheel"), c.wheels);
        EXPECT_EQ(SoftKeys(p), c.keys);
    }
}

// The dispatcher's key rule: mode, diagnostic access, held keys and the screen that shows.
struct ParKeyRuleCase {
    int mode, diag, buttons;
    const char* screen;
};

inline void CheckKeyRule(const std::vector<ParKeyRuleCase>& cases) {
    for (const ParKeyRuleCase& c : cases) {
        DBUF[0x100] = static_cast<uint8_t>(c.mode);
        DBUF[0x16E] = static_cast<uint8_t>(c.diag);
        Buttons = static_cast<uint8_t>(c.buttons);
        EXPECT_EQ(One(Pass(), "screen"), std::string("screen ") + c.screen)
            << c.mode << " " << c.diag << " " << c.buttons;
    }
    Buttons = 0;
}
