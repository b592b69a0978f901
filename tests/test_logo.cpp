// opdisplay-logo: pictures to LOGO.BIN and back, and clear refusals of pictures that do not fit.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png/png.h"
#include "widgets/widgets.h"

namespace {

namespace fs = std::filesystem;

std::string bin_dir() {
    const char* e = std::getenv("OPDISPLAY_BIN");
    return e && *e ? e : OPDISPLAY_BINARY_DIR "/bin";
}

// The tool runs as a separate program through the shell and is judged by its exit status, its
// stderr and the files it writes. err_ holds the stderr of the latest run only, so a check on it
// belongs right after that run.
class LogoTool : public ::testing::Test {
  protected:
    // One directory per test: ctest runs the tests of this file side by side.
    void SetUp() override {
        dir_ = std::string(OPDISPLAY_BINARY_DIR "/logo-test/") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // There is no TearDown, so files of an earlier run may still be here. They must go first:
        // a leftover "x" would fail the check that a refused picture leaves no output.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty vector, so a missing output shows up as a
    // failed comparison.
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // Runs opdisplay-logo with args; returns the exit status, stderr in err_.
    int run(const std::string& args) {
        const std::string cmd =
            bin_dir() + "/opdisplay-logo " + args + " >" + path("out") + " 2>" + path("err");
        const int st = std::system(cmd.c_str());
        const auto e = read("err");
        err_.assign(e.begin(), e.end());
        // system() gives a wait status, not an exit status. The -1 for a shell that did not exit
        // normally matches no status the tests expect.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // ASSERT_TRUE needs a void function and on failure leaves just this helper; the calling test
    // runs on. libpng's simplified API wants the structure zeroed and its version set; the row
    // stride of 0 means tightly packed rows.
    void write_rgba_png(const std::string& name, int w, int h, const std::vector<uint8_t>& rgba) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = w;
        img.height = h;
        img.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&img, path(name).c_str(), 0, rgba.data(), 0, nullptr));
    }

    std::string dir_;
    std::string err_;
};

// A 10 x 2 picture: row 0 has pixels 0 and 9 set, row 1 pixel 7.
const std::vector<uint8_t> kTenByTwo = {2, 2, 2, 0x80, 0x40, 0x01, 0x00};

TEST_F(LogoTool, PlainAndRawPbmGiveTheSameLogoFileBitSevenLeftmost) {
    write("a.pbm", "P1\n# test\n10 2\n1 0 0 0 0 0 0 0 0 1\n0000000100\n");
    // The length is given because the last bitmap byte is a NUL: 8 header characters and 4 bitmap
    // bytes make 12. Pixel 9 lies in the second byte of row 0, at bit 6, hence 0x40.
    write("b.pbm", std::string("P4 10 2\n\x80\x40\x01\x00", 12));
    ASSERT_EQ(run("to-bin " + path("a.pbm") + " " + path("a.bin")), 0) << err_;
    ASSERT_EQ(run("to-bin " + path("b.pbm") + " " + path("b.bin")), 0) << err_;
    EXPECT_EQ(read("a.bin"), kTenByTwo);
    EXPECT_EQ(read("b.bin"), kTenByTwo);
}

TEST_F(LogoTool, PngRoundTripKeepsTheBitmapAndTakesTheColourOption) {
    write("a.pbm", "P1 10 2 1000000001 0000000100");
    ASSERT_EQ(run("to-bin " + path("a.pbm") + " " + path("a.bin")), 0) << err_;
    ASSERT_EQ(run("to-png " + path("a.bin") + " " + path("a.png")), 0) << err_;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string e;
    ASSERT_TRUE(png::png_read_rgba(path("a.png").c_str(), &w, &h, &rgba, &e)) << e;
    // LOGO.BIN stores the width in bytes, so the 10 pixels became 2 bytes and come back as 16.
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(rgba[0], 0);        // pixel (0, 0) drawn: black
    EXPECT_EQ(rgba[4 * 1], 255);  // pixel (1, 0) background: white
    ASSERT_EQ(run("to-bin --colour 9 " + path("a.png") + " " + path("c.bin")), 0) << err_;
    std::vector<uint8_t> want = kTenByTwo;
    // The drawn pixels are plain black in the PNG, so the colour byte comes from --colour; without
    // the option it is 2.
    want[2] = 9;
    EXPECT_EQ(read("c.bin"), want);
}

