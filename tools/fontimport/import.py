#!/usr/bin/env python3
"""One-off import of the display's four bitmap fonts into data/fonts/*.txt.

The text glyphs come from the public-domain misc-fixed fonts of X11 (Debian package xfonts-base,
/usr/share/fonts/X11/misc/): 7x13B and 8x13B for the system font, 6x12 for the small font, 12x24
for the large font and 10x20 for the label font. Each glyph is fitted to the width and height the
display's layouts are built on; letters the source lacks are composed from a base letter and an
accent of the same font. The small-digit, small-caps and LCD glyphs use the 5 x 7 dot-matrix set of
lcd5x7.py; the pictograms are drawn by pictograms.py.

Run once (python3 tools/fontimport/import.py [OUT_DIR]); the resulting ASCII art is committed and
may be edited by hand afterwards. The build never needs this script or xfonts-base.
"""

import os
import sys

import glyphs as G
import lcd5x7
import pcf
import pictograms

MISC = "/usr/share/fonts/X11/misc/"

# The accented letters at their code page 895 positions.
CP895 = {
    0x80: "Č", 0x81: "ü", 0x82: "é", 0x83: "ď", 0x84: "ä", 0x85: "Ď", 0x86: "Ť", 0x87: "č",
    0x88: "ě", 0x89: "Ě", 0x8B: "Í", 0x8E: "Ä", 0x8F: "Á", 0x90: "É", 0x91: "ž", 0x92: "Ž",
    0x94: "ö", 0x95: "Ó", 0x96: "ů", 0x97: "Ú", 0x98: "ý", 0x9A: "Ü", 0x9B: "Š", 0x9D: "Ý",
    0x9E: "Ř", 0x9F: "ť", 0xA0: "á", 0xA1: "í", 0xA2: "ó", 0xA3: "ú", 0xA4: "ň", 0xA5: "Ň",
    0xA6: "Ů", 0xA8: "š", 0xA9: "ř", 0x7F: "©", 0xE1: "ß", 0xE6: "µ", 0xE9: "è",
}
CZECH = [0x80, 0x82, 0x83] + list(range(0x85, 0x8A)) + [0x8B] + list(range(0x8F, 0x93)) + \
    list(range(0x95, 0x99)) + [0x9B] + list(range(0x9D, 0xA7)) + [0xA8, 0xA9]
SMALL_EXTRA = [0x81, 0x84, 0x8E, 0x94, 0x9A]

_fonts = {}


def src(name):
    if name not in _fonts:
        _fonts[name] = pcf.Font(MISC + name + ".pcf.gz")
    return _fonts[name]


def cell(name, ch):
    c = src(name).cell(ord(ch) if isinstance(ch, str) else ch)
    if c is None:
        raise KeyError(f"{name} has no glyph for {ch!r}")
    return c


def label_of(code):
    if code in CP895:
        return "'" + CP895[code] + "'"
    if 0x21 <= code <= 0x7E:
        return "'" + chr(code) + "'"
    if code == 0x20:
        return "space"
    return ""


# ---- system font (12 rows) -------------------------------------------------------------------

def system_width(code):
    ch = CP895.get(code, chr(code))
    if 1 <= code <= 0x0F:
        return code
    if ch in "!',.:;`|":
        return 5
    if ch in '"#$()+-<=>[]^fjrt{}ř':
        return 6
    if ch in "*MWmw©ť@":
        return 8
    if ch == "ď":
        return 9
    return 7


def system_glyph(code):
    ch = CP895.get(code, chr(code))
    w = system_width(code)
    if ch in "*MWmw©@":
        rows = cell("8x13B", ch)
    elif ch == "ď":
        rows = G.pad_cols(cell("7x13B", "d"), 9)
        rows = G.overlay(rows, ["#", "#", "#"], 7, 2)
    elif ch == "ť":
        rows = G.pad_cols(cell("7x13B", "t"), 8)
        rows = G.overlay(rows, ["#", "#", "#"], 5, 2)
    elif ch == "ř":
        # The 6-pixel r keeps a háček that still reads as one: narrowed r body, 5-pixel caron.
        body = G.fit_width(G.clear(cell("7x13B", "r")[1:], 0, 3), 6, False)
        return G.overlay(body, ["##.##", ".###."], 0, 1)
    else:
        rows = cell("7x13B", ch)
    assert "#" not in rows[0], (hex(code), rows)
    rows = rows[1:]  # the 13-row sources keep their top row empty
    return G.fit_width(rows, w)


