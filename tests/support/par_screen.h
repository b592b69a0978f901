// Helpers for the tests of the parameter and run screens: one dispatcher pass seen through the
// trace, and the lines that tell such a screen apart (label, list, hand wheels, bar graph,
// message area and soft keys) without the values of the axis panel and the end windows.
//
//   ResetScreenState();
//   DBUF[0x100] = 26;
//   const ParTrace p = ParPass();
//   EXPECT_EQ(p.List(), "List 173 14 91 12 18 7 0 1");
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/screen.h"
#include "host/host.h"
#include "host/scenario.h"
#include "link/link.h"
#include "support/golden.h"
#include "support/screen_state.h"
#include "support/trace_capture.h"
#include "text/lang.h"

struct ParTrace {
    std::vector<std::string> lines;

    // The lines that begin with `word` followed by a blank (or are just `word`).
    std::vector<std::string> All(const std::string& word) const {
        std::vector<std::string> r;
        for (const auto& l : lines)
            if (l == word || l.rfind(word + " ", 0) == 0) r.push_back(l);
        return r;
    }
    // The first such line, or "" when there is none.
    std::string One(const std::string& word) const {
        const auto r = All(word);
        return r.empty() ? std::string() : r[0];
    }
    std::string Screen() const { return One("screen"); }
    std::string Label() const { return One("ScrLabel"); }
    std::string List() const { return One("List"); }
    std::string Msg() const { return One("Msg"); }
    std::vector<std::string> Wheels() const { return All("HandWheel"); }
    std::vector<std::string> Keys() const { return All("BtnLabel"); }
    // The last number of the bar-graph line: the widget's state word.
    int BarState() const {
        const std::string l = One("ZBarGraph");
        return l.empty() ? -1 : std::stoi(l.substr(l.rfind(' ') + 1));
    }
    // The list row of entry k as the trace shows it, or "" when it is not drawn.
    std::string Row(int k) const {
        for (const auto& l : All("ListRow"))
            if (l.rfind("ListRow " + std::to_string(k) + " ", 0) == 0) return l;
        return {};
    }
};

inline ParTrace ParPass() {
    TraceCapture cap;
    ::Screen();
    return {cap.stop()};
}

inline std::string ParKey(int k, const char* up = "", const char* lo = "") {
    return "BtnLabel " + std::to_string(k) + " \"" + up + "\" \"" + lo + "\"";
}

inline std::vector<std::string> ParKeys(const char* k0u, const char* k0l, const char* k1u,
                                        const char* k1l, const char* k2u, const char* k2l,
                                        const char* k3u, const char* k3l) {
    return {ParKey(0, k0u, k0l), ParKey(1, k1u, k1l), ParKey(2, k2u, k2l), ParKey(3, k3u, k3l)};
}

inline void ParPut24(uint8_t* f, int off, int v) {
    f[off] = static_cast<uint8_t>(v >> 16);
    f[off + 1] = static_cast<uint8_t>(v >> 8);
    f[off + 2] = static_cast<uint8_t>(v);
}

// Draws the scenario data/scenarios/<name>.txt with the built texts and compares the picture
// with the golden picture screens-<name>.
inline ::testing::AssertionResult ScenarioMatchesGolden(const std::string& name) {
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    if (InitLang() != 0) return ::testing::AssertionFailure() << "texts missing";
    ResetScreenState();
    uint8_t frame[1024] = {};
    std::string err;
    const std::string path = OPDISPLAY_SOURCE_DIR "/data/scenarios/" + name + ".txt";
    if (!scenario::load(path, frame, nullptr, &err))
        return ::testing::AssertionFailure() << path << ": " << err;
    std::memcpy(DBUF, frame, sizeof frame);
    ::Screen();
    return MatchesGolden(("screens-" + name).c_str());
}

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
        DBUF[0x100] = static_cast<uint8_t>(mode);
        DBUF[0x00F] = static_cast<uint8_t>(c.pd);
        DBUF[0x104] = static_cast<uint8_t>(c.k);
        DBUF[0x07B] = static_cast<uint8_t>(c.flags);
        DBUF[0x250] = static_cast<uint8_t>(c.hwconf);
        DBUF[0x16E] = static_cast<uint8_t>(c.diag);
        const ParTrace p = ParPass();
        EXPECT_EQ(p.Screen(), std::string("screen ") + screen);
        EXPECT_EQ(p.Label(), label);
        EXPECT_EQ(p.List(), c.list);
        EXPECT_EQ(p.Wheels(), c.wheels);
        EXPECT_EQ(p.One("ZBarGraph").rfind("ZBarGraph 118 ", 0), 0u);
        EXPECT_EQ(p.Msg(), c.msg);
        EXPECT_EQ(p.Keys(), c.keys);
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
        DBUF[0x100] = static_cast<uint8_t>(mode);
        DBUF[0x103] = static_cast<uint8_t>(c.state);
        DBUF[0x102] = static_cast<uint8_t>(count);
        const ParTrace p = ParPass();
        EXPECT_EQ(p.Screen(), std::string("screen ") + screen);
        const int pos = c.row != 255 && c.row > 11 ? c.row - 11 : 0;
        EXPECT_EQ(p.List(), "List 173 14 91 12 " + std::to_string(rows) + " " +
                                std::to_string(c.row) + " " + std::to_string(pos) + " 1");
        EXPECT_EQ(p.BarState() & 0x88, c.bar | (c.state != 0 ? 0x08 : 0));
        for (int i = 0; i < 3; ++i) {
            const int row = cr.first + i;
            if (row < pos || row >= pos + 12) continue;
            const int value = row == c.count_row ? count : cr.set[i];
            EXPECT_EQ(p.Row(row), "ListRow " + std::to_string(row) + " \"" + cr.labels[i] +
                                      "\" \"" + std::to_string(value) + "\" " +
                                      (row == c.row ? "9" : "0"));
        }
        EXPECT_EQ(p.Msg(), "Msg 255 0");
        const bool regrind = c.state == 24 || c.state == 26;
        EXPECT_EQ(p.One("CText"), regrind ? "CText 110 45 \"Nachschlaifen\" system 0" : "");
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
        DBUF[0x100] = static_cast<uint8_t>(mode);
        DBUF[0x103] = static_cast<uint8_t>(c.state);
        DBUF[0x145] = static_cast<uint8_t>(c.runflags);
        DBUF[0x07B] = static_cast<uint8_t>(c.flags);
        DBUF[0x250] = static_cast<uint8_t>(c.hwconf);
        DBUF[0x16E] = static_cast<uint8_t>(c.diag);
        DBUF[0x143] = static_cast<uint8_t>(c.star);
        const ParTrace p = ParPass();
        EXPECT_EQ(p.Label(), std::string(label_head) + c.title);
        EXPECT_EQ(p.Wheels(), c.wheels);
        EXPECT_EQ(p.Keys(), c.keys);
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
        EXPECT_EQ(ParPass().Screen(), std::string("screen ") + c.screen)
            << c.mode << " " << c.diag << " " << c.buttons;
    }
    Buttons = 0;
}
