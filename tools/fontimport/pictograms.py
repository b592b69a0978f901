"""The pictograms of the symbol font and the special glyphs of the large and label fonts, drawn
for this display with a few raster helpers. Used once by import.py; the committed ASCII art in
data/fonts/ is the source of the build."""

import math

import glyphs as G

LABELS = {
    0x10: "hand-wheel-outline", 0x11: "hand-wheel-body", 0x12: "legend-10x", 0x13: "legend-20x",
    0x14: "legend-100x", 0x15: "gap",
    0x16: "help-outline-left", 0x17: "help-outline-right", 0x18: "help-body-left",
    0x19: "help-body-right", 0x1A: "help-lit-left", 0x1B: "help-lit-right",
    0x1C: "help-question-left", 0x1D: "help-question-right",
    0x20: "signpost-left", 0x21: "signpost-right", 0x22: "diamond-left", 0x23: "diamond-right",
    0x24: "path-left", 0x25: "path-right",
    0x26: "radius-tl-left", 0x27: "radius-tl-right", 0x28: "radius-tr-left", 0x29: "radius-tr-right",
    0x2A: "radius-bl-left", 0x2B: "radius-bl-right", 0x2C: "radius-br-left", 0x2D: "radius-br-right",
    0x30: "one-axis", 0x31: "two-axes-left", 0x32: "two-axes-right", 0x33: "three-axes",
    0x34: "wheel", 0x35: "workpiece", 0x36: "wheel-dresser", 0x37: "stepped-left",
    0x38: "stepped-right", 0x39: "infeed", 0x3A: "probe", 0x3B: "taper", 0x3C: "camber",
}
for i in range(11):
    LABELS[0x40 + i] = f"grinding-wheel-frame-{i}"
for i in range(8):
    LABELS[0x50 + i] = f"chevrons-frame-{i}"
for i in range(5):
    LABELS[0x60 + i] = f"chevrons-frame-{i}"

DIGITS3x5 = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"],
}


def split(rows, w_left):
    return [r[:w_left] for r in rows], [r[w_left:] for r in rows]


# ---- hand wheel ------------------------------------------------------------------------------

