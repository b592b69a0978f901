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
bool g_overflow = false;

constexpr uint16_t kNobody = 0xFFFF;
static_assert(kLayoutTexts < kNobody, "a text index fits the owner map");
uint16_t g_owner[kScrH][kScrW];
uint8_t g_pairs[kLayoutTexts * kLayoutTexts / 8];  // overlap pairs already reported

void record(int x, int y, const char* str, Font font, int color, const TextBox* field, void*) {
    if (!str) {  // a cleared picture: what was drawn before is gone
        g_count = 0;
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
    r.colour = color & 0xFF;
    r.in_field = field != nullptr;
    r.field = field ? *field : TextBox{0, 0, 0, 0};
    std::strncpy(r.text, str, kLayoutChars - 1);
    r.text[kLayoutChars - 1] = 0;
}

// Calls f(px, py) for every ink pixel of r, on or off the picture.
template <class F>
void each_ink(const Record& r, F f) {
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
    g_overflow = false;
    SetTextHook(record, nullptr);
}

void End() {
    SetTextHook(nullptr, nullptr);
}

int Check(Report report, void* ctx) {
    int found = 0;
    char line[1100], a[512], b[512];
    auto say = [&](const char* text) {
        ++found;
        if (report) report(text, ctx);
    };
    if (g_overflow) say("overflow: more texts in one pass than the check records");

    for (auto& row : g_owner)
        for (auto& o : row) o = kNobody;
    std::memset(g_pairs, 0, sizeof g_pairs);

    for (int i = 0; i < g_count; ++i) {
        const Record& r = g_texts[i];
        bool outside = false, off_field = false;
        int lo = kScrW, hi = -1;
        each_ink(r, [&](int px, int py) {
            if (px < kTextLeft || px > kTextRight || py < 1 || py > kScrH - 2) outside = true;
            if (r.in_field && (px < r.field.left || px > r.field.right || py < r.field.top ||
                               py > r.field.bottom))
                off_field = true;
            if (px < lo) lo = px;
            if (px > hi) hi = px;
            if (!on_picture(px, py)) return;
            const uint16_t o = g_owner[py][px];
            if (o != kNobody && o != i) {
                const int bit = o * kLayoutTexts + i;
                if (!(g_pairs[bit / 8] & (1 << (bit % 8)))) {
                    g_pairs[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
                    describe(a, sizeof a, g_texts[o]);
                    describe(b, sizeof b, r);
                    std::snprintf(line, sizeof line, "overlap %s and %s at %d %d", a, b, px, py);
                    say(line);
                }
            }
            g_owner[py][px] = static_cast<uint16_t>(i);
        });
        if (outside) {
            describe(a, sizeof a, r);
            std::snprintf(line, sizeof line, "outside %s: ink in columns %d..%d", a, lo, hi);
            say(line);
        }
        if (off_field) {
            describe(a, sizeof a, r);
            std::snprintf(line, sizeof line, "field %s: ink in columns %d..%d, field %d..%d", a,
                          lo, hi, r.field.left, r.field.right);
            say(line);
        }
    }

    for (int i = 0; i < g_count; ++i) {
        const Record& r = g_texts[i];
        bool covered = false;
        int cx = 0, cy = 0;
        each_ink(r, [&](int px, int py) {
            if (covered || !on_picture(px, py) || g_owner[py][px] != i) return;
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
    return found;
}

}  // namespace layout
