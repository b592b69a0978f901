// Readings the operator can trust: a value beside its label keeps every glyph, its sign first,
// inside the picture, and no other text is drawn over it; and the layout check that finds the
// texts which break this.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <sstream>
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

// One pass of a scenario with frame fields set (Readings::Look): its full trace and the layout
// check's findings.
struct Seen {
    Lines pass;
    Lines found;
};

// Whether the pass has a line that starts with call and shows each of the texts.
bool Calls(const Lines& pass, const std::string& call, const std::vector<std::string>& texts) {
    for (const std::string& l : pass) {
        if (l.rfind(call, 0) != 0) continue;
        bool all = true;
        for (const std::string& t : texts)
            all = all && l.find(Quoted(t.c_str())) != std::string::npos;
        if (all) return true;
    }
    return false;
}

class Readings : public ScreenTest {
  protected:
    static Seen Look(const char* scenario, const std::vector<Set>& sets) {
        Seen seen;
        EXPECT_TRUE(LoadScenario(scenario));
        Apply(sets);
        layout::Begin();
        seen.pass = Pass(trace::All);
        layout::End();
        layout::Check(Collect, &seen.found);
        return seen;
    }
};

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
         "WinLC 172 90 100",
         "-12.345"},
        {"radius run screen: six digits of Z",
         "ScrRadius-type0-set",
         {{"radz", 123456}},
         "WinLC 172 130 100",
         "123.456"},
        {"radius run screen: the most negative X fills the widened window",
         "ScrRadius-type0-set",
         {{"radx", -8388608}},
         "WinLC 172 90 100",
         "-8388.608"},
        {"radius run screen in inch", "ScrRadius-type3-inch", {}, "WinLC 172 90 100", "2.0000~"},
        {"laser step -12", "ScrLaser-two-ends-step", {{"autstate", 0xF4}}, "WinL 58 107 80", "-12"},
        {"laser step -128",
         "ScrLaser-two-ends-step",
         {{"autstate", 0x80}},
         "WinL 58 107 80",
         "-128"},
        {"laser step 127", "ScrLaser-two-ends-step", {{"autstate", 0x7F}}, "WinL 58 107 80", "127"},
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
        const Seen seen = Look(c.scenario, c.sets);
        EXPECT_TRUE(Calls(seen.pass, c.call, {c.value}))
            << c.call << " with " << Quoted(c.value.c_str());
        EXPECT_EQ(Drawn(seen.pass, c.value).size(), 1u) << "the value drawn whole, once";
        // Past normal work a label may yield to its value (the cases below that reach it); every
        // other finding is a fault.
        for (const std::string& f : seen.found)
            if (f.rfind("label ", 0) != 0) ADD_FAILURE() << f;
    }
}

// The "=" of the padded EEPROM labels stands in one column, as their blanks ask for: "Offset"
// with its two narrow letters too. (The longer names carry theirs further right, as their texts
// have it.)
TEST_F(Readings, PaddedLabelsKeepTheirSeparatorsInOneColumn) {
    ASSERT_TRUE(LoadScenario("ScrSee-servo"));
    const Lines pass = Pass(trace::All);
    // X: BAD, Gain, Offset, Speed, Ramp Up, Travel; Z the same without Travel.
    for (auto [list_x, padded] : {std::pair{8, 6u}, {143, 5u}}) {
        const int lx = list_x + 5;
        std::vector<int> columns;
        for (const std::string& l : Only(pass, "Text")) {
            std::istringstream in(l.substr(5));
            int x, y;
            in >> x >> y;
            const size_t q = l.find('"'), e = l.rfind('"');
            const std::string text = l.substr(q + 1, e - q - 1);
            if (y < 44 || y > 174) continue;
            if (x == lx && text.size() >= 3 && text.compare(text.size() - 3, 3, "  =") == 0)
                columns.push_back(lx +
                                  GetTextWidth(text.substr(0, text.size() - 1).c_str(), SMALL));
            else if (x > lx && x < lx + 100 && text == "=")
                columns.push_back(x);
        }
        SCOPED_TRACE(list_x);
        ASSERT_EQ(columns.size(), padded);
        for (int c : columns) EXPECT_EQ(c, columns[0]);
    }
}

// ---- help rows past a table ------------------------------------------------------------------

