// The program list and the machine-parameter view: whole passes of the dispatcher seen through
// the trace (rows, selection, scroll position, label box, information line, soft keys, hand
// wheel, message and help), and golden pictures of a few states.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "gfx/font.h"
#include "support/screen_test.h"
#include "text/util.h"

namespace {

// Runs whole passes of the dispatcher on a frame poked into DBUF and compares the trace lines they
// leave with literal text. DBUF[0x101] picks the entry of the list; on entry 32 a nonzero
// DBUF[0x104] swaps the list for the parameter view and names the parameter. The two views keep
// their window positions in the globals PgmListCPos and PPos, which outlive a pass, so the order
// of passes inside a test matters. Tests that loop over cases call SetUp() again before poking,
// because a poke would otherwise carry over into the next case.
constexpr int kWhite = 15, kBlack = 0, kGrey = 14, kRed = 9;

// The sub-mode that selects each of the 23 rows.
constexpr int kRowSub[23] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                             12, 13, 14, 15, 16, 21, 22, 23, 30, 31, 32};

// The English names of the rows (row 16 while DBUF[0x6E] is 0).
const char* const kNames[23] = {
    "Pgm 0",
    "Pgm 1",
    "Pgm 2",
    "Pgm 3",
    "Pgm 4",
    "Pgm 5",
    "Pgm 6",
    "Pgm 7",
    "Pgm 8",
    "Pgm 9",
    "A",
    "P",
    "K/K",
    "Program group",
    "Kegel",
    "Size correction",
    "Wheel diameter",
    "Grinding wheel",
    "Laser gauge",
    "Reference point B",
    "Scale factor (cos)",
    "Set Up",
    "Machine parameters",
};

// Starts each test in English and in mode 3. The constructor runs once per test, so the SetUp()
// calls made by hand inside loops do not repeat these two steps, and a case that needs another
// language or mode has to poke it.
class ProgramList : public ScreenTest {
  protected:
    ProgramList() {
        StartInEnglish();
        StartInMode(3);
    }
    // The framework calls this once before the test body, and the loops call it again for each
    // case. It rewrites the six availability bytes and the scale factor, so a case that changes
    // 0x230 or 0x0D6 must poke them after this call or lose its value.
    void SetUp() override {
        ScreenTest::SetUp();
        // Every entry available.
        for (int off : {0x25A, 0x0FA, 0x258, 0x233, 0x235, 0x230}) DBUF[off] = 1;
        // The factor is held in ten-thousandths: 10000 stands for 1, and 8660 is shown as 0.8660.
        // With 10000 here FV comes out unscaled unless a case sets its own factor.
        Put24(0x0D6, 10000);  // cos = 1
    }
    // Changes only the sub-mode byte before the pass. The rest of the frame and the window
    // position left by the previous call stay, which the scrolling tests depend on.
    static Lines Entry(int sub) {
        DBUF[0x101] = static_cast<uint8_t>(sub);
        return Pass();
    }
    static std::string Info(const Lines& l) { return One(l, "PgmInfo"); }
    static std::string InfoLine(const char* text) { return "PgmInfo 24 178 240 " + Quoted(text); }
    // After the place, width, 8 visible rows and 23 rows in total come the selected row, the first
    // visible row and the edit highlight. A selected row of 255 means that none is selected.
    static std::string ListLine(int sel, int pos) {
        return "List 24 60 240 8 23 " + std::to_string(sel) + " " + std::to_string(pos) + " 0";
    }
};

// The visible rows of the pass: row number -> name and colour.
std::map<int, std::pair<std::string, int>> Rows(const Lines& lines) {
    // Keyed by row number, not by place in the window, so results of several scroll positions can
    // be merged. Asking for a row that was not visible yields an empty name and colour 0, which
    // looks like black, so check for white or for the name.
    std::map<int, std::pair<std::string, int>> rows;
    for (const std::string& l : Only(lines, "ListRow")) {
        // ListRow k "name" "" colour
        const size_t q1 = l.find('"'), q2 = l.find('"', q1 + 1);
        // The number starts at index 8, after "ListRow ", and ends before the space in front of
        // the quote. For row 12 the quote is at index 11, so 11 - 9 = 2 digits are taken.
        const int k = std::stoi(l.substr(8, q1 - 9));
        rows[k] = {l.substr(q1 + 1, q2 - q1 - 1), std::stoi(l.substr(l.rfind(' ') + 1))};
    }
    return rows;
}