TEST_F(LogoTool, InPngTheDarkerColourOrTheOpaqueOneIsDrawn) {
    // 8 x 1: red ink on yellow, then opaque white ink on a transparent background.
    std::vector<uint8_t> two(8 * 4), clear(8 * 4, 0);
    for (int x = 0; x < 8; ++x) {
        const bool ink = x == 1 || x == 6;
        const uint8_t c[4] = {255, uint8_t(ink ? 0 : 255), 0, 255};
        std::memcpy(&two[x * 4], c, 4);
        // Here the ink is the brighter of the two, white among zeroed transparent pixels, so a
        // choice by darkness alone would draw the background.
        if (ink) std::memset(&clear[x * 4], 255, 4);
    }
    write_rgba_png("two.png", 8, 1, two);
    write_rgba_png("clear.png", 8, 1, clear);
    ASSERT_EQ(run("to-bin " + path("two.png") + " " + path("two.bin")), 0) << err_;
    ASSERT_EQ(run("to-bin " + path("clear.png") + " " + path("clear.bin")), 0) << err_;
    EXPECT_EQ(read("two.bin"), (std::vector<uint8_t>{1, 1, 2, 0x42}));
    EXPECT_EQ(read("clear.bin"), (std::vector<uint8_t>{1, 1, 2, 0x42}));
}

TEST_F(LogoTool, PicturesThatDoNotFitAndDamagedFilesAreRefusedWithTheReason) {
    std::vector<uint8_t> three(3 * 4, 255);
    // Pixel 1 loses its red and pixel 2 its green, which together with the white pixel 0 makes
    // three colours.
    three[4] = 0;
    three[8 + 1] = 0;
    write_rgba_png("three.png", 3, 1, three);
    // One pixel more than 256 takes a 33rd byte per row; the next file has one row more than 190.
    write("wide.pbm", "P4 257 1\n" + std::string(33, '\0'));
    write("tall.pbm", "P4 8 191\n" + std::string(191, '\0'));
    write("short.pbm", "P1 4 2 1010");
    write("junk.txt", "hello");
    write("wide.bin", std::string("\x21\x01\x02", 3) + std::string(33, '\0'));
    write("cut.bin", std::string("\x02\x02\x02\x00\x00", 5));
    write("stub.bin", std::string("\x02\x02", 2));
    // Status 1 stands for a picture or file that is refused, 2 for a wrong command line. The
    // --colour 16 case names the too wide picture and still expects 2, so the option has to be
    // refused before the picture is.
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"to-bin " + path("wide.pbm") + " " + path("x"), 1, "257 pixels wide"},
        {"to-bin " + path("tall.pbm") + " " + path("x"), 1, "191 rows tall"},
        {"to-bin " + path("three.png") + " " + path("x"), 1, "not two-colour"},
        {"to-bin " + path("short.pbm") + " " + path("x"), 1, "ends before"},
        {"to-bin " + path("junk.txt") + " " + path("x"), 1, "not a PNG or PBM"},
        {"to-bin " + path("missing.png") + " " + path("x"), 1, "cannot read"},
        {"to-png " + path("wide.bin") + " " + path("x"), 1, "wider than the logo window"},
        {"to-png " + path("cut.bin") + " " + path("x"), 1, "ends before its bitmap"},
        {"to-png " + path("stub.bin") + " " + path("x"), 1, "shorter than its 3-byte header"},
        {"to-bin --colour 16 " + path("wide.pbm") + " " + path("x"), 2, "--colour"},
        {"to-bin " + path("wide.pbm"), 2, "an input and an output"},
        {"flip a b", 2, "unknown command"},
        {"", 2, "missing command"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args << ": " << err_;
        EXPECT_NE(err_.find(c.says), std::string::npos) << c.args << ": " << err_;
        EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
        // The cases share the output name, so one that left it behind would fail the later ones
        // too.
        EXPECT_FALSE(fs::exists(path("x"))) << c.args;
    }
}

TEST_F(LogoTool, DefaultLogoFillsTheWindowAndSurvivesTheRoundTrip) {
    const std::string built = OPDISPLAY_DATA_DIR "/LOGO/LOGO.BIN";
    std::ifstream f(built, std::ios::binary);
    const std::vector<uint8_t> bin{std::istreambuf_iterator<char>(f),
                                   std::istreambuf_iterator<char>()};
    // 3 header bytes and 190 rows of 32 bytes make 6083.
    ASSERT_EQ(bin.size(), 3u + 32 * 190) << built;
    EXPECT_EQ(LogoProblem(bin.data(), bin.size()), nullptr);
    ASSERT_EQ(run("to-png " + built + " " + path("l.png")), 0) << err_;
    // No --colour is given, so the comparison below also needs the built logo to have the colour
    // that to-bin writes by default. Its rows fill all 32 bytes, so no width is lost to rounding.
    ASSERT_EQ(run("to-bin " + path("l.png") + " " + path("l.bin")), 0) << err_;
    EXPECT_EQ(read("l.bin"), bin);
}

}  // namespace
