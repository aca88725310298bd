#!/usr/bin/env python3
"""Draws the bitmaps of the user interface's pictures (the settings preview's
layers, its status icons, the picture background, the colour-mode and
colour-balance pictures) as BMP files beside this script, the icons of the
list entries and of the position settings as raw icon resources, and writes
the resource script that names them (../tavoir_pages_bitmaps.rci).

The preview's bitmap ids and places come from the layer table
(driver/ui/pages/UI_PreviewLayerTable.def), so a layer is drawn where the
table puts it. Magenta (255, 0, 255) is the colour key: those pixels leave
what lies below. Sheets, page contents and posters are 256-colour bitmaps
sharing one palette; frames, marks and icons have 16 colours.

Run it again after changing the table or a drawing: python3 make_bitmaps.py
"""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))
TABLE = os.path.join(ROOT, 'driver', 'ui', 'pages', 'UI_PreviewLayerTable.def')

# The preview control's client area, pixels.
CANVAS_W, CANVAS_H = 214, 140
KEY = (255, 0, 255)
WHITE, BLACK = (255, 255, 255), (0, 0, 0)
GRAY, DARK, LIGHT = (128, 128, 128), (64, 64, 64), (192, 192, 192)
RED, BLUE, GREEN, YELLOW = (220, 40, 40), (40, 80, 200), (40, 160, 60), (240, 200, 40)
CYAN, ORANGE = (40, 170, 200), (240, 140, 30)

# 16 colours of the small bitmaps.
PALETTE16 = [BLACK, WHITE, KEY, GRAY, DARK, LIGHT, RED, BLUE, GREEN, YELLOW, CYAN, ORANGE,
             (240, 240, 240), (100, 100, 100), (170, 200, 240), (250, 230, 200)]


def palette256():
    p = list(PALETTE16)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                p.append((r * 51, g * 51, b * 51))
    while len(p) < 256:
        v = (len(p) - 232) * 10
        p.append((v, v, v))
    return p[:256]


PALETTE256 = palette256()

# Sheet rectangles (left, top, right, bottom) and their page areas.
SHEET = {1: (95, 15, 191, 135), 2: (87, 27, 207, 123)}
AREA = {1: (104, 24, 182, 126), 2: (96, 36, 198, 114)}

DIGITS = {
    '0': ['111', '101', '101', '101', '111'], '1': ['010', '110', '010', '010', '111'],
    '2': ['111', '001', '111', '100', '111'], '3': ['111', '001', '111', '001', '111'],
    '4': ['101', '101', '111', '001', '001'], '5': ['111', '100', '111', '001', '111'],
    '6': ['111', '100', '111', '101', '111'], '7': ['111', '001', '010', '010', '010'],
    '8': ['111', '101', '111', '101', '111'], '9': ['111', '101', '111', '001', '111'],
}


class Canvas:
    def __init__(self, w, h, fill=KEY):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, l, t, r, b, c):
        for y in range(max(0, t), min(self.h, b)):
            row = self.px[y]
            for x in range(max(0, l), min(self.w, r)):
                row[x] = c

    def frame(self, l, t, r, b, c):
        self.rect(l, t, r, t + 1, c)
        self.rect(l, b - 1, r, b, c)
        self.rect(l, t, l + 1, b, c)
        self.rect(r - 1, t, r, b, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n)
            y = round(y0 + (y1 - y0) * i / n)
            self.rect(x - width // 2, y - width // 2, x - width // 2 + width, y - width // 2 + width, c)

    def disc(self, cx, cy, r, c):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            glyph = DIGITS.get(ch)
            if glyph:
                for gy, row in enumerate(glyph):
                    for gx, bit in enumerate(row):
                        if bit == '1':
                            self.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale, c)
            x += 4 * scale

    def crop(self, l, t, r, b):
        out = Canvas(max(1, r - l), max(1, b - t))
        for y in range(out.h):
            for x in range(out.w):
                sx, sy = l + x, t + y
                if 0 <= sx < self.w and 0 <= sy < self.h:
                    out.px[y][x] = self.px[sy][sx]
        return out


