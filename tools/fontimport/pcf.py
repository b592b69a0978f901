"""Minimal reader for X11 PCF bitmap fonts (as shipped, gzip-compressed, in xfonts-base).

Only what the importer needs: per-glyph metrics, bitmaps and the encoding table. A glyph comes back
as (advance, lsb, ascent, rows) where rows is a list of strings of '#' and '.' covering the ink box
from lsb to rsb and from ascent above the baseline to descent below it.
"""

import gzip
import struct

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_COMPRESSED_METRICS = 0x100


class Glyph:
    def __init__(self, lsb, rsb, advance, ascent, descent, rows):
        self.lsb, self.rsb, self.advance = lsb, rsb, advance
        self.ascent, self.descent = ascent, descent
        self.rows = rows  # ascent + descent strings of rsb - lsb characters


class Font:
    def __init__(self, path):
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        if data[:4] != b"\x01fcp":
            raise ValueError(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<i", data, 4)
        self.tables = {}
        for i in range(count):
            t, fmt, size, off = struct.unpack_from("<iiii", data, 8 + 16 * i)
            self.tables[t] = (fmt, off)
        self.data = data
        self._read_accel()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    def _fmt(self, t):
        fmt, off = self.tables[t]
        (f2,) = struct.unpack_from("<i", self.data, off)
        be = ">" if f2 & 4 else "<"
        return f2, be, off + 4

    def _read_accel(self):
        t = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        f, be, p = self._fmt(t)
        self.font_ascent, self.font_descent = struct.unpack_from(be + "ii", self.data, p + 8)

    def _read_metrics(self):
        f, be, p = self._fmt(PCF_METRICS)
        self.metrics = []
        if f & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(be + "h", self.data, p)
            p += 2
            for i in range(n):
                m = [b - 0x80 for b in self.data[p : p + 5]]
                p += 5
                self.metrics.append(m)
        else:
            (n,) = struct.unpack_from(be + "i", self.data, p)
            p += 4
            for i in range(n):
                m = list(struct.unpack_from(be + "hhhhh", self.data, p))
                p += 12
                self.metrics.append(m)

    def _read_bitmaps(self):
        f, be, p = self._fmt(PCF_BITMAPS)
        (n,) = struct.unpack_from(be + "i", self.data, p)
        p += 4
        offsets = struct.unpack_from(be + "%di" % n, self.data, p)
        p += 4 * n
        sizes = struct.unpack_from(be + "4i", self.data, p)
        p += 16
        pad = 1 << (f & 3)
        unit = 1 << ((f >> 4) & 3)
        msbit = bool(f & 8)
        msbyte = bool(f & 4)
        self.glyphs = []
        for i in range(n):
            lsb, rsb, adv, asc, desc = self.metrics[i]
            w = rsb - lsb
            h = asc + desc
            stride = ((w + 7) // 8 + pad - 1) // pad * pad
            base = p + offsets[i]
            rows = []
            for r in range(h):
                raw = bytearray(self.data[base + r * stride : base + (r + 1) * stride])
                if unit > 1 and msbyte != msbit:
                    for k in range(0, len(raw), unit):
                        raw[k : k + unit] = raw[k : k + unit][::-1]
                s = ""
                for c in range(w):
                    byte = raw[c // 8]
                    bit = (byte >> (7 - c % 8)) & 1 if msbit else (byte >> (c % 8)) & 1
                    s += "#" if bit else "."
                rows.append(s)
            self.glyphs.append(Glyph(lsb, rsb, adv, asc, desc, rows))

    def _read_encodings(self):
        f, be, p = self._fmt(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, default = struct.unpack_from(be + "5h", self.data, p)
        p += 10
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        idx = struct.unpack_from(be + "%dH" % n, self.data, p)
        self.encoding = {}
        for b1 in range(min1, max1 + 1):
            for b2 in range(min2, max2 + 1):
                g = idx[(b1 - min1) * (max2 - min2 + 1) + (b2 - min2)]
                if g != 0xFFFF:
                    self.encoding[b1 * 256 + b2] = g

    def glyph(self, codepoint):
        g = self.encoding.get(codepoint)
        return None if g is None else self.glyphs[g]

    def cell(self, codepoint):
        """The glyph as full cell rows (advance wide, font ascent + descent high)."""
        g = self.glyph(codepoint)
        if g is None:
            return None
        h = self.font_ascent + self.font_descent
        w = g.advance
        grid = [["."] * w for _ in range(h)]
        top = self.font_ascent - g.ascent
        for r, row in enumerate(g.rows):
            for c, ch in enumerate(row):
                x, y = g.lsb + c, top + r
                if ch == "#" and 0 <= x < w and 0 <= y < h:
                    grid[y][x] = "#"
        return ["".join(r) for r in grid]
