// Golden pictures: the current picture (VIDEOBUF, or any 320 x 240 buffer of palette indices) is
// compared pixel for pixel with tests/golden/<name>.png. On a mismatch the actual picture and a
// diff (differing pixels in red over a faded copy of the expected one) are written to
// <build>/golden-out/ and the result names the count and the first differing pixel.
// With OPDISPLAY_UPDATE_GOLDEN=1 in the environment the golden picture is written instead.
//
//   EXPECT_TRUE(MatchesGolden("widgets-sheet-1"));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace golden {

::testing::AssertionResult Compare(const char* golden_dir, const char* out_dir, const char* name,
                                   const uint8_t* picture /* 240 rows of 320 indices */);

}  // namespace golden

#ifdef OPDISPLAY_SOURCE_DIR
// The directories come from the test program's own compile definitions.
::testing::AssertionResult MatchesGolden(const char* name, const uint8_t* picture = nullptr);
inline ::testing::AssertionResult MatchesGolden(const char* name, const uint8_t* picture) {
    return golden::Compare(OPDISPLAY_SOURCE_DIR "/tests/golden", OPDISPLAY_BINARY_DIR "/golden-out",
                           name, picture);
}
#endif
