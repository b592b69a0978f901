"""Small helpers on glyphs held as lists of row strings ('#' set, '.' clear)."""


def blank(w, h):
    return ["." * w for _ in range(h)]


def grid(rows):
    return [list(r) for r in rows]


def rows_of(g):
    return ["".join(r) for r in g]


def ink_cols(rows):
    cols = [c for c in range(len(rows[0]) if rows else 0) if any(r[c] == "#" for r in rows)]
    return (cols[0], cols[-1]) if cols else None


def ink_rows(rows):
    rs = [i for i, r in enumerate(rows) if "#" in r]
    return (rs[0], rs[-1]) if rs else None


def crop_cols(rows, a, b):
    return [r[a : b + 1] for r in rows]


def squash_cols(rows, n):
    """Removes n columns, preferring a column equal to its neighbour near the middle."""
    rows = list(rows)
    for _ in range(n):
        w = len(rows[0])
        col = lambda c: "".join(r[c] for r in rows)
        order = sorted(range(1, w), key=lambda c: abs(c - w / 2))
        pick = next((c for c in order if col(c) == col(c - 1)), None)
        if pick is None:
            pick = min(order, key=lambda c: col(c).count("#"))
        rows = [r[:pick] + r[pick + 1 :] for r in rows]
    return rows


def squash_rows(rows, n, lo=0, hi=None):
    """Removes n rows between lo and hi, preferring rows equal to the one above, near the middle."""
    rows = list(rows)
    hi = len(rows) - 1 if hi is None else hi
    for _ in range(n):
        mid = (lo + hi) / 2
        order = sorted(range(lo + 1, hi + 1), key=lambda r: abs(r - mid))
        pick = next((r for r in order if rows[r] == rows[r - 1]), None)
        if pick is None:
            pick = min(order, key=lambda r: rows[r].count("#"))
        del rows[pick]
        hi -= 1
    return rows


def fit_width(rows, w, keep_if_same=True):
    """Places the ink of rows in a cell w wide, keeping at least one blank column on the right
    when it fits; narrows the ink by dropping duplicate columns when it does not."""
    if keep_if_same and len(rows[0]) == w:
        return list(rows)
    ic = ink_cols(rows)
    if ic is None:
        return ["." * w for _ in rows]
    ink = crop_cols(rows, ic[0], ic[1])
    iw = len(ink[0])
    if iw > w - 1 and iw > 1:
        ink = squash_cols(ink, iw - max(w - 1, 1))
        iw = len(ink[0])
    left = max(0, (w - 1 - iw + 1) // 2)
    return [("." * left + r + "." * w)[:w] for r in ink]


def overlay(dst, src, x, y):
    """ORs the set pixels of src into dst at (x, y), clipped."""
    g = grid(dst)
    for r, row in enumerate(src):
        for c, ch in enumerate(row):
            if ch == "#" and 0 <= y + r < len(g) and 0 <= x + c < len(g[0]):
                g[y + r][x + c] = "#"
    return rows_of(g)


def clear(rows, r0, r1):
    return [("." * len(r) if r0 <= i <= r1 else r) for i, r in enumerate(rows)]


def flip_v(rows):
    return list(reversed(rows))


def flip_h(rows):
    return [r[::-1] for r in rows]


def bold(rows):
    """Doubles every set pixel to the right (classic emboldening), keeping the width."""
    out = []
    for r in rows:
        s = list(r)
        for c in range(len(r) - 1, 0, -1):
            if r[c - 1] == "#":
                s[c] = "#"
        out.append("".join(s))
    return out


def shift_down(rows, n):
    w = len(rows[0])
    return (["." * w] * n + rows)[: len(rows)] if n >= 0 else (rows[-n:] + ["." * w] * -n)


def pad_rows(rows, top, h):
    w = len(rows[0])
    out = ["." * w] * top + list(rows)
    out = out + ["." * w] * (h - len(out))
    return out[:h]


def from_columns(cols, h=7):
    """A glyph from column bytes (bit 0 the top row), as 5 x 7 dot-matrix tables are written."""
    return ["".join("#" if (c >> r) & 1 else "." for c in cols) for r in range(h)]


class Canvas:
    """A tiny raster for drawing pictograms."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.p = [[0] * w for _ in range(h)]

    def set(self, x, y, v=1):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.w and 0 <= y < self.h:
            self.p[y][x] = v

    def get(self, x, y):
        return self.p[y][x] if 0 <= x < self.w and 0 <= y < self.h else 0

    def line(self, x0, y0, x1, y1, v=1):
        x0, y0, x1, y1 = int(round(x0)), int(round(y0)), int(round(x1)), int(round(y1))
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, v)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def rect(self, x0, y0, x1, y1, v=1):
        self.line(x0, y0, x1, y0, v)
        self.line(x1, y0, x1, y1, v)
        self.line(x1, y1, x0, y1, v)
        self.line(x0, y1, x0, y0, v)

    def fill(self, x0, y0, x1, y1, v=1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, v)

    def disc(self, cx, cy, r, v=1):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.p[y][x] = v

    def ring(self, cx, cy, r_out, r_in, v=1):
        for y in range(self.h):
            for x in range(self.w):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if r_in * r_in < d <= r_out * r_out:
                    self.p[y][x] = v

    def poly_fill(self, pts, v=1):
        for y in range(self.h):
            yc = y + 0.5
            xs = []
            for i in range(len(pts)):
                (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    xs.append(x0 + (yc - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[::2], xs[1::2]):
                for x in range(self.w):
                    if a <= x + 0.5 < b:
                        self.p[y][x] = v

    def stamp(self, rows, x, y, v=1):
        for r, row in enumerate(rows):
            for c, ch in enumerate(row):
                if ch == "#":
                    self.set(x + c, y + r, v)

    def rows(self, v=None):
        return ["".join("#" if (px if v is None else px == v) else "." for px in row) for row in self.p]


def pad_cols(rows, w):
    return [(r + "." * w)[:w] for r in rows]