def hand_wheel():
    n = 15
    c = 7.0
    d = lambda x, y: math.hypot(x - c, y - c)
    inside = lambda x, y: d(x, y) <= 7.3
    out = G.Canvas(n, n)
    body = G.Canvas(n, n)
    for y in range(n):
        for x in range(n):
            if not inside(x, y):
                continue
            edge = any(not inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            r = d(x, y)
            if edge or 3.6 < r <= 4.6 or r <= 1.6:
                out.set(x, y)
            elif r > 4.6:
                body.set(x, y)
    # Three spokes from the hub to the rim.
    for ang in (90, 210, 330):
        a = math.radians(ang)
        for t in range(2, 5):
            out.set(c + t * math.cos(a), c - t * math.sin(a))
    # The crank knob on the rim, lower right.
    return out.rows(), body.rows()


def legend(text):
    cv = G.Canvas(15, 6)
    digits = text[:-1]
    width = 4 * len(digits) + 3
    x = (15 - width) // 2
    for ch in digits:
        cv.stamp(DIGITS3x5[ch], x, 0)
        x += 4
    cv.stamp(["#.#", ".#.", "#.#"], x, 2)
    return cv.rows()


# ---- help symbol -----------------------------------------------------------------------------

QUESTION = [
    ".####.",
    "##..##",
    "....##",
    "...##.",
    "..##..",
    "......",
    "..##..",
]


def help_symbol():
    """A block in oblique view, 25 x 20: front face, top face and right face. Layers: 1 outline,
    2 body (top and right faces), 3 lit front face, 4 the question mark on the top face."""
    w, h = 25, 20
    cv = G.Canvas(w, h)
    fx0, fy0, fx1, fy1 = 0, 10, 15, 19  # front face
    dx, dy = 9, -10  # depth
    top = [(fx0, fy0), (fx1, fy0), (fx1 + dx, fy0 + dy), (fx0 + dx, fy0 + dy)]
    right = [(fx1, fy0), (fx1 + dx, fy0 + dy), (fx1 + dx, fy1 + dy), (fx1, fy1)]
    cv.poly_fill([(x + 0.5, y + 0.5) for x, y in top], 2)
    cv.poly_fill([(x + 0.5, y + 0.5) for x, y in right], 2)
    cv.fill(fx0, fy0, fx1, fy1, 3)
    for poly in (top, right):
        for i in range(len(poly)):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
            cv.line(x0, y0, x1, y1, 1)
    cv.rect(fx0, fy0, fx1, fy1, 1)
    # The question mark stands upright on the middle of the top face.
    qx, qy = 9, 2
    for r, row in enumerate(QUESTION):
        for k, ch in enumerate(row):
            if ch == "#":
                cv.set(qx + k, qy + r, 4)
    layers = [cv.rows(v) for v in (1, 2, 3, 4)]
    return [split(l, 14) for l in layers]


# ---- title pictograms (16 x 24 tiles) --------------------------------------------------------

def arrow_head(cv, x, y, direction, size=3):
    for i in range(size + 1):
        if direction == "r":
            cv.line(x - i, y - i, x - i, y + i)
        elif direction == "l":
            cv.line(x + i, y - i, x + i, y + i)
        elif direction == "u":
            cv.line(x - i, y + i, x + i, y + i)
        elif direction == "d":
            cv.line(x - i, y - i, x + i, y - i)


def signpost():
    cv = G.Canvas(32, 24)
    cv.fill(7, 12, 8, 23)  # post
    cv.fill(3, 23, 12, 23)  # foot
    pts = [(2, 2), (22, 2), (29, 7), (22, 12), (2, 12)]
    for i in range(len(pts)):
        cv.line(*pts[i], *pts[(i + 1) % len(pts)])
    cv.line(2, 3, 2, 11)
    cv.line(6, 7, 20, 7)  # the sign's arrow
    arrow_head(cv, 21, 7, "r", 2)
    return cv


def diamond_entry():
    cv = G.Canvas(28, 24)
    cx, cy, r = 18, 12, 9
    for i in range(r + 1):
        for sx, sy in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            cv.set(cx + sx * i, cy + sy * (r - i))
    cv.fill(0, 11, 13, 12)
    arrow_head(cv, 16, 11, "r", 3)
    arrow_head(cv, 16, 12, "r", 3)
    return cv


def rect_path():
    cv = G.Canvas(32, 24)
    cv.rect(3, 4, 28, 19)
    cv.rect(4, 5, 27, 18)
    arrow_head(cv, 18, 4, "r", 3)
    arrow_head(cv, 13, 19, "l", 3)
    arrow_head(cv, 28, 13, "d", 3)
    arrow_head(cv, 3, 10, "u", 3)
    return cv


def corner_radius(corner):
    """A block with one rounded corner and its radius arrow; corner in 'tl', 'tr', 'bl', 'br'."""
    cv = G.Canvas(32, 24)
    x0, y0, x1, y1 = 4, 3, 27, 20
    r = 11
    cx = x0 + r if "l" in corner else x1 - r
    cy = y0 + r if "t" in corner else y1 - r
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            in_corner_box = (x < cx if "l" in corner else x > cx) and (y < cy if "t" in corner else y > cy)
            if in_corner_box and math.hypot(x - cx, y - cy) > r + 0.3:
                continue
            border = x in (x0, x1) or y in (y0, y1)
            if in_corner_box:
                border = math.hypot(x - cx, y - cy) > r - 0.9
            if border:
                cv.set(x, y)
            elif (x + y) % 4 == 0 and not in_corner_box:
                cv.set(x, y)  # hatching of the material; the corner keeps the radius arrow
    # Radius arrow from the centre of the arc out to the arc, with its head on the arc.
    sx = -1 if "l" in corner else 1
    sy = -1 if "t" in corner else 1
    n = int(r * 0.7071) - 1
    for t in range(0, n + 1):
        cv.set(cx + sx * t, cy + sy * t)
    hx, hy = cx + sx * n, cy + sy * n
    cv.set(hx - sx, hy)
    cv.set(hx - 2 * sx, hy)
    cv.set(hx, hy - sy)
    cv.set(hx, hy - 2 * sy)
    # The centre mark.
    cv.set(cx - sx, cy)
    cv.set(cx, cy - sy)
    return cv


def one_axis():
    cv = G.Canvas(16, 24)
    cv.fill(1, 11, 13, 12)
    arrow_head(cv, 14, 11, "r", 3)
    arrow_head(cv, 14, 12, "r", 3)
    cv.fill(1, 8, 1, 15)
    return cv


def two_axes():
    cv = G.Canvas(32, 24)
    cv.fill(4, 3, 5, 20)
    cv.fill(4, 19, 27, 20)
    arrow_head(cv, 4, 2, "u", 3)
    arrow_head(cv, 5, 2, "u", 3)
    arrow_head(cv, 28, 19, "r", 3)
    arrow_head(cv, 28, 20, "r", 3)
    return cv


def three_axes():
    cv = G.Canvas(16, 24)
    cv.line(4, 4, 4, 18)
    cv.line(4, 18, 14, 18)
    cv.line(4, 18, 0, 22)
    arrow_head(cv, 4, 3, "u", 2)
    arrow_head(cv, 15, 18, "r", 2)
    return cv


def wheel_tile():
    cv = G.Canvas(16, 24)
    cv.ring(7.5, 11.5, 7.6, 6.4)
    cv.ring(7.5, 11.5, 2.6, 1.4)
    for a in range(0, 360, 45):
        cv.set(7.5 + 4.5 * math.cos(math.radians(a)), 11.5 + 4.5 * math.sin(math.radians(a)))
    return cv


def workpiece_tile():
    cv = G.Canvas(16, 24)
    cv.rect(1, 6, 14, 17)
    cv.line(1, 11, 14, 11)
    return cv


def wheel_dresser():
    cv = G.Canvas(16, 24)
    cv.ring(7.5, 7.5, 7.6, 6.4)
    cv.ring(7.5, 7.5, 2.6, 1.4)
    for a in range(0, 360, 60):
        cv.set(7.5 + 4.5 * math.cos(math.radians(a)), 7.5 + 4.5 * math.sin(math.radians(a)))
    # Dressing tool: a holder with a pointed diamond touching the wheel.
    cv.poly_fill([(7, 16.5), (9, 16.5), (11, 20), (5, 20)])
    cv.set(7, 16)
    cv.set(8, 16)
    cv.fill(5, 20, 10, 23)
    return cv


def stepped_workpiece():
    cv = G.Canvas(32, 24)
    cv.poly_fill([(0, 8), (5, 12), (5, 12.99), (0, 17)])  # left centre point
    cv.poly_fill([(32, 8), (27, 12), (27, 12.99), (32, 17)])  # right centre point
    cv.rect(6, 5, 15, 19)
    cv.rect(15, 8, 26, 16)
    for x in range(7, 15):
        for y in range(6, 19):
            if (x + y) % 3 == 0:
                cv.set(x, y)
    for x in range(16, 26):
        for y in range(9, 16):
            if (x + y) % 3 == 0:
                cv.set(x, y)
    return cv


def infeed():
    cv = G.Canvas(16, 24)
    cv.ring(7.5, 6.5, 6.6, 5.4)
    cv.ring(7.5, 6.5, 1.6, 0.4)
    cv.fill(7, 14, 8, 19)
    arrow_head(cv, 7, 21, "d", 2)
    arrow_head(cv, 8, 21, "d", 2)
    return cv


def probe():
    cv = G.Canvas(16, 24)
    cv.rect(4, 0, 11, 9)
    cv.fill(7, 10, 8, 18)
    cv.disc(7.5, 20, 2.6)
    return cv


def taper():
    cv = G.Canvas(16, 24)
    cv.line(1, 5, 14, 8)
    cv.line(1, 18, 14, 15)
    cv.line(1, 5, 1, 18)
    cv.line(14, 8, 14, 15)
    return cv


def camber():
    cv = G.Canvas(16, 24)
    for x in range(1, 15):
        bulge = round(2.5 * math.sin(math.pi * (x - 1) / 13))
        cv.set(x, 7 - bulge)
        cv.set(x, 16 + bulge)
    cv.line(1, 7, 1, 16)
    cv.line(14, 7, 14, 16)
    return cv


# ---- bar-graph animation ---------------------------------------------------------------------

GRAIN = [(3, 1), (6, 2), (2, 4), (5, 5), (8, 6), (3, 7), (6, 9), (2, 10), (8, 10), (4, 3)]


def grinding_wheel(frame):
    """The wheel seen from the front as the bar graph shows it: an 11 x 12 rim with its spindle,
    grain specks moving down one row a frame as it turns (ten frames make one cycle)."""
    cv = G.Canvas(11, 12)
    cv.rect(1, 0, 9, 11)
    cv.fill(0, 5, 0, 6)
    cv.fill(10, 5, 10, 6)
    for x, y in GRAIN:
        yy = 1 + (y - 1 + frame) % 10
        cv.set(x, yy)
    return cv.rows()


def chevrons(frame):
    rows = []
    for y in range(7):
        d = abs(y - 3)
        rows.append("".join("#" if (x + frame) % 8 in (d, d + 1) else "." for x in range(16)))
    return rows


# ---- large and label fonts -------------------------------------------------------------------

def hand_symbol():
    """LARGE 0x81 / label 0x01: an open hand, 15 x 22, for the manual-mode label."""
    return [
        "......##.......",
        "...##.##.......",
        "...##.##.##....",
        "...##.##.##....",
        "...##.##.##.##.",
        "...##.##.##.##.",
        "...##.##.##.##.",
        "...##.##.##.##.",
        "...##.##.##.##.",
        "...##.##.##.##.",
        "#..###########.",
        "##.###########.",
        "##.###########.",
        ".#############.",
        ".#############.",
        "..############.",
        "..###########..",
        "...##########..",
        "....########...",
        "....#######....",
        "....#######....",
        "....#######....",
    ]


def label_star():
    cv = G.Canvas(12, 14)
    c = (5, 7)
    for ang in range(0, 360, 60):
        a = math.radians(ang + 90)
        for t in range(0, 6):
            x = c[0] + t * math.cos(a)
            y = c[1] - t * math.sin(a)
            cv.set(x, y)
            cv.set(x + 1, y)
    return cv.rows()


def label_grid():
    cv = G.Canvas(12, 14)
    cv.rect(0, 1, 10, 11)
    cv.line(0, 6, 10, 6)
    cv.line(5, 1, 5, 11)
    return cv.rows()


def label_small_sign():
    cv = G.Canvas(8, 14)
    cv.poly_fill([(0.5, 7), (7, 7), (3.75, 12)])
    return cv.rows()


# ---- the symbol font -------------------------------------------------------------------------

def symbol_glyphs():
    f = {}
    f[0x10], f[0x11] = hand_wheel()
    f[0x12], f[0x13], f[0x14] = legend("10x"), legend("20x"), legend("100x")
    f[0x15] = G.blank(5, 1)
    for i, (left, right) in enumerate(help_symbol()):
        f[0x16 + 2 * i], f[0x17 + 2 * i] = left, right
    pairs = [
        (0x20, signpost(), 16), (0x22, diamond_entry(), 12), (0x24, rect_path(), 16),
        (0x26, corner_radius("tl"), 16), (0x28, corner_radius("tr"), 16),
        (0x2A, corner_radius("bl"), 16), (0x2C, corner_radius("br"), 16),
        (0x31, two_axes(), 16), (0x37, stepped_workpiece(), 16),
    ]
    for code, cv, wl in pairs:
        f[code], f[code + 1] = split(cv.rows(), wl)
    f[0x30] = one_axis().rows()
    f[0x33] = three_axes().rows()
    f[0x34] = wheel_tile().rows()
    f[0x35] = workpiece_tile().rows()
    f[0x36] = wheel_dresser().rows()
    f[0x39] = infeed().rows()
    f[0x3A] = probe().rows()
    f[0x3B] = taper().rows()
    f[0x3C] = camber().rows()
    for i in range(11):
        f[0x40 + i] = grinding_wheel(i)
    for i in range(8):
        f[0x50 + i] = chevrons(i)
    for i in range(5):
        f[0x60 + i] = chevrons(i)
    return f
