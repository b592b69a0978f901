// The layout check: a text hook records the texts of a pass, Check walks their ink.
#include "gfx/layout.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gfx/font.h"
#include "gfx/gfx.h"
#include "gfx/trace.h"

namespace layout {

namespace {

// Text and label hooks fill fixed arrays while a pass draws, and Check afterwards rebuilds the ink
// of the recorded texts from the glyph bitmaps. Begin empties the arrays and installs the hooks,
// the pass draws, End removes the hooks, and Check compares the records with each other, with
// their fields and with VIDEOBUF. The records outlast End, so Check may follow it, but VIDEOBUF
// must still hold the same picture. g_owner links Check's two walks over the texts: the first
// notes which text inked a pixel last, the second looks for pixels that no longer have that text's
// colour.
struct Record {
    int x, y;
    Font font;
    int colour;
    bool in_field;
    TextBox field;
    char text[kLayoutChars];
};

Record g_texts[kLayoutTexts];
int g_count = 0;
// Raised by either hook when its array is full, so that Check reports the pass as incompletely
// recorded.
bool g_overflow = false;

// A label beside its value and how much of it stands.
struct LabelRecord {
    int x, y;
    Font font;
    int kept, length;
    char label[kLayoutChars];
    char value[kLayoutChars];
};

LabelRecord g_labels[kLayoutLabels];
int g_label_count = 0;

// Marks a pixel that no text inked. The assertion keeps it apart from the indices 0 to 1023, so it
// can never match a text.
constexpr uint16_t kNobody = 0xFFFF;
static_assert(kLayoutTexts < kNobody, "a text index fits the owner map");
uint16_t g_owner[kScrH][kScrW];  // the last text whose ink set each pixel

struct Box {
    int l, t, r, b;
};
// Edges are inclusive, and slack widens the test in columns only. With slack 1, a box ending at
// column 10 meets one starting at column 11; a start at column 12 leaves a blank column between
// them and does not meet.
bool meet(const Box& p, const Box& q, int slack) {
    return p.l <= q.r + slack && q.l <= p.r + slack && p.t <= q.b && q.t <= p.b;
}

Box g_whole[kLayoutTexts];  // the ink box of each text

// Keeps at most 95 characters. The last byte is set by hand because strncpy writes no terminator
// when the source fills the count; a null string becomes an empty one.
void copy(char (&out)[kLayoutChars], const char* str) {
    std::strncpy(out, str ? str : "", kLayoutChars - 1);
    out[kLayoutChars - 1] = 0;
}

void record(int x, int y, const char* str, Font font, int color, const TextBox* field, void*) {
    if (!str) {  // a cleared picture: what was drawn before is gone
        g_count = 0;
        g_label_count = 0;
        return;
    }
    if (font == SYMBOL) return;  // pictograms are layered on purpose
    if (g_count == kLayoutTexts) {
        g_overflow = true;
        return;
    }
    Record& r = g_texts[g_count++];
    r.x = x;
    r.y = y;
    r.font = font;
    // Cut to one byte because Check compares it with the palette index stored in VIDEOBUF.
    r.colour = color & 0xFF;
    r.in_field = field != nullptr;
    r.field = field ? *field : TextBox{0, 0, 0, 0};
    copy(r.text, str);
}

void record_label(int x, int y, const char* label, int kept, const char* value, Font font, void*) {
    if (g_label_count == kLayoutLabels) {
        g_overflow = true;
        return;
    }
    LabelRecord& r = g_labels[g_label_count++];
    r.x = x;
    r.y = y;
    r.font = font;
    r.kept = kept;
    // The length is that of the whole label, taken before copy may cut it, since Check compares it
    // with kept.
    r.length = static_cast<int>(std::strlen(label));
    copy(r.label, label);
    copy(r.value, value);
}

// Calls f(px, py) for every ink pixel of r, on or off the picture.
template <class F>
void each_ink(const Record& r, F f) {
    // The pen starts at the text's column and moves on by each glyph's width. Bit 15 is the
    // glyph's leftmost column, so with the pen at 10 a row of 0x4000 gives one pixel at column 11.
    int pen = r.x;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(r.text); *p; ++p) {
        for (int row = 0; row < 24; ++row) {
            const uint16_t bits = GlyphBits(r.font, *p, row);
            for (int col = 0; bits && col < 16; ++col)
                if (bits & (0x8000u >> col)) f(pen + col, r.y + row);
        }
        pen += GlyphWidth(r.font, *p);
    }
}

// Calls f(box) for the ink box of every glyph of r that sets a pixel.
template <class F>
void each_glyph(const Record& r, F f) {
    int pen = r.x;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(r.text); *p; ++p) {
        // The box starts inverted, so the first ink pixel sets all four edges. If r is still -1
        // after the rows, the glyph has no ink and f is not called.
        Box g{16, 24, -1, -1};
        for (int row = 0; row < 24; ++row) {
            const uint16_t bits = GlyphBits(r.font, *p, row);
            for (int col = 0; bits && col < 16; ++col)
                if (bits & (0x8000u >> col)) {
                    if (col < g.l) g.l = col;
                    if (col > g.r) g.r = col;
                    if (row < g.t) g.t = row;
                    if (row > g.b) g.b = row;
                }
        }
        if (g.r >= 0) f(Box{pen + g.l, r.y + g.t, pen + g.r, r.y + g.b});
        pen += GlyphWidth(r.font, *p);
    }
}

