// Whole dispatcher passes seen through the trace, for the screen tests: one pass's lines, the
// soft-key lines, the lines of one widget, and a scenario file loaded into DBUF.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screen.h"
#include "host/scenario.h"
#include "link/link.h"
#include "support/trace_capture.h"

namespace screen_pass {

using Lines = std::vector<std::string>;

// One pass of the dispatcher.
inline Lines Pass() {
    TraceCapture cap;
    Screen();
    return cap.stop();
}

// The trace line of soft key k.
inline std::string Key(int k, const char* up = "", const char* lo = "") {
    return "BtnLabel " + std::to_string(k) + " \"" + up + "\" \"" + lo + "\"";
}

// The last four lines of a pass: its soft keys.
inline Lines KeysOf(const Lines& pass) {
    return pass.size() < 4 ? pass : Lines(pass.end() - 4, pass.end());
}

// The lines that start with prefix, in order.
inline Lines Starting(const Lines& pass, const std::string& prefix) {
    Lines out;
    for (const auto& l : pass)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The List line that starts with "List x y " and the ListRow lines that follow it; a line that
// says so when the pass has no such list (so that [0] is always there to compare).
inline Lines ListAt(const Lines& pass, int x, int y) {
    const std::string head = "List " + std::to_string(x) + " " + std::to_string(y) + " ";
    Lines out;
    for (size_t i = 0; i < pass.size(); ++i) {
        if (pass[i].rfind(head, 0) != 0) continue;
        out.push_back(pass[i]);
        for (size_t j = i + 1; j < pass.size() && pass[j].rfind("ListRow ", 0) == 0; ++j)
            out.push_back(pass[j]);
        break;
    }
    if (out.empty()) out.push_back("no " + head);
    return out;
}

// A scenario of data/scenarios/ into DBUF, with its held buttons (none when it names none).
inline ::testing::AssertionResult Scenario(const std::string& name) {
    scenario::HostState hs;
    std::string err;
    if (!scenario::load(OPDISPLAY_SOURCE_DIR "/data/scenarios/" + name, DBUF, &hs, &err))
        return ::testing::AssertionFailure() << err;
    Buttons = static_cast<uint8_t>(hs.buttons < 0 ? 0 : hs.buttons & 15);
    return ::testing::AssertionSuccess();
}

}  // namespace screen_pass
