// The scrolling list: field geometry, scroll track and thumb, keeping the selection in view,
// row colours, and the fixed list when everything fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gfx.h"
#include "support/trace_capture.h"
#include "widgets/widgets.h"

namespace {

constexpr int kBack = DARKGREEN;  // no widget draws with it

const char* const kLabels[64] = {
    "X0=", "Z0=", "F1=", "F2=", "F3=", "S1=", "S2=", "T1=", "T2=", "DX=", "DZ=", "N=", "R=",
    "V=",  "W=",  "K1=", "K2=", "E=",  "A",   "B",   "C",   "D",   "E",   "F",   "G",  "H",
    "I",   "J",   "K",   "L",   "M",   "N",   "O",   "P",   "Q",   "R",   "S",   "T",  "U",
    "V",   "W",   "X",   "Y",   "Z",   "a",   "b",   "c",   "d",   "e",   "f",   "g",  "h",
    "i",   "j",   "k",   "l",   "m",   "n",   "o",   "p",   "q",   "r",   "s",   "t"};
// Only the first 18 entries are given and the rest are null pointers, so the tests that pass this
// array keep to at most 18 entries.
const char* const kValues[64] = {"1.000", "2.000", "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                 "10",    "11",    "12", "13", "14", "15", "16", "17", "18"};

class ListTest : public ::testing::Test {
  protected:
    // Each byte is one pixel, so afterwards a pixel that still reads kBack is one the list did not
    // touch.
    void SetUp() override { std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF); }
};

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Searching backwards from position 0 can match only at the start of the line, so this is a prefix
// test. The lines keep their order, which lets callers take rows[0] as the first row drawn.
std::vector<std::string> starting(const std::vector<std::string>& lines, const char* prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// The standard parameter list of the cycle screens: 18 entries in 12 rows at (173, 14).
TEST_F(ListTest, StandardParameterListPutsBarAndThumbWhereTheSelectionIs) {
    // With 18 entries in 12 rows, selection 17 scrolls to 17 - 12 + 1 = 6 and so stands in row 17
    // - 6 = 11. The thumb follows the selection and not the scroll position: selection 9 leaves
    // the position at 0, yet its thumb starts at 93. The order of the cases matters, because the
    // track pixels checked after the loop belong to the last one, whose thumb at 93..101 covers
    // none of them.
    struct Case {
        int sel, pos_after, bar_row, thumb_top, thumb_bottom;
    } cases[] = {{17, 6, 11, 163, 171}, {0, 0, 0, 16, 24}, {9, 0, 9, 93, 101}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sel);
        std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF);
        int pos = 0;
        TraceCapture cap(trace::All);
        List(173, 14, 91, 12, kLabels, kValues, nullptr, 18, c.sel, &pos, 0);
        const auto& l = cap.stop();
        EXPECT_EQ(pos, c.pos_after);
        EXPECT_TRUE(has(l, "FZone1 258 " + std::to_string(c.thumb_top) + " 262 " +
                               std::to_string(c.thumb_bottom) + " 14"))
            << cap.text();
        // Rows are 13 pixels high and start 2 below the field's top. Row 11 gives 14 + 143 + 2 =
        // 159, and the bar ends at 171, the last row of the track.
        const int bar = 14 + 13 * c.bar_row + 2;
        EXPECT_TRUE(has(
            l, "FillWin 175 " + std::to_string(bar) + " 257 " + std::to_string(bar + 12) + " 3"))
            << cap.text();
        // Column 257 is the last one before the track at 258, so the bar must reach right up to
        // it.
        EXPECT_EQ(GetPixel(257, bar), BLUE);
        EXPECT_EQ(GetPixel(257, bar + 12), BLUE);
        // Values stand right-aligned clear of the track.
        EXPECT_TRUE(
            has(l, "RText 255 " + std::to_string(bar) + " \"" + kValues[c.sel] + "\" small 15"))
            << cap.text();
    }
    // Field 173..264 x 14..173; the track is a checkerboard in columns 258..262, rows 16..171.
    EXPECT_EQ(GetPixel(173, 14), DARKGREY);
    // The far corner is 173 + 91 = 264 across and 14 + 13 x 12 + 3 = 173 down, both inclusive, so
    // row 174 must be untouched.
    EXPECT_EQ(GetPixel(264, 173), WHITE);
    EXPECT_EQ(GetPixel(200, 174), kBack);
    // In the checkerboard a pixel is light grey where x + y is odd and white where it is even: 258
    // + 17 = 275 is grey, 259 + 17 = 276 is white.
    EXPECT_EQ(GetPixel(258, 17), LIGHTGREY);
    EXPECT_EQ(GetPixel(259, 17), WHITE);
    EXPECT_EQ(GetPixel(262, 171), LIGHTGREY);
    EXPECT_EQ(GetPixel(258, 16), WHITE);
    EXPECT_EQ(GetPixel(263, 50), LIGHTGREY);
}

