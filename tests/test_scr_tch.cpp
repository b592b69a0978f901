// The touch-probe screens: the touch sequence of ScrB3 and ScrB4 and the go-to / adjust key of
// ScrD3 and ScrD4, whole dispatcher passes seen through the trace, and golden pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/screen_test.h"

namespace {

using TouchProbe = ScreenTest;

// Compares the complete pass rather than picked lines, so an extra, missing or reordered drawing
// call fails here even if the narrower tests below still pass. The scenario is asserted first,
// because the expected values come from its state.
TEST_F(TouchProbe, StartStateShowsLabelAxesValueListBarGraphAndTheStartKey) {
    ASSERT_TRUE(LoadScenario("ScrB3-start"));
    const Lines want = {
        "screen ScrB3",
        "Background",
        "ScrLabel 0 \"}3\" \"0\\x15\\\"#c\" \"\"",  // number sign and sub-mode 3, pictogram
        "WinL 7 60 140 \"X>\" \"152.400\"",
        "WinL 7 120 140 \"A>\" \"0.000\"",
        "WinL 7 150 140 \"Z=\" \"-48.120\"",
        "List 173 14 91 12 1 255 0 1",
        "ListRow 0 \"FV=\" \"12.345\" 0",
        "ZBarGraph 118 47 200 118 118 0",
        "WinU 9 182 \"-600.000\"",
        "WinU 235 182 \"700.000\"",
        "Msg 255 0",
        Key(0),
        Key(1, "Start", "tch"),
        Key(2),
        Key(3, "X/Z"),
    };
    EXPECT_EQ(Pass(), want);
}

// The probe key, the value list, the hand-wheel symbols and the touch message by probe state,
// axis flags (bit 3 Z selected, bit 4 X legend 10x, bit 5 Z legend 20x) and hand-wheel set-up.
TEST_F(TouchProbe, SequenceScreensFollowTheProbeStatePassByPass) {
    // State 0 offers Start and is the only one that draws the list; 1 waits, 3 resets, 4 ends, and
    // the other values tried leave the key empty. Message 122 belongs to states 3 and 4. On ScrB3
    // the Z symbol appears when Z is selected or hwconf is 2, the X symbol only in state 3, and
    // there not when Z alone is selected.
    struct Case {
        int mode, state, flags, hwconf;
        // The blanks are part of the expected caption: ScrB3 writes "X " or " Z", so the letter's
        // place shows the axis, while ScrB4 writes a plain "X".
        const char *up, *lo;
        bool list;
        Lines wheels;
        const char* msg;
    };
    const std::string Z = "HandWheel 150 151 ", X = "HandWheel 150 61 ";
    const Case cases[] = {
        {4, 0, 0x00, 0, "Start", "tch", true, {}, "Msg 255 0"},
        {4, 1, 0x00, 0, "Wait", "tch", false, {}, "Msg 255 0"},
        {4, 2, 0x00, 0, "", "", false, {}, "Msg 255 0"},
        {4, 3, 0x00, 0, "RES", "X ", false, {X + "0"}, "Msg 254 122"},
        {4, 3, 0x10, 0, "RES", "X ", false, {X + "1"}, "Msg 254 122"},
        {4, 3, 0x08, 1, "RES", " Z", false, {Z + "0"}, "Msg 254 122"},
        {4, 3, 0x28, 1, "RES", " Z", false, {Z + "2"}, "Msg 254 122"},
        {4, 3, 0x30, 2, "RES", "X ", false, {Z + "2", X + "1"}, "Msg 254 122"},
        {4, 0, 0x20, 2, "Start", "tch", true, {Z + "2"}, "Msg 255 0"},
        {4, 0, 0x08, 0, "Start", "tch", true, {Z + "0"}, "Msg 255 0"},
        {4, 4, 0x00, 0, "End", "tch", false, {}, "Msg 254 122"},
        {4, 5, 0x00, 0, "", "", false, {}, "Msg 255 0"},
        {4, 255, 0x08, 0, "", "", false, {Z + "0"}, "Msg 255 0"},
        // ScrB4: the reset key reads X whatever is selected; only the Z symbol, only with Z.
        {10, 0, 0x00, 2, "Start", "tch", true, {}, "Msg 255 0"},
        {10, 1, 0x00, 0, "Wait", "tch", false, {}, "Msg 255 0"},
        {10, 3, 0x08, 0, "RES", "X", false, {Z + "0"}, "Msg 254 122"},
        {10, 3, 0x30, 2, "RES", "X", false, {}, "Msg 254 122"},
        {10, 3, 0x28, 2, "RES", "X", false, {Z + "2"}, "Msg 254 122"},
        {10, 4, 0x00, 0, "End", "tch", false, {}, "Msg 254 122"},
        {10, 2, 0x00, 0, "", "", false, {}, "Msg 255 0"},
    };
    for (const Case& c : cases) {
        // Nothing is reset between cases, so each one writes all four bytes its expectations
        // depend on. A new input column has to be written here too, or a case would see the value
        // left by the one before.
        Put({{0x100, c.mode}, {0x102, c.state}, {0x07B, c.flags}, {0x250, c.hwconf}});
        const Lines pass = Pass();
        const std::string where = "mode " + std::to_string(c.mode) + " state " +
                                  std::to_string(c.state) + " flags " + std::to_string(c.flags);
        EXPECT_EQ(pass[0], c.mode == 4 ? "screen ScrB3" : "screen ScrB4") << where;
        EXPECT_EQ(KeysOf(pass), (Lines{Key(0), Key(1, c.up, c.lo), Key(2), Key(3, "X/Z")}))
            << where;
        // The blank after List keeps the ListRow lines out of the count.
        EXPECT_EQ(Starting(pass, "List ").size(), c.list ? 1u : 0u) << where;
        EXPECT_EQ(Starting(pass, "HandWheel"), c.wheels) << where;
        EXPECT_EQ(Starting(pass, "Msg"), Lines{c.msg}) << where;
    }
}

// The first key, the caption, the time key and the Z symbol of the run screens.
TEST_F(TouchProbe, RunScreensOfferGoToOrAdjustAndTheTimeKey) {
    // The field aut goes to 0x103, star to 0x143, endtime to 0x254 and bar to 0x150. SET ADJ needs
    // flag 0x80 and aut 0. The star depends on bit 2 alone: 4 shows it, while 0xFB, which has
    // every bit but that one, does not. The time key needs endtime to be exactly 1 and accepts
    // either 0x10 or 0x80 in bar; with endtime 2, even both bits (0x90) leave key 2 empty.
    struct Case {
        int mode, flags, aut, hwconf, star, endtime, bar;
        const char *up, *lo;
        const char* label;
        const char* key2;
        Lines wheels;
    };
    const std::string Z = "HandWheel 150 151 ";
    const char* d3 = "ScrLabel 0 \"}3\" \"0\\x15$%\" \"\"";
    const char* d3star = "ScrLabel 0 \"}3\" \"0\\x15$%\" \"*\"";
    const char* d4 = "ScrLabel 0 \"}3\" \"12\\x15$%\" \"\"";
    const Case cases[] = {
        {2, 0x00, 0, 0, 0, 0, 0, "GO\\x03TO", "WSP", d3, "", {}},
        {2, 0x80, 0, 0, 0, 0, 0, "SET", "ADJ", d3, "", {}},
        {2, 0x80, 5, 0, 0, 0, 0, "GO\\x03TO", "WSP", d3, "", {}},  // a cycle is running
        {2, 0x00, 0, 0, 4, 0, 0, "GO\\x03TO", "WSP", d3star, "", {}},
        {2, 0x00, 0, 0, 0xFB, 0, 0, "GO\\x03TO", "WSP", d3, "", {}},
        {2, 0x00, 0, 2, 0, 0, 0, "GO\\x03TO", "WSP", d3, "", {Z + "0"}},
        {2, 0x28, 0, 0, 0, 0, 0, "GO\\x03TO", "WSP", d3, "", {Z + "2"}},
        {2, 0x10, 0, 1, 0, 0, 0, "GO\\x03TO", "WSP", d3, "", {}},  // never an X symbol
        {2, 0x00, 0, 0, 0, 1, 0x10, "GO\\x03TO", "WSP", d3, "SET", {}},
        {2, 0x00, 0, 0, 0, 1, 0x80, "GO\\x03TO", "WSP", d3, "SET", {}},
        {2, 0x00, 0, 0, 0, 2, 0x90, "GO\\x03TO", "WSP", d3, "", {}},
        {9, 0x80, 0, 2, 0, 0, 0, "SET", "ADJ", d4, "", {}},  // ScrD4 does not read 0x250
        {9,
         0x08,
         0,
         0,
         4,
         1,
         0x10,
         "GO\\x03TO",
         "WSP",
         "ScrLabel 0 \"}3\" \"12\\x15$%\" \"*\"",
         "SET",
         {Z + "0"}},
    };
    for (const Case& c : cases) {
        // Sub-mode 3 is written for every case because the expected labels all begin with }3. As
        // in the sequence test, the whole input is rewritten since no reset separates the cases.
        Put({{0x100, c.mode},
             {0x101, 3},
             {0x07B, c.flags},
             {0x103, c.aut},
             {0x250, c.hwconf},
             {0x143, c.star},
             {0x254, c.endtime},
             {0x150, c.bar}});
        const Lines pass = Pass();
        const std::string where = "mode " + std::to_string(c.mode) + " flags " +
                                  std::to_string(c.flags) + " aut " + std::to_string(c.aut);
        // Stops before pass[2] is read if the pass is too short to hold a label.
        ASSERT_GE(pass.size(), 4u);
        EXPECT_EQ(pass[0], c.mode == 2 ? "screen ScrD3" : "screen ScrD4") << where;
        EXPECT_EQ(pass[2], c.label) << where;
        // The lower caption follows from the upper one: T when the time key is expected, otherwise
        // empty.
        EXPECT_EQ(KeysOf(pass), (Lines{Key(0, c.up, c.lo), Key(1),
                                       Key(2, c.key2, c.key2[0] ? "T" : ""), Key(3, "X/Z")}))
            << where;
        // The list stays in every one of these cases, with no selected row but the highlight on,
        // whereas the sequence screens drop it once state 0 is left.
        EXPECT_EQ(ListAt(pass, 173, 14),
                  (Lines{"List 173 14 91 12 1 255 0 1", "ListRow 0 \"FV=\" \"0.000\" 0"}))
            << where;
        EXPECT_EQ(Starting(pass, "HandWheel"), c.wheels) << where;
        EXPECT_EQ(Starting(pass, "Msg"), Lines{"Msg 255 0"}) << where;
    }
}

TEST_F(TouchProbe, LabelShowsTheSubModeAsOneCharacterWhateverItsValue) {
    struct Case {
        int sub;
        const char* code;
    };
    // 0x30 + the sub-mode, kept to one byte: 10 draws ':', and 0xD0 wraps to the end of the text.
    const Case cases[] = {{0, "}0"},        {9, "}9"},   {10, "}:"},
                          {0x4F, "}\\x7F"}, {0xD0, "}"}, {0xD1, "}\\x01"}};
    for (int mode : {2, 4, 9, 10}) {
        for (const Case& c : cases) {
            DBUF[0x100] = static_cast<uint8_t>(mode);
            DBUF[0x101] = static_cast<uint8_t>(c.sub);
            const Lines pass = Pass();
            ASSERT_GE(pass.size(), 3u);
            // Only the start is compared because the pictograms differ between the modes. The
            // closing quote and blank belong to the prefix; without them the bare } expected for
            // 0xD0 would match any sub-mode.
            EXPECT_EQ(pass[2].rfind(std::string("ScrLabel 0 \"") + c.code + "\" ", 0), 0u)
                << mode << " " << c.sub << ": " << pass[2];
        }
    }
}

TEST_F(TouchProbe, FvValueIsScaledAndShownInInch) {
    DBUF[0x100] = 2;
    // The value is stored high byte first: 0x003039 is 12345.
    DBUF[0x00B] = 0x00;
    DBUF[0x00C] = 0x30;
    DBUF[0x00D] = 0x39;  // 12345
    EXPECT_EQ(ListAt(Pass(), 173, 14)[1], "ListRow 0 \"FV=\" \"12.345\" 0");
    // 12345 / 20000 is 0.61725, and the expected 0.6172 shows that the fifth decimal is dropped.
    DBUF[0x257] = 1;
    EXPECT_EQ(ListAt(Pass(), 173, 14)[1], "ListRow 0 \"FV=\" \"0.6172\" 0");
    // Back to metric, so that the next value shows the effect of the factor alone.
    DBUF[0x257] = 0;
    // The factor is stored high byte first too: 0x21D4 is 8660. 12345 * 8660 / 10000 is 10690.77,
    // and 10.690 shows that the fraction is cut off, not rounded up to 10.691.
    DBUF[0x230] = 1;  // scaled by the factor 8660 / 10000
    DBUF[0x0D7] = 0x21;
    DBUF[0x0D8] = 0xD4;
    EXPECT_EQ(ListAt(Pass(), 173, 14)[1], "ListRow 0 \"FV=\" \"10.690\" 0");
}

// Text 122 in each language, unless the controller's own message takes the box.
TEST_F(TouchProbe, TouchMessageIsText122InEveryLanguage) {
    ASSERT_TRUE(texts_ok_);
    // The message-box line of text k in the trace's own quoting.
    auto line = [](int k) {
        char text[256];
        ldtx(text, k, 255);
        // An empty text would make the expected line match an empty box, so missing texts are
        // reported here.
        EXPECT_GT(std::strlen(text), 0u) << k;
        return TraceLine("CText", 135, 213, trace::Str{text}, trace::Fnt{"small"}, 0);
    };
    for (int lang : {0, 1, 2}) {
        // Clears what the previous language left behind, above all 0x0EB, which would keep text
        // 122 out of the box.
        ResetScreenState();
        DBUF[0x100] = 4;
        DBUF[0x102] = 3;
        DBUF[0x16D] = static_cast<uint8_t>(lang);
        // This pass has to finish before line(122) is called, because line reads the text in the
        // language loaded at that moment. That is why it is a statement of its own; the next check
        // can put both calls into one expression since the language no longer changes. The
        // trace::All filter is needed to see the CText lines.
        Lines lines = Pass(trace::All);  // loads the language
        EXPECT_EQ(Starting(lines, line(122)).size(), 1u) << lang;
        DBUF[0x102] = 4;
        EXPECT_EQ(Starting(Pass(trace::All), line(122)).size(), 1u) << lang;
        // The probe state is still 4, so text 122 would be due; the controller's message must win.
        // Its first line starts at height 208, not 213, which tells the two apart.
        DBUF[0x0EB] = 5;
        lines = Pass(trace::All);
        EXPECT_EQ(Starting(lines, line(122)).size(), 0u) << lang;
        EXPECT_EQ(Starting(lines, "CText 135 208 ").size(), 1u) << lang;  // its first line
    }
}

TEST_F(TouchProbe, PicturesMatchTheirGoldens) {
    // The pictures contain texts, so missing data stops the test here with the directory named,
    // instead of showing up as picture differences.
    ASSERT_TRUE(texts_ok_) << "texts missing in " << OPDISPLAY_DATA_DIR;
    ExpectGoldens({
        "ScrB3-start",
        "ScrB3-touch",
        "ScrD3-adjust",
        "ScrD3-time-key",
    });
}

}  // namespace
