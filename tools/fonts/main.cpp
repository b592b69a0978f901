// opdisplay-fonts: shows what the display's fonts hold.
//
//   opdisplay-fonts --sheet FILE.png [--scale N] [--only REF]
//                                                  every glyph of the eight font references in a
//                                                  labelled grid, plus the composed pictures
//   opdisplay-fonts --metrics                      one line per present glyph:
//                                                  <reference> 0x<code> <width> <height>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/version.h"
#include "gfx/font.h"
#include "gfx/gfx.h"
#include "host/stdfds.h"
#include "png/png.h"

namespace {

// One way of addressing the display's fonts. Loops over a reference stop at codes, so a shifted
// font is not indexed at 128 or above. The name serves three uses: the --only argument, the
// section title and the first word of a --metrics line.
struct Ref {
    Font font;
    const char* name;
    int codes;  // 256 for a font array, 128 for a shifted font
};

// The order here is the order of the sections in the sheet and of the lines from --metrics. A new
// entry is picked up by both and by --only, but kUsage lists the names by hand.
const Ref kRefs[8] = {
    {SYSTEM, "system", 256}, {SMALLDIGIT, "small-digit", 128},
    {SMALL, "small", 256},   {SMALLCAPS, "small-caps", 128},
    {LARGE, "large", 256},   {LABEL, "label", 128},
    {SYMBOL, "symbol", 256}, {LCD, "lcd", 128},
};

const char kUsage[] =
    "usage: opdisplay-fonts --sheet FILE.png [--scale N] [--only REF] | --metrics | --help |\n"
    "       --version\n"
    "  --sheet FILE.png  draw every glyph of every font reference into a PNG (scale 1..4, "
    "default 2)\n"
    "  --only REF        draw one reference only (system, small-digit, small, small-caps, large,\n"
    "                    label, symbol, lcd) or the composed pictures (composed)\n"
    "  --metrics         print <reference> 0x<code> <width> <height> for every present glyph\n";

// Returns 2, so that a wrong command line can be told from a PNG that could not be written, for
// which sheet() returns 1.
int usage_error(const std::string& msg) {
    std::fprintf(stderr, "opdisplay-fonts: %s (try --help)\n", msg.c_str());
    return 2;
}

// ---- a small RGB canvas ----------------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

// Rows run top to bottom without padding, three bytes per pixel, and start out white.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 3, 255) {}
    // Clips to the canvas, so the drawing code above it needs no bounds checks. In a canvas 352
    // wide, pixel (2, 1) starts at byte (352 + 2) * 3 = 1062.
    void set(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // Both corners are inclusive: fill(0, 0, 9, 0, c) sets ten pixels.
    void fill(int x0, int y0, int x1, int y1, Rgb c) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, c);
    }
};

const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGrid{200, 200, 200}, kBox{255, 244, 178},
    kLabel{40, 70, 160}, kTitle{0, 0, 0}, kPanel{196, 196, 196};

// The mask keeps the index within the first 16 palette entries; 17 gives entry 1.
Rgb palette_rgb(int i) {
    const RGB& p = PALETTE[i & 15];
    return {png::expand6(p.r), png::expand6(p.g), png::expand6(p.b)};
}

// Draws code c of font with its top-left corner at (x, y); returns the advance.
int glyph(Canvas& cv, int x, int y, Font font, int c, Rgb colour, const Rgb* box = nullptr) {
    const int w = GlyphWidth(font, c), h = GlyphHeight(font, c);
    // Width 0 marks an absent glyph. It draws nothing and does not advance, so text() passes over
    // it without leaving a gap.
    if (w == 0) return 0;
    // Each record starts with eight header words, then come the rows, with bit 15 as the leftmost
    // pixel. At fontgen's 32 words per glyph, code 0x41 begins at word 2080 and its first row is
    // word 2088; a row of 0xC000 sets columns 0 and 1.
    const uint16_t* rec = font + c * kGlyphWords;
    if (box) cv.fill(x, y, x + w - 1, y + h - 1, *box);
    for (int r = 0; r < h && r < 24; ++r)
        for (int k = 0; k < w && k < 16; ++k)
            if (rec[8 + r] & (0x8000u >> k)) cv.set(x + k, y + r, colour);
    return w;
}