TEST_F(ListTest, ScrollPositionMovesTheLeastToShowTheSelectionAndIsClampedToTheList) {
    struct Case {
        int pos, sel, want;
    } cases[] = {
        {6, 3, 3},     // back up: the selected row becomes the top row
        {0, 12, 1},    // down: it becomes the bottom row
        {6, 12, 6},    // already visible
        {3, 255, 3},   // no selection: unchanged
        {3, -1, 3},    // a negative selection counts as none
        {40, 255, 6},  // a position shared with a longer list is brought back to n - h
        {-2, 255, 0}, {40, 2, 2},
    };
    for (const Case& c : cases) {
        // List writes the new position back through the pointer, so it gets a copy and the case
        // keeps its starting value for the failure message.
        int pos = c.pos;
        TraceCapture cap;
        List(173, 14, 91, 12, kLabels, kValues, nullptr, 18, c.sel, &pos, 0);
        const auto rows = starting(cap.stop(), "ListRow ");
        EXPECT_EQ(pos, c.want) << c.pos << " " << c.sel;
        // This has to be an ASSERT, because rows[0] is read next.
        ASSERT_EQ(rows.size(), 12u);
        // The number after "ListRow" is the index of the entry, not of the screen row, so the
        // first line must carry the scroll position. The blank after it keeps 1 from matching 12.
        EXPECT_EQ(rows[0].rfind("ListRow " + std::to_string(c.want) + " ", 0), 0u) << rows[0];
    }
}

TEST_F(ListTest, ThumbIsAtLeastFourRowsTallAndReachesTheTrackEnd) {
    struct Case {
        int n, h, sel, top, bottom;
    } cases[] = {
        {59, 9, 0, 12, 15},     // S = 117 / 59 = 1, raised to 3
        {59, 9, 58, 125, 128},  // last entry: the bottom of the track (10 + 117 + 3 - 2)
        {52, 12, 0, 12, 15},    // S = 156 / 52 = 3
    };
    for (const Case& c : cases) {
        int pos = 0;
        TraceCapture cap(trace::All);
        List(10, 10, 100, c.h, kLabels, nullptr, nullptr, c.n, c.sel, &pos, 0);
        // Comparing the whole vector also demands that exactly one thumb is drawn. Both ends are
        // inclusive, so 12..15 is four rows for S = 3.
        EXPECT_EQ(starting(cap.stop(), "FZone1 "),
                  std::vector<std::string>{"FZone1 104 " + std::to_string(c.top) + " 108 " +
                                           std::to_string(c.bottom) + " 14"})
            << c.n << " " << c.h << " " << c.sel;
    }
}

TEST_F(ListTest, WithoutSelectionThereIsNeitherBarNorThumb) {
    int pos = 2;
    TraceCapture cap(trace::All);
    List(10, 10, 100, 4, kLabels, kValues, nullptr, 10, 255, &pos, 0);
    const auto& l = cap.stop();
    EXPECT_TRUE(starting(l, "FZone1 ").empty());
    // A selection bar would be a second FillWin, so the count of one rules it out.
    EXPECT_TRUE(starting(l, "FillWin ").size() == 1u) << cap.text();  // the field only
    // The first traced line is the call itself: x, y, w, h, the number of entries, the selection,
    // the scroll position and the highlight flag.
    EXPECT_EQ(l[0], "List 10 10 100 4 10 255 2 0");
}

