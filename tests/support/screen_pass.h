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

#ifdef OPDISPLAY_SOURCE_DIR
#include "host/scenario.h"
#include "support/golden.h"
#include "support/screen_state.h"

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
