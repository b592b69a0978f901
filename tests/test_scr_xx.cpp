// The general and prompt screens in each of their states: whole passes of the dispatcher seen
// through the trace, and golden pictures of a few states with the built texts and logo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "support/screen_test.h"

namespace {

// These tests start in language 0, as the display does before its first frame.
class GeneralScreens : public ScreenTest {};

// Pass() gives the trace lines of one pass in drawing order, so the comparisons check the order of
// the drawing calls as well as their arguments. Keys() stands for four lines, one a key, even when
// no key has a text.
TEST_F(GeneralScreens, UnknownModeShowsItsNoticeAndTheLcdBoxOnceWithOrWithoutDebugLine) {
    DBUF[0x100] = 17;
    const Lines head = {"screen ScrX", "Background", "CText 135 95 \"UNKNOWN MODE\" large 0",
                        "Msg 255 0"};
    EXPECT_EQ(Pass(), Cat(Cat(head, {"OldLCD 3 213"}), Keys()));
    LCDOn = 1;
    Lines on = Pass();
    // The debug line adds one line of its own: 4 head lines, 4 keys, the LCD box and that extra
    // line make 10. The ASSERT also guards the iterator arithmetic below, which needs at least
    // four lines.
    ASSERT_EQ(on.size(), head.size() + 4 + 2);
    EXPECT_EQ(Lines(on.begin(), on.begin() + 4), head);
    // The box belongs to this screen and to the debug line too; the count of 1 proves that the two
    // together do not draw it twice.
    EXPECT_EQ(std::count(on.begin(), on.end(), "OldLCD 3 213"), 1);
}

// Unlike the unknown mode, this screen has no LCD box of its own, so the box in the second pass
// comes from LCDOn alone.
TEST_F(GeneralScreens, ErrorModeShowsItsNoticeAndTheMessageWithTheLcdBoxOnlyOnTheDebugLine) {
    DBUF[0x100] = 7;
    EXPECT_EQ(Pass(), Cat({"screen ScrErr", "Background", "CText 135 95 \"Error MODE\" large 0",
                           "Msg 255 0"},
                          Keys()));
    LCDOn = 1;
    Lines on = Pass();
    EXPECT_EQ(std::count(on.begin(), on.end(), "OldLCD 3 213"), 1);
}

// No mode is set here: the state the fixture leaves is what leads to ScrJ7.
TEST_F(GeneralScreens, LogoScreenShowsVersionLineAndOffersHelp) {
    EXPECT_EQ(Pass(), Cat({"screen ScrJ7", "Background", "LogoWin", "Msg 253 0", "FSHelp 0 0"},
                          Keys("", "", "", "HELP")));
    // Bit 8 is the fourth button, the one under HELP. While it is held the trace ends after FSHelp
    // without key lines, which differs from Keys(), where four blank keys are still drawn.
    Buttons = 8;
    EXPECT_EQ(Pass(), (Lines{"screen ScrJ7", "Background", "LogoWin", "Msg 253 0", "FSHelp 0 0"}));
}

TEST_F(GeneralScreens, LogoWithGoKey) {
    DBUF[0x100] = 29;
    EXPECT_EQ(Pass(), Cat({"screen ScrJ5", "Background", "LogoWin", "Msg 255 0"}, Keys("", "GO")));
}

TEST_F(GeneralScreens, AxisSetUpShowsTheAlternativeXTheBarGraphAndTheSetKey) {
    DBUF[0x100] = 8;
    Put24(0x081, 12345);
    // This value must not appear: the expected X line reads 2.000, from 0x044, under the label
    // "A>". A screen that took the wrong source would show 0.999.
    Put24(0x106, 999);
    Put24(0x044, 2000);
    Put24(0x109, -500);
    Put24(0x037, -1000000);
    Put24(0x034, 1000000);
    const Lines metric = {"screen ScrJ1",
                          "Background",
                          "WinL 7 60 140 \"\" \"12.345\"",
                          "WinL 7 120 140 \"A>\" \"2.000\"",
                          "WinL 7 150 140 \"Z=\" \"-0.500\"",
                          "ZBarGraph 118 0 236 118 118 0",
                          "WinU 9 182 \"-1000.000\"",
                          "WinU 235 182 \"1000.000\"",
                          "Msg 255 0"};
    EXPECT_EQ(Pass(), Cat(metric, Keys("SET")));

    // The inch flag changes how the same raw numbers are read, not their size in mm: a count is
    // 0.001 in metric and 0.00005 in inch. So 2000 gives 2.000 or 0.1000. The odd 12345 is 6172
    // steps of 0.0001 and a half, shown as 0.6172 with "~" for the half, while the even values end
    // in \x7F. The bar graph line stays the same.
    DBUF[0x257] = 1;
    const Lines inch = {"screen ScrJ1",
                        "Background",
                        "WinL 7 60 140 \"\" \"0.6172~\"",
                        "WinL 7 120 140 \"A>\" \"0.1000\\x7F\"",
                        "WinL 7 150 140 \"Z=\" \"-0.0250\\x7F\"",
                        "ZBarGraph 118 0 236 118 118 0",
                        "WinU 9 182 \"-50.0000\\x7F\"",
                        "WinU 235 182 \"50.0000\\x7F\"",
                        "Msg 255 0"};
    EXPECT_EQ(Pass(), Cat(inch, Keys("SET")));
}

// The number shown is the byte shifted down by four: 0x5A gives 5, 0x0F gives 0 and 0xF0 gives 15,
// so the low nibble must have no effect and the value may take two digits. The two modes differ in
// title and message number.
TEST_F(GeneralScreens, CountdownsShowTheHighNibbleAndTheResetKey) {
    struct Case {
        int mode, byte;
        const char* line;
        const char* msg;
    };
    const Case cases[] = {
        {5, 0x5A, "CText 140 95 \"SETUP 5\" large 0", "Msg 255 0"},
        {5, 0x0F, "CText 140 95 \"SETUP 0\" large 0", "Msg 255 0"},
        {5, 0xF0, "CText 140 95 \"SETUP 15\" large 0", "Msg 255 0"},
        {11, 0x5A, "CText 140 95 \"ADJ DIA 5\" large 0", "Msg 8 0"},
    };
    for (const Case& c : cases) {
        DBUF[0x100] = static_cast<uint8_t>(c.mode);
        DBUF[0x08D] = static_cast<uint8_t>(c.byte);
        const Lines lines = Pass();
        // Four screen lines and four key lines. It has to stop the test on a mismatch, because the
        // fixed indices below would otherwise read past the end; index 5 is the second key, as the
        // keys start at index 4.
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[2], c.line);
        EXPECT_EQ(lines[3], c.msg);
        EXPECT_EQ(lines[5], Key(1, "RES"));
    }
}

