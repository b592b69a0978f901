// Readings the operator can trust: a value beside its label keeps every glyph, its sign first,
// inside the picture, and no other text is drawn over it; and the layout check that finds the
// texts which break this.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/layout.h"
#include "link/frame.h"
#include "support/screen_test.h"
#include "widgets/widgets.h"

namespace {

// A frame field by its scenario name ("zoff") or, for fields without one, by offset.
struct Set {
    const char* name;  // null: off and bytes below
    int value;
    int off = 0;
    int bytes = 1;
};

void Apply(const std::vector<Set>& sets) {
    for (const Set& s : sets) {
        int off = s.off, bytes = s.bytes;
        if (s.name) {
            const Field* f = FindField(s.name);
            ASSERT_NE(f, nullptr) << s.name;
            off = f->off;
            bytes = f->enc == Enc::S24F ? 3 : frame::EncWidth(f->enc);
        }
        for (int i = 0; i < bytes; ++i)
            DBUF[off + i] = static_cast<uint8_t>(s.value >> (8 * (bytes - 1 - i)));
    }
}

void Collect(const char* line, void* ctx) {
    static_cast<Lines*>(ctx)->push_back(line);
}

// The texts drawn in a pass (Text, CText and RText lines of the full trace) that show exactly
// the text given.
Lines Drawn(const Lines& pass, const std::string& text) {
    Lines out;
    const std::string q = " " + Quoted(text.c_str()) + " ";
    for (const std::string& l : pass)
        if ((l.rfind("Text ", 0) == 0 || l.rfind("CText ", 0) == 0 || l.rfind("RText ", 0) == 0) &&
            l.find(q) != std::string::npos)
            out.push_back(l);
    return out;
}

class Readings : public ScreenTest {};

// The reported cases: each value is drawn whole, once, and the layout check finds nothing on
// the screen (no text outside the picture or its field, none over another, none covered).
TEST_F(Readings, EveryValueIsDrawnWholeAndUncovered) {
    struct Case {
        const char* what;
        const char* scenario;
        std::vector<Set> sets;
        std::string call;   // the widget call that shows the value
        std::string value;  // as drawn
    };
    const Case cases[] = {
        {"bar-graph left end in inch keeps its minus at the picture's edge",
         "ScrJ1-inch",
         {},
         "WinU 9 182",
         "-20.0000\x7F"},
        {"bar-graph left end of -1500 mm",
         "ScrJ1-metric",
         {{"left1", -1500000}, {"zero1", 0}},
         "WinU 9 182",
         "-1500.000"},
        {"bar-graph right end beside the soft keys",
         "ScrJ1-metric",
         {{"right1", 8388607}, {"zero1", 0}},
         "WinU 235 182",
         "8388.607"},
        {"ZOFF of the P program keeps its minus beside its label",
         "ScrB1-positions",
         {{"mode", 26}, {"submode", 3}, {"param", 22}, {"axisflags", 0x11}, {"zoff", -1250000}},
         "ListRow 17 \"ZOFF=\"",
         "-1250.000"},
        {"ZOFF in inch",
         "ScrB1-positions",
         {{"mode", 26},
          {"submode", 3},
          {"param", 22},
          {"axisflags", 0x11},
          {"inch", 1},
          {"zoff", -2540000}},
         "ListRow 17 \"ZOFF=\"",
         "-127.0000"},
        {"radius run screen: a negative X",
         "ScrRadius-type0-set",
         {{"radx", -12345}},
         "WinL 172 90 100",
         "-12.345"},
        {"radius run screen: six digits of Z",
         "ScrRadius-type0-set",
         {{"radz", 123456}},
         "WinL 172 130 100",
         "123.456"},
        {"radius run screen: the most negative X fills the widened window",
         "ScrRadius-type0-set",
         {{"radx", -8388608}},
         "WinL 172 90 100",
         "-8388.608"},
        {"radius run screen in inch", "ScrRadius-type3-inch", {}, "WinL 172 90 100", "2.0000~"},
        {"laser step -12", "ScrLaser-two-ends-step", {{"autstate", 0xF4}}, "WinL 78 107 60", "-12"},
        {"laser step -128",
         "ScrLaser-two-ends-step",
         {{"autstate", 0x80}},
         "WinL 78 107 60",
         "-128"},
        {"laser step 127", "ScrLaser-two-ends-step", {{"autstate", 0x7F}}, "WinL 78 107 60", "127"},
        {"EEPROM travel of 1500 mm",
         "ScrSee-servo",
         {{"travel", 1500000}},
         "ListRow 10 \"Travel    =\"",
         "1500.000"},
        {"EEPROM travel, the most negative",
         "ScrSee-servo",
         {{"travel", -8388608}},
         "ListRow 10 \"Travel    =\"",
         "-8388.608"},
        {"EEPROM travel of 50 inch",
         "ScrSee-servo",
         {{"inch", 1}, {"travel", 1000000}},
         "ListRow 10 \"Travel    =\"",
         "50.0000"},
        {"machine parameter with cycle code 50",
         "ScrC/list",
         {{"submode", 32}, {"param", 53}, {nullptr, 50, 0x244}},
         "ListRow 51 \"P52=\"",
         "zapich TCHIN PZ"},
        {"DIAPR with four decimals, the most negative",
         "ScrKKP-camber",
         {{"diapr", -8388608}, {nullptr, 1, 0x0AB}},
         "ListRow 3 \"DIAPR=\"",
         "-838.8608"},
        {"PRUM with four decimals, the most negative",
         "ScrKKP-camber",
         {{"prum", -8388608}, {nullptr, 1, 0x0A3}},
         "ListRow 2 \"PRUM=\"",
         "-838.8608"},
        {"XBACK, the most negative",
         "ScrB11-param",
         {{"xback", -8388608}},
         "ListRow 4 \"XBACK=\"",
         "-8388.608"},
        {"camber length of -1000 mm",
         "ScrKKP-camber",
         {{"right1", 0}, {"left1", 1000000}},
         "WinS 175 95 60 \"Length [mm]\"",
         "-1000.000"},
        {"camber length in inch",
         "ScrKKP-camber",
         {{"inch", 1}, {"right1", 1000000}, {"left1", 0}},
         "WinS 175 95 60 \"Length [in]\"",
         "50.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(LoadScenario(c.scenario));
        Apply(c.sets);
        layout::Begin();
        const Lines pass = Pass(trace::All);
        layout::End();
        bool called = false;
        for (const std::string& l : pass)
            if (l.rfind(c.call, 0) == 0 && l.find(Quoted(c.value.c_str())) != std::string::npos)
                called = true;
        EXPECT_TRUE(called) << c.call << " with " << Quoted(c.value.c_str());
        EXPECT_EQ(Drawn(pass, c.value).size(), 1u) << "the value drawn whole, once";
        Lines found;
        EXPECT_EQ(layout::Check(Collect, &found), 0);
        for (const std::string& f : found) ADD_FAILURE() << f;
    }
}

// The label yields to the value: its separator first, then the whole label; a name is never cut.
TEST_F(Readings, ALabelWithoutRoomForItsSeparatorKeepsItsName) {
    ASSERT_TRUE(LoadScenario("ScrSee-servo"));
    Apply({{"travel", 1500000}});
    const Lines pass = Pass(trace::All);
    EXPECT_GE(IndexOf(pass, "Text 16 174 \"Travel\" small 0"), 0);
    EXPECT_GE(IndexOf(pass, "RText 123 174 \"1500.000\" small 0"), 0);
}

TEST_F(Readings, TheLabelYieldsItsSeparatorThenItsWholeSelf) {
    ASSERT_TRUE(LoadScenario("ScrB1-positions"));
    Apply({{"mode", 26}, {"submode", 3}, {"param", 22}, {"axisflags", 0x11}});
    struct Case {
        int zoff;
        const char* label;  // as drawn; "" for none
    };
    const Case cases[] = {{-125000, "ZOFF="}, {1250000, "ZOFF="}, {-1250000, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoff);
        Apply({{"zoff", c.zoff}});
        const Lines pass = Pass(trace::All);
        ASSERT_GE(IndexOf(pass, "ListRow 17 "), 0);
        // The label of the row is the text drawn from the list's x + 5 that names ZOFF.
        std::string label;
        for (const std::string& l : pass)
            if (l.rfind("Text 178 ", 0) == 0 && l.find(" \"ZOFF") != std::string::npos) label = l;
        if (*c.label)
            EXPECT_NE(label.find(" \"" + std::string(c.label) + "\" small "), std::string::npos)
                << label;
        else
            EXPECT_EQ(label, "");
    }
}

// Where everything fits, the texts stand where the layout puts them: the right-aligned value of
// a window is an RText at its right edge and the label a Text at its left.
TEST_F(Readings, FittingTextsKeepTheirPlaces) {
    ASSERT_TRUE(LoadScenario("ScrB1-positions"));
    const Lines pass = Pass(trace::All);
    EXPECT_GE(IndexOf(pass, "Text 12 65 \"X>\" label 0"), 0);
    EXPECT_GE(IndexOf(pass, "RText 144 65 \"51.234\" label 0"), 0);
}

// ---- the layout check ------------------------------------------------------------------------

struct Checked {
    int count;
    Lines lines;
};

template <class Draw>
Checked CheckOf(Draw draw) {
    ClrScr(LIGHTGREY);
    layout::Begin();
    draw();
    layout::End();
    Checked c;
    c.count = layout::Check(Collect, &c.lines);
    return c;
}

TEST(LayoutCheck, FindsInkOutsideThePictureOverlapsFieldsAndCoveredTexts) {
    struct Case {
        const char* what;
        void (*draw)();
        const char* kind;  // the first word of the finding; null: none
    };
    const Case cases[] = {
        {"a text inside", [] { Text(10, 10, "-12.345", SMALL, BLACK); }, nullptr},
        {"the minus on the frame line", [] { Text(0, 10, "-12.345", SMALL, BLACK); }, "outside"},
        {"past the right edge", [] { Text(300, 10, "12.345", SMALL, BLACK); }, "outside"},
        {"two texts whose ink meets",
         [] {
             Text(10, 10, "Travel =", SMALL, BLACK);
             Text(50, 10, "1500.000", SMALL, BLACK);
         },
         "overlap"},
        {"a minus hidden between the bars of an equals sign",
         [] {
             Text(177, 95, "X=", LABEL, BLACK);
             Text(185, 95, "-12.345", LABEL, BLACK);
         },
         "overlap"},
        {"an equals sign against a minus on one line",
         [] {
             Text(178, 20, "ZOFF=", SMALL, BLACK);
             Text(178 + GetTextWidth("ZOFF=", SMALL) - 1, 20, "-1250.000", SMALL, BLACK);
         },
         "overlap"},
        {"advance boxes that touch but ink that does not",
         [] {
             Text(10, 10, "AB", SMALL, BLACK);
             Text(10 + GetTextWidth("AB", SMALL), 10, "CD", SMALL, BLACK);
         },
         nullptr},
        {"ink off its field",
         [] {
             TextField f(20, 5, 60, 30);
             Text(17, 10, "-1000.000", SMALL, BLACK);
         },
         "field"},
        {"a text partly drawn over",
         [] {
             Text(10, 10, "-1000.000", SMALL, BLACK);
             FillWin(10, 10, 13, 30, LIGHTGREY);
         },
         "covered"},
        {"a text wholly under a later overlay is hidden, not misread",
         [] {
             Text(10, 10, "12", SMALL, BLACK);
             ClrScr(WHITE);
         },
         nullptr},
        {"pictograms are layered on purpose",
         [] {
             Text(10, 10, "\x16\x17", SYMBOL, RED);
             Text(10, 10, "\x18\x19", SYMBOL, YELLOW);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Checked r = CheckOf(c.draw);
        if (!c.kind) {
            EXPECT_EQ(r.count, 0) << (r.lines.empty() ? "" : r.lines[0]);
        } else {
            ASSERT_EQ(r.count, 1);
            EXPECT_EQ(r.lines[0].rfind(std::string(c.kind) + " ", 0), 0u) << r.lines[0];
        }
    }
}

// The picture's edge: a centred or right-aligned text that would leave it is moved inside, and
// one that fits is not moved.
TEST(LayoutCheck, CentredAndRightAlignedTextsAreMovedInsideThePicture) {
    for (const char* text : {"-20.0000", "Release button and wait", "1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CheckOf([&] { CText(5, 10, text, SMALL, BLACK); }).count, 0);
        EXPECT_EQ(CheckOf([&] { CText(315, 10, text, SMALL, BLACK); }).count, 0);
        EXPECT_EQ(CheckOf([&] { RText(5, 10, text, SMALL, BLACK); }).count, 0);
    }
    EXPECT_EQ(FitInk(10, "-1", SMALL, kTextLeft, kTextRight), 10);
    EXPECT_EQ(FitInk(0, "-1", SMALL, kTextLeft, kTextRight), 1);
}

}  // namespace