TEST_F(ListTest, FixedListFitsItsEntriesWithoutTrackAndWithAFullWidthBar) {
    const char* const l[5] = {"A", "B", nullptr, "D", nullptr};
    const char* const r[5] = {"1", nullptr, "only", "4", nullptr};
    TraceCapture cap(trace::All);
    // Five entries fit in the 12 rows allowed, so the field shrinks to five rows and no scroll
    // position is needed. The null strings cover a label without value, a value without label and,
    // in the selected last row, neither.
    List(10, 20, 100, 12, l, r, nullptr, 5, 4, nullptr, 0);
    const auto& t = cap.stop();
    // Field rows 20..88 (13 x 5 + 3); the bar spans to x + w - 2.
    EXPECT_EQ(GetPixel(10, 88), DARKGREY);
    EXPECT_EQ(GetPixel(110, 88), WHITE);
    EXPECT_EQ(GetPixel(50, 89), kBack);
    EXPECT_EQ(GetPixel(106, 30), WHITE);
    // The selected row 4 starts at 20 + 13 x 4 + 2 = 74 and ends at 86. Its bar runs from column
    // 12 to 108, leaving column 109 in the colour of the border.
    EXPECT_EQ(GetPixel(108, 74), BLUE);
    EXPECT_EQ(GetPixel(12, 86), BLUE);
    EXPECT_EQ(GetPixel(109, 74), LIGHTGREY);
    EXPECT_TRUE(has(t, "RText 106 22 \"1\" small 0")) << cap.text();
    EXPECT_TRUE(has(t, "Text 15 48 \"only\" small 0")) << cap.text();  // value without label
    EXPECT_TRUE(has(t, "ListRow 4 \"\" \"\" 15")) << cap.text();       // empty but barred
    EXPECT_TRUE(starting(t, "PutPixel ").empty());

    // Without this the taller field of the first list would still cover row 24, which the empty
    // list must leave alone.
    std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF);
    // With no entries only the 3 extra pixels of height remain, so the field is rows 20..23. Null
    // arrays are accepted here.
    List(10, 20, 100, 12, nullptr, nullptr, nullptr, 0, 255, nullptr, 0);
    EXPECT_EQ(GetPixel(10, 23), DARKGREY);
    EXPECT_EQ(GetPixel(110, 23), WHITE);
    EXPECT_EQ(GetPixel(50, 24), kBack);
}

TEST_F(ListTest, RowColoursFollowSelectionHighlightAndGreying) {
    // A nonzero entry greys its row: unselected rows show colour 14 where this is 1 and colour 0
    // where it is 0.
    const int df[4] = {1, 0, 1, 0};
    struct Case {
        int sel, hlt;
        std::vector<int> colours;
        int bar;
    } cases[] = {
        {1, 0, {14, 15, 14, 0}, BLUE},
        {1, 1, {14, 9, 14, 0}, YELLOW},
        {2, 1, {14, 0, 9, 0}, YELLOW},  // a greyed row shows the selection colours
    };
    for (const Case& c : cases) {
        std::memset(VIDEOBUF, kBack, sizeof VIDEOBUF);
        TraceCapture cap;
        // The last argument picks the look of the selected row: 0 gives text colour 15 on a blue
        // bar, 1 gives colour 9 on a yellow one.
        List(10, 20, 100, 4, kLabels, kValues, df, 4, c.sel, nullptr, c.hlt);
        const auto rows = starting(cap.stop(), "ListRow ");
        ASSERT_EQ(rows.size(), 4u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rows[k].substr(rows[k].rfind(' ') + 1), std::to_string(c.colours[k]))
                << rows[k];
        // The sample lies inside the bar but right of the values, which end at column 106, so no
        // text can cover it. For selection 1 it is row 41 of a bar spanning 35..47.
        EXPECT_EQ(GetPixel(107, 20 + 13 * c.sel + 8), c.bar);
    }
}

TEST_F(ListTest, ScrollingListWithoutPositionShowsTheWarningAndNoRows) {
    TraceCapture cap(trace::All);
    List(173, 14, 91, 12, kLabels, kValues, nullptr, 18, 3, nullptr, 0);
    const auto& l = cap.stop();
    // A missing position is traced as -1 in the place of the scroll position.
    EXPECT_EQ(l[0], "List 173 14 91 12 18 3 -1 0");
    EXPECT_TRUE(has(l, "Text 10 10 \"Null pointer assignment !!!\" system 9")) << cap.text();
    EXPECT_TRUE(starting(l, "ListRow ").empty());
    // The field's frame is still drawn; it is the rows that are left out.
    EXPECT_EQ(GetPixel(173, 14), DARKGREY);
    EXPECT_EQ(GetPixel(260, 100), WHITE);  // no track
}

}  // namespace