// Whether the ink of two texts collides: a glyph of one inside the ink box of a glyph of the
// other (a "-" between the bars of an "=" hides there), or, on one line, glyphs whose ink boxes
// touch (an "=" against a "-" reads as one bar). *at is a column where it happens.
bool collide(const Record& p, const Box& pw, const Record& q, const Box& qw, int* at_x, int* at_y) {
    const int slack = p.y == q.y ? 1 : 0;
    // Texts whose whole ink boxes stay apart cannot have colliding glyphs, which spares the walk
    // over every pair of glyphs.
    if (!meet(pw, qw, slack)) return false;
    bool hit = false;
    each_glyph(p, [&](const Box& g) {
        // each_glyph cannot be stopped early, so the flag turns the remaining calls into no-ops
        // and keeps the position of the first collision found.
        if (hit) return;
        each_glyph(q, [&](const Box& h) {
            if (!hit && meet(g, h, slack)) {
                hit = true;
                *at_x = g.l > h.l ? g.l : h.l;
                *at_y = g.t > h.t ? g.t : h.t;
            }
        });
    });
    return hit;
}

bool on_picture(int px, int py) {
    return px >= 0 && px < kScrW && py >= 0 && py < kScrH;
}

// `"text" font x y` of a record.
void describe(char* out, int cap, const Record& r) {
    char q[4 * kLayoutChars + 3];
    trace::quote(q, sizeof q, r.text);
    std::snprintf(out, static_cast<size_t>(cap), "%s %s %d %d", q, FontName(r.font), r.x, r.y);
}

}  // namespace

void Begin() {
    g_count = 0;
    g_label_count = 0;
    g_overflow = false;
    SetTextHook(record, nullptr);
    SetLabelHook(record_label, nullptr);
}

void End() {
    SetTextHook(nullptr, nullptr);
    SetLabelHook(nullptr, nullptr);
}

