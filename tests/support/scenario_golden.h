// The golden picture of a scenario: one dispatcher pass over data/scenarios/<name>.txt from the
// start-up screen state, compared with tests/golden/screens-<name>.png. The texts must be loaded.
//
//   EXPECT_TRUE(ScenarioMatchesGolden("ScrKK-running"));
#pragma once

#include <string>

#include "app/screen.h"
#include "host/scenario.h"
#include "link/link.h"
#include "support/golden.h"
#include "support/screen_state.h"

#ifdef OPDISPLAY_SOURCE_DIR
inline ::testing::AssertionResult ScenarioMatchesGolden(const char* name) {
    ResetScreenState();
    std::string err;
    const std::string path = std::string(OPDISPLAY_SOURCE_DIR "/data/scenarios/") + name + ".txt";
    if (!scenario::load(path, DBUF, nullptr, &err))
        return ::testing::AssertionFailure() << path << ": " << err;
    Screen();
    return MatchesGolden(("screens-" + std::string(name)).c_str());
}
#endif