// Reads the string as unsigned bytes, since a negative char would index in front of the font.
// Returns the x just after the last glyph.
int text(Canvas& cv, int x, int y, const char* s, Font font, Rgb colour) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        x += glyph(cv, x, y, font, *p, colour);
    return x;
}

// Height of the tallest glyph. section_height() and sheet() both take the cell height from here,
// which keeps the measured and the drawn layout equal.
int font_height(const Ref& ref) {
    int h = 0;
    for (int c = 0; c < ref.codes; ++c)
        if (GlyphHeight(ref.font, c) > h) h = GlyphHeight(ref.font, c);
    return h;
}

// The row must be below codes / 16, because all 16 codes of it may be looked up.
bool row_used(const Ref& ref, int row) {
    for (int c = row * 16; c < row * 16 + 16; ++c)
        if (GlyphWidth(ref.font, c)) return true;
    return false;
}

// A glyph of 16 pixels drawn from x + 1 ends at x + 16, which leaves two white columns before the
// grid line at x + 19.
constexpr int kCellW = 20;
constexpr int kMargin = 24;
constexpr int kTitleH = 18;
constexpr int kLabelH = 9;

// Must add up to exactly what sheet() advances y by for the same reference. With glyphs up to 12
// rows and six used rows that is 18 + 6 * (9 + 12 + 4) + 8 = 176. If the two drift apart, the end
// of the sheet is clipped or left blank.
int section_height(const Ref& ref) {
    int rows = 0;
    for (int r = 0; r < ref.codes / 16; ++r) rows += row_used(ref, r);
    return kTitleH + rows * (kLabelH + font_height(ref) + 4) + 8;
}

// The pictures the display composes from several glyphs, in the colours it draws them in.
constexpr int kComposedH = 200;

