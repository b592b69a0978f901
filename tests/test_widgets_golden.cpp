// Golden pictures of the widget sheets (every widget in its main states), and the golden-picture
// support itself: a mismatch must name the count and the first pixel and leave the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gfx/gfx.h"
#include "support/golden.h"
#include "widgets/sheet.h"
#include "widgets/widgets.h"

namespace {

// Clearing first means that a file shorter than the array leaves zeros at its end rather than
// bytes of an earlier picture. A failed ASSERT_TRUE returns only from this helper: the test is
// marked failed, but its body goes on with a blank logo.
void load_default_logo() {
    std::memset(logo, 0, sizeof logo);
    std::ifstream f(OPDISPLAY_DATA_DIR "/LOGO/LOGO.BIN", std::ios::binary);
    ASSERT_TRUE(f) << "the build writes " OPDISPLAY_DATA_DIR "/LOGO/LOGO.BIN";
    f.read(reinterpret_cast<char*>(logo), sizeof logo);
}

TEST(WidgetSheets, EveryPageMatchesItsGoldenPicture) {
    load_default_logo();
    for (int page = 1; page <= kSheetPages; ++page) {
        WidgetSheet(page);
        const std::string name = "widgets-sheet-" + std::to_string(page);
        EXPECT_TRUE(MatchesGolden(name.c_str()));
    }
    // The array is global, so it is blanked again for tests that run later in the same process.
    std::memset(logo, 0, sizeof logo);
}

// Runs with OPDISPLAY_UPDATE_GOLDEN unset, whatever the caller's environment says.
class GoldenSupport : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied before unsetenv, since the pointer from getenv may not outlive the
        // change to the environment.
        if (const char* e = std::getenv("OPDISPLAY_UPDATE_GOLDEN")) saved_ = e;
        unsetenv("OPDISPLAY_UPDATE_GOLDEN");
        // Starting without the directory means that the pictures found at the end were written by
        // this run.
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override {
        if (!saved_.empty()) setenv("OPDISPLAY_UPDATE_GOLDEN", saved_.c_str(), 1);
    }
    const std::string dir_ = OPDISPLAY_BINARY_DIR "/golden-selftest";
    std::string saved_;
};

TEST_F(GoldenSupport, MismatchNamesCountAndFirstPixelAndWritesActualAndDiff) {
    static uint8_t pic[kScrH][kScrW];
    std::memset(pic, LIGHTGREY, sizeof pic);
    setenv("OPDISPLAY_UPDATE_GOLDEN", "1", 1);
    ASSERT_TRUE(golden::Compare(dir_.c_str(), dir_.c_str(), "g", &pic[0][0]));
    unsetenv("OPDISPLAY_UPDATE_GOLDEN");
    EXPECT_TRUE(golden::Compare(dir_.c_str(), dir_.c_str(), "g", &pic[0][0]));

    // The array is indexed row first, so pic[7][5] is the pixel x = 5, y = 7 and must be reported
    // as "(5, 7)". The second changed pixel lies further right and further down, and brings the
    // count to 2.
    pic[7][5] = RED;
    pic[200][300] = BLUE;
    const auto r = golden::Compare(dir_.c_str(), dir_.c_str(), "g", &pic[0][0]);
    EXPECT_FALSE(r);
    const std::string msg = r.message();
    EXPECT_NE(msg.find("2 pixels differ"), std::string::npos) << msg;
    EXPECT_NE(msg.find("(5, 7)"), std::string::npos) << msg;
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/g.actual.png"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/g.diff.png"));

    const auto missing = golden::Compare(dir_.c_str(), dir_.c_str(), "absent", &pic[0][0]);
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("--update-golden"), std::string::npos);
}

}  // namespace
