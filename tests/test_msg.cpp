// The message area, the help line and the full-screen help page, seen through the trace with
// language files written by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/screen.h"
#include "host/host.h"
#include "link/link.h"
#include "support/trace_capture.h"
#include "text/lang.h"
#include "text/msg.h"
#include "widgets/widgets.h"

namespace {

// Keys are text numbers and a \r inside a value starts a new line. The gaps matter as much as the
// entries: 97 is absent so that error 97 falls back to text 0, and 201 is absent so that row 0
// entry 2 of the help table has no text to show. Adding either number would break the tests that
// count on it.
const std::map<int, std::string> kTexts = {
    {0, "TEXT ZERO"},         {5, "ERROR FIVE"},
    {98, "LINK LOST"},        {99, "FLAG NINETY-NINE"},
    {120, "ONE\rTWO\rTHREE"}, {150, "NOTICE %b\rVALUE %w"},
    {160, "\xA0\x01\xFF\rx"}, {200, "help two\rline b\rc"},
    {264, "help one"},        {300, "help three hundred"},
    {400, "A%bB%bC%%"},       {404, "page 404"},
};

// A directory of this test process's own (the test cases run in parallel processes).
std::filesystem::path TextDir() {
    return std::filesystem::temp_directory_path() /
           ("opdisplay-test-msg-" + std::to_string(getpid()));
}

// Writes language 0 with the given texts (all others missing) and loads it.
void LoadTexts(const std::map<int, std::string>& texts) {
    // Builds the two files in memory and then has the language code read them back. A number must
    // be below 8192 to fit the 16384-byte index, and an offset must fit in two bytes without being
    // 0xFFFF, the value that marks a missing text.
    const auto dir = TextDir();
    std::filesystem::create_directories(dir / "TEXTS");
    // Two bytes per text number, filled with 0xFF so that a number not written below counts as
    // missing. The text file starts with 128 zero bytes, which the offsets leave out.
    std::vector<uint8_t> index(16384, 0xFF), text(128, 0);
    for (const auto& [n, str] : texts) {
        // Offsets count from behind the 128 leading bytes. TEXT ZERO takes 9 letters and a NUL, so
        // text 5 starts at offset 10 and is stored as index[10] = 10, index[11] = 0, low byte
        // first.
        const size_t pos = text.size() - 128;
        index[2 * n] = static_cast<uint8_t>(pos & 0xFF);
        index[2 * n + 1] = static_cast<uint8_t>(pos >> 8);
        text.insert(text.end(), str.begin(), str.end());
        text.push_back(0);
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Both
    // files are therefore complete on disk before InitLang runs below. Opening also truncates,
    // which lets a second call replace the texts of the first.
    std::ofstream(dir / "TEXTS" / "INDEX.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(index.data()), static_cast<long>(index.size()));
    std::ofstream(dir / "TEXTS" / "TEXT.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(text.data()), static_cast<long>(text.size()));
    host::set_data_dir(dir.c_str());
    // A failed ASSERT leaves this helper, not the calling test: SetLang is skipped, the failure is
    // recorded and the caller goes on.
    ASSERT_EQ(InitLang(), 0);
    SetLang(0);
}

bool StartsWith(const std::string& s, const char* p) {
    return s.rfind(p, 0) == 0;
}
// The size check has to come first: with a longer e the unsigned subtraction would wrap and
// compare would throw.
bool EndsWith(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// The display's state is global, so each test starts from the same cleared frame, while the
// language files are written once for the whole suite. A test that loads other texts has to put
// kTexts back itself.
class Messages : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { LoadTexts(kTexts); }
    static void TearDownTestSuite() { std::filesystem::remove_all(TextDir()); }
    void SetUp() override {
        std::memset(DBUF, 0, sizeof DBUF);
        // The frame is all zero except for mode 8, a mode in which controller errors are shown; in
        // mode 3 they are not. Tests that write only the message byte rely on this.
        DBUF[0x100] = 8;
        comerr = 0;
        Buttons = 0;
        fshelp = 0;
        for (auto& k : Btns) k[0] = k[1] = nullptr;
    }
    // A key left held would make a later FSHelp call in the same process draw its page.
    void TearDown() override { Buttons = 0; }

    // The frame fields the message area decides by: the program flag, the message, the mode
    // and sub-mode; and the two placeholder values the message texts show.
    static void PutMessage(int flag, int message, int modebyte, int sub) {
        DBUF[0x14E] = static_cast<uint8_t>(flag);
        DBUF[0x0EB] = static_cast<uint8_t>(message);
        DBUF[0x100] = static_cast<uint8_t>(modebyte);
        DBUF[0x101] = static_cast<uint8_t>(sub);
        // The two bytes form one word, high byte first: %w shows 012F, and %b shows the byte at
        // 0x16C, 2F.
        DBUF[0x16B] = 0x01;
        DBUF[0x16C] = 0x2F;
    }

    // The calls inside the message area that show what it says: its fill, texts and characters.
    std::vector<std::string> Area(int mode, int msg) {
        // Runs the real Msg and keeps the trace lines in the order they were drawn. The fill is
        // matched by its full rectangle, so other fills are ignored and an area that says nothing
        // gives an empty list.
        TraceCapture cap(trace::All);
        Msg(mode, msg);
        std::vector<std::string> out;
        for (const auto& l : cap.stop())
            if (StartsWith(l, "FillWin 8 208 263 231") || StartsWith(l, "CText") ||
                StartsWith(l, "Text") || StartsWith(l, "Char"))
                out.push_back(l);
        return out;
    }
};

// The cases set several competing reasons at once and expect the output of one, which pins down
// the order: lost link, program flag, controller error, notice, then what the screen asked for
// through mode and msg.
TEST_F(Messages, AreaShowsExactlyOneThingByFixedPriority) {
    struct Case {
        const char* what;
        int comerr, flag, message, modebyte, sub, mode, msg;
        std::vector<std::string> want;
    };
    const std::string link = "CText 135 213 \"LINK LOST\" small 0";
    const std::vector<std::string> empty;
    // A single line is centred at y 213, two lines stand at 208 and 218. Where mode 3 suppresses
    // error 5, the call falls through to the help line: mode 10 with msg 0 picks entry 0 of help
    // row 10, text 300. A notice is still shown in mode 3 and with sub-mode 0x20.
    const Case cases[] = {
        {"link lost beats the error", 1, 1, 5, 8, 0, 255, 0, {"FillWin 8 208 263 231 7", link}},
        {"link lost beats help", 1, 0, 0, 8, 0, 0, 0, {"FillWin 8 208 263 231 7", link}},
        {"flag beats the error",
         0,
         1,
         5,
         8,
         0,
         255,
         0,
         {"FillWin 8 208 263 231 9", "CText 135 213 \"FLAG NINETY-NINE\" small 13"}},
        {"controller error in red",
         0,
         0,
         5,
         8,
         0,
         0,
         0,
         {"FillWin 8 208 263 231 9", "CText 135 213 \"ERROR FIVE\" small 13"}},
        {"error 97 is still an error",
         0,
         0,
         97,
         8,
         0,
         255,
         0,
         {"FillWin 8 208 263 231 9", "CText 135 213 \"TEXT ZERO\" small 13"}},
        {"no error in mode 3: the help line",
         0,
         0,
         5,
         3,
         0,
         10,
         0,
         {"Text 10 210 \"\\x16\\x17\" symbol 10", "Text 10 210 \"\\x18\\x19\" symbol 11",
          "Char 10 210 26 symbol 15", "Char 24 210 27 symbol 15",
          "Text 10 210 \"\\x1C\\x1D\" symbol 13", "Text 41 208 \"help three hundred\" small 0"}},
        {"no error with sub-mode 0x20", 0, 0, 5, 8, 0x20, 255, 0, empty},
        {"98 and 99 are no messages", 0, 0, 98, 8, 0, 255, 0, empty},
        {"notice in yellow with two lines and placeholders, over help",
         0,
         0,
         150,
         8,
         0,
         0,
         1,
         {"FillWin 8 208 263 231 13", "CText 135 208 \"NOTICE 2F\" small 0",
          "CText 135 218 \"VALUE 012F\" small 0"}},
        {"a third line is left out",
         0,
         0,
         120,
         8,
         0,
         255,
         0,
         {"FillWin 8 208 263 231 13", "CText 135 208 \"ONE\" small 0",
          "CText 135 218 \"TWO\" small 0"}},
        {"notice beats the screen's text",
         0,
         0,
         150,
         3,
         0x20,
         254,
         5,
         {"FillWin 8 208 263 231 13", "CText 135 208 \"NOTICE 2F\" small 0",
          "CText 135 218 \"VALUE 012F\" small 0"}},
        {"screen's text",
         0,
         0,
         0,
         8,
         0,
         254,
         264,
         {"FillWin 8 208 263 231 13", "CText 135 213 \"help one\" small 0"}},
        {"status only: the empty frame", 0, 0, 0, 8, 0, 255, 0, empty},
        {"unknown modes: the empty frame", 0, 0, 0, 8, 0, 16, 0, empty},
    };
    // SetUp does not run between cases, so each one writes every field that the choice depends on.
    // comerr is set here because it is no part of the frame.
    for (const Case& c : cases) {
        comerr = c.comerr;
        PutMessage(c.flag, c.message, c.modebyte, c.sub);
        EXPECT_EQ(Area(c.mode, c.msg), c.want) << c.what;
    }
}

// The message log takes the controller's message by the area's own rules, whatever the screen
// asks for and the link, with its text as the area shows it (both lines) in UTF-8.
TEST_F(Messages, TheControllersMessageForTheLogFollowsTheAreaRules) {
    struct Case {
        const char* what;
        int flag, message, modebyte, sub;
        int number;
        CtlMsgKind kind;
        const char* text;
    };
    // The kind and number come from CtlMsgOf, the wording from CtlMsgText, which joins two lines
    // with " / ". The flag is reported as number 99 even though the message byte holds 5, and
    // error 97 keeps its own number while borrowing text 0.
    const Case cases[] = {
        {"none", 0, 0, 8, 0, 0, CtlMsgKind::None, ""},
        {"an error", 0, 5, 8, 0, 5, CtlMsgKind::Error, "ERROR FIVE"},
        {"error 97, no text of its own", 0, 97, 8, 0, 97, CtlMsgKind::Error, "TEXT ZERO"},
        {"the flag beats the error", 1, 5, 8, 0, 99, CtlMsgKind::Error, "FLAG NINETY-NINE"},
        {"no error in mode 3", 0, 5, 3, 0, 0, CtlMsgKind::None, ""},
        {"no error with sub-mode 0x20", 0, 5, 8, 0x20, 0, CtlMsgKind::None, ""},
        {"98 and 99 are no messages", 0, 98, 8, 0, 0, CtlMsgKind::None, ""},
        {"a notice with placeholders", 0, 150, 3, 0x20, 150, CtlMsgKind::Notice,
         "NOTICE 2F / VALUE 012F"},
        {"a third line is left out", 0, 120, 8, 0, 120, CtlMsgKind::Notice, "ONE / TWO"},
        {"accented letters, a spacer, a pictogram", 0, 160, 8, 0, 160, CtlMsgKind::Notice,
         "\xC3\xA1 ? / x"},
        {"199: the LCD lines", 0, 199, 8, 0, 199, CtlMsgKind::Lcd, "AXIS X / READY"},
    };
    comerr = 1;  // the link is the log's business of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutMessage(c.flag, c.message, c.modebyte, c.sub);
        // Each LCD line is 16 bytes padded with blanks and has no NUL. The expected "AXIS X /
        // READY" shows that the padding is cut off. The lines are set for every case, but only
        // message 199 uses them.
        std::memcpy(&DBUF[0x11E], "AXIS X          ", 16);
        std::memcpy(&DBUF[0x12E], "READY           ", 16);
        const CtlMsg m = CtlMsgOf();
        EXPECT_EQ(m.number, c.number);
        EXPECT_EQ(m.kind, c.kind);
        char text[200];
        CtlMsgText(m, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // A short buffer ends with a whole letter.
    DBUF[0x0EB] = 160;
    DBUF[0x100] = 8;
    DBUF[0x101] = 0;
    // Text 160 begins with a letter that takes two bytes in UTF-8, then a blank. Four bytes hold
    // these three and the NUL. With a size of 2 there is one byte beside the NUL, half a letter,
    // so the result is empty.
    char small[4];
    CtlMsgText(CtlMsgOf(), small, sizeof small);
    EXPECT_STREQ(small, "\xC3\xA1 ");
    CtlMsgText(CtlMsgOf(), small, 2);
    EXPECT_STREQ(small, "");
}

// Lost link, flag and error are all set together here, and mode 253 still shows its own line and
// the LCD text.
TEST_F(Messages, VersionLineWithTheLcdTextWinsOverEverything) {
    comerr = 1;
    DBUF[0x14E] = 1;
    DBUF[0x0EB] = 5;
    for (int i = 0; i < 16; ++i) {
        DBUF[0x11E + i] = static_cast<uint8_t>('A' + i);
        DBUF[0x12E + i] = static_cast<uint8_t>(0x80 + 'a' + i);  // bit 7 is dropped
    }
    auto area = Area(253, 7);
    // One fill, one text and 2 x 16 LCD characters. The count is asserted first because the checks
    // below index into the list.
    ASSERT_EQ(area.size(), 2u + 32u);
    EXPECT_EQ(area[0], "FillWin 8 208 263 231 7");
    EXPECT_EQ(area[1], "CText 135 213 \"                        Displej: D7.54\" small 0");
    // The two LCD lines are drawn in alternation, column by column, 6 pixels apart. Index 33 is
    // thus the lower character of column 15: x = 18 + 15 * 6 = 108, code 'a' + 15 = 112, with bit
    // 7 gone.
    EXPECT_EQ(area[2], "Char 18 212 65 lcd 0");
    EXPECT_EQ(area[3], "Char 18 221 97 lcd 0");
    EXPECT_EQ(area[33], "Char 108 221 112 lcd 0");
}

TEST_F(Messages, Message199ShowsTheLcdLinesCentredOnGreen) {
    DBUF[0x0EB] = 199;
    DBUF[0x11E] = 'Q';
    auto area = Area(0, 0);
    // Bytes of zero are drawn too, so there are 32 characters although only the first was set. The
    // last one stands at x = 89 + 15 * 6 = 179.
    ASSERT_EQ(area.size(), 1u + 32u);
    EXPECT_EQ(area[0], "FillWin 8 208 263 231 5");
    EXPECT_EQ(area[1], "Char 89 212 81 lcd 0");
    EXPECT_EQ(area[32], "Char 179 221 0 lcd 0");
}

TEST_F(Messages, HelpLineHasOneOrTwoLinesBesideTheSymbol) {
    auto one = Area(0, 0);  // row 0 entry 0: text 264
    EXPECT_EQ(one.back(), "Text 41 208 \"help one\" small 0");
    // The text is split at its first \r only, so the second \r stays in the second line as \x0D.
    auto two = Area(0, 1);  // row 0 entry 1: text 200, the rest of the text drawn whole
    ASSERT_GE(two.size(), 2u);
    EXPECT_EQ(two[two.size() - 2], "Text 41 208 \"help two\" small 0");
    EXPECT_EQ(two.back(), "Text 41 218 \"line b\\x0Dc\" small 0");
}

// A row past a screen's help table (an entry 0 of the table, or outside it) shows what a screen
// without help shows: the empty frame, without the help symbol and text 0 beside it. So does a
// help text the language lacks (entry 2 of row 0 is text 201, missing here).
TEST_F(Messages, HelpRowsPastTheTableShowNoHelpLine) {
    // Row 0 has 18 entries, 0 to 17, so 18 is the first zero behind them; 64 and -1 lie outside
    // the row's 64 places, and row 15 is empty.
    for (auto [row, entry] : {std::pair{0, 18}, {0, 64}, {0, -1}, {15, 0}, {0, 2}}) {
        TraceCapture cap(trace::All);
        Msg(row, entry);
        const std::vector<std::string> lines = cap.stop();
        TraceCapture empty(trace::All);
        Msg(255, 0);
        std::vector<std::string> none = empty.stop();
        // The first trace line names the arguments and must differ. Taking it over from the other
        // list lets the comparison cover everything that was drawn after it.
        none[0] = lines[0];  // "Msg 255 0" for "Msg row entry"
        EXPECT_EQ(lines, none) << row << " " << entry;
    }
}

TEST_F(Messages, HelpTablesHoldTheirListedEntries) {
    EXPECT_EQ(HelpTbl[0][17], 216);
    EXPECT_EQ(HelpTbl[1][18], 215);
    EXPECT_EQ(HelpTbl[6][4], 268);
    EXPECT_EQ(HelpTbl[10][59], 359);
    EXPECT_EQ(HelpTbl[10][60], 0);
    EXPECT_EQ(HelpTbl[13][3], 265);
    EXPECT_EQ(HelpTbl[14][0], 266);
    EXPECT_EQ(FSHelpTbl[0][0], 400);
    EXPECT_EQ(FSHelpTbl[6][4], 0);
    // Page texts of row 10 by entry. Entries not named here must be 0, meaning that no page is
    // offered.
    const std::map<int, int> scrc = {
        {4, 404},  {10, 410}, {14, 415}, {15, 416}, {19, 421}, {20, 421}, {21, 422}, {22, 422},
        {25, 426}, {26, 427}, {27, 428}, {28, 428}, {34, 435}, {35, 436}, {42, 443}, {43, 444}};
    for (int k = 0; k < 64; ++k) {
        auto it = scrc.find(k);
        EXPECT_EQ(FSHelpTbl[10][k], it == scrc.end() ? 0 : it->second) << k;
    }
}

TEST_F(Messages, EveryHelpRowHoldsExactlyItsTextsAndZeroAfterThem) {
    // Row lists written from the screens' parameter lists: a run a..b stands for a, a+1, ..., b.
    auto run = [](std::vector<int> v, int a, int b) {
        // v is a copy, so calls can be nested to join runs. Row 1 below becomes 264, 200..203,
        // 217..224, 210..215: 1 + 4 + 8 + 6 = 19 entries, the last at index 18.
        for (int k = a; k <= b; ++k) v.push_back(k);
        return v;
    };
    const std::vector<int> help[16] = {
        run({264}, 200, 216),
        run(run(run({264}, 200, 203), 217, 224), 210, 215),
        run({200, 201}, 225, 232),
        {233, 234},
        {236, 235, 237},
        run({}, 238, 249),
        {260, 250, 251, 252, 268},
        {253, 254},
        {255},
        {256, 237, 258, 259},
        run({}, 300, 359),
        {261, 262, 233, 263},
        run(run({264, 200, 201, 265}, 217, 224), 210, 215),
        run({264, 200, 201, 265}, 204, 216),
        {266, 235, 236, 237},
        {},
    };
    // Close to the help rows but not equal: row 0 starts with 400 and goes on at 201, row 1 has no
    // 264 in front, and row 6 ends without 268.
    const std::vector<int> pages[10] = {
        run({400}, 201, 216),
        run(run({200, 201, 202, 203}, 217, 224), 210, 215),
        run({200, 201}, 225, 232),
        {233, 234},
        {236, 235, 237},
        run({}, 238, 249),
        {260, 250, 251, 252},
        {253, 254},
        {255},
        {256, 237, 258, 259},
    };
    for (int r = 0; r < 16; ++r) {
        const std::vector<int>& want = help[r];
        // All 64 places are compared, so a stray value behind a row's last text fails as well.
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(HelpTbl[r][k], k < static_cast<int>(want.size()) ? want[k] : 0)
                << "help row " << r << " entry " << k;
        if (r >= 10) continue;  // row 10 of the pages is checked above, 11..15 below
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(FSHelpTbl[r][k], k < static_cast<int>(pages[r].size()) ? pages[r][k] : 0)
                << "page row " << r << " entry " << k;
    }
    for (int r = 11; r < 16; ++r)
        for (int k = 0; k < 64; ++k) EXPECT_EQ(FSHelpTbl[r][k], 0) << "page row " << r;
}

TEST_F(Messages, HelpPageIsOfferedOnTheFourthKeyAndDrawnWhileItIsHeld) {
    // A marker label: it must survive a call for an entry without a page, and be replaced once a
    // page exists.
    Btns[3][0] = "KEEP";
    FSHelp(10, 5);  // no page for this entry
    EXPECT_STREQ(Btns[3][0], "KEEP");
    FSHelp(10, 4);
    EXPECT_STREQ(Btns[3][0], "HELP");
    EXPECT_EQ(fshelp, 0);

    // Bit 3, the key whose label is Btns[3]. With it held, the same call draws the page and sets
    // fshelp instead of just offering it.
    Buttons = 8;
    TraceCapture cap(trace::All);
    FSHelp(10, 4);
    std::vector<std::string> chars;
    bool background = false, frame = false;
    for (const auto& l : cap.stop()) {
        background |= l == "Background";
        frame |= l == "Box 6 6 312 232 \"\"";
        if (StartsWith(l, "Char")) chars.push_back(l);
    }
    EXPECT_TRUE(background);
    EXPECT_TRUE(frame);
    EXPECT_EQ(fshelp, 1);
    ASSERT_EQ(chars.size(), 8u);  // "page 404"
    EXPECT_EQ(chars[0], "Char 12 9 112 small 0");
}

// In a help page %b toggles the bold font, unlike in a notice, where it stands for a byte value. A
// is drawn small, B in the system font, C small again, and %% gives one character 37.
TEST_F(Messages, HelpPageSwitchesBoldAndShowsADoubledPercentOnce) {
    Buttons = 8;
    TraceCapture cap(trace::All);
    FSHelp(0, 0);  // text 400: A %b B %b C %%
    std::vector<std::string> chars;
    for (const auto& l : cap.stop())
        if (StartsWith(l, "Char")) chars.push_back(l.substr(0, l.rfind(' ')));
    ASSERT_EQ(chars.size(), 4u);
    EXPECT_EQ(chars[0], "Char 12 9 65 small");
    EXPECT_TRUE(EndsWith(chars[1], " 9 66 system")) << chars[1];
    EXPECT_TRUE(EndsWith(chars[2], " 9 67 small")) << chars[2];
    EXPECT_TRUE(EndsWith(chars[3], " 9 37 small")) << chars[3];
}

TEST_F(Messages, HelpPageLinesAndEscapesStayInsideTheFrame) {
    // 30 lines of 80 characters, escapes at the ends: the page shows 20 lines, none past the
    // frame's right edge, and a lone percent sign at the very end stops the walk.
    std::string page;
    // Every second line ends in %x, an escape that falls beyond what fits across the page.
    for (int i = 0; i < 30; ++i) page += std::string(80, 'W') + (i % 2 ? "%x" : "") + "\r";
    page += "%";
    auto texts = kTexts;
    texts[400] = page;
    LoadTexts(texts);
    Buttons = 8;
    TraceCapture cap(trace::All);
    FSHelp(0, 0);
    int maxy = 0, maxx = 0, count = 0;
    for (const auto& l : cap.stop()) {
        int x, y;
        // Both numbers are read only from lines that begin with Char; other trace lines give fewer
        // than 2 and are skipped.
        if (std::sscanf(l.c_str(), "Char %d %d", &x, &y) == 2) {
            maxx = std::max(maxx, x);
            maxy = std::max(maxy, y);
            ++count;
        }
    }
    // The long page replaced the texts for the whole process, so the usual ones are loaded again
    // for the tests that follow.
    LoadTexts(kTexts);
    // The first line stands at y 9 and lines are 11 apart, so the twentieth is at 9 + 19 * 11 =
    // 218. A lower line would raise the maximum.
    EXPECT_EQ(maxy, 218);
    EXPECT_GT(count, 20);
    // x is where a character starts, so this bounds the start of the last one drawn in a line.
    EXPECT_LE(maxx, 311);
}

}  // namespace
