// Small tools for screen tests that read one dispatcher pass through the trace: the pass's lines,
// the lines of one widget, the four soft keys with both label lines, and frame writes.
//
//   const Lines lines = TracePass();
//   EXPECT_EQ(Only(lines, "HandWheel"), (Lines{"HandWheel 7 61 0"}));
//   EXPECT_EQ(SoftKeys(lines), Labels({{"SET", "UP"}}));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/screen.h"
#include "link/link.h"
#include "support/trace_capture.h"

using Lines = std::vector<std::string>;

// The trace of one call of the dispatcher.
inline Lines TracePass() {
    TraceCapture cap;
    Screen();
    return cap.stop();
}

// The lines of the pass that start with the widget's name (followed by a blank or the end).
inline Lines Only(const Lines& lines, const std::string& name) {
    Lines out;
    for (const std::string& l : lines)
        if (l.compare(0, name.size(), name) == 0 &&
            (l.size() == name.size() || l[name.size()] == ' '))
            out.push_back(l);
    return out;
}

// One text as the trace quotes it ("\xAF3" for a byte that is not plain ASCII).
inline std::string Quoted(const char* text) {
    TraceCapture cap;
    trace::call("Q", trace::Str{text});
    const std::string line = cap.stop().at(0);
    return line.substr(2);
}

struct Label {
    const char* up = "";
    const char* lo = "";
};
// The four BtnLabel lines for the labels given (keys not given are empty).
inline Lines Labels(std::vector<Label> keys) {
    keys.resize(4);
    Lines out;
    for (int k = 0; k < 4; ++k)
        out.push_back("BtnLabel " + std::to_string(k) + " " + Quoted(keys[k].up) + " " +
                      Quoted(keys[k].lo));
    return out;
}
inline Lines SoftKeys(const Lines& lines) {
    return Only(lines, "BtnLabel");
}

inline void Put24(int off, int v) {
    DBUF[off] = static_cast<uint8_t>(v >> 16);
    DBUF[off + 1] = static_cast<uint8_t>(v >> 8);
    DBUF[off + 2] = static_cast<uint8_t>(v);
}

// One frame field for a table of cases: a byte, or a big-endian field of two or three bytes.
struct Poke {
    int off;
    int value;
    int bytes = 1;
};
inline void Apply(const std::vector<Poke>& pokes) {
    for (const Poke& p : pokes)
        for (int i = 0; i < p.bytes; ++i)
            DBUF[p.off + i] = static_cast<uint8_t>(p.value >> (8 * (p.bytes - 1 - i)));
}

#ifdef OPDISPLAY_SOURCE_DIR
#include <gtest/gtest.h>

#include "host/host.h"
#include "host/scenario.h"
#include "support/golden.h"
#include "support/screen_state.h"
#include "text/lang.h"

// A fixture for one screen: the built texts loaded once, then every test (and every case that
// calls SetUp again) starts from the start-up state in English with the screen's mode byte.
class ScreenTest : public ::testing::Test {
  protected:
    explicit ScreenTest(int mode) : mode_(mode) {}
    static void SetUpTestSuite() {
        host::set_data_dir(OPDISPLAY_DATA_DIR);
        texts_ok() = InitLang() == 0;
    }
    void SetUp() override {
        ASSERT_TRUE(texts_ok()) << "texts missing in " << OPDISPLAY_DATA_DIR;
        ResetScreenState();
        DBUF[0x16D] = 2;  // English
        DBUF[0x100] = static_cast<uint8_t>(mode_);
    }
    void TearDown() override { Buttons = 0; }

  private:
    static bool& texts_ok() {
        static bool ok = false;
        return ok;
    }
    int mode_;
};

// One pass from the start-up state over data/scenarios/<name>.txt, compared with the golden
// picture screens-<name>.
inline ::testing::AssertionResult ScenarioMatchesGolden(const std::string& name) {
    ResetScreenState();
    std::string err;
    if (!scenario::load(OPDISPLAY_SOURCE_DIR "/data/scenarios/" + name + ".txt", DBUF, nullptr,
                        &err))
        return ::testing::AssertionFailure() << err;
    Screen();
    return MatchesGolden(("screens-" + name).c_str());
}
#endif
