// The screen dispatcher: which screen function each pass calls, the language byte, the soft keys
// and the debug line, all seen through the drawing trace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/screen.h"
#include "host/host.h"
#include "link/link.h"
#include "support/screen_test.h"
#include "text/lang.h"
#include "text/msg.h"

namespace {

// The screen each mode byte names when no rule applies (sub-mode 0, no diagnostics access).
std::string PlainScreen(int mode) {
    // Built once and kept for later calls. Modes missing from the table, such as 17, 23 to 25 or
    // 41 to 254, are expected to give ScrX.
    static const std::map<int, std::string> named = {
        {0, "ScrA1"},       {1, "ScrE1"},     {2, "ScrD3"},   {3, "ScrC"},
        {4, "ScrB3"},       {5, "ScrJ3"},     {6, "ScrD7"},   {7, "ScrErr"},
        {8, "ScrJ1"},       {9, "ScrD4"},     {10, "ScrB4"},  {11, "ScrJ4"},
        {12, "ScrJ2"},      {13, "ScrKuzel"}, {14, "ScrB10"}, {15, "ScrPKuzel"},
        {16, "ScrD10"},     {20, "ScrKOR"},   {21, "ScrD6"},  {22, "ScrJ6"},
        {26, "ScrB1"},      {27, "ScrD1"},    {28, "ScrB6"},  {29, "ScrJ5"},
        {30, "ScrLaser"},   {31, "ScrB7"},    {32, "ScrD2"},  {33, "ScrB2"},
        {34, "ScrD5"},      {35, "ScrB5"},    {38, "ScrB11"}, {39, "ScrRadius"},
        {40, "ScrPRadius"}, {255, "ScrJ7"},
    };
    auto it = named.find(mode);
    return it == named.end() ? "ScrX" : it->second;
}

// The tests drive the dispatcher through globals (DBUF, Buttons, LCDOn), so state would leak from
// one test to the next without this fixture. The reset before each test gives a known start, and
// the teardown releases the keys and switches the debug line off again.
class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override { ResetScreenState(); }
    void TearDown() override {
        Buttons = 0;
        LCDOn = 0;
    }
    // Runs one pass and takes the screen from the first trace line, which must read "screen
    // <name>" and agree with LastScreenName(). The 7 cut off is the length of "screen ". An empty
    // trace fails the check and returns "" instead of reading lines[0].
    std::string ScreenOfPass() {
        auto lines = Pass();
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ("screen " + std::string(LastScreenName()), lines.empty() ? "" : lines[0]);
        return lines.empty() ? "" : lines[0].substr(7);
    }
};

TEST_F(Dispatch, EveryModeByteReachesTheScreenItsTableNames) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    // State is not reset between modes, so a screen that disturbed the choice of the next one
    // would show up here.
    for (int mode = 0; mode < 256; ++mode) {
        DBUF[0x100] = static_cast<uint8_t>(mode);
        EXPECT_EQ(ScreenOfPass(), PlainScreen(mode)) << "mode " << mode;
    }
}