def write_bmp(path, canvas, palette):
    bits = 8 if len(palette) == 256 else 4
    index = {c: i for i, c in reversed(list(enumerate(palette)))}

    def nearest(c):
        if c in index:
            return index[c]
        best = min(range(len(palette)), key=lambda i: sum(abs(a - b) for a, b in zip(palette[i], c)))
        index[c] = best
        return best

    stride = (canvas.w * bits + 31) // 32 * 4
    rows = []
    for y in range(canvas.h - 1, -1, -1):
        idx = [nearest(c) for c in canvas.px[y]]
        if bits == 8:
            row = bytes(idx)
        else:
            if len(idx) % 2:
                idx.append(0)
            row = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, len(idx), 2))
        rows.append(row + b'\0' * (stride - len(row)))
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    pixels = b''.join(rows)
    header = struct.pack('<IiiHHIIiiII', 40, canvas.w, canvas.h, 1, bits, 0, len(pixels), 3780, 3780,
                         len(palette), 0)
    offset = 14 + len(header) + len(table)
    data = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + header + table + pixels
    with open(path, 'wb') as f:
        f.write(data)


# ---- The layer table -------------------------------------------------------

def frames_on_landscape(e):
    if e < 6:
        pages, o = 1, (e - 2) // 2
    elif e < 22:
        pages, o = 2, (e - 6) // 8
    elif e < 118:
        pages, o = 4 << ((e - 22) // 32), (e - 22) // 16 % 2
    elif e < 126:
        pages, o = 32, (e - 118) // 4
    else:
        pages, o = 32, (e - 170) // 16
    keeps = pages in (1, 4, 16)
    return (o == 1) if keeps else (o == 0)


def read_table():
    entries = {}
    for line in open(TABLE):
        m = re.match(r'UI_LAYER\((\d+), (\d+), (\d+), (\d+)\)', line)
        if m:
            e, b, x, y = map(int, m.groups())
            entries[e] = (b, x, y)
            continue
        m = re.match(r'UI_LAYER_FRAMES\((\d+), (\d+)\)', line)
        if m:
            for e in range(int(m.group(1)), int(m.group(2)) + 1):
                entries[e] = (7000 + e,) + ((96, 36) if frames_on_landscape(e) else (104, 24))
            continue
        m = re.match(r'UI_LAYER_RUN\((\d+), (\d+), (\d+), (\d+), (\d+)\)', line)
        if m:
            first, last, b, x, y = map(int, m.groups())
            for e in range(first, last + 1):
                entries[e] = (b + e - first, x, y)
    assert sorted(entries) == list(range(712)), 'the table gives every entry once'
    return entries


# ---- Page grids ------------------------------------------------------------

def grid(pages, sheet):
    """Columns and rows of the pages on a sheet (1 portrait, 2 landscape)."""
    wide = {1: (1, 1), 2: (2, 1), 4: (2, 2), 8: (4, 2), 16: (4, 4), 32: (8, 4)}[pages]
    return wide if sheet == 2 else (wide[1], wide[0])


def cells(pages, sheet, order, turned):
    """Page rectangles in reading order: order 0 across then down, 1 down then
    across, 2 across from the right, 3 down from the right."""
    cols, rows = grid(pages, sheet)
    l, t, r, b = AREA[sheet]
    cw, ch = (r - l) // cols, (b - t) // rows
    spots = []
    for k in range(cols * rows):
        if order in (0, 2):
            cx, cy = k % cols, k // cols
        else:
            cx, cy = k // rows, k % rows
        if order in (2, 3):
            cx = cols - 1 - cx
        if turned:
            cx, cy = cols - 1 - cx, rows - 1 - cy
        spots.append((l + cx * cw, t + cy * ch, l + (cx + 1) * cw, t + (cy + 1) * ch))
    return spots


def decode_frames(e):
    """(pages, orientation digit, order, sheet rule digit, turn digit) of a frame entry."""
    if e < 6:
        i = e - 2
        return 1, i // 2, 0, 0, i % 2
    if e < 22:
        i = e - 6
        return 2, i // 8, (i // 4) % 2 * 2, (i // 2) % 2, i % 2
    if e < 118:
        i = e - 22
        return 4 << (i // 32), (i // 16) % 2, (i // 4) % 4, (i // 2) % 2, i % 2
    if e < 126:
        i = e - 118
        return 32, i // 4, 0, (i // 2) % 2, i % 2
    i = e - 170
    return 32, i // 16, (i // 4) % 4, (i // 2) % 2, i % 2


def sheet_of(pages, o):
    keeps = pages in (1, 4, 16)
    return (2 if o == 1 else 1) if keeps else (1 if o == 1 else 2)


def draw_sheet(sheet):
    c = Canvas(CANVAS_W, CANVAS_H)
    l, t, r, b = SHEET[sheet]
    c.rect(l + 3, t + 3, r + 3, b + 3, GRAY)  # shadow
    c.rect(l, t, r, b, WHITE)
    c.frame(l, t, r, b, DARK)
    return c


def draw_frames(e):
    pages, o, order, rule, turn = decode_frames(e)
    sheet = sheet_of(pages, o)
    c = Canvas(CANVAS_W, CANVAS_H)
    spots = cells(pages, sheet, order, rule)
    for n, (l, t, r, b) in enumerate(spots, 1):
        c.rect(l + 1, t + 1, r - 1, b - 1, (240, 240, 240))
        c.frame(l + 1, t + 1, r - 1, b - 1, GRAY)
        label = str(n)
        scale = 2 if pages <= 4 else 1
        tw, th = 4 * len(label) * scale - scale, 5 * scale
        if r - l - 4 >= tw and b - t - 4 >= th:
            ty = b - 3 - th if turn else t + 3
            c.text((l + r - tw) // 2, ty, label, DARK, scale)
    return c, sheet


def draw_contents(e):
    """Colour pictures in the pages: a sun, a hill and lines of text."""
    if e < 130:
        i = e - 126
        pages, o, rule, turn = 1, i // 2, 0, i % 2
    else:
        i = e - 130
        pages, o, rule, turn = (2, 4, 8, 16, 32)[i // 8], (i // 4) % 2, (i // 2) % 2, i % 2
    sheet = sheet_of(pages, o)
    c = Canvas(CANVAS_W, CANVAS_H)
    for (l, t, r, b) in cells(pages, sheet, 0, rule):
        w, h = r - l, b - t
        if w < 6 or h < 8:
            continue
        top = t + h // 2 if turn else t + max(3, h // 6)
        c.disc(l + w * 3 // 4, top + h // 8, max(1, min(w, h) // 10), ORANGE)
        for k in range(3):
            y = top + h // 4 + k * max(2, h // 12)
            c.rect(l + 3, y, r - 3 - (k % 2) * w // 4, y + max(1, h // 30), BLUE)
        c.rect(l + 3, top + h // 2 - h // 8, l + w // 2, top + h // 2 - h // 8 + max(2, h // 10), GREEN)
    return c, sheet


def draw_order(e):
    pages, o, order, rule, turn = decode_frames(e)
    sheet = sheet_of(pages, o)
    c = Canvas(CANVAS_W, CANVAS_H)
    centres = [((l + r) // 2, (t + b) // 2) for (l, t, r, b) in cells(pages, sheet, order, rule)]
    for (x0, y0), (x1, y1) in zip(centres, centres[1:]):
        c.line(x0, y0, x1, y1, RED)
    x, y = centres[0]
    c.disc(x, y, 2, RED)
    return c, sheet


def mark_sheet(entry):
    """The sheet orientation an edge mark belongs to."""
    if 202 <= entry <= 217:
        return ((entry - 202) // 4) % 2 + 1
    if 218 <= entry <= 377:
        i = entry - 218
        pages = (2, 4, 8, 16, 32)[(i // 16) % 5]
        return sheet_of(pages, (i // 8) % 2)
    if 554 <= entry <= 561:
        return ((entry - 554) // 2) % 2 + 1
    return (entry - 562) % 2 + 1


def nearest_edge(x, y, sheet):
    l, t, r, b = SHEET[sheet]
    d = {'left': abs(x - l), 'right': abs(x - r), 'top': abs(y - t), 'bottom': abs(y - b)}
    return min(d, key=d.get)


def local(w, h):
    return Canvas(w, h)


def draw_duplex_mark(entry, x, y):
    """A bar along the binding side with a turning arrow."""
    edge = nearest_edge(x, y, mark_sheet(entry))
    if edge in ('left', 'right'):
        c = local(7, 36)
        c.rect(1, 0, 6, 36, LIGHT)
        c.frame(1, 0, 6, 36, DARK)
        for k in range(3):
            c.line(2, 8 + k * 10, 5, 12 + k * 10, DARK)
    else:
        c = local(36, 7)
        c.rect(0, 1, 36, 6, LIGHT)
        c.frame(0, 1, 36, 6, DARK)
        for k in range(3):
            c.line(8 + k * 10, 2, 12 + k * 10, 5, DARK)
    return c


def draw_colour_mark():
    c = local(12, 12)
    c.rect(0, 0, 12, 12, WHITE)
    c.rect(1, 1, 4, 11, RED)
    c.rect(4, 1, 8, 11, GREEN)
    c.rect(8, 1, 11, 11, BLUE)
    c.frame(0, 0, 12, 12, DARK)
    return c


def draw_binding(entry, x, y):
    edge = nearest_edge(x, y, mark_sheet(entry))
    if edge in ('left', 'right'):
        c = local(4, 32)
        c.rect(1, 0, 3, 32, BLUE)
    else:
        c = local(32, 4)
        c.rect(0, 1, 32, 3, BLUE)
    return c


def draw_staple(x, y, sheet):
    edge = nearest_edge(x, y, sheet)
    c = local(10, 10)
    if edge in ('left', 'right'):
        c.rect(4, 1, 6, 9, DARK)
    else:
        c.rect(1, 4, 9, 6, DARK)
    return c


def draw_punch(entry, x, y):
    i = entry - 580
    sheet = i % 2 + 1
    column = (i // 2) % 3
    holes = (2, 3, 4)[column]
    edge = nearest_edge(x, y, sheet)
    along = 44
    if edge in ('left', 'right'):
        c = local(8, along)
        for k in range(holes):
            cy = 4 + k * (along - 8) // (holes - 1)
            c.disc(4, cy, 3, DARK)
            c.disc(4, cy, 1, WHITE)
    else:
        c = local(along, 8)
        for k in range(holes):
            cx = 4 + k * (along - 8) // (holes - 1)
            c.disc(cx, 4, 3, DARK)
            c.disc(cx, 4, 1, WHITE)
    return c


def draw_booklet(entry, bitmap):
    # The orientation digit leads every index of the booklet groups.
    o = (entry - 604) // 2 % 2 if entry < 616 or entry >= 632 else (entry - 616) // 4 % 2
    if 612 <= entry <= 615:   # the open booklet
        w, h = (104, 100) if o == 0 else (118, 80)
        c = local(w, h)
        c.rect(2, 2, w, h, GRAY)
        c.rect(0, 0, w - 2, h - 2, WHITE)
        c.frame(0, 0, w - 2, h - 2, DARK)
        c.line((w - 2) // 2, 0, (w - 2) // 2, h - 3, GRAY)
        return c
    if 616 <= entry <= 623:   # page frames
        c = local(30, 40)
        c.frame(0, 0, 30, 40, GRAY)
        c.text(11, 4, str(1 + (entry - 616) % 2), DARK)
        return c
    if 624 <= entry <= 631:   # page contents
        c = local(28, 24)
        c.disc(20, 6, 3, ORANGE)
        c.rect(2, 12, 26, 14, BLUE)
        c.rect(2, 17, 20, 19, BLUE)
        c.rect(2, 4, 12, 8, GREEN)
        return c
    if 604 <= entry <= 607:   # cover
        c = local(24, 24)
        c.frame(0, 0, 24, 24, BLUE)
        c.frame(2, 2, 22, 22, BLUE)
        return c
    c = local(10, 10)         # saddle staples
    c.rect(4, 0, 6, 10, DARK)
    return c


def draw_poster(entry):
    if entry >= 660:
        i = entry - 660
        o, g, colour, overlap = i // 3, i % 3, False, True
    else:
        i = entry - 636
        colour, o, g, turn = i // 12 == 1, (i // 6) % 2, (i // 2) % 3, i % 2
        overlap = False
    n = g + 2
    w, h = (96, 112) if o == 0 else (116, 92)
    c = local(w, h)
    cw, ch = w // n, h // n
    for gy in range(n):
        for gx in range(n):
            l, t = gx * cw, gy * ch
            if overlap:
                c.frame(l + 2, t + 2, l + cw - 1, t + ch - 1, RED)
                continue
            c.rect(l + 1, t + 1, l + cw - 1, t + ch - 1, WHITE)
            c.frame(l + 1, t + 1, l + cw - 1, t + ch - 1, GRAY)
    if not overlap:
        # One picture over all the sheets: a sun over hills.
        inner = GRAY if not colour else ORANGE
        c.disc(w * 2 // 3, h // 3, min(w, h) // 7, inner)
        c.rect(6, h * 2 // 3, w - 6, h * 2 // 3 + 6, DARK if not colour else GREEN)
    return c


def icon_base():
    c = local(32, 32)
    c.rect(2, 2, 30, 30, (240, 240, 240))
    c.frame(2, 2, 30, 30, GRAY)
    return c


def draw_icon(bitmap):
    c = icon_base()
    if 7706 <= bitmap <= 7713:      # orientation and option 437
        k = bitmap - 7706
        land, turn = k // 4, k % 4
        l, t, r, b = (10, 6, 22, 26) if not land else (6, 10, 26, 22)
        c.rect(l, t, r, b, WHITE)
        c.frame(l, t, r, b, DARK)
        c.text(l + 3, t + 3 if turn in (0, 2) else b - 8, '1', BLUE)
        if turn:
            c.line(l, b + 2, r, b + 2, RED)
    elif bitmap in (7714, 7715):    # collate
        for k in range(3):
            c.rect(6 + k * 4, 6 + k * 4, 20 + k * 4, 22 + k * 4, WHITE)
            c.frame(6 + k * 4, 6 + k * 4, 20 + k * 4, 22 + k * 4, DARK)
        c.text(17, 14, '1' if bitmap == 7714 else '3', BLUE)
    elif 7723 <= bitmap <= 7739:    # separator and banner sheets
        k = bitmap - 7722
        c.rect(8, 8, 24, 24, WHITE)
        c.frame(8, 8, 24, 24, DARK)
        c.rect(6, 12, 26, 14, (YELLOW, CYAN, ORANGE)[k % 3])
        c.text(11, 17, str(k), DARK)
    elif 7716 <= bitmap <= 7722:    # stamp and annotations
        k = bitmap - 7715
        c.rect(8, 6, 24, 26, WHITE)
        c.frame(8, 6, 24, 26, DARK)
        if k & 1:
            c.disc(16, 14, 5, RED)
            c.disc(16, 14, 3, WHITE)
        if k & 2:
            c.rect(10, 20, 22, 22, BLUE)
        if k & 4:
            c.rect(20, 8, 22, 12, GREEN)
    elif bitmap in (7740, 7741):    # special finishing
        c.rect(8, 6, 24, 26, WHITE)
        c.frame(8, 6, 24, 26, DARK)
        c.rect(10, 8, 16, 10, DARK)
        c.disc(12, 20, 2, DARK)
    else:                           # the last option group
        k = bitmap - 7741
        c.rect(7, 7, 25, 25, WHITE)
        c.frame(7, 7, 25, 25, DARK)
        c.text(11, 11, str(k), ORANGE, 2)
    return c


# The colour-mode pictures, by bitmap id: 895-948 and 1013-1015.
COLOUR_MODE_IDS = sorted(set(range(895, 949)) | {1013, 1014, 1015})
GRAY_MODE_IDS = {901, 902, 903}


def draw_colour_mode(bitmap):
    """A printed page in the mode: colour bars (gray ones for the gray
    modes) and a stripe whose colour tells the variants apart."""
    c = Canvas(64, 48, (236, 233, 216))
    c.rect(10, 4, 54, 44, WHITE)
    c.frame(10, 4, 54, 44, DARK)
    bars = [GRAY, DARK, LIGHT] if bitmap in GRAY_MODE_IDS else [RED, GREEN, BLUE]
    for k, colour in enumerate(bars):
        c.rect(14 + k * 13, 10, 25 + k * 13, 28, colour)
    k = COLOUR_MODE_IDS.index(bitmap)
    tone = PALETTE16[6 + k % 6] if bitmap not in GRAY_MODE_IDS else GRAY
    c.rect(14, 32, 50, 34 + k % 5 + 1, tone)
    c.text(14, 37, str(bitmap % 100), DARK)
    return c


# Icons: the list entries' icons and the position icons, 32 x 32 with 16
# colours; magenta is left out of the icon through its mask.
LIST_ICONS = list(range(2354, 2382)) + list(range(2400, 2408))
POSITION_ICONS = list(range(358, 373)) + list(range(801, 809)) + list(range(996, 1001))
ICON_IMAGE_BASE = 20000  # RT_ICON image id = base + icon id


def draw_list_icon(icon):
    c = Canvas(32, 32)
    def page(l, t, r, b):
        c.rect(l, t, r, b, WHITE)
        c.frame(l, t, r, b, DARK)
    if 2354 <= icon <= 2356 or 2405 <= icon <= 2407:      # duplex: one or two sheets
        land = icon >= 2405
        k = (icon - 2405) if land else (icon - 2354)
        box = (4, 8, 28, 24) if land else (8, 4, 24, 28)
        if k:
            c.rect(box[0] + 3, box[1] + 3, box[2] + 3, box[3] + 3, GRAY)
        page(*box)
        if k == 1:
            c.rect(box[0], box[1], box[0] + 2, box[3], BLUE)
        if k == 2:
            c.rect(box[0], box[1], box[2], box[1] + 2, BLUE)
    elif 2357 <= icon <= 2367:                            # pages per sheet
        k = icon - 2357
        pages = (1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32)[k]
        land = k % 2 == 0 and k > 0
        box = (4, 8, 28, 24) if land else (8, 4, 24, 28)
        page(*box)
        cols, rows = grid(pages, 2 if land else 1) if pages > 1 else (1, 1)
        w, h = (box[2] - box[0] - 2) // cols, (box[3] - box[1] - 2) // rows
        for y in range(rows):
            for x in range(cols):
                c.frame(box[0] + 1 + x * w, box[1] + 1 + y * h, box[0] + 1 + (x + 1) * w, box[1] + 1 + (y + 1) * h,
                        BLUE)
    elif 2368 <= icon <= 2375:                            # page order
        page(6, 6, 26, 26)
        k = icon - 2368
        pts = [(10, 10), (22, 10), (10, 22), (22, 22)]
        if k % 2:
            pts = [pts[1], pts[0], pts[3], pts[2]]
        if k >= 4:
            pts = [pts[0], pts[2], pts[1], pts[3]]
        for a, b in zip(pts, pts[1:]):
            c.line(a[0], a[1], b[0], b[1], RED)
    elif 2376 <= icon <= 2378:                            # colour modes
        page(6, 4, 26, 28)
        bars = [[RED, GREEN, BLUE], [GRAY, DARK, LIGHT], [YELLOW, CYAN, ORANGE]][icon - 2376]
        for k, colour in enumerate(bars):
            c.rect(9 + k * 5, 8, 13 + k * 5, 24, colour)
    elif 2379 <= icon <= 2381:                            # poster grids
        n = icon - 2377
        step = 24 // n
        for y in range(n):
            for x in range(n):
                page(4 + x * step, 4 + y * step, 4 + (x + 1) * step, 4 + (y + 1) * step)
    else:                                                 # setting 291
        page(6, 4, 26, 28)
        c.text(12, 12, str(icon - 2400), BLUE, 2)
    return c


def draw_position_icon(icon):
    """A page with a mark at the place the value names."""
    c = Canvas(32, 32)
    c.rect(6, 4, 26, 28, WHITE)
    c.frame(6, 4, 26, 28, DARK)
    k = POSITION_ICONS.index(icon)
    x = 8 + (k * 7) % 14
    y = 6 + (k * 5) % 18
    c.rect(x, y, x + 4, y + 4, RED if icon < 801 else BLUE if icon < 996 else GREEN)
    return c


def write_icon(bitmap_id, canvas):
    """One RT_ICON image (4 bits, its mask from the magenta pixels) and its
    RT_GROUP_ICON directory, as raw resource files."""
    index = {c: i for i, c in enumerate(PALETTE16)}
    def idx(c):
        return index.get(c, 0)
    xor_rows, and_rows = [], []
    for y in range(31, -1, -1):
        row = canvas.px[y]
        xi = [0 if c == KEY else idx(c) for c in row]
        xor_rows.append(bytes(xi[x] << 4 | xi[x + 1] for x in range(0, 32, 2)))
        bits = 0
        for x in range(32):
            if row[x] == KEY:
                bits |= 1 << (31 - x)
        and_rows.append(struct.pack('>I', bits))
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE16)
    header = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, 0, 0, 0, 16, 0)
    image = header + table + b''.join(xor_rows) + b''.join(and_rows)
    with open(os.path.join(HERE, 'icon%d.bin' % bitmap_id), 'wb') as f:
        f.write(image)
    group = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHIH', 32, 32, 16, 0, 1, 4, len(image),
                                                      ICON_IMAGE_BASE + bitmap_id)
    with open(os.path.join(HERE, 'group%d.bin' % bitmap_id), 'wb') as f:
        f.write(group)


def draw_pattern():
    c = Canvas(8, 8, (236, 233, 216))
    for k in range(8):
        c.put(k, k, (214, 210, 190))
    return c


def draw_balance():
    """The colour-balance picture: 120 x 80, entries 2-97 a landscape,
    98-113 skin tones, 114-127 grays (the three ranges the settings recolour)."""
    palette = [WHITE, BLACK]
    for k in range(96):   # landscape: sky to grass
        t = k / 95
        palette.append((int(80 + 120 * (1 - t)), int(140 + 80 * t), int(230 - 170 * t)))
    for k in range(16):
        palette.append((230 - k * 4, 180 - k * 5, 150 - k * 5))
    for k in range(14):
        v = 40 + k * 15
        palette.append((v, v, v))
    while len(palette) < 256:
        palette.append(BLACK)
    w, h = 120, 80
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if x >= 100:
                row.append(114 + min(13, y * 14 // h))
            elif (x - 70) ** 2 + (y - 40) ** 2 < 17 ** 2:
                row.append(98 + min(15, ((x - 70) ** 2 + (y - 40) ** 2) // 18))
            else:
                row.append(2 + min(95, y * 96 // h))
        rows.append(row)
    return w, h, palette, rows


def write_indexed(path, w, h, palette, rows):
    stride = (w + 3) // 4 * 4
    pixels = b''.join(bytes(rows[y]) + b'\0' * (stride - w) for y in range(h - 1, -1, -1))
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    header = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 0, len(pixels), 3780, 3780, 256, 0)
    offset = 14 + len(header) + len(table)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + header + table + pixels)


def main():
    entries = read_table()
    made = {}
    for e in sorted(entries):
        bitmap, x, y = entries[e]
        if bitmap == 0 or bitmap in made:
            continue
        eight = False
        if e <= 1:
            c = draw_sheet(e + 1).crop(x, y, CANVAS_W, CANVAS_H)
            l, t, r, b = SHEET[e + 1]
            c = c.crop(0, 0, r + 3 - x, b + 3 - y)
            eight = True
        elif e <= 125:
            full, sheet = draw_frames(e)
            l, t, r, b = AREA[sheet]
            c = full.crop(x, y, r, b)
        elif e <= 169:
            full, sheet = draw_contents(e)
            l, t, r, b = AREA[sheet]
            c = full.crop(x, y, r, b)
            eight = True
        elif e <= 201:
            full, sheet = draw_order(e)
            l, t, r, b = AREA[sheet]
            c = full.crop(x, y, r, b)
        elif e <= 377:
            c = draw_duplex_mark(e, x, y)
        elif e <= 553:
            c = draw_colour_mark()
        elif e <= 561:
            c = draw_binding(e, x, y)
        elif e <= 579:
            c = draw_staple(x, y, (e - 562) % 2 + 1)
        elif e <= 603:
            c = draw_punch(e, x, y)
        elif e <= 635:
            c = draw_booklet(e, bitmap)
        elif e <= 665:
            c = draw_poster(e)
            eight = e < 660
        else:
            c = draw_icon(bitmap)
        made[bitmap] = (c, eight)
    names = []
    for bitmap, (c, eight) in sorted(made.items()):
        write_bmp(os.path.join(HERE, '%d.bmp' % bitmap), c, PALETTE256 if eight else PALETTE16)
        names.append(bitmap)
    write_bmp(os.path.join(HERE, '374.bmp'), draw_pattern(), PALETTE16)
    for n in COLOUR_MODE_IDS:
        write_bmp(os.path.join(HERE, '%d.bmp' % n), draw_colour_mode(n), PALETTE16)
    write_indexed(os.path.join(HERE, '373.bmp'), *draw_balance())
    names = [373, 374] + COLOUR_MODE_IDS + names
    icons = LIST_ICONS + POSITION_ICONS
    for n in LIST_ICONS:
        write_icon(n, draw_list_icon(n))
    for n in POSITION_ICONS:
        write_icon(n, draw_position_icon(n))
    with open(os.path.join(HERE, '..', 'tavoir_pages_bitmaps.rci'), 'w') as f:
        f.write('// Bitmaps of the pictures, drawn by pages/make_bitmaps.py (which writes\n'
                '// this file too): the colour-balance picture, the picture background,\n'
                '// the colour-mode pictures and the settings preview\'s layers and\n'
                '// status icons.\n')
        for n in names:
            f.write('%d BITMAP "pages/%d.bmp"\n' % (n, n))
        f.write('// Icons: each an RT_ICON image (id %d + the icon id) and its group.\n' % ICON_IMAGE_BASE)
        for n in icons:
            f.write('%d 3 "pages/icon%d.bin"\n' % (ICON_IMAGE_BASE + n, n))
            f.write('%d 14 "pages/group%d.bin"\n' % (n, n))
    print('%d bitmaps' % len(names))


if __name__ == '__main__':
    main()
