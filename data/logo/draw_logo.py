#!/usr/bin/env python3
"""Draws the display's default logo, a grinding wheel on a workpiece over the word
"opdisplay", and writes it as a plain PBM (logo.pbm, 256 x 190, 1 = drawn)."""
import math

W, H = 256, 190
pix = [[0] * W for _ in range(H)]


def put(x, y):
    if 0 <= x < W and 0 <= y < H:
        pix[y][x] = 1


# The grinding wheel: rim, grain, flange and bore.
CX, CY = 128, 62
for y in range(H):
    for x in range(W):
        r = math.hypot(x - CX, y - CY)
        a = math.atan2(y - CY, x - CX)
        if 50 <= r <= 56:
            put(x, y)  # rim
        elif 20 <= r < 50 and (x * 7 + y * 13) % 11 == 0:
            put(x, y)  # grain
        elif 14 <= r < 20:
            put(x, y)  # flange
        elif 20 <= r < 50 and abs(math.sin(3 * a)) < 0.06 and r < 30:
            put(x, y)  # flange screws' marks
        elif r < 5:
            put(x, y)  # spindle

# The workpiece under the wheel: a round bar seen from the side, with shading lines.
top, bot = 120, 136
for x in range(24, 232):
    put(x, top)
    put(x, bot)
    put(x, bot - 1)
    if x % 4 == 0:
        for y in range(top + 3, top + 6):
            put(x, y)
for y in range(top, bot + 1):
    put(24, y)
    put(231, y)
    put(25, y)
    put(230, y)
# Centre points holding the bar at both ends.
for i in range(8):
    for y in range(128 - i // 2, 128 + i // 2 + 1):
        put(23 - 8 + i, y)
        put(232 + 8 - i, y)

# Sparks leaving the contact point.
for k, (dx, dy) in enumerate([(1.0, -0.25), (1.0, -0.5), (1.0, -0.8), (1.0, 0.0)]):
    n = math.hypot(dx, dy)
    for t in range(4 + 4 * k % 9, 30 + 5 * k):
        if (t // 3) % 2 == 0:
            put(int(CX + 30 + t * dx / n), int(118 + t * dy / n))
            put(int(CX - 30 - t * dx / n), int(118 + t * dy / n))

# The word, in letters of our own on a 5 x 9 grid, each cell 3 x 3 pixels. It stays above row
# 165 of the logo (row 173 of the picture): screens draw over the lower part of the logo window
# (the question's information line from row 178 of the picture, the logo drawn at row 8), and a
# line over the word would cut its letters.
GLYPHS = {  # rows 2..6 are the x-height, rows 7..8 the descenders
    "o": ["     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### ", "     ", "     "],
    "p": ["     ", "     ", "#### ", "#   #", "#   #", "#   #", "#### ", "#    ", "#    "],
    "d": ["    #", "    #", " ####", "#   #", "#   #", "#   #", " ####", "     ", "     "],
    "i": ["  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### ", "     ", "     "],
    "s": ["     ", "     ", " ####", "#    ", " ### ", "    #", "#### ", "     ", "     "],
    "l": [" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### ", "     ", "     "],
    "a": ["     ", "     ", " ### ", "    #", " ####", "#   #", " ####", "     ", "     "],
    "y": ["     ", "     ", "#   #", "#   #", "#   #", "#   #", " ####", "    #", " ### "],
}
word = "opdisplay"
cell, gap = 3, 5
total = len(word) * 5 * cell + (len(word) - 1) * gap
x0, y0 = (W - total) // 2, 139
assert y0 + 9 * cell <= 166, "the word ends above the lines drawn over the logo window"
for n, ch in enumerate(word):
    gx = x0 + n * (5 * cell + gap)
    for row, line in enumerate(GLYPHS[ch]):
        for col, c in enumerate(line):
            if c == "#":
                for dy in range(cell):
                    for dx in range(cell):
                        put(gx + col * cell + dx, y0 + row * cell + dy)

with open("logo.pbm", "w") as f:
    f.write("P1\n# opdisplay default logo, drawn by draw_logo.py\n%d %d\n" % (W, H))
    for row in pix:
        f.write("".join(str(v) for v in row) + "\n")