TEST_F(GeneralScreens, SkipPromptAsksToReleaseTheButtonWhileItIsHeld) {
    DBUF[0x100] = 12;
    DBUF[0x0EB] = 1;
    EXPECT_EQ(Pass(),
              Cat({"screen ScrJ2", "Background", "LogoWin", "Msg 255 0"}, Keys("", "Skip")));
    // Bit 2 is the second button, the one under Skip. Holding it swaps the logo for the two
    // release lines and blanks the key.
    Buttons = 2;
    EXPECT_EQ(Pass(), Cat({"screen ScrJ2", "Background", "CText 135 95 \"Release button\" large 0",
                           "CText 135 120 \"and wait 30 sec.\" large 0", "Msg 255 0"},
                          Keys()));
    Buttons = 1;  // only the second button counts here
    EXPECT_EQ(Pass()[2], "LogoWin");
}

// The message byte alone selects ScrJ2 here, since mode 3 is not the prompt mode 12 used in the
// other tests. Holding the button blanks GO but keeps the logo, unlike the Skip prompt.
TEST_F(GeneralScreens, PromptMessagesShowTheLogoAndGoFromAnyMode) {
    DBUF[0x100] = 3;
    for (int m : {100, 102, 103}) {
        DBUF[0x0EB] = static_cast<uint8_t>(m);
        // The previous round leaves the button held, so it is released before GO is expected
        // again.
        Buttons = 0;
        EXPECT_EQ(Pass(),
                  Cat({"screen ScrJ2", "Background", "LogoWin", "Msg 255 0"}, Keys("", "GO")));
        Buttons = 2;
        EXPECT_EQ(Pass(), Cat({"screen ScrJ2", "Background", "LogoWin", "Msg 255 0"}, Keys()));
    }
}

// With no message byte set, the prompt screen asks for message 253, as the logo screen does, in
// place of 255.
TEST_F(GeneralScreens, PromptModeWithoutMessageShowsTheVersionLine) {
    DBUF[0x100] = 12;
    EXPECT_EQ(Pass(), Cat({"screen ScrJ2", "Background", "LogoWin", "Msg 253 0"}, Keys()));
}