// A row past its screen's help table shows what a screen without help shows: the message area's
// empty frame, no help symbol and no text 0 ("?") beside it; the rows in the table keep theirs.
TEST_F(Readings, HelpRowsPastTheTableShowNoHelpLine) {
    struct Case {
        const char* what;
        const char* scenario;
        int param;
        const char* msg;  // the message call of the pass
        bool help;        // a help line is shown
    };
    const Case cases[] = {
        {"camber DIAPR, the last row of its help", "ScrKKP-camber", 3, "Msg 9 3", true},
        {"camber E, past the help row's four entries", "ScrKKP-camber", 4, "Msg 9 4", false},
        {"W program X8, the tenth entry", "ScrB5-positions", 10, "Msg 2 9", true},
        {"W program X9, past the tenth", "ScrB5-positions", 11, "Msg 2 10", false},
        {"W program X49", "ScrB5-positions", 51, "Msg 2 50", false},
        {"W program END row", "ScrB5-positions", 52, "Msg 2 51", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(LoadScenario(c.scenario));
        Apply({{"param", c.param}});
        const Lines pass = Pass(trace::All);
        EXPECT_GE(IndexOf(pass, c.msg), 0) << c.msg;
        EXPECT_EQ(IndexOf(pass, "Char 10 210 26 symbol") >= 0, c.help) << "the help symbol";
        EXPECT_EQ(IndexOf(pass, "Text 41 208 ") >= 0, c.help) << "the help line";
        EXPECT_EQ(IndexOf(pass, "Text 41 208 \"?\""), -1);
    }
}

// ---- units ------------------------------------------------------------------------------------

// In inch every value is in inch or says its unit: the reported cases. The diameters have no
// inch form (the controller chooses their decimals): they read as the controller sends them and
// their help lines say "mm".
TEST_F(Readings, InInchEveryValueIsInInchOrSaysItsUnit) {
    struct Case {
        const char* what;
        const char* scenario;
        std::vector<Set> sets;
        std::string line;  // the widget's line in the trace
        std::string help;  // a help line of the pass that says the row's unit; "" for none
    };
    const Case cases[] = {
        {"taper E in inch, its help line names both units",
         "ScrPKuzel-param",
         {{"inch", 1}},
         "ListRow 3 \"E=\" \"-0.0375\"",
         "Text 41 218 \"the length, in mm (E in inch: in)\""},
        {"camber PRUM as the controller sends it, in mm",
         "ScrKKP-camber",
         {{"inch", 1}},
         "ListRow 2 \"PRUM=\" \"5.000\"",
         "Text 41 218 \"in mm\""},
        {"camber DIAPR with its extra decimal, in mm",
         "ScrKKP-camber",
         {{"inch", 1}, {"param", 3}},
         "ListRow 3 \"DIAPR=\" \"0.0120\"",
         "Text 41 218 \"the length, in mm (E in inch: in)\""},
        {"taper PRUM as the controller sends it, in mm",
         "ScrPKuzel-param",
         {{"inch", 1}, {"param", 2}},
         "ListRow 2 \"PRUM=\" \"180.000\"",
         "Text 41 218 \"in mm\""},
        {"the offset window names its unit",
         "ScrB1-positions",
         {{"inch", 1}, {nullptr, 3, 0x02E, 3}},
         "WinS 67 98 80 \"Offset [in]\" \"0.00015\"",
         ""},
        {"the offset window in mm: micrometres",
         "ScrB1-positions",
         {{nullptr, 3, 0x02E, 3}},
         "WinS 67 98 80 \"Offset\" \"3,\"",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(LoadScenario(c.scenario));
        Apply(c.sets);
        const Lines pass = Pass(trace::All);
        EXPECT_GE(IndexOf(pass, c.line), 0) << c.line;
        if (!c.help.empty()) {
            EXPECT_GE(IndexOf(pass, c.help), 0) << c.help;
        }
    }
}

// A help line beside a value shown in inch names the inch unit wherever it names a metric one,
// and a value with no inch form says its unit, in each shipped language: every parameter of every
// parameter screen, selected in turn, in inch and in mm. A value shown in inch reads otherwise in
// mm and has four or five decimals (a metric length has three); a value with decimals that reads
// the same in both (the diameters, whose decimals the controller chooses) is not in inch, and its
// help line names its metric unit.
TEST_F(Readings, HelpLinesOfInchValuesNameBothUnits) {
    auto decimals = [](const std::string& v) {
        const size_t dot = v.find('.');
        if (dot == std::string::npos) return 0;
        size_t n = 0;
        while (dot + 1 + n < v.size() && v[dot + 1 + n] >= '0' && v[dot + 1 + n] <= '9') ++n;
        return static_cast<int>(n);
    };
    // The quoted texts of a trace line, in order.
    auto texts = [](const std::string& l) {
        Lines out;
        for (size_t i = l.find('"'); i != std::string::npos; i = l.find('"', i)) {
            std::string t;
            for (++i; i < l.size() && l[i] != '"'; ++i) {
                if (l[i] == '\\' && i + 1 < l.size()) ++i;
                t += l[i];
            }
            out.push_back(t);
            ++i;
        }
        return out;
    };
    struct Shown {
        std::string value;  // of the selected row of the parameter list
        std::string help;   // the help lines, each followed by a blank
    };
    auto look = [&](const char* scenario, int inch, int lang, int k) {
        Shown out;
        if (!LoadScenario(scenario)) return out;
        Apply({{"inch", inch}, {"lang", lang}, {"param", k}});
        const Lines pass = Pass(trace::All);
        for (const std::string& l : Only(pass, "List")) {
            std::istringstream in(l.substr(5));
            int x, y, w, h, n, sel;
            in >> x >> y >> w >> h >> n >> sel;
            const std::string row = Row(pass, sel);
            if (sel < n && !row.empty() && texts(row).size() == 2) out.value = texts(row)[1];
        }
        for (const std::string& l : pass)
            if (l.rfind("Text 41 208 ", 0) == 0 || l.rfind("Text 41 218 ", 0) == 0)
                out.help += texts(l)[0] + " ";
        return out;
    };
    // "mm" or "µm" as a unit, not inside a word ("Programms").
    static const std::regex unit("(^|[^A-Za-z])(mm|\xE6m)([^A-Za-z]|$)");
    int checked = 0, without_inch = 0;
    for (const char* scenario :
         {"ScrB1-positions", "ScrB2-positions", "ScrB5-positions", "ScrB6-feed", "ScrB7-dwell",
          "ScrB10-slot", "ScrB11-param", "ScrKKP-camber", "ScrPKuzel-param",
          "ScrPRadius-type2-dwsp", "ScrC-params"}) {
        ASSERT_TRUE(LoadScenario(scenario));
        for (int lang = 0; lang <= 2; ++lang) {
            for (int k = 0; k < 64; ++k) {
                const Shown in = look(scenario, 1, lang, k);
                const Shown mm = look(scenario, 0, lang, k);
                SCOPED_TRACE(std::string(scenario) + " lang " + std::to_string(lang) + " k " +
                             std::to_string(k) + ": " + in.value + " (mm " + mm.value +
                             "): " + in.help);
                const bool metric = std::regex_search(in.help, unit);
                if (in.value != mm.value) {
                    if (decimals(in.value) < 4) continue;
                    if (metric) {
                        EXPECT_NE(in.help.find(": in"), std::string::npos);
                    }
                    ++checked;
                } else if (decimals(in.value) > 0) {
                    EXPECT_TRUE(metric) << "a value with no inch form says its unit";
                    ++without_inch;
                }
            }
        }
    }
    EXPECT_GT(checked, 30);      // the walk reached inch values with their help lines
    EXPECT_GT(without_inch, 2);  // and the diameters, which have no inch form
}

// Past normal work the label yields to the value: its separator first, then the whole label; a
// name is never cut. (A travel of -1500 mm has eight significant characters.)
TEST_F(Readings, ALabelWithoutRoomForItsSeparatorKeepsItsName) {
    ASSERT_TRUE(LoadScenario("ScrSee-servo"));
    Apply({{"travel", -1500000}});
    const Lines pass = Pass(trace::All);
    EXPECT_GE(IndexOf(pass, "Text 13 174 \"Travel\" small 0"), 0);
    EXPECT_GE(IndexOf(pass, "RText 126 174 \"-1500.000\" small 0"), 0);
}

// Every value a field shows in normal work keeps its label whole beside it (or above it), in the
// one style of its window in mm, in inch and at either sign: the reported cases at their values,
// each as the trace shows it. For each: the widget's call with the label and the value, the label
// drawn whole once as its own text, the value drawn whole once, and nothing for the layout check
// (no label that yields, no text over another: label and value apart).
TEST_F(Readings, LabelsStayWholeBesideEveryValueOfNormalWork) {
    struct Case {
        const char* what;
        const char* scenario;
        std::vector<Set> sets;
        std::string call;   // the widget call that shows label and value
        std::string label;  // as drawn
        std::string value;  // as drawn
    };
    const std::string X = "WinLC 172 90 100", Z = "WinLC 172 130 100";
    const std::string S = "WinL 58 107 80", travel = "ListRow 10 \"Travel    =\"";
    const Case cases[] = {
        // The radius run screen: "X=" and "Z=" above their windows, whatever the value.
        {"radius X of -12.345 mm", "ScrRadius-type0-set", {{"radx", -12345}}, X, "X=", "-12.345"},
        {"radius X of 123.456 mm", "ScrRadius-type0-set", {{"radx", 123456}}, X, "X=", "123.456"},
        {"radius X of -999.999 mm",
         "ScrRadius-type0-set",
         {{"radx", -999999}},
         X,
         "X=",
         "-999.999"},
        {"radius Z of 999.999 mm", "ScrRadius-type0-set", {{"radz", 999999}}, Z, "Z=", "999.999"},
        {"radius Z of -12.345 mm", "ScrRadius-type0-set", {{"radz", -12345}}, Z, "Z=", "-12.345"},
        {"radius X of -0.0500 in",
         "ScrRadius-type0-set",
         {{"inch", 1}, {"radx", -1000}},
         X,
         "X=",
         "-0.0500\x7F"},
        {"radius X of 0.0500 in",
         "ScrRadius-type0-set",
         {{"inch", 1}, {"radx", 1000}},
         X,
         "X=",
         "0.0500\x7F"},
        {"radius Z of -39.3700 in",
         "ScrRadius-type0-set",
         {{"inch", 1}, {"radz", -787400}},
         Z,
         "Z=",
         "-39.3700\x7F"},
        {"radius Z at the edge of normal work in inch",
         "ScrRadius-type0-set",
         {{"inch", 1}, {"radz", -999999}},
         Z,
         "Z=",
         "-49.9999~"},
        {"radius X with both hand wheels beside the windows",
         "ScrRadius-type1-feed",
         {{"hwconf", 2}, {"radx", -999999}},
         X,
         "X=",
         "-999.999"},
        // The laser step: "S=" beside every step the byte gives.
        {"laser step 12", "ScrLaser-two-ends-step", {{"autstate", 12}}, S, "S=", "12"},
        {"laser step -12", "ScrLaser-two-ends-step", {{"autstate", 0xF4}}, S, "S=", "-12"},
        {"laser step 127", "ScrLaser-two-ends-step", {{"autstate", 0x7F}}, S, "S=", "127"},
        {"laser step -128", "ScrLaser-two-ends-step", {{"autstate", 0x80}}, S, "S=", "-128"},
        {"laser step 1", "ScrLaser-two-ends-step", {{"autstate", 1}}, S, "S=", "1"},
        // The serial EEPROM: "Travel    =" keeps its "=" at a negative travel.
        {"EEPROM travel of -250 mm",
         "ScrSee-servo",
         {{"travel", -250000}},
         travel,
         "Travel    =",
         "-250.000"},
        {"EEPROM travel of -999.999 mm",
         "ScrSee-servo",
         {{"travel", -999999}},
         travel,
         "Travel    =",
         "-999.999"},
        {"EEPROM travel of 999.999 mm",
         "ScrSee-servo",
         {{"travel", 999999}},
         travel,
         "Travel    =",
         "999.999"},
        {"EEPROM travel of -39.37 in",
         "ScrSee-servo",
         {{"inch", 1}, {"travel", -787400}},
         travel,
         "Travel    =",
         "-39.3700"},
        {"EEPROM delay of 255 at the Z ends",
         "ScrSee-servo",
         {{nullptr, 255, 0x226}},
         "ListRow 10 \"Delay in Ends =\"",
         "Delay in Ends =",
         "255"},
        // The machine parameters: the longest cycle name beside "P52=".
        {"P52 holding cycle code 50",
         "ScrC/list",
         {{"submode", 32}, {"param", 53}, {nullptr, 50, 0x244}},
         "ListRow 51 \"P52=\"",
         "P52=",
         "zapich TCHIN PZ"},
        {"P48 holding cycle code 18",
         "ScrC/list",
         {{"submode", 32}, {"param", 48}, {nullptr, 18, 0x240}},
         "ListRow 47 \"P48=\"",
         "P48=",
         "zapich TCHIN"},
        {"P24 of -999.999 mm",
         "ScrC/list",
         {{"submode", 32}, {"param", 24}, {nullptr, -999999, 0x223, 3}},
         "ListRow 23 \"P24=\"",
         "P24=",
         "-999.999"},
        // Six-character labels of the cycle lists beside a value of normal work.
        {"camber DIAPR of -999.999 mm",
         "ScrKKP-camber",
         {{"diapr", -999999}, {nullptr, 0, 0x0AB}},
         "ListRow 3 \"DIAPR=\"",
         "DIAPR=",
         "-999.999"},
        {"camber DIAPR with its extra decimal",
         "ScrKKP-camber",
         {{"diapr", -999999}, {nullptr, 1, 0x0AB}},
         "ListRow 3 \"DIAPR=\"",
         "DIAPR=",
         "-99.9999"},
        {"camber DIAPR in inch: as the controller sends it",
         "ScrKKP-camber",
         {{"inch", 1}, {"diapr", -999999}, {nullptr, 0, 0x0AB}},
         "ListRow 3 \"DIAPR=\"",
         "DIAPR=",
         "-999.999"},
        {"camber DIAPR in inch with its extra decimal",
         "ScrKKP-camber",
         {{"inch", 1}, {"diapr", -999999}, {nullptr, 1, 0x0AB}},
         "ListRow 3 \"DIAPR=\"",
         "DIAPR=",
         "-99.9999"},
        {"dressing XBACK of -999.999 mm",
         "ScrB11-param",
         {{"xback", -999999}},
         "ListRow 4 \"XBACK=\"",
         "XBACK=",
         "-999.999"},
        {"dressing XBACK in inch",
         "ScrB11-param",
         {{"inch", 1}, {"xback", -787400}},
         "ListRow 4 \"XBACK=\"",
         "XBACK=",
         "-39.3700"},
        {"the X axis window in inch",
         "ScrRadius-type0-set",
         {{"inch", 1}, {"x", -999999}},
         "WinL 7 60 140",
         "X>",
         "-49.9999~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = Look(c.scenario, c.sets);
        const Lines& pass = seen.pass;
        EXPECT_TRUE(Calls(pass, c.call, {c.label, c.value}))
            << c.call << " with " << Quoted(c.label.c_str()) << " and " << Quoted(c.value.c_str());
        // The label in its window's font: the label font inside a large window, the small font
        // in a list row and above a large window.
        const std::string font = c.call.rfind("WinL ", 0) == 0 ? " label " : " small ";
        int labels = 0;
        for (const std::string& l : Drawn(pass, c.label))
            if (l.find(Quoted(c.label.c_str()) + font) != std::string::npos) ++labels;
        EXPECT_EQ(labels, 1) << "the label drawn whole, once";
        EXPECT_EQ(Drawn(pass, c.value).size(), 1u) << "the value drawn whole, once";
        for (const std::string& f : seen.found) ADD_FAILURE() << f;
    }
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
        {"a label left out beside its value", [] { WinL(172, 90, 100, "X=", "-12.345"); }, "label"},
        {"a label that gives up its separator",
         [] {
             static const char* const l[1] = {"ZOFF="};
             static const char* const v[1] = {"-1250.000"};
             List(173, 14, 91, 1, l, v, nullptr, 1, 255, nullptr, 0);
         },
         "label"},
        {"a label whole beside its value", [] { WinL(7, 60, 140, "X=", "-12.345"); }, nullptr},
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

// A label finding names the label, its font and place, what stands of it and the value beside it.
TEST(LayoutCheck, ALabelFindingSaysWhatStandsOfItBesideWhichValue) {
    static const char* const l[1] = {"ZOFF="};
    static const char* const v[1] = {"-1250.000"};
    Checked c = CheckOf([] { List(173, 14, 91, 1, l, v, nullptr, 1, 255, nullptr, 0); });
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.lines[0],
              "label \"ZOFF=\" small 178 16 shortened to \"ZOFF\" beside \"-1250.000\"");
    c = CheckOf([] { WinL(172, 90, 100, "X=", "-12.345"); });
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.lines[0], "label \"X=\" label 177 95 left out beside \"-12.345\"");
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