TEST_F(ProgramList, OnePassDrawsLabelListInformationLineWheelAndMessageInThisOrder) {
    DBUF[0x14F] = 36;
    DBUF[0x14E] = 0x02;
    Put24(0x00B, 12345);
    const Lines want = {"screen ScrC",
                        "Background",
                        "ScrLabel 1 \"P5\" \" !\" \"\"",
                        ListLine(5, 0),
                        "ListRow 0 \"Pgm 0\" \"\" 0",
                        "ListRow 1 \"Pgm 1\" \"\" 0",
                        "ListRow 2 \"Pgm 2\" \"\" 0",
                        "ListRow 3 \"Pgm 3\" \"\" 0",
                        "ListRow 4 \"Pgm 4\" \"\" 0",
                        "ListRow 5 \"Pgm 5\" \"\" 15",
                        "ListRow 6 \"Pgm 6\" \"\" 0",
                        "ListRow 7 \"Pgm 7\" \"\" 0",
                        "PgmInfo 24 178 240 \"Plunge grinding, probe  FV = 12.345\"",
                        "HandWheel 7 61 0",
                        "Msg 255 0"};
    Lines l = Entry(5);
    const Lines keys = SoftKeys(l);
    // The four soft-key lines end the trace. They are read into keys first, then cut off here, so
    // that the exact order of everything drawn before them can be compared as one list.
    l.resize(l.size() - 4);
    EXPECT_EQ(l, want);
    EXPECT_EQ(keys, Labels({}));
}