// Draws into a band of fixed height. The pictograms start at y0 + 58; if they wrap twice, the
// labels below reach y0 + 186. A third wrap would push them past the 200 rows, where Canvas::set
// drops the pixels.
void composed(Canvas& cv, int y0) {
    const int bg = LIGHTGREY;
    cv.fill(0, y0, cv.w - 1, y0 + kComposedH - 1, palette_rgb(bg));
    text(cv, 4, y0 + 2, "Composed pictures (display colours)", SMALL, kTitle);
    int y = y0 + 18;
    // Hand wheel, plain and with its three legends.
    int x = 6;
    // Mode 0 is the plain wheel; modes 1 to 3 add legend 0x12 to 0x14, seven rows above the
    // wheel's origin.
    for (int mode = 0; mode < 4; ++mode) {
        glyph(cv, x, y + 7, SYMBOL, 0x10, palette_rgb(BLACK));
        glyph(cv, x, y + 7, SYMBOL, 0x11, palette_rgb(YELLOW));
        if (mode) glyph(cv, x, y, SYMBOL, 0x11 + mode, palette_rgb(BLACK));
        x += 22;
    }
    // Help symbol: four layers in their colours.
    const int hx = x + 6;
    // Left half, right half and colour of each layer. Later layers paint over earlier ones, so the
    // order matters.
    const int layers[4][3] = {{0x16, 0x17, DARKMAGENTA},
                              {0x18, 0x19, MAGENTA},
                              {0x1A, 0x1B, WHITE},
                              {0x1C, 0x1D, YELLOW}};
    for (const auto& l : layers) {
        // The right half starts where the left one ends, using the advance that glyph() returns.
        int nx = hx + glyph(cv, hx, y, SYMBOL, l[0], palette_rgb(l[2]));
        glyph(cv, nx, y, SYMBOL, l[1], palette_rgb(l[2]));
    }
    x = hx + 34;
    // Grinding wheel frames on their yellow backing, and the chevron frames.
    for (int f = 0; f < 11; ++f) {
        cv.fill(x + 2, y, x + 8, y + 11, palette_rgb(YELLOW));
        glyph(cv, x, y, SYMBOL, 0x40 + f, palette_rgb(BLACK));
        x += 14;
    }
    y += 26;
    x = 6;
    // Each frame is drawn twice, 16 pixels apart, to cover a yellow bar 32 pixels wide.
    for (int f = 0; f < 8; ++f) {
        cv.fill(x, y - 1, x + 31, y + 7, palette_rgb(YELLOW));
        glyph(cv, x, y, SYMBOL, 0x50 + f, palette_rgb(BLACK));
        glyph(cv, x + 16, y, SYMBOL, 0x50 + f, palette_rgb(BLACK));
        x += 38;
    }
    y += 14;
    // The title pictograms as the screens combine them.
    const char* pictos[] = {" !", "\"#",      "$%", "&'", "()", "*+", ",-", "0", "12", "6",
                            "78", "12\x15$%", "3",  "4",  "5",  "9",  ":",  ";", "<",  "`abcd"};
    x = 6;
    for (const char* p : pictos) {
        // Measured first so that a pictogram made of several glyphs wraps as a whole. At a canvas
        // width of 352, one 40 wide at x = 310 would end at 350, beyond 346, and moves to the next
        // line.
        int w = 0;
        for (const unsigned char* q = reinterpret_cast<const unsigned char*>(p); *q; ++q)
            w += GlyphWidth(SYMBOL, *q);
        if (x + w > cv.w - 6) {
            x = 6;
            y += 30;
        }
        text(cv, x, y, p, SYMBOL, palette_rgb(BLACK));
        x += w + 10;
    }
    y += 30;
    // A label with the hand symbol and one with a code text.
    x = 6;
    cv.fill(x, y, x + 38, y + 38, palette_rgb(CYAN));
    glyph(cv, x + 12, y + 8, LABEL, 0x01, palette_rgb(BLACK));
    x += 48;
    cv.fill(x, y, x + 60, y + 38, palette_rgb(YELLOW));
    text(cv, x + 6, y + 12, "B12", LABEL, palette_rgb(BLACK));
    x += 70;
    cv.fill(x, y, x + 103, y + 24, palette_rgb(GREEN));
    // A hex escape takes in every hex digit that follows, so a digit placed directly after \x7E
    // would become part of it.
    text(cv, x + 4, y + 4, "LCD \x7E 123\x5C", LCD, palette_rgb(BLACK));
    text(cv, x + 4, y + 13, "Hello, world!", LCD, palette_rgb(BLACK));
}