TEST_F(Dispatch, KeyRuleFlagRuleAndSubModesRefineTheChoice) {
    struct Case {
        int mode, sub, access, buttons, flags;
        const char* want;
    };
    // Buttons is a bit mask with the fourth key as bit 3, so 8 and 0xF hold it and 7 does not. In
    // flags only bit 0 counts: 0x41 leads to diagnostics, 0x40 does not.
    const Case cases[] = {
        // Key rule: diagnostics with access and the fourth key held, in every key-rule mode.
        {0, 0, 1, 0, 0, "ScrA1"},
        {0, 0, 1, 8, 0, "ScrDGN"},
        {0, 0, 0, 8, 0, "ScrA1"},
        {1, 0, 1, 8, 0, "ScrDGN"},
        {26, 0, 1, 8, 0, "ScrDGN"},
        {27, 0, 1, 0xF, 0, "ScrDGN"},
        {32, 0, 1, 8, 0, "ScrDGN"},
        {33, 0, 1, 8, 0, "ScrDGN"},
        {34, 0, 1, 8, 0, "ScrDGN"},
        {35, 0, 1, 8, 0, "ScrDGN"},
        {38, 0, 1, 8, 0, "ScrDGN"},
        {35, 0, 1, 7, 0, "ScrB5"},
        {0, 0, 1, 0, 1, "ScrA1"},  // the flag does not count in key-rule modes
        // Flag rule: the key does not matter in modes 6, 16, 21.
        {6, 0, 1, 8, 0, "ScrD7"},
        {6, 0, 1, 0, 1, "ScrDGN"},
        {6, 0, 0, 0, 1, "ScrD7"},
        {16, 0, 1, 0, 1, "ScrDGN"},
        {21, 0, 1, 0, 0x41, "ScrDGN"},
        {21, 0, 1, 0, 0x40, "ScrD6"},
        // Mode 3: diagnostics only for sub-modes 0x15 and 0x20.
        {3, 0x15, 1, 8, 0, "ScrDGN"},
        {3, 0x20, 1, 8, 0, "ScrDGN"},
        {3, 0x16, 1, 8, 0, "ScrC"},
        {3, 0x20, 0, 8, 0, "ScrC"},
        {3, 0x20, 1, 0, 1, "ScrC"},
        // Sub-modes of the camber/taper and service modes.
        {13, 0x0C, 0, 0, 0, "ScrKK"},
        {13, 0x0D, 0, 0, 0, "ScrKuzel"},
        {15, 0x0C, 0, 0, 0, "ScrKKP"},
        {15, 0x0B, 0, 0, 0, "ScrPKuzel"},
        {22, 0x1E, 0, 0, 0, "ScrSee"},
        {22, 0x20, 0, 0, 0, "ScrC"},
        {22, 0x1F, 0, 0, 0, "ScrJ6"},
        {22, 0x20, 1, 8, 0, "ScrC"},
        // Modes without a rule ignore access, key and flag.
        {8, 0, 1, 8, 1, "ScrJ1"},
        {17, 0, 1, 8, 1, "ScrX"},
    };
    // Each row writes all five inputs, so no case depends on what the row before it left behind.
    for (const Case& c : cases) {
        DBUF[0x100] = static_cast<uint8_t>(c.mode);
        DBUF[0x101] = static_cast<uint8_t>(c.sub);
        DBUF[0x16E] = static_cast<uint8_t>(c.access);
        DBUF[0x07B] = static_cast<uint8_t>(c.flags);
        Buttons = static_cast<uint8_t>(c.buttons);
        EXPECT_EQ(ScreenOfPass(), c.want)
            << "mode " << c.mode << " sub " << c.sub << " access " << c.access << " buttons "
            << c.buttons << " flags " << c.flags;
    }
}

TEST_F(Dispatch, ControllerPromptMessagesOverrideEveryMode) {
    // 99 and 104 lie just outside the prompt range 100 to 103 and pin down both of its ends.
    for (int m : {99, 100, 101, 102, 103, 104}) {
        for (int mode : {0, 3, 8, 26, 200, 255}) {
            DBUF[0x0EB] = static_cast<uint8_t>(m);
            DBUF[0x100] = static_cast<uint8_t>(mode);
            DBUF[0x16E] = 1;
            Buttons = 8;
            const bool prompt = m >= 100 && m <= 103;
            std::string want = prompt ? "ScrJ2" : PlainScreen(mode);
            // Access and the fourth key are set throughout, so without a prompt the key rule turns
            // modes 0 and 26 into diagnostics. Mode 3 stays ScrC because its sub-mode is 0, and 8,
            // 200 and 255 have no rule. With a prompt even diagnostics gives way to ScrJ2.
            if (!prompt && (mode == 0 || mode == 26)) want = "ScrDGN";
            EXPECT_EQ(ScreenOfPass(), want) << "message " << m << " mode " << mode;
        }
    }
}

TEST_F(Dispatch, PassDrawsBackgroundFirstThenTheScreenThenFourSoftKeys) {
    DBUF[0x100] = 17;
    auto lines = Pass();
    // Guards the fixed indices below and the step back of four from the end; a shorter trace stops
    // the test here.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "screen ScrX");
    EXPECT_EQ(lines[1], "Background");
    EXPECT_EQ(lines[2], "CText 135 95 \"UNKNOWN MODE\" large 0");
    EXPECT_EQ(lines[3], "Msg 255 0");
    EXPECT_EQ(lines[4], "OldLCD 3 213");
    const std::vector<std::string> keys(lines.end() - 4, lines.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"BtnLabel 0 \"\" \"\"", "BtnLabel 1 \"\" \"\"",
                                              "BtnLabel 2 \"\" \"\"", "BtnLabel 3 \"\" \"\""}));
    // Five lines up to OldLCD plus four labels make nine, so nothing else is drawn between them.
    EXPECT_EQ(lines.size(), 9u);
}

TEST_F(Dispatch, SoftKeyLabelsLastOnlyOnePass) {
    DBUF[0x100] = 29;  // ScrJ5 sets key 1 to "GO"
    auto first = Pass();
    EXPECT_NE(std::find(first.begin(), first.end(), "BtnLabel 1 \"GO\" \"\""), first.end());
    // ScrX sets no labels of its own, so an empty key 1 in the second pass shows that "GO" was
    // cleared and not merely overwritten.
    DBUF[0x100] = 17;
    auto second = Pass();
    EXPECT_NE(std::find(second.begin(), second.end(), "BtnLabel 1 \"\" \"\""), second.end());
}

