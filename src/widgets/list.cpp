// The scrolling list: a sunken field of 13-pixel rows with labels on the left and values on the
// right, one selected row, greyed rows, and a scroll bar whose thumb follows the selection.
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"
#include "widgets/widgets.h"
#include "widgets/widgets_internal.h"

namespace {

constexpr int kPitch = 13;

struct RowStyle {
    int text;
    int bar;  // -1: no bar
};

RowStyle style(int k, int sel, const int* df, int hlt) {
    if (k == sel) return hlt ? RowStyle{RED, YELLOW} : RowStyle{WHITE, BLUE};
    if (df && df[k]) return {LIGHTGREY, -1};
    return {BLACK, -1};
}

// One row: the label from the left; the value right-aligned at vx beside a label (the label
// yielding to it, see ValueBeside), or from the left in place of a missing label.
void row(int x, int ry, int vx, int k, const char* const* ltxt, const char* const* rtxt,
         int colour) {
    const char* l = ltxt ? ltxt[k] : nullptr;
    const char* r = rtxt ? rtxt[k] : nullptr;
    TextField field(x + 2, ry, vx, ry + kPitch - 1);
    if (l && r)
        ValueBeside(x + 5, ry, l, SMALL, vx, r, SMALL, x + 3, vx, colour);
    else if (l)
        LabelText(x + 5, ry, l, SMALL, colour);
    else if (r)
        Text(FitInk(x + 5, r, SMALL, x + 3, vx), ry, r, SMALL, colour);
}

void trace_rows(int first, int count, const char* const* ltxt, const char* const* rtxt,
                const int* df, int sel, int hlt) {
    if (trace::g_level == trace::Off) return;
    for (int k = first; k < first + count; ++k)
        trace::call("ListRow", k, trace::Str{ltxt ? ltxt[k] : nullptr},
                    trace::Str{rtxt ? rtxt[k] : nullptr}, style(k, sel, df, hlt).text);
}

}  // namespace

// The screens pass the selection as an unsigned byte, 255 meaning none; a negative one is taken
// as none too, so it cannot turn into a row index before the first entry.
void List(int x, int y, int w, int h, const char* const* ltxt, const char* const* rtxt,
          const int* df, int n, int sel, int* pos, int hlt) {
    const int h_in = h, sel_in = sel;
    if (n < 0) n = 0;
    if (h < 0) h = 0;
    if (sel < 0) sel = n;
    if (n < h) h = n;
    const int H = kPitch * h + 3;
    const bool scrolls = n > h;

    // The scroll position is settled before anything is drawn, so the trace can list the rows.
    if (scrolls && pos) {
        // A position variable shared with a longer list may point past this one's end.
        if (*pos > n - h) *pos = n - h;
        if (*pos < 0) *pos = 0;
        if (sel < *pos)
            *pos = sel;
        else if (sel >= *pos + h && sel < n)
            *pos = sel - h + 1;
    }
    trace::call("List", x, y, w, h_in, n, sel_in, scrolls ? (pos ? *pos : -1) : 0, hlt);
    if (!scrolls)
        trace_rows(0, n, ltxt, rtxt, df, sel, hlt);
    else if (pos)
        trace_rows(*pos, h, ltxt, rtxt, df, sel, hlt);
    trace::Scope in;

    SunkenField(x, y, x + w, y + H);

    if (!scrolls) {
        if (sel < n)
            FillWin(x + 2, y + kPitch * sel + 2, x + w - 2, y + kPitch * sel + 14,
                    style(sel, sel, df, hlt).bar);
        for (int k = 0; k < n; ++k)
            row(x, y + kPitch * k + 2, x + w - 4, k, ltxt, rtxt, style(k, sel, df, hlt).text);
        return;
    }

    if (!pos) {
        Text(10, 10, "Null pointer assignment !!!", SYSTEM, RED);
        return;
    }

    // Scroll track: a five-pixel checkerboard along the right edge.
    for (int r = y + 2; r <= y + H - 2; ++r)
        for (int j = 0; j < 5; ++j) PutPixel(x + w - 6 + j, r, (r + j) % 2 ? LIGHTGREY : WHITE);

    const int top = *pos;
    if (sel < n) {
        const int i = sel - top;
        FillWin(x + 2, y + kPitch * i + 2, x + w - 7, y + kPitch * i + 14,
                style(sel, sel, df, hlt).bar);
    }
    for (int i = 0; i < h; ++i) {
        const int k = top + i;
        row(x, y + kPitch * i + 2, x + w - 9, k, ltxt, rtxt, style(k, sel, df, hlt).text);
    }

    // The thumb follows the selected entry: the first at the top of the track, the last at the
    // bottom.
    if (sel < n) {
        int S = kPitch * h / n;
        if (S <= 2) S = 3;
        const int T = n > 1 ? (kPitch * h - S - 1) * sel / (n - 1) : 0;
        FZone1(x + w - 6, y + T + 2, x + w - 2, y + T + 2 + S, LIGHTGREY);
    }
}
