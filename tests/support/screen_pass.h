// Whole dispatcher passes seen through the trace, for the screen tests: one pass's lines, the
// soft-key lines, the lines of one widget, frame bytes and scenario files put into DBUF, golden
// pictures of scenarios, and a fixture with the built texts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "app/screen.h"
#include "host/host.h"
#include "host/scenario.h"
#include "link/link.h"
#include "support/golden.h"
#include "support/screen_state.h"
#include "support/trace_capture.h"
#include "text/lang.h"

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

// The four soft-key lines of a pass whose keys have upper lines only.
inline Lines Keys(const char* k0 = "", const char* k1 = "", const char* k2 = "",
                  const char* k3 = "") {
    return {Key(0, k0), Key(1, k1), Key(2, k2), Key(3, k3)};
}

inline Lines Cat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Frame bytes: {offset, value} pairs.
inline void Put(std::initializer_list<std::pair<int, int>> bytes) {
    for (const auto& b : bytes) DBUF[b.first] = static_cast<uint8_t>(b.second);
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

// The screen tests' fixture: the built texts loaded once, each test from the state of start-up.
class ScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host::set_data_dir(OPDISPLAY_DATA_DIR);
        data_ok_ = InitLang() == 0;
    }
    void SetUp() override { ResetScreenState(); }
    void TearDown() override { Buttons = 0; }
    static inline bool data_ok_ = false;
};

struct GoldenCase {
    const char* golden;
    const char* scenario;
};

// Each scenario drawn from the state of start-up must match its golden picture.
inline void ExpectGoldens(std::initializer_list<GoldenCase> cases) {
    for (const GoldenCase& c : cases) {
        ResetScreenState();
        ASSERT_TRUE(Scenario(c.scenario)) << c.scenario;
        Screen();
        EXPECT_TRUE(MatchesGolden(c.golden)) << c.golden;
    }
}

}  // namespace screen_pass
