// opdisplay-render: the picture and trace of a pass, from a frame file, a scenario or a widget
// sheet, and its command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "png/png.h"
#include "widgets/sheet.h"
#include "widgets/widgets.h"

namespace {

namespace fs = std::filesystem;

// Runs opdisplay-render as a child process through the shell and judges it by its exit status, its
// output and the files it writes. The binary comes from the directory in OPDISPLAY_BIN, or from
// the build tree when that is unset or empty. Each run() replaces out_ and err_, so whatever a
// test needs from one run must be checked or saved before the next. One test also draws the same
// widget sheet in its own process and compares the bytes.
std::string bin_dir() {
    const char* e = std::getenv("OPDISPLAY_BIN");
    return e && *e ? e : OPDISPLAY_BINARY_DIR "/bin";
}

// Guards the test that draws whole screens, which is skipped when the language texts have not been
// built; the widget sheet tests run without this check.
bool texts_built() {
    return fs::exists(OPDISPLAY_DATA_DIR "/TEXTS/TEXT.BIN");
}

class Render : public ::testing::Test {
  protected:
    // One directory per test: ctest runs the tests of this file side by side.
    void SetUp() override {
        // The test name alone keeps the directories apart because this file has a single fixture;
        // a second one with equal test names would need its own prefix.
        dir_ = std::string(OPDISPLAY_BINARY_DIR "/render-test/") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Old output has to go, or a picture from an earlier run could pass for one the renderer
        // failed to write.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<uint8_t> read(const std::string& name) const {
        // A file that cannot be opened reads as an empty vector, so the checks on its content or
        // size are what fail.
        std::ifstream f(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    // Runs the renderer on the build's data; stdout lines in out_, stderr in err_.
    int run(const std::string& args) {
        // The shell splits args, so one string can carry several options, and an empty string
        // gives a command line with nothing but the data directory.
        const std::string cmd = bin_dir() + "/opdisplay-render --data-dir " OPDISPLAY_DATA_DIR " " +
                                args + " >" + path("out") + " 2>" + path("err");
        const int st = std::system(cmd.c_str());
        out_.clear();
        const auto o = read("out");
        std::istringstream s(std::string(o.begin(), o.end()));
        for (std::string l; std::getline(s, l);) out_.push_back(l);
        const auto e = read("err");
        err_.assign(e.begin(), e.end());
        // A renderer ended by a signal gives -1, which matches none of the statuses 0, 1 and 2
        // that the tests expect.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    // rfind with position 0 matches only at the start of a line. The space at the end of a prefix
    // such as "Text " keeps longer names that begin the same way out of the count.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : out_) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    std::string dir_;
    std::vector<std::string> out_;
    std::string err_;
};

TEST_F(Render, WidgetSheetRawPictureIsWhatTheWidgetsDrawInProcess) {
    ASSERT_EQ(run("--widgets=2 --raw " + path("sheet.raw")), 0) << err_;
    const auto raw = read("sheet.raw");
    // 320 x 240 pixels at one byte each make 76800; the size must be right before memcmp reads
    // that many bytes.
    ASSERT_EQ(raw.size(), 76800u);
    // The child process shares no memory with the test, so the logo array has to be filled here
    // before WidgetSheet(2) draws.
    std::ifstream f(OPDISPLAY_DATA_DIR "/LOGO/LOGO.BIN", std::ios::binary);
    f.read(reinterpret_cast<char*>(logo), sizeof logo);
    WidgetSheet(2);
    EXPECT_EQ(std::memcmp(raw.data(), VIDEOBUF, raw.size()), 0);
    // Cleared again so that a later test in the same process does not start with a loaded logo.
    std::memset(logo, 0, sizeof logo);
}

TEST_F(Render, TraceListsWidgetCallsAndWithAllAlsoTheirInsides) {
    ASSERT_EQ(run("--widgets --trace"), 0) << err_;
    ASSERT_FALSE(out_.empty());
    EXPECT_EQ(out_[0], "Background");
    EXPECT_EQ(out_.back(), "BtnLabel 3 \"GO\\x03TO\" \"MENU\"");
    EXPECT_EQ(count("FillWin "), 0);
    EXPECT_EQ(count("Text "), 0);
    const size_t widgets = out_.size();
    ASSERT_EQ(run("--widgets --trace=all"), 0) << err_;
    EXPECT_GT(out_.size(), widgets);
    EXPECT_GT(count("FillWin "), 0);
    EXPECT_GT(count("CText 291 "), 0);
}

TEST_F(Render, PngIsTheScreenPictureAtEitherScale) {
    ASSERT_EQ(run("--widgets -o " + path("1.png")), 0) << err_;
    ASSERT_EQ(run("--widgets --scale 2 -o " + path("2.png")), 0) << err_;
    int w = 0, h = 0;
    std::vector<uint8_t> one, two;
    std::string e;
    ASSERT_TRUE(png::png_read_rgba(path("1.png").c_str(), &w, &h, &one, &e)) << e;
    EXPECT_EQ(w * 1000 + h, 320240);
    ASSERT_TRUE(png::png_read_rgba(path("2.png").c_str(), &w, &h, &two, &e)) << e;
    EXPECT_EQ(w * 1000 + h, 640480);
    // Pixel (x, y) is doubled to (2x..2x+1, 2y..2y+1).
    for (int y : {0, 57, 239})
        for (int x : {0, 123, 319})
            for (int d : {0, 1, 640 + 1})
                EXPECT_EQ(
                    std::memcmp(&one[(y * 320 + x) * 4], &two[((2 * y) * 640 + 2 * x + d) * 4], 4),
                    0)
                    << x << "," << y;
}

TEST_F(Render, FrameFileAndScenarioRunTheDispatcherOncePerPassTracingOnlyTheLast) {
    if (!texts_built()) GTEST_SKIP() << "language texts not built yet";
    std::ofstream(path("frame.bin"), std::ios::binary) << std::string(1024, '\0');
    ASSERT_EQ(run(path("frame.bin") + " --trace --passes 3"), 0) << err_;
    ASSERT_GE(out_.size(), 2u);
    EXPECT_EQ(out_[0].rfind("screen ", 0), 0u) << out_[0];
    EXPECT_EQ(out_[1], "Background");
    // Three passes were asked for, so a single "screen " line shows that the first two were left
    // out of the trace.
    EXPECT_EQ(count("screen "), 1);
    EXPECT_EQ(count("BtnLabel "), 4);

    std::ofstream(path("s.txt")) << "# the frame as zeros, LCD lines filled\nlcd1 = \"HELLO\"\n";
    ASSERT_EQ(run(path("s.txt") + " --lcd --trace"), 0) << err_;
    EXPECT_EQ(count("OldLCD 3 213"), 1) << err_;
}

// --inch gives the unit the controller would report with it: the unit parameter P17 reads "in"
// beside the inch lengths P20, P21 and P24.
TEST_F(Render, InchOverrideSetsTheUnitParameterWithTheUnit) {
    if (!texts_built()) GTEST_SKIP() << "language texts not built yet";
    const std::string scenario = OPDISPLAY_SOURCE_DIR "/data/scenarios/ScrC-params-lengths.txt";
    ASSERT_EQ(run(scenario + " --trace --inch 1"), 0) << err_;
    EXPECT_EQ(count("ListRow 16 \"P17=\" \"in\""), 1);
    EXPECT_EQ(count("ListRow 19 \"P20=\" \"17.5000\""), 1);
    ASSERT_EQ(run(scenario + " --trace --inch 0"), 0) << err_;
    EXPECT_EQ(count("ListRow 16 \"P17=\" \"mm\""), 1);
    EXPECT_EQ(count("ListRow 19 \"P20=\" \"350.000\""), 1);
}

// The sweep: every language byte, both units, the frame's values and the four extremes, each
// finding naming its case; a label that yields is a finding of its own kind.
TEST_F(Render, SweepCoversEveryLanguageUnitAndExtremeAndReportsYieldingLabels) {
    if (!texts_built()) GTEST_SKIP() << "language texts not built yet";
    const std::string scenario = OPDISPLAY_SOURCE_DIR "/data/scenarios/ScrB1-inch.txt";
    ASSERT_EQ(run(scenario + " --check-layout --sweep"), 1) << err_;
    // ZOFF= yields beside the most negative value in both units, in every language, and only
    // there: at the edges of normal work it stays.
    const std::string label = ": label \"ZOFF=\" small 178 159 left out beside ";
    for (int lang = 0; lang < 16; ++lang)
        for (const char* unit : {"mm", "inch"}) {
            const std::string c = scenario + " lang=" + std::to_string(lang) + " " + unit;
            EXPECT_EQ(count(c + " min" + label), 1) << c;
            EXPECT_EQ(count(c + " work-min: "), 0) << c;
            EXPECT_EQ(count(c + " work-max: "), 0) << c;
            EXPECT_EQ(count(c + " frame: "), 0) << c;
        }
    EXPECT_EQ(static_cast<int>(out_.size()), count(scenario + " lang="));
    // One case alone: the edge of normal work in inch, in language 9.
    EXPECT_EQ(run(scenario + " --check-layout --extreme work-min --inch 1 --lang 9"), 0) << err_;
    EXPECT_EQ(run(scenario + " --check-layout --extreme min --inch 1 --lang 9"), 1) << err_;
    ASSERT_EQ(out_.size(), 1u);
    EXPECT_EQ(out_[0].rfind("label \"ZOFF=\"", 0), 0u) << out_[0];
    EXPECT_EQ(run(scenario + " --extreme most"), 2);
}

TEST_F(Render, CommandLineMistakesExitTwoWithOneLine) {
    const char* bad[] = {"",
                         "--scale 3 --widgets",
                         "--buttons 16 --widgets",
                         "--bflag 2 --widgets",
                         "--passes 0 --widgets",
                         "--frobnicate --widgets",
                         "--widgets=9",
                         "--widgets=all --raw x.raw",
                         "--widgets x.bin",
                         "a.bin b.bin",
                         "-o"};
    for (const char* a : bad) {
        EXPECT_EQ(run(a), 2) << a;
        EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << a << ": " << err_;
    }
    // A missing input file is a failure at run time with status 1, set apart from the 2 of a wrong
    // command line, and the message must name the file.
    EXPECT_EQ(run(path("missing.bin")), 1);
    EXPECT_NE(err_.find("missing.bin"), std::string::npos) << err_;
    EXPECT_EQ(run("--help"), 0);
    EXPECT_GT(count("  --trace"), 0);
}

}  // namespace
