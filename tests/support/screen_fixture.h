// Helpers of the screen tests beside those of par_screen.h: a whole pass as trace lines and a
// fixture that starts each test from the start-up state and loads scenario files and their golden
// pictures.
//
//   ScreenPassTest fixture: texts and logo of the build loaded once, the start-up screen state
//   before each test (ResetScreenState), no key held afterwards.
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
#include "support/par_screen.h"
#include "support/screen_state.h"
#include "text/lang.h"
#include "widgets/widgets.h"

using Lines = std::vector<std::string>;

inline Lines Cat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The trace lines of one whole dispatcher pass over the current DBUF.
inline Lines Pass() {
    return ParPass().lines;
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

    // The picture of each scenario NAME.txt, one pass from the start-up state, against the
    // golden picture screens-NAME.
    static void ExpectScenarioGoldens(std::initializer_list<const char*> names) {
        ASSERT_TRUE(data_ok_) << "texts or logo missing in " << OPDISPLAY_DATA_DIR;
        for (const char* name : names) {
            ASSERT_TRUE(LoadScenario(std::string(name) + ".txt"));
            Screen();
            EXPECT_TRUE(MatchesGolden((std::string("screens-") + name).c_str())) << name;
        }
    }

    static inline bool data_ok_ = false;
};
#endif