int Check(Report report, void* ctx) {
    int found = 0;
    char line[2048], a[512], b[512];
    // Findings are counted here even when report is null, so a caller may ask for the number
    // alone.
    auto say = [&](const char* text) {
        ++found;
        if (report) report(text, ctx);
    };
    if (g_overflow) say("overflow: more texts in one pass than the check records");

    // The map keeps its contents between calls; owners left from an earlier check would be taken
    // for texts of this one.
    for (auto& row : g_owner)
        for (auto& o : row) o = kNobody;

    for (int i = 0; i < g_count; ++i) {
        const Record& r = g_texts[i];
        bool outside = false, off_field = false;
        // The limits start inverted. If hi stays -1, the text has no ink at column 0 or to its
        // right, and the overlap test leaves it out.
        int lo = kScrW, hi = -1, top = kScrH, bottom = -1;
        each_ink(r, [&](int px, int py) {
            if (py < top) top = py;
            if (py > bottom) bottom = py;
            if (px < kTextLeft || px > kTextRight || py < 1 || py > kScrH - 2) outside = true;
            if (r.in_field && (px < r.field.left || px > r.field.right || py < r.field.top ||
                               py > r.field.bottom))
                off_field = true;
            if (px < lo) lo = px;
            if (px > hi) hi = px;
        });
        g_whole[i] = Box{lo, top, hi, bottom};
        // Comparing only with earlier texts visits each pair once, and their boxes in g_whole are
        // already filled in.
        for (int j = 0; j < i && hi >= 0; ++j) {
            int ax = 0, ay = 0;
            if (g_whole[j].r < 0 || !collide(g_texts[j], g_whole[j], r, g_whole[i], &ax, &ay))
                continue;
            describe(a, sizeof a, g_texts[j]);
            describe(b, sizeof b, r);
            std::snprintf(line, sizeof line, "overlap %s and %s at %d %d", a, b, ax, ay);
            say(line);
        }
        // Texts are walked in drawing order, so a later one takes over the pixels it shares with
        // an earlier one. Ink off the picture has no cell in the map and must be skipped before
        // indexing.
        each_ink(r, [&](int px, int py) {
            if (on_picture(px, py)) g_owner[py][px] = static_cast<uint16_t>(i);
        });
        if (outside) {
            describe(a, sizeof a, r);
            std::snprintf(line, sizeof line, "outside %s: ink in columns %d..%d", a, lo, hi);
            say(line);
        }
        if (off_field) {
            describe(a, sizeof a, r);
            std::snprintf(line, sizeof line, "field %s: ink in columns %d..%d, field %d..%d", a, lo,
                          hi, r.field.left, r.field.right);
            say(line);
        }
    }

    // This needs the finished owner map, hence a second loop. A text answers only for pixels it
    // still owns, so ink replaced by a later text is not reported as covered.
    for (int i = 0; i < g_count; ++i) {
        const Record& r = g_texts[i];
        bool covered = false;
        int cx = 0, cy = 0;
        each_ink(r, [&](int px, int py) {
            if (covered || !on_picture(px, py) || g_owner[py][px] != i) return;
            // Only a change of colour shows here: a pixel repainted in the text's own colour
            // counts as intact.
            if (VIDEOBUF[py][px] != r.colour) {
                covered = true;
                cx = px;
                cy = py;
            }
        });
        if (covered) {
            describe(a, sizeof a, r);
            std::snprintf(line, sizeof line, "covered %s: drawn over at %d %d", a, cx, cy);
            say(line);
        }
    }

    for (int i = 0; i < g_label_count; ++i) {
        const LabelRecord& r = g_labels[i];
        // A label that stands in full is no finding. With a length of 6, kept 4 is reported as
        // shortened and kept 0 as left out.
        if (r.kept >= r.length) continue;
        char label[4 * kLayoutChars + 3], kept[4 * kLayoutChars + 3], value[4 * kLayoutChars + 3];
        trace::quote(label, sizeof label, r.label);
        trace::quote(value, sizeof value, r.value);
        if (r.kept > 0) {
            char part[kLayoutChars];
            // The kept part is the start of the label; it is copied out because quote takes a
            // terminated string.
            std::memcpy(part, r.label, static_cast<size_t>(r.kept));
            part[r.kept] = 0;
            trace::quote(kept, sizeof kept, part);
            std::snprintf(line, sizeof line, "label %s %s %d %d shortened to %s beside %s", label,
                          FontName(r.font), r.x, r.y, kept, value);
        } else {
            std::snprintf(line, sizeof line, "label %s %s %d %d left out beside %s", label,
                          FontName(r.font), r.x, r.y, value);
        }
        say(line);
    }
    return found;
}

}  // namespace layout