// Label box, information line, soft keys and hand wheel of every entry.
TEST_F(ProgramList, EveryEntryShowsItsLabelInformationLineKeysAndHandWheel) {
    // FV is multiplied by the factor and cut, not rounded: 12345 * 8660 / 10000 = 10690.77 shows
    // as 10.690. With 0x230 at 0 the factor is ignored and 12.345 remains. In inch the count is
    // halved and shown with four decimals, so 12345 becomes 6172 and reads 0.6172, and -12 becomes
    // -6 and reads -0.0006. The wheel diameter ignores the inch flag.
    constexpr int kCyc = 0x14F, kFlags = 0x14E, kFV = 0x00B, kEdit = 0x07B, kInch = 0x257;
    // One entry with its pokes and the full set of expected parts. A poke is offset, value and,
    // where the field is wider than a byte, its size in bytes. A default label in keys stands for
    // an empty key, and keys left out at the end are expected empty too. The wheel text is place
    // and legend: 7 61 is the resting place, 7 172 the one used while an editable value is being
    // edited.
    struct Case {
        const char* what;
        int sub;
        std::vector<Poke> frame;
        const char* label;  // null: no label box
        const char* info;   // null: no information line
        std::vector<Label> keys;
        const char* wheel;
    };
    // clang-format off
    const Case cases[] = {
        {"P cycle with probe", 5, {{kCyc, 36}, {kFlags, 2}, {kFV, 12345, 3}},
         "P5", "Plunge grinding, probe  FV = 12.345", {}, "7 61 0"},
        {"message 109 drops FV", 5, {{kCyc, 36}, {kFlags, 2}, {0x0EB, 109}},
         "P5", "Plunge grinding, probe", {}, "7 61 0"},
        {"probe text needs both bits", 5, {{kCyc, 36}},
         "P5", "Plunge grinding  FV = 0.000", {}, "7 61 0"},
        {"unknown cycle: invisible mark", 3, {{kCyc, 7}},
         "\xAF" "3", "Traverse  FV = 0.000", {}, "7 61 0"},
        {"A cycle", 0, {{kCyc, 9}}, "A0", "Traverse  FV = 0.000", {}, "7 61 0"},
        {"W cycle", 9, {{kCyc, 65}}, "W9", "Traverse  FV = 0.000", {}, "7 61 0"},
        {"P cycle", 1, {{kCyc, 4}}, "P1", "Plunge grinding  FV = 0.000", {}, "7 61 0"},
        {"touch-probe cycle 18: grid mark", 2, {{kCyc, 18}},
         "}2", "Plunge grinding  FV = 0.000", {}, "7 61 0"},
        {"touch-probe cycle 19", 4, {{kCyc, 19}}, "}4", "Traverse  FV = 0.000", {}, "7 61 0"},
        {"touch-probe cycle 50 with probe", 6, {{kCyc, 50}, {kFlags, 2}},
         "}6", "Plunge grinding, probe  FV = 0.000", {}, "7 61 0"},
        {"FV scaled by cos", 8, {{kCyc, 4}, {kFV, 0x003039, 3}, {0x0D6, 0x0021D4, 3}},
         "P8", "Plunge grinding  FV = 10.690", {}, "7 61 0"},
        {"FV unscaled while scaling is off", 8,
         {{kCyc, 4}, {0x230, 0}, {kFV, 0x003039, 3}, {0x0D6, 0x0021D4, 3}},
         "P8", "Plunge grinding  FV = 12.345", {}, "7 61 0"},
        {"FV in inch", 7, {{kCyc, 4}, {kInch, 1}, {kFV, 12345, 3}},
         "P7", "Plunge grinding  FV = 0.6172", {}, "7 61 0"},
        {"single A", 10, {{0x013, -12}, {0x011, 25}},
         "A", "Traverse INCL = -12 INCP = 25", {}, "7 61 0"},
        {"single A in inch", 10, {{kInch, 1}, {0x013, -12}, {0x011, 25}},
         "A", "Traverse INCL = -0.0006 INCP = 0.0012", {}, "7 61 0"},
        {"single P", 11, {{0x010, 1234, 2}}, "P", "Plunge grinding  SPEED = 1234", {}, "7 61 0"},
        {"single P in inch", 11, {{kInch, 1}, {0x010, 1234, 2}},
         "P", "Plunge grinding  SPEED = 0.0617", {}, "7 61 0"},
        {"camber, fine", 12, {}, "K/K", "Camber grinding, fine steps", {}, "7 61 0"},
        {"camber, coarse", 12, {{0x25B, 1}}, "K/K", "Camber grinding, coarse steps", {}, "7 61 0"},
        {"group", 13, {}, "GRP", nullptr, {}, "7 61 0"},
        {"taper", 14, {}, "KEG", nullptr, {}, "7 61 0"},
        {"size correction", 15, {}, "D", nullptr, {}, "7 61 0"},
        {"diameter", 16, {}, "DIA", nullptr, {{}, {"ADJ", "DIA"}}, "7 61 0"},
        {"wheel diameter", 21, {{0x104, 1}, {0x0C0, 398500, 3}},
         nullptr, "Wheel diameter = 398.500 mm", {{}, {}, {"SET", "SD"}}, "7 61 0"},
        {"wheel diameter, editing, inch (still mm)", 21,
         {{0x104, 0x21}, {kEdit, 1}, {kInch, 1}, {0x0C0, 398500, 3}},
         nullptr, "Wheel diameter = 398.500 mm", {{}, {}, {"SET", "SD"}}, "7 172 3"},
        {"wheel speed: low nibble 0", 21, {{0x104, 0x10}, {kEdit, 1}, {0x0C4, 35}},
         nullptr, "Peripheral speed = 35 m/s", {{}, {}, {"SET", "SP"}}, "7 172 0"},
        {"wheel speed with I/O", 21, {{0x16E, 1}, {0x0C4, 35}},
         nullptr, "Peripheral speed = 35 m/s", {{}, {}, {"SET", "SP"}, {"", "I/O"}}, "7 61 0"},
        {"laser gauge", 22, {}, nullptr, nullptr, {}, "7 61 0"},
        {"reference point B", 23, {{0x0AF, 1000, 3}},
         nullptr, "B = 1.000 mm", {{}, {"RES"}, {"SET"}}, "7 61 0"},
        {"reference point B, inch, editing", 23, {{kInch, 1}, {kEdit, 1}, {0x0AF, 254000, 3}},
         nullptr, "B = 12.7000 inch", {{}, {"RES"}, {"SET"}}, "7 172 3"},
        {"scale factor", 30, {{0x0D6, 8660, 3}},
         nullptr, "cos = 0.8660  ", {{}, {"SET", "1.0"}, {"SET"}}, "7 61 0"},
        {"scale factor, editing", 30, {{kEdit, 1}, {0x0D6, 8660, 3}},
         nullptr, "cos = 0.8660  ", {{}, {"SET", "1.0"}, {"SET"}}, "7 172 3"},
        {"set-up", 31, {}, nullptr, nullptr, {{}, {"SET", "UP"}}, "7 61 0"},
        {"set-up, editing bit has no effect", 31, {{kEdit, 1}},
         nullptr, nullptr, {{}, {"SET", "UP"}}, "7 61 0"},
        {"machine parameters", 32, {}, nullptr, nullptr, {{}, {}, {"SET"}}, "7 61 0"},
        {"machine parameters with I/O", 32, {{0x16E, 1}},
         nullptr, nullptr, {{}, {}, {"SET"}, {"", "I/O"}}, "7 61 0"},
        {"access code being entered", 32, {{kEdit, 1}, {0x153, 1234, 3}},
         nullptr, "Access code = 1234", {{}, {}, {"SET"}}, "7 172 0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Needed before every case: cases set the inch flag, the edit bit or the scaling byte, and
        // the next one counts on the starting values.
        SetUp();
        Put(c.frame);
        const Lines l = Entry(c.sub);
        SCOPED_TRACE(c.what);
        // Only() gives all matching lines, so comparing with a one-element list also catches a
        // label box drawn twice.
        const Lines label = Only(l, "ScrLabel");
        if (c.label) {
            EXPECT_EQ(label, Lines{"ScrLabel 1 " + Quoted(c.label) + " \" !\" \"\""});
        } else {
            // The text after << is evaluated only when the check fails, that is when label has an
            // element, so label[0] is never read from an empty list.
            EXPECT_TRUE(label.empty()) << label[0];
        }
        // One() gives an empty string when the pass has no such line, so an entry without an
        // information line is compared with "".
        EXPECT_EQ(Info(l), c.info ? InfoLine(c.info) : "");
        EXPECT_EQ(SoftKeys(l), Labels(c.keys));
        EXPECT_EQ(Only(l, "HandWheel"), Lines{std::string("HandWheel ") + c.wheel});
    }
}

TEST_F(ProgramList, SubModesWithoutARowShowNoSelectionNoLabelAndNoInformationLine) {
    // Goes through every value the byte can hold, not just those near the table, so gaps such as
    // 17 to 20 and 24 to 29 and the values above 32 are covered as well.
    for (int sub = 0; sub < 256; ++sub) {
        bool has_row = false;
        int row = 255;
        for (int r = 0; r < 23; ++r)
            if (kRowSub[r] == sub) has_row = true, row = r;
        // Entries with a row may scroll the window. Starting each pass at 0 makes the later check
        // against ListLine(255, 0) show that a pass without a selection leaves the position alone.
        PgmListCPos = 0;
        const Lines l = Entry(sub);
        const Lines list = Only(l, "List");
        ASSERT_EQ(list.size(), 1u);
        // Cuts the last two numbers, the window position and the highlight, by finding the second
        // space from the end. What remains ends in the selected row, so this check holds for rows
        // that scroll the list too.
        EXPECT_EQ(list[0].substr(0, list[0].rfind(' ', list[0].rfind(' ') - 1)),
                  "List 24 60 240 8 23 " + std::to_string(row))
            << sub;
        if (has_row) continue;
        EXPECT_TRUE(Only(l, "ScrLabel").empty()) << sub;
        EXPECT_TRUE(Only(l, "PgmInfo").empty()) << sub;
        EXPECT_EQ(Only(l, "HandWheel"), Lines{"HandWheel 7 61 0"}) << sub;
        EXPECT_EQ(SoftKeys(l), Labels({})) << sub;
        EXPECT_EQ(list[0], ListLine(255, 0)) << sub;  // the window stays where it was
    }
}

TEST_F(ProgramList, TheVersionLineShowsOnEntry32OnlyWhileNothingIsEdited) {
    // DBUF[0x104] is still 0 here, so entry 32 shows the program list and not the parameter view.
    // The version message comes as an extra line before the usual Msg 255 0, and both are expected
    // in that order.
    Lines l = Entry(32);
    EXPECT_EQ(Only(l, "Msg"), (Lines{"Msg 253 199", "Msg 255 0"}));
    EXPECT_EQ(Info(l), "");
    DBUF[0x07B] = 0x01;
    l = Entry(32);
    EXPECT_EQ(Only(l, "Msg"), Lines{"Msg 255 0"});
    // Entries 0, 21 and 31 have a row and 33 has none; with the edit bit clear, none of them may
    // bring up the extra message.
    for (int sub : {0, 21, 31, 33}) {
        DBUF[0x07B] = 0;
        EXPECT_EQ(Only(Entry(sub), "Msg"), Lines{"Msg 255 0"}) << sub;
    }
}

TEST_F(ProgramList, AllRowsCarryTheirNamesAndRow16FollowsTheMachineType) {
    // The value 0x80 shows that any nonzero byte switches the name, not just 1 or the low bits.
    for (int typo : {0, 1, 0x80}) {
        DBUF[0x06E] = static_cast<uint8_t>(typo);
        std::map<int, std::string> seen;
        // A pass draws only 8 of the 23 rows. Selecting each row in turn makes the window pass
        // over the whole list, and the names of all passes are collected under their row numbers.
        for (int r = 0; r < 23; ++r)
            for (const auto& [k, row] : Rows(Entry(kRowSub[r]))) seen[k] = row.first;
        // Without this check a row that never became visible would only turn up below as an empty
        // name.
        ASSERT_EQ(seen.size(), 23u);
        for (int r = 0; r < 23; ++r) {
            const std::string want = r == 16 && typo ? "Wheel dressing" : kNames[r];
            EXPECT_EQ(seen[r], want) << r << " typo " << typo;
        }
    }
}

TEST_F(ProgramList, EachAvailabilityByteGreysOutItsOwnRowOnly) {
    struct Case {
        int off, row;
    };
    // The last three offsets are also machine parameters in the table further down: 0x233 is P35,
    // 0x235 is P37 and 0x230 is P32. Changing one of these parameters to 0 therefore greys out a
    // row of the program list.
    const Case cases[] = {{0x25A, 12}, {0x0FA, 14}, {0x258, 15},
                          {0x233, 17}, {0x235, 18}, {0x230, 20}};
    for (const Case& c : cases) {
        SetUp();
        DBUF[c.off] = 0;
        std::map<int, int> colour;
        // Two window positions are enough to see every row that can turn grey: 12 shows rows 12 to
        // 19 and 15 shows rows 15 to 22, together the 11 rows counted below.
        for (int top : {12, 15}) {
            PgmListCPos = top;  // no selection keeps the window where it is
            // Sub-mode 19 has no row, so nothing is drawn white and the colours show availability
            // alone.
            for (const auto& [k, row] : Rows(Entry(19))) colour[k] = row.second;
        }
        ASSERT_EQ(colour.size(), 11u);
        for (const auto& [k, col] : colour)
            EXPECT_EQ(col, k == c.row ? kGrey : kBlack) << "byte " << c.off << " row " << k;
        // Selected, the row is drawn as selected all the same.
        EXPECT_EQ(Rows(Entry(kRowSub[c.row]))[c.row].second, kWhite);
    }
}

TEST_F(ProgramList, ScalingOffShowsFvUnscaledInTheNextPass) {
    DBUF[0x14F] = 4;
    Put24(0x00B, 12345);
    Put24(0x0D6, 5000);
    DBUF[0x101] = 9;
    // 12345 * 5000 / 10000 = 6172.5, which is cut to 6172. No SetUp() runs between the two passes,
    // so the second shows the effect of the one changed byte.
    EXPECT_EQ(Info(Pass()), InfoLine("Plunge grinding  FV = 6.172"));
    DBUF[0x230] = 0;
    EXPECT_EQ(Info(Pass()), InfoLine("Plunge grinding  FV = 12.345"));
}

TEST_F(ProgramList, TheWindowFollowsTheSelectionDownAndBackByTheLeastScroll) {
    int pos = 0;
    for (int r = 0; r < 23; ++r) {
        // With 8 visible rows the last one is pos + 7. Row 8 is the first to move the window, to
        // 1, and row 22 ends at 15, the largest position.
        if (r > pos + 7) pos = r - 7;
        EXPECT_EQ(Only(Entry(kRowSub[r]), "List")[0], ListLine(r, pos)) << "down " << r;
    }
    EXPECT_EQ(pos, 15);
    for (int r = 22; r >= 0; --r) {
        // On the way up nothing moves until the selection leaves the top: rows 22 to 15 keep
        // position 15, and row 14 is the first to pull it to 14.
        if (r < pos) pos = r;
        EXPECT_EQ(Only(Entry(kRowSub[r]), "List")[0], ListLine(r, pos)) << "up " << r;
    }
    EXPECT_EQ(PgmListCPos, 0);
}

TEST_F(ProgramList, ScrollPositionsSurviveOtherScreensAndEachOther) {
    Entry(31);  // row 21: the window shows rows 14..21
    ASSERT_EQ(PgmListCPos, 14);
    // Parameter 59 is list row 58. The parameter view shows 9 rows, so its window moves to 58 - 8
    // = 50.
    DBUF[0x104] = 59;
    Entry(32);  // the parameter view keeps its own position
    ASSERT_EQ(PPos, 50);
    ASSERT_EQ(PgmListCPos, 14);
    // Clears the parameter number so that entry 32 would show the program list again; the passes
    // in other modes that follow must leave both positions as they are.
    DBUF[0x104] = 0;
    DBUF[0x100] = 0;  // manual mode for a pass
    Entry(31);
    DBUF[0x100] = 17;  // and a mode with no screen
    Entry(31);
    DBUF[0x100] = 3;
    EXPECT_EQ(Only(Entry(16), "List")[0], ListLine(16, 14));  // same window, row 16 in it
    DBUF[0x104] = 52;
    // Parameter 52 is row 51, which already lies in the window 50 to 58, so the position kept from
    // before must not change.
    EXPECT_EQ(Only(Entry(32), "List")[0], "List 25 63 130 9 59 51 50 0");
    // Mode 22 with sub-mode 0x20 is the same screen with the same position.
    DBUF[0x100] = 22;
    DBUF[0x104] = 0;
    // Sub-mode 0x20 is entry 32, row 22. The window still stands at 14 and shows up to row 21, so
    // it moves down by one to 15.
    EXPECT_EQ(Only(Entry(0x20), "List")[0], ListLine(22, 15));
}

TEST_F(ProgramList, ALanguageChangeRenamesTheRowsInTheSamePassAndKeepsTheSelection) {
    Lines l = Entry(22);
    EXPECT_EQ(Rows(l)[18].first, "Laser gauge");
    EXPECT_EQ(Rows(l)[13].first, "Program group");
    // A value of 1 gives the German names and 0, further down, the Czech ones. Entry 22 is row 18
    // with the window at 11, so rows 12, 13 and 16 are visible for the checks as well.
    DBUF[0x16D] = 1;
    l = Entry(22);
    EXPECT_EQ(Only(l, "List")[0], ListLine(18, 11));
    EXPECT_EQ(Rows(l)[18], std::make_pair(std::string("Lasermessger\xC3\xA4t"), kWhite));
    EXPECT_EQ(Rows(l)[13].first, "Programmgruppe");
    EXPECT_EQ(Rows(l)[16].first, "Durchmesser");
    EXPECT_EQ(Rows(l)[12].first, "K/K");
    DBUF[0x16D] = 0;
    DBUF[0x06E] = 1;
    l = Entry(22);
    // The literal is split before the last letter because a hex escape takes in every hex digit
    // that follows, and the letter e is one.
    EXPECT_EQ(Rows(l)[16].first,
              "Orovn\xC3\xA1n\xC3\xAD kotou\xC4\x8D"
              "e");
}

// Every information line fits its field in every language with the longest values.
TEST_F(ProgramList, InformationLinesFitTheirFieldInEveryLanguage) {
    // Equals -2^23. It gives seven digits and a minus sign, so it takes more room than the largest
    // positive value, 8388607.
    constexpr int kMost = -8388608;  // the widest 24-bit value
    struct Case {
        int sub;
        std::vector<Poke> frame;
    };
    // clang-format off
    const Case cases[] = {
        {0, {{0x14F, 1}}}, {0, {{0x14F, 0x20}, {0x14E, 2}}}, {0, {}},
        {10, {{0x011, -128}, {0x013, -128}}}, {11, {{0x010, 0xFFFF, 2}}},
        {12, {}}, {12, {{0x25B, 1}}}, {21, {{0x104, 1}}}, {21, {{0x0C4, 255}}},
        {23, {}}, {30, {}}, {32, {{0x07B, 1}, {0x153, kMost, 3}}},
    };
    // clang-format on
    for (int lang : {0, 1, 2})
        for (int inch : {0, 1})
            for (const Case& c : cases) {
                SetUp();
                DBUF[0x16D] = static_cast<uint8_t>(lang);
                DBUF[0x257] = static_cast<uint8_t>(inch);
                // Must follow SetUp(), which puts the factor at 0x0D6 back to 10000. The extreme
                // values go into every case, and the case then adds the bytes that choose its
                // text.
                Put({{0x00B, kMost, 3}, {0x0C0, kMost, 3}, {0x0AF, kMost, 3}, {0x0D6, kMost, 3}});
                Put(c.frame);
                DBUF[0x101] = static_cast<uint8_t>(c.sub);
                // Calls the drawing directly instead of going through Entry(), because the check
                // measures the text left in the global s and needs no trace.
                Screen();  // the text of the line is left in s
                // From x + 5 to the last white column x + w - 2 of the field.
                EXPECT_LE(GetTextWidth(s, SMALL), 240 - 5 - 1)
                    << GetTextWidth(s, SMALL) << " "
                    << "language " << lang << " inch " << inch << " entry " << c.sub << ": " << s;
            }
}

// ---- the machine parameters ----------------------------------------------------------------

class MachineParameters : public ProgramList {
  protected:
    // The parameter number counts from 1 while the list rows count from 0, so parameter 48 is row
    // 47. Show(0) would bring up the program list instead.
    static Lines Show(int k) {
        DBUF[0x104] = static_cast<uint8_t>(k);
        return Entry(32);
    }
    // The row drawn in the colours of the selection (white on blue, or red on yellow).
    static std::string Selected(const Lines& l) {
        for (const std::string& r : Only(l, "ListRow")) {
            const int colour = std::stoi(r.substr(r.rfind(' ') + 1));
            if (colour == kWhite || colour == kRed) return r;
        }
        return "";
    }
};

TEST_F(MachineParameters, ThePassShowsLabelListWheelAndHelpRow) {
    // The value 36 is shown as the cycle text "P PZ" in the row of P48, not as a number. Parameter
    // 48 is row 47, so a window of 9 rows starts at 47 - 8 = 39.
    DBUF[0x240] = 36;
    Lines l = Show(48);
    const Lines keys = SoftKeys(l);
    l.resize(l.size() - 4);
    EXPECT_EQ(l, (Lines{"screen ScrC", "Background", "ScrLabel 0 \"PRM\" \"\" \"\"",
                        "List 25 63 130 9 59 47 39 0", "ListRow 39 \"P40=\" \"\" 0",
                        "ListRow 40 \"P41=\" \"0\" 0", "ListRow 41 \"P42=\" \"\" 0",
                        "ListRow 42 \"P43=\" \"0\" 0", "ListRow 43 \"P44=\" \"0\" 0",
                        "ListRow 44 \"P45=\" \"\" 0", "ListRow 45 \"P46=\" \"\" 0",
                        "ListRow 46 \"P47=\" \"\" 0", "ListRow 47 \"P48=\" \"P PZ\" 15",
                        "HandWheel 7 61 0", "Msg 10 47", "FSHelp 10 47"}));
    EXPECT_EQ(keys, Labels({{}, {"RES"}, {"SET"}}));
    // The edit bit shows in two places: the last number of the List line becomes 1 and the colour
    // of the selected row changes from 15 to 9.
    DBUF[0x07B] = 0x01;  // being edited: red on yellow
    EXPECT_EQ(Only(Show(48), "List")[0], "List 25 63 130 9 59 47 39 1");
    EXPECT_EQ(Selected(Show(48)), "ListRow 47 \"P48=\" \"P PZ\" 9");
}

TEST_F(MachineParameters, EveryParameterShowsItsFieldInItsKind) {
    // One case per parameter with the byte poked and the text expected in both units. P20, P21 and
    // P24 are 24-bit lengths: 350000 reads 350.000 or, halved, 17.5000, and a single count halves
    // to 0.0000. P48 to P57 turn a cycle number into text and stay blank for 5, 0 and 255. An
    // offset of -1 pokes nothing and expects a blank, while P39 stays blank although its byte is
    // set.
    struct Case {
        int k;
        int off;    // -1: no field
        int value;  // u8, or s24 for the lengths
        const char* metric;
        const char* inch;
    };
    // clang-format off
    const Case cases[] = {
        {1, 0x200, 7, "7", "7"}, {2, 0x201, 255, "255", "255"}, {3, 0x202, 3, "3", "3"},
        {4, 0x203, 4, "4", "4"}, {5, 0x204, 5, "5", "5"}, {6, 0x206, 6, "6", "6"},
        {7, 0x207, 70, "70", "70"}, {8, 0x205, 80, "80", "80"}, {9, 0x20C, 9, "9", "9"},
        {10, 0x20D, 10, "10", "10"}, {11, 0x20E, 11, "11", "11"}, {12, 0x210, 12, "12", "12"},
        {13, 0x211, 13, "13", "13"}, {14, 0x20F, 14, "14", "14"}, {15, 0x216, 0x11, "DE", "DE"},
        {16, 0x217, 16, "16", "16"}, {17, 0x218, 1, "in", "in"}, {18, 0x219, 2, "2", "2"},
        {19, 0x21A, 2, "HDATP", "HDATP"}, {20, 0x21B, -12345, "-12.345", "-0.6172"},
        {21, 0x21E, 350000, "350.000", "17.5000"}, {22, 0x221, 22, "22", "22"},
        {23, 0x222, 23, "23", "23"}, {24, 0x223, 1, "0.001", "0.0000"},
        {25, 0x226, 1, "\xF1", "\xF1"}, {26, 0x227, 26, "26", "26"}, {27, 0x228, 27, "27", "27"},
        {28, 0x229, 28, "28", "28"}, {29, 0x22A, 29, "29", "29"}, {30, 0x22C, 30, "30", "30"},
        {31, 0x22D, 31, "31", "31"}, {32, 0x230, 0, "\xF0", "\xF0"}, {33, 0x231, 1, "\xF1", "\xF1"},
        {34, 0x232, 34, "34", "34"}, {35, 0x233, 35, "35", "35"}, {36, 0x234, 36, "36", "36"},
        {37, 0x235, 0, "\xF0", "\xF0"}, {38, -1, 0, "", ""}, {39, 0x237, 39, "", ""},
        {40, -1, 0, "", ""}, {41, 0x239, 41, "41", "41"}, {42, -1, 0, "", ""},
        {43, 0x23B, 43, "43", "43"}, {44, 0x23C, 44, "44", "44"}, {45, -1, 0, "", ""},
        {46, -1, 0, "", ""}, {47, -1, 0, "", ""}, {48, 0x240, 4, "P", "P"},
        {49, 0x241, 9, "A", "A"}, {50, 0x242, 18, "zapich TCHIN", "zapich TCHIN"},
        {51, 0x243, 19, "podel TCHIN", "podel TCHIN"}, {52, 0x244, 36, "P PZ", "P PZ"},
        {53, 0x245, 50, "zapich TCHIN PZ", "zapich TCHIN PZ"}, {54, 0x246, 65, "W", "W"},
        {55, 0x247, 5, "", ""}, {56, 0x248, 0, "", ""}, {57, 0x249, 255, "", ""},
        {58, -1, 0, "", ""}, {59, -1, 0, "", ""},
    };
    // clang-format on
    ASSERT_EQ(sizeof cases / sizeof cases[0], 59u);
    for (const Case& c : cases)
        for (int inch : {0, 1}) {
            // Some of these bytes steer the program list as well, such as 0x230, so each case
            // starts from fresh values.
            SetUp();
            DBUF[0x257] = static_cast<uint8_t>(inch);
            const bool length = c.k == 20 || c.k == 21 || c.k == 24;
            if (c.off >= 0) {
                if (length)
                    Put24(c.off, c.value);
                else
                    DBUF[c.off] = static_cast<uint8_t>(c.value);
            }
            const std::string label = "P" + std::to_string(c.k) + "=";
            EXPECT_EQ(Selected(Show(c.k)), "ListRow " + std::to_string(c.k - 1) + " \"" + label +
                                               "\" " + Quoted(inch ? c.inch : c.metric) + " 15")
                << "P" << c.k << " inch " << inch;
        }
}

TEST_F(MachineParameters, HelpRow10AndTheFullScreenPagesFollowTheSelectedParameter) {
    // Parameters with a full-screen page. The others still ask for FSHelp in row 10, but their
    // fourth key has no legend.
    const std::set<int> pages = {5, 11, 15, 16, 20, 21, 22, 23, 26, 27, 28, 29, 35, 36, 43, 44};
    for (int k = 1; k <= 59; ++k) {
        const Lines l = Show(k);
        const std::string row = std::to_string(k - 1);
        EXPECT_EQ(Only(l, "Msg"), Lines{"Msg 10 " + row}) << k;
        EXPECT_EQ(Only(l, "FSHelp"), Lines{"FSHelp 10 " + row}) << k;
        EXPECT_EQ(SoftKeys(l), Labels({{}, {"RES"}, {"SET"}, {pages.count(k) ? "HELP" : ""}})) << k;
    }
    // Holding the fourth key shows the page in place of the screen and its soft keys.
    Buttons = 8;
    Lines l = Show(5);
    EXPECT_STREQ(LastScreenName(), "ScrC");
    EXPECT_EQ(Only(l, "FSHelp"), Lines{"FSHelp 10 4"});
    EXPECT_TRUE(SoftKeys(l).empty());
    // Without a page the key changes nothing.
    l = Show(48);
    EXPECT_EQ(SoftKeys(l), Labels({{}, {"RES"}, {"SET"}}));
    // With diagnostic access the held key opens the diagnostics instead (mode 3), while mode 22
    // keeps the program list and its page.
    DBUF[0x16E] = 1;
    Show(5);
    EXPECT_STREQ(LastScreenName(), "ScrDGN");
    DBUF[0x100] = 22;
    l = Show(5);
    EXPECT_STREQ(LastScreenName(), "ScrC");
    EXPECT_TRUE(SoftKeys(l).empty());
}

TEST_F(MachineParameters, NumbersPastTheTableSelectNoRowAndAskForNoHelp) {
    // A position inside the list, so that the unchanged 20 in the trace shows that an unknown
    // number does not scroll.
    PPos = 20;
    for (int k : {60, 61, 100, 200, 255}) {
        // Holding the help key must make no difference here: the soft keys are still drawn and no
        // page is asked for.
        Buttons = 8;
        const Lines l = Show(k);
        EXPECT_EQ(Only(l, "List")[0], "List 25 63 130 9 59 255 20 0") << k;
        EXPECT_EQ(Only(l, "Msg"), Lines{"Msg 255 0"}) << k;
        EXPECT_TRUE(Only(l, "FSHelp").empty()) << k;
        EXPECT_EQ(SoftKeys(l), Labels({{}, {"RES"}, {"SET"}})) << k;
        EXPECT_EQ(Selected(l), "") << k;
    }
    // A window position left out of range is brought back into the list.
    PPos = 58;
    EXPECT_EQ(Only(Show(60), "List")[0], "List 25 63 130 9 59 255 50 0");
}

// ---- pictures ------------------------------------------------------------------------------

TEST_F(ProgramList, PicturesMatchTheirGoldens) {
    ExpectGoldens({"ScrC-program-scaled", "ScrC-wheel-diameter", "ScrC-params"});
}

}  // namespace