def small_digit_glyphs():
    """SYSTEM 0xAC..0xB9: the 7-row digits of WinS (codes 0x2C..0x39 of the shifted font)."""
    out = {}
    lcd = lambda c: G.from_columns(lcd5x7.COLUMNS[c])
    mu = [
        "........",
        "........",
        "##...##.",
        "##...##.",
        "##...##.",
        "##..###.",
        "#####.#.",
        "##......",
        "##......",
    ]
    out[0xAC] = mu
    out[0xAD] = G.fit_width(G.bold(lcd(0x2D)[:]), 7, False)
    out[0xAE] = [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."]
    out[0xAF] = [r + ".." for r in lcd(0x25)]
    for d in range(10):
        out[0xB0 + d] = [r + ".." for r in lcd(0x30 + d)]
    return out


def build_system():
    font = {}
    for c in range(1, 0x10):
        font[c] = G.blank(c, 12)
    for c in list(range(0x20, 0x80)) + CZECH + [0xE9]:
        font[c] = system_glyph(c)
    font.update(small_digit_glyphs())
    return font


# ---- small font (12 rows) --------------------------------------------------------------------

def small_width(code):
    ch = CP895.get(code, chr(code))
    if 1 <= code <= 0x0F:
        return code
    if ch in "!',.:;`|":
        return 4
    if ch in "<>[]^fjk{}~":
        return 5
    if ch == "ť":
        return 7
    if ch in "©ď":
        return 8
    return 6


def small_glyph(code):
    ch = CP895.get(code, chr(code))
    w = small_width(code)
    rows = cell("6x12", ch)
    if ch in "ďť":
        rows = G.pad_cols(rows, w)
        return rows
    if ch == "©":
        return G.fit_width(cell("7x13", "©")[1:], w, False)
    if ch == "~":
        return G.pad_rows([".#...", "#.#.#", "...#."], 5, 12)
    return G.fit_width(rows, w)


def check_boxes():
    empty = ["############"] + ["#..........#"] * 10 + ["############"]
    empty = ["............"] + ["..........." for _ in range(0)] + []  # replaced below
    box = G.Canvas(12, 12)
    box.rect(0, 1, 10, 11)
    ticked = G.Canvas(12, 12)
    ticked.rect(0, 1, 10, 11)
    for x, y in [(2, 6), (3, 7), (4, 8), (5, 7), (6, 6), (7, 5), (8, 4), (9, 3), (10, 2), (11, 1)]:
        ticked.set(x, y)
        ticked.set(x, y + 1)
    return box.rows(), ticked.rows()


def small_caps_glyphs():
    """SMALL 0xAC..0xFF: the tag font of WinU / WinT (codes 0x2C..0x7F of the shifted font)."""
    out = {}
    lcd = lambda c: [r + "." for r in G.from_columns(lcd5x7.COLUMNS[c])]
    out[0xAC] = small_glyph(0xE6)  # µ as the small font draws it
    out[0xAD] = lcd(0x2D)
    out[0xAE] = [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."]
    for d in range(10):
        out[0xB0 + d] = lcd(0x30 + d)
    out[0xBD] = [r + "..." for r in G.from_columns(lcd5x7.COLUMNS[0x3D])]
    out[0xBD] = ["........", "........", "#######.", "........", "#######.", "........", "........"]
    for c in range(0x41, 0x5B):
        out[0x80 + c] = lcd(c)
    out[0xDE] = G.blank(5, 7)
    out[0xDF] = G.blank(6, 7)
    out[0xF3] = lcd(0x73)
    out[0xFE] = G.blank(4, 7)
    out[0xFF] = G.blank(6, 7)
    return out


def build_small():
    font = {}
    for c in range(1, 0x10):
        font[c] = G.blank(c, 12)
    for c in list(range(0x20, 0x80)) + sorted(CZECH + SMALL_EXTRA) + [0xE1, 0xE6, 0xE9]:
        font[c] = small_glyph(c)
    font[0xF0], font[0xF1] = check_boxes()
    font.update(small_caps_glyphs())
    return font


# ---- large font (24 rows) --------------------------------------------------------------------

def large_width(code):
    ch = CP895.get(code, chr(code))
    if 1 <= code <= 7:
        return 2 * code
    if 8 <= code <= 0x0F:
        return 16
    if ch in "!',.:;`|":
        return 10
    if ch in '"#()*+-<=>[]^fjrt{}ř':
        return 12
    if ch.isdigit() or ("A" <= ch <= "Z"):
        return 13
    if ch in "$%&mwďť":
        return 16
    return 14


ACCENT_OF = {"́": "acute", "̌": "caron", "̊": "ring", "̈": "diaeresis"}


def large_accent(kind, capital):
    """The accent rows of the 12x24 font: rows 0..3 for capitals, rows 3..7 for small letters."""
    if capital:
        base = {"acute": "Á", "caron": "Â", "ring": "Å"}[kind]
        rows = cell("12x24", base)[0:4]
    else:
        base = {"acute": "á", "caron": "â", "ring": "å"}[kind]
        rows = cell("12x24", base)[2:8]
    ir = G.ink_rows(rows)
    rows = rows[ir[0] : ir[1] + 1]
    if kind == "caron":
        rows = G.flip_v(rows)
    return rows


def compose_large(ch):
    import unicodedata

    d = unicodedata.normalize("NFD", ch)
    base, mark = d[0], ACCENT_OF[d[1]]
    capital = base.isupper()
    if base == "i":
        rows = G.clear(cell("12x24", "i"), 0, 7)
    else:
        rows = cell("12x24", base)
    if capital:
        # Make room for the accent: the capital loses two rows, as the font's own Á does.
        body = G.squash_rows(rows[2:21], 2)
        rows = G.blank(12, 4) + body + rows[21:]
        acc = large_accent(mark, True)
        top = 0 if len(acc) >= 3 else 1
    else:
        acc = large_accent(mark, False)
        top = 4 if len(acc) <= 3 else 3
    ic = G.ink_cols(rows[9:21])
    centre = (ic[0] + ic[1]) / 2
    ac = G.ink_cols(acc)
    acc = G.crop_cols(acc, ac[0], ac[1])
    x = int(round(centre - (len(acc[0]) - 1) / 2))
    return G.overlay(rows, acc, x, top)


def large_glyph(code):
    ch = CP895.get(code, chr(code))
    w = large_width(code)
    if ch in "ďť":
        # d and t with the apostrophe-like háček to the right of the ascender.
        base = cell("12x24", "d" if ch == "ď" else "t")
        ic = G.ink_cols(base)
        rows = G.pad_cols(["." + r[ic[0] : ic[1] + 1] for r in base], 16)
        stem = max(i for i, c in enumerate(rows[10 if ch == "ď" else 6]) if c == "#")
        apostrophe = ["##", "##", "##", ".#", "#."]
        return G.overlay(rows, apostrophe, stem + 2, 2 if ch == "ď" else 3)
    if code >= 0x80:
        rows = compose_large(ch)
    else:
        rows = cell("12x24", ch)
    return G.fit_width(rows, w, False)


def label_glyphs():
    """LARGE 0xAA..0xFF: the 14-row label font of ScrLabel / WinL (codes 0x2A..0x7F shifted)."""
    out = {}

    def from10(ch, w):
        rows = cell("10x20", ch)[3:17]
        return G.fit_width(rows, w, False)

    out[0xAA] = pictograms.label_star()
    out[0xAD] = from10("-", 10)
    out[0xAE] = from10(".", 7)
    for c in "0123456789<=>":
        out[0x80 + ord(c)] = from10(c, 12)
    for c in range(0x41, 0x5B):
        out[0x80 + c] = from10(chr(c), 10 if c == 0x49 else 12)
    out[0xDF] = G.blank(13, 14)
    out[0xFD] = pictograms.label_grid()
    out[0xFE] = pictograms.label_small_sign()
    out[0xFF] = G.blank(8, 14)
    return out


def build_large():
    font = {}
    for c in range(1, 0x10):
        font[c] = G.blank(large_width(c), 24)
    for c in list(range(0x20, 0x7F)) + CZECH:
        if c == 0x40:
            continue  # the large font has no at sign
        font[c] = large_glyph(c)
    font[0x81] = pictograms.hand_symbol()
    font.update(label_glyphs())
    return font


# ---- symbol font -----------------------------------------------------------------------------

def build_symbol():
    font = dict(pictograms.symbol_glyphs())
    for c in range(0x80, 0x100):
        code = c - 0x80
        if code in lcd5x7.COLUMNS:
            font[c] = [r + "." for r in G.from_columns(lcd5x7.COLUMNS[code])]
        else:
            font[c] = G.blank(6, 7)
    return font


# ---- output ----------------------------------------------------------------------------------

HEADER = {
    "system": "System font: 12 rows. Soft keys, title captions, bold help text. 0xAC..0xB9 hold the\n"
    "# 7-row small-digit font (codes 0x2C..0x39 of SYSTEM + 128).",
    "small": "Small font: 12 rows. Lists, messages, help lines, captions. 0xF0/0xF1 are the check\n"
    "# boxes; 0xAC..0xFF hold the 7-row small-caps tag font (codes 0x2C..0x7F of SMALL + 128).",
    "large": "Large font: 24 rows. Screen titles and big texts; 0x81 is the hand symbol. 0xAA..0xFF\n"
    "# hold the 14-row label font (codes 0x2A..0x7F of LARGE + 128).",
    "symbol": "Symbol font: pictograms, hand wheel, help symbol, grinding wheel, chevrons.\n"
    "# 0x80..0xFF hold the 6 x 7 LCD font (codes 0x00..0x7F of SYMBOL + 128).",
}

ORIGIN = (
    "# Text glyphs derived from the public-domain misc-fixed fonts of X11 (see NOTICE);\n"
    "# dot-matrix and pictogram glyphs drawn for this display. Format: a header line\n"
    "# \"0xHH 'label' WxH\", then H rows of W characters ('#' set, '.' clear).\n"
)

SYMBOL_LABELS = pictograms.LABELS


def write(path, name, font, labels):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# " + HEADER[name] + "\n" + ORIGIN)
        for code in sorted(font):
            rows = font[code]
            h, w = len(rows), len(rows[0])
            assert 1 <= w <= 16 and 1 <= h <= 24, (name, hex(code), w, h)
            assert all(len(r) == w for r in rows), (name, hex(code))
            lab = labels(code)
            f.write(f"\n0x{code:02X}{' ' + lab if lab else ''} {w}x{h}\n")
            f.write("\n".join(rows) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../data/fonts")

    def text_labels(code):
        if 1 <= code <= 0x0F:
            return "spacer"
        return label_of(code)

    def small_labels(code):
        if code == 0xF0:
            return "box"
        if code == 0xF1:
            return "ticked-box"
        if code >= 0xAC and code not in CP895:
            return "small-caps" + (" '" + chr(code - 0x80) + "'" if 0x21 <= code - 0x80 < 0x7F else "")
        return text_labels(code)

    def system_labels(code):
        if 0xAC <= code <= 0xB9:
            return "small-digit '" + chr(code - 0x80) + "'"
        return text_labels(code)

    def large_labels(code):
        if code == 0x81:
            return "hand"
        if code >= 0xAA:
            return "label" + (" '" + chr(code - 0x80) + "'" if 0x21 <= code - 0x80 < 0x7F else "")
        return text_labels(code)

    def symbol_labels(code):
        if code >= 0x80:
            return "lcd" + (" '" + chr(code - 0x80) + "'" if 0x21 <= code - 0x80 < 0x7F else "")
        return SYMBOL_LABELS.get(code, "")

    write(os.path.join(out, "system.txt"), "system", build_system(), system_labels)
    write(os.path.join(out, "small.txt"), "small", build_small(), small_labels)
    write(os.path.join(out, "large.txt"), "large", build_large(), large_labels)
    write(os.path.join(out, "symbol.txt"), "symbol", build_symbol(), symbol_labels)


if __name__ == "__main__":
    main()