// The question's keys speak the language of the texts beside them. The shipped texts have
// Czech (0), German (1) and English (2); every other language byte shows the English texts
// ("also:"), so its keys read YES and NO, and the byte 16 shows the Czech texts with ANO and NE.
TEST_F(GeneralScreens, QuestionShowsTheLengthLineAndTheYesNoOfTheTextsShown) {
    const char* yes[17] = {"ANO", "JA",  "YES", "YES", "YES", "YES", "YES", "YES", "YES",
                           "YES", "YES", "YES", "YES", "YES", "YES", "YES", "ANO"};
    const char* no[17] = {"NE", "NEIN", "NO", "NO", "NO", "NO", "NO", "NO", "NO",
                          "NO", "NO",   "NO", "NO", "NO", "NO", "NO", "NE"};
    DBUF[0x100] = 12;
    DBUF[0x0EB] = 115;
    DBUF[0x257] = 1;  // the length is in mm whatever the inch flag
    Put24(0x0C0, -1234);
    for (int lang = 0; lang <= 16; ++lang) {
        DBUF[0x16D] = static_cast<uint8_t>(lang);
        Lines lines = Pass();
        char head[64];
        ldtx(head, 155, 38);  // in the language the pass loaded
        const std::string info = std::string(head) + "-1.234 mm";
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[2], "LogoWin");
        // The expected line in the trace's own quoting.
        EXPECT_EQ(lines[3], TraceLine("PgmInfo", 24, 178, 240, trace::Str{info.c_str()}));
        EXPECT_EQ(lines[4], "Msg 255 0");
        EXPECT_EQ(KeysOf(lines), Keys(yes[lang], no[lang])) << lang;
    }
    // A held button, either one or both, turns both key texts into a single space, which the trace
    // tells apart from the empty text of Keys().
    for (int held : {1, 2, 3}) {
        Buttons = static_cast<uint8_t>(held);
        Lines lines = Pass();
        EXPECT_EQ(KeysOf(lines), Keys(" ", " ")) << held;
    }
}

