// What the screen-family tests share: a fixture that starts each test from the start-up screen
// state with the built texts loaded, one dispatcher pass seen through the trace, a few frame
// writers, the soft-key lines of the trace, and scenarios of data/scenarios/ drawn and compared
// with their golden pictures.
//
//   class WScreens : public ScreenTest {};
//   TEST_F(WScreens, ...) { DBUF[0x100] = 35; Lines l = Pass(); EXPECT_EQ(Line(l, "List "), ...); }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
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
#include "widgets/widgets.h"

using Lines = std::vector<std::string>;

inline void Put24(int off, int v) {
    DBUF[off] = static_cast<uint8_t>(v >> 16);
    DBUF[off + 1] = static_cast<uint8_t>(v >> 8);
    DBUF[off + 2] = static_cast<uint8_t>(v);
}

inline std::string Key(int k, const char* up = "", const char* lo = "") {
    return "BtnLabel " + std::to_string(k) + " \"" + up + "\" \"" + lo + "\"";
}

inline Lines Keys(const char* k0 = "", const char* k1 = "", const char* k2 = "",
                  const char* k3 = "") {
    return {Key(0, k0), Key(1, k1), Key(2, k2), Key(3, k3)};
}

// The first line of a pass that starts with prefix, or "" when there is none.
inline std::string Line(const Lines& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return l;
    return "";
}

// All lines that start with prefix.
inline Lines LinesOf(const Lines& lines, const std::string& prefix) {
    Lines out;
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The four soft-key lines at the end of a pass.
inline Lines KeysOf(const Lines& lines) {
    return lines.size() < 4 ? lines : Lines(lines.end() - 4, lines.end());
}

class ScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        host::set_data_dir(OPDISPLAY_DATA_DIR);
        data_ok_ = InitLang() == 0;
        std::memset(logo, 0, sizeof logo);
        data_ok_ &= host::file_read(".\\LOGO\\LOGO.BIN", logo, sizeof logo) > 0;
    }
    void SetUp() override {
        ResetScreenState();
        DBUF[0x16D] = 2;  // the language of the built texts
    }
    void TearDown() override {
        Buttons = 0;
        LCDOn = 0;
    }
    static Lines Pass() {
        TraceCapture cap;
        Screen();
        return cap.stop();
    }
    // Draws the scenario data/scenarios/<name>.txt from the start-up state, as the gallery does
    // on its first pass; the caller compares the picture with its golden one.
    static ::testing::AssertionResult DrawScenario(const std::string& name) {
        ResetScreenState();
        uint8_t frame[1024] = {};
        scenario::HostState hs;
        std::string err;
        const std::string path =
            std::string(OPDISPLAY_SOURCE_DIR) + "/data/scenarios/" + name + ".txt";
        if (!scenario::load(path, frame, &hs, &err)) return ::testing::AssertionFailure() << err;
        std::memcpy(DBUF, frame, sizeof frame);
        if (hs.buttons >= 0) Buttons = static_cast<uint8_t>(hs.buttons);
        if (hs.bflag >= 0) bflag = static_cast<uint8_t>(hs.bflag);
        Screen();
        return ::testing::AssertionSuccess();
    }
    // Each scenario drawn as above must match its golden picture screens-<name>.
    static void ExpectGoldens(std::initializer_list<const char*> names) {
        ASSERT_TRUE(data_ok_) << "texts or logo missing in " << OPDISPLAY_DATA_DIR;
        for (const char* name : names) {
            ASSERT_TRUE(DrawScenario(name)) << name;
            EXPECT_TRUE(MatchesGolden((std::string("screens-") + name).c_str())) << name;
        }
    }
    static inline bool data_ok_ = false;
};