TEST_F(Dispatch, DebugLineShowsThirteenFrameBytesAndTheReceiveProgressOverEverything) {
    LCDOn = 1;
    DBUF[0x100] = 0x1A;
    DBUF[0x101] = 3;
    // Receive progress appears as four hex digits: 1024 is 0400.
    comptr = 1024;
    auto lines = Pass();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "OldLCD 3 213");
    EXPECT_EQ(lines.back(), "Text 3 0 \"1A 03 00 00 00 00 00 00 00 00 00 00 00 0400\" small 0");

    // Every byte in its place: distinct values in the listed order.
    const int offs[13] = {0x100, 0x101, 0x104, 0x0EB, 0x103, 0x105, 0x16F,
                          0x071, 0x07B, 0x145, 0x150, 0x102, 0x25B};
    // Neighbouring values differ, so two swapped offsets would change the text. LCDOn is still 1
    // from above, and the mode byte becomes 0xF0, which has no screen of its own.
    for (int i = 0; i < 13; ++i) DBUF[offs[i]] = static_cast<uint8_t>(0xF0 + i);
    DBUF[0x0EB] = 0xF3;  // not a prompt message
    comptr = 0x3A7;
    lines = Pass();
    EXPECT_EQ(lines.back(), "Text 3 0 \"F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC 03A7\" small 0");
}

TEST_F(Dispatch, NoDebugLineWhileSwitchedOff) {
    DBUF[0x100] = 8;
    // rfind with position 0 matches only at the start of the line, so npos means the line does not
    // begin with the debug line's position.
    for (const auto& l : Pass()) EXPECT_EQ(l.rfind("Text 3 0 ", 0), std::string::npos) << l;
}

TEST_F(Dispatch, FullScreenHelpPageLeavesOutTheSoftKeys) {
    DBUF[0x100] = 255;  // ScrJ7 offers the help page of row 0, entry 0
    auto offered = Pass();
    EXPECT_EQ(offered.back(), "BtnLabel 3 \"HELP\" \"\"");

    // Bit 3 is the key whose label read HELP in the pass before. The page stays up while the key
    // is held, and the pass after its release brings the labels back, so the order of these three
    // passes matters.
    Buttons = 8;
    auto page = Pass();
    for (const auto& l : page) EXPECT_EQ(l.rfind("BtnLabel", 0), std::string::npos) << l;
    EXPECT_EQ(fshelp, 1);

    Buttons = 0;
    auto back = Pass();
    EXPECT_EQ(back.back(), "BtnLabel 3 \"HELP\" \"\"");
    EXPECT_EQ(fshelp, 0);
}

TEST_F(Dispatch, LanguageByteAboveSixteenIsCorrectedToZeroForThePass) {
    DBUF[0x16D] = 0x25;
    Pass();
    EXPECT_EQ(DBUF[0x16D], 0);
    // 16 is the highest value left alone; the correction starts at 17 and is written back into the
    // frame itself.
    DBUF[0x16D] = 16;
    Pass();
    EXPECT_EQ(DBUF[0x16D], 16);
    DBUF[0x16D] = 255;
    Pass();
    EXPECT_EQ(DBUF[0x16D], 0);
}

