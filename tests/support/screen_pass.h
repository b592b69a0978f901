// Helpers of the screen tests: one dispatcher pass seen through the trace, the expected lines of
// the soft keys, frame values written by offset, and the golden picture of a scenario file.
//
//   ScreenPassTest fixture: texts and logo of the build loaded once, the start-up screen state
//   before each test (ResetScreenState), no key held afterwards.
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
#include "support/screen_state.h"
#include "support/trace_capture.h"
#include "text/lang.h"
#include "widgets/widgets.h"

using Lines = std::vector<std::string>;

inline void Put24(int off, int v) {
    DBUF[off] = static_cast<uint8_t>(v >> 16);
    DBUF[off + 1] = static_cast<uint8_t>(v >> 8);
    DBUF[off + 2] = static_cast<uint8_t>(v);
}

inline void Put16(int off, int v) {
    DBUF[off] = static_cast<uint8_t>(v >> 8);
    DBUF[off + 1] = static_cast<uint8_t>(v);
}

inline std::string Key(int k, const char* up = "", const char* lo = "") {
    return "BtnLabel " + std::to_string(k) + " \"" + up + "\" \"" + lo + "\"";
}

inline Lines Cat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The trace lines of one whole dispatcher pass over the current DBUF.
inline Lines Pass() {
    TraceCapture cap;
    Screen();
    return cap.stop();
}

#ifdef OPDISPLAY_DATA_DIR
class ScreenPassTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host::set_data_dir(OPDISPLAY_DATA_DIR);
        data_ok_ = InitLang() == 0;
        std::memset(logo, 0, sizeof logo);
        data_ok_ = host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo) > 0 && data_ok_;
    }
    void SetUp() override { ResetScreenState(); }
    void TearDown() override { Buttons = 0; }

    // DBUF from a scenario of data/scenarios/ over the start-up state, with the buttons it holds.
    static ::testing::AssertionResult LoadScenario(const std::string& name) {
        ResetScreenState();
        scenario::HostState hs;
        std::string err;
        const std::string path = std::string(OPDISPLAY_SOURCE_DIR "/data/scenarios/") + name;
        if (!scenario::load(path, DBUF, &hs, &err)) return ::testing::AssertionFailure() << err;
        if (hs.buttons >= 0) Buttons = static_cast<uint8_t>(hs.buttons & 15);
        if (hs.bflag >= 0) bflag = hs.bflag;
        return ::testing::AssertionSuccess();
    }

    static inline bool data_ok_ = false;
};
#endif