// Works in two passes: the first sums the section heights to size the canvas, the second draws.
// Both must apply the same --only filter.
int sheet(const char* path, int scale, const std::string& only) {
    int width = kMargin + 16 * kCellW + 8;
    int height = 0;
    for (const Ref& ref : kRefs)
        if (only.empty() || only == ref.name) height += section_height(ref);
    if (only.empty() || only == "composed") height += kComposedH;
    Canvas cv(width, height);
    int y = 0;
    char buf[64];
    for (const Ref& ref : kRefs) {
        if (!only.empty() && only != ref.name) continue;
        const int fh = font_height(ref);
        cv.fill(0, y, width - 1, y + kTitleH - 3, kPanel);
        std::snprintf(buf, sizeof buf, "%s  (%d codes, up to %d rows)", ref.name, ref.codes, fh);
        text(cv, 4, y + 2, buf, SMALL, kTitle);
        y += kTitleH;
        for (int row = 0; row < ref.codes / 16; ++row) {
            // section_height() leaves out the same rows.
            if (!row_used(ref, row)) continue;
            std::snprintf(buf, sizeof buf, "%X", row);
            text(cv, 6, y + kLabelH, buf, SMALL, kLabel);
            for (int col = 0; col < 16; ++col) {
                const int c = row * 16 + col;
                const int x = kMargin + col * kCellW;
                cv.fill(x, y, x + kCellW - 2, y + kLabelH + fh + 2, kWhite);
                std::snprintf(buf, sizeof buf, "%02X", c);
                text(cv, x + 1, y, buf, LCD, kLabel);
                // The box shows the glyph's full extent, so a present glyph without set pixels
                // still appears as a pale box, while an absent one leaves its cell white.
                glyph(cv, x + 1, y + kLabelH, ref.font, c, kBlack, &kBox);
                // Only the bottom and right edges are drawn; starting at x - 1 joins the line to
                // that of the cell on the left.
                for (int k = x - 1; k < x + kCellW; ++k) cv.set(k, y + kLabelH + fh + 3, kGrid);
                for (int k = y; k < y + kLabelH + fh + 4; ++k) cv.set(x + kCellW - 1, k, kGrid);
            }
            y += kLabelH + fh + 4;
        }
        y += 8;
    }
    if (only.empty() || only == "composed") composed(cv, y);

    // Enlarges by repeating pixels: at scale 2, target pixel (5, 3) copies source pixel (2, 1).
    std::vector<uint8_t> big(static_cast<size_t>(width) * scale * height * scale * 3);
    for (int yy = 0; yy < height * scale; ++yy)
        for (int xx = 0; xx < width * scale; ++xx)
            std::memcpy(&big[(static_cast<size_t>(yy) * width * scale + xx) * 3],
                        &cv.px[(static_cast<size_t>(yy / scale) * width + xx / scale) * 3], 3);
    std::string err;
    if (!png::png_write_rgb(path, width * scale, height * scale, big.data(), &err)) {
        std::fprintf(stderr, "opdisplay-fonts: %s\n", err.c_str());
        return 1;
    }
    return 0;
}

// Lists all the references; --only does not narrow it.
void metrics() {
    for (const Ref& ref : kRefs)
        for (int c = 0; c < ref.codes; ++c) {
            const int w = GlyphWidth(ref.font, c);
            if (w) std::printf("%s 0x%02X %d %d\n", ref.name, c, w, GlyphHeight(ref.font, c));
        }
}

}  // namespace

int main(int argc, char** argv) {
    host::std_fds_guard("opdisplay-fonts");
    const char* sheet_path = nullptr;
    bool want_metrics = false;
    int scale = 2;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            return cli::print_version("opdisplay-fonts");
        } else if (a == "--sheet") {
            if (++i >= argc) return usage_error("--sheet needs a file name");
            sheet_path = argv[i];
        } else if (a == "--scale") {
            if (++i >= argc) return usage_error("--scale needs a number");
            char* end = nullptr;
            long v = std::strtol(argv[i], &end, 10);
            // The *end test refuses trailing text such as "2x"; an empty argument parses as 0 and
            // fails the lower bound.
            if (*end || v < 1 || v > 4) return usage_error("--scale must be 1..4");
            scale = static_cast<int>(v);
        } else if (a == "--only") {
            if (++i >= argc) return usage_error("--only needs a reference name");
            only = argv[i];
            // The composed pictures are not an entry of kRefs, so their name is accepted
            // separately. An unknown name has to stop here, as sheet() would match no section and
            // end up with a canvas of height 0.
            bool known = only == "composed";
            for (const Ref& ref : kRefs) known = known || only == ref.name;
            if (!known) return usage_error("unknown reference \"" + only + "\"");
        } else if (a == "--metrics") {
            want_metrics = true;
        } else {
            return usage_error("unknown argument \"" + a + "\"");
        }
    }
    if (!sheet_path && !want_metrics)
        return usage_error("nothing to do: give --sheet or --metrics");
    // Both outputs may be asked for in one run; the exit status is then that of the sheet.
    if (want_metrics) metrics();
    if (sheet_path) return sheet(sheet_path, scale, only);
    return 0;
}