// Language files with text 1 reading "<tag> L<language>" in every language.
void WriteTexts(const std::filesystem::path& dir, const std::string& tag) {
    std::filesystem::create_directories(dir / "TEXTS");
    // The index has 16 languages of 512 entries with 2 bytes each, 16384 bytes in all, and 0xFF
    // marks the entries not filled here. The text file opens with a 128-byte header that holds
    // each language's start.
    std::vector<uint8_t> index(16384, 0xFF), text(128, 0);
    for (int lang = 0; lang < 16; ++lang) {
        while (text.size() % 4) text.push_back(0);
        // Starts are stored divided by 4, low byte first, which is why each block is padded to a
        // multiple of 4. With the tag "first", language 0 starts at 128 and stores 32; its texts
        // take 5 + 9 bytes and end at 142, so language 1 starts at 144 and stores 36.
        const size_t start = text.size();
        text[2 * lang] = static_cast<uint8_t>((start / 4) & 0xFF);
        text[2 * lang + 1] = static_cast<uint8_t>((start / 4) >> 8);
        const std::string words[2] = {"zero", tag + " L" + std::to_string(lang)};
        for (int n = 0; n < 2; ++n) {
            // Index entries count from the start of the language's own block, not of the file:
            // "zero" is at 0 and text 1 at 5 in each language.
            const size_t pos = text.size() - start;
            index[2 * (lang * 512 + n)] = static_cast<uint8_t>(pos & 0xFF);
            index[2 * (lang * 512 + n) + 1] = static_cast<uint8_t>(pos >> 8);
            text.insert(text.end(), words[n].begin(), words[n].end());
            text.push_back(0);
        }
    }
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the next pass can read it. An older file of that name is replaced.
    std::ofstream(dir / "TEXTS" / "INDEX.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(index.data()), static_cast<long>(index.size()));
    std::ofstream(dir / "TEXTS" / "TEXT.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), static_cast<long>(text.size()));
}

std::string Text1() {
    char buf[64];
    // The limit of 63 leaves one byte of buf over. The result becomes a std::string before buf
    // goes out of scope.
    return ldtx(buf, 1, 63);
}

TEST_F(Dispatch, TextsAreReloadedOnlyWhenTheCorrectedLanguageChanges) {
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("opdisplay-test-dispatch-" + std::to_string(getpid()));
    // Each rewrite puts a new tag on disk, so the tag that Text1 returns tells which load is in
    // memory.
    WriteTexts(dir, "first");
    host::set_data_dir(dir.c_str());
    ASSERT_EQ(InitLang(), 0);

    DBUF[0x16D] = 2;
    Pass();  // the first pass always loads
    EXPECT_EQ(Text1(), "first L2");

    WriteTexts(dir, "second");
    DBUF[0x16D] = 18;  // corrected to 0: a change, so one reload
    Pass();
    EXPECT_EQ(Text1(), "second L0");

    WriteTexts(dir, "third");
    DBUF[0x16D] = 18;  // still language 0: no reload
    Pass();
    EXPECT_EQ(Text1(), "second L0");
    // The byte stays 16 in the frame, yet no reload follows: what is compared is the language it
    // stands for, not the raw value.
    DBUF[0x16D] = 16;  // 16 is language 0 as well
    Pass();
    EXPECT_EQ(Text1(), "second L0");

    DBUF[0x16D] = 5;
    Pass();
    EXPECT_EQ(Text1(), "third L5");

    // The language stays 5 across this step, so only the forgotten state can explain the reload
    // that brings in "fourth".
    InitScr();  // forgets the language: the next pass loads again
    DBUF[0x16D] = 5;
    WriteTexts(dir, "fourth");
    Pass();
    EXPECT_EQ(Text1(), "fourth L5");
    std::filesystem::remove_all(dir);
}

TEST_F(Dispatch, InitScrRewindsTheListsAndShowsTheLogoScreenUntilTheFirstFrame) {
    // Filling the frame with 0xEE and the positions with 7 makes sure that the values checked
    // below were set by InitScr and were not there already.
    std::memset(DBUF, 0xEE, sizeof DBUF);
    LCDOn = 1;
    int* const positions[] = {&PgmListCPos, &B10APos, &B10BPos, &PPos,  &B1Pos,
                              &B2Pos,       &B5Pos,   &D1Pos,   &D2Pos, &J6CPos};
    for (int* p : positions) *p = 7;
    InitScr();
    EXPECT_EQ(DBUF[0x100], 255);
    EXPECT_EQ(DBUF[0x0EB], 0);
    EXPECT_EQ(DBUF[0x14E], 0);
    EXPECT_EQ(LCDOn, 0);
    for (int* p : positions) EXPECT_EQ(*p, 0);
    // Clearing the frame also sets the mode byte to 0, which would select ScrA1. The second
    // InitScr has to put 255 back for the pass to show ScrJ7.
    std::memset(DBUF, 0, sizeof DBUF);
    InitScr();
    EXPECT_EQ(ScreenOfPass(), "ScrJ7");
}

TEST_F(Dispatch, AnyFrameGivesExactlyOneScreenAndDrawsInsideThePicture) {
    // Random frames in every mode, message and language, with random keys, link state and
    // debug line; the sanitizer builds watch the reads and writes.
    std::mt19937 rng(12345);
    // The fixed seed makes a failure repeatable. The mode byte is the low byte of i, so 3000
    // rounds visit each of the 256 modes at least 11 times; it is set after the random fill, which
    // would otherwise overwrite it.
    for (int i = 0; i < 3000; ++i) {
        for (auto& b : DBUF) b = static_cast<uint8_t>(rng());
        DBUF[0x100] = static_cast<uint8_t>(i);
        Buttons = static_cast<uint8_t>(rng() & 15);
        comerr = static_cast<int>(rng() & 1);
        LCDOn = static_cast<int>(rng() & 1);
        auto lines = Pass();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("screen Scr", 0), 0u);
        // Counting over the whole trace catches a pass that calls a second screen later on, which
        // the check of the first line alone would miss.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("screen ", 0) == 0; }),
                  1);
        EXPECT_LE(DBUF[0x16D], 16);
    }
}

}  // namespace