// A machine builder's texts with a block of its own for a language give that language's words:
// the shipped files with the English block copied to the end of TEXT.BIN for languages 3..8.
TEST_F(GeneralScreens, QuestionKeysOfALanguageWithTextsOfItsOwn) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test processes running side by side from sharing a
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("test_scr_xx_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "TEXTS");
    fs::copy_file(fs::path(OPDISPLAY_DATA_DIR) / "TEXTS/INDEX.BIN", dir / "TEXTS/INDEX.BIN");
    std::ifstream in(fs::path(OPDISPLAY_DATA_DIR) / "TEXTS/TEXT.BIN", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(text.size(), 128u);
    // The file starts with a table of two-byte entries, low byte first, one for each language at 2
    // * lang, giving the block's start in units of four bytes. Bytes 0x34 0x12 would mean 0x1234 *
    // 4 = 0x48D0. The casts keep a byte above 0x7F from being sign-extended.
    const size_t english = (static_cast<uint8_t>(text[4]) | static_cast<uint8_t>(text[5]) << 8) * 4;
    const std::string block = text.substr(english, 65536);
    for (int lang = 3; lang <= 8; ++lang) {
        while (text.size() % 4) text += '\0';
        // The padding above makes this division exact. An entry holds at most 65535, so a block
        // has to start below byte 262144 to be reachable.
        const size_t at = text.size() / 4;
        text[2 * lang] = static_cast<char>(at & 0xFF);
        text[2 * lang + 1] = static_cast<char>(at >> 8);
        text += block;
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // InitLang reads it.
    std::ofstream(dir / "TEXTS/TEXT.BIN", std::ios::binary).write(text.data(), text.size());
    host::set_data_dir(dir.c_str());
    ASSERT_EQ(InitLang(), 0);

    // The copied blocks are English throughout, so a word such as "igen" can only come from the
    // language number, not from the text file.
    const char* yes[9] = {"ANO", "JA", "YES", "SI", "igen", "JA", "OUI", "YES", "uusi"};
    const char* no[9] = {"NE", "NEIN", "NO", "NO", "nem", "NEJ", "NON", "NO", "vanha"};
    DBUF[0x100] = 12;
    DBUF[0x0EB] = 115;
    for (int lang = 0; lang <= 8; ++lang) {
        DBUF[0x16D] = static_cast<uint8_t>(lang);
        EXPECT_EQ(KeysOf(Pass()), Keys(yes[lang], no[lang])) << lang;
    }
    DBUF[0x16D] = 9;  // still one of English's "also:" languages
    EXPECT_EQ(KeysOf(Pass()), Keys("YES", "NO"));

    // The data directory outlives this test, so it is set back and the texts are loaded again
    // before the temporary files go.
    host::set_data_dir(OPDISPLAY_DATA_DIR);
    EXPECT_EQ(InitLang(), 0);
    fs::remove_all(dir);
}

// Whatever a screen draws over the logo window (the question's information line, the message
// area below it) leaves every pixel of the shipped logo showing: no line cuts its wordmark.
TEST_F(GeneralScreens, NothingIsDrawnOverTheShippedLogo) {
    ASSERT_TRUE(logo_ok_);
    // The width is in bytes, eight pixels each; the bitmap follows from index 3.
    const int w = logo[0], h = logo[1], colour = logo[2];
    for (const char* name : {"ScrJ2-question", "ScrJ2-question-held", "ScrJ2-go", "ScrJ2-skip",
                             "ScrJ2-version", "ScrJ5-go", "ScrJ5-notice", "ScrJ7-logo"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(LoadScenario(name));
        const Lines pass = Pass();
        // Without the logo in the pass the pixel count below would say nothing about overdrawing.
        ASSERT_GE(IndexOf(pass, "LogoWin"), 0);
        int lost = 0;
        // Bits run from the left, highest first: pixel 10 of a row is in its second byte under
        // mask 0x20 and lands in column 18. Clear bits are not checked, so drawing in the gaps of
        // the logo is allowed.
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < 8 * w; ++i)
                if ((logo[3 + j * w + i / 8] & (0x80 >> (i % 8))) &&
                    VIDEOBUF[8 + j][8 + i] != colour)
                    ++lost;
        EXPECT_EQ(lost, 0);
    }
}

// Golden pictures: a few states of each screen with the built fonts, texts and logo.
TEST_F(GeneralScreens, PicturesMatchTheirGoldens) {
    ASSERT_TRUE(data_ok_) << "texts or logo missing in " << OPDISPLAY_DATA_DIR;
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing and set only
        // global state.
        void (*setup)();
    };
    const Case cases[] = {
        {"screens-ScrX", [] { DBUF[0x100] = 17; }},
        {"screens-ScrErr",
         [] {
             DBUF[0x100] = 7;
             DBUF[0x0EB] = 5;
             // The two text rows are 16 characters each and adjacent (0x11E + 16 = 0x12E). The
             // copy leaves out the terminating zero, so shorter texts are padded with spaces.
             std::memcpy(&DBUF[0x11E], "AXIS X  ERROR 05", 16);
             std::memcpy(&DBUF[0x12E], "CHECK DRIVE     ", 16);
         }},
        {"screens-ScrJ7",
         [] {
             std::memcpy(&DBUF[0x11E], "GRINDER  READY  ", 16);
             std::memcpy(&DBUF[0x12E], "PROGRAM 12      ", 16);
         }},
        {"screens-ScrJ7-help", [] { Buttons = 8; }},
        {"screens-ScrJ5", [] { DBUF[0x100] = 29; }},
        {"screens-ScrJ1",
         [] {
             DBUF[0x100] = 8;
             Put24(0x081, 152400);
             Put24(0x044, 1250);
             Put24(0x109, -48120);
             Put24(0x037, -600000);
             Put24(0x034, 700000);
             Put24(0x071, -100000);
             Put24(0x168, 300000);
             DBUF[0x07B] = 0x40;
             DBUF[0x103] = 1;
         }},
        {"screens-ScrJ1-inch",
         [] {
             DBUF[0x100] = 8;
             DBUF[0x257] = 1;
             // An odd count, so the inch picture also covers the half-step ending: 120001 reads as
             // 6.0000 with "~".
             Put24(0x081, 120001);
             Put24(0x044, -3000);
             Put24(0x109, 40000);
             Put24(0x037, -400000);
             Put24(0x034, 400000);
             DBUF[0x150] = 0x10;
         }},
        {"screens-ScrJ3",
         [] {
             DBUF[0x100] = 5;
             DBUF[0x08D] = 0x70;
         }},
        {"screens-ScrJ4",
         [] {
             DBUF[0x100] = 11;
             DBUF[0x08D] = 0x30;
         }},
        {"screens-ScrJ2-skip-held",
         [] {
             DBUF[0x100] = 12;
             DBUF[0x0EB] = 1;
             Buttons = 2;
         }},
        {"screens-ScrJ2-question",
         [] {
             DBUF[0x100] = 12;
             DBUF[0x0EB] = 115;
             DBUF[0x16D] = 2;
             Put24(0x0C0, 25400);
         }},
        {"screens-link-lost",
         [] {
             DBUF[0x100] = 29;
             comerr = 1;
         }},
    };
    for (const Case& c : cases) {
        // The reset comes first so that a held button or comerr from one case does not reach the
        // next. The language is set before setup, which may still override it.
        ResetScreenState();
        DBUF[0x16D] = 2;  // the language of the built texts
        c.setup();
        Screen();
        EXPECT_TRUE(MatchesGolden(c.name)) << c.name;
    }
}

}  // namespace
