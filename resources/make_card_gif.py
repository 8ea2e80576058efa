#!/usr/bin/env python3
"""Draws resources/card_remove.gif: a 120 x 120 GIF89a of six looping frames
in which a hand takes a chip card out of a desktop reader and puts it back.
The reader's lamp is red while the card sits in the reader, green while it is
out. Frame delays: 1 s, 0.2 s, 0.2 s, 0.2 s, 0.2 s, 1 s.

Standard library only.  Usage:
  make_card_gif.py [output.gif] [--png-dir DIR]   (PNG copies of the frames to look at)
"""
import os
import struct
import sys
import zlib

W = H = 120

# 16-colour palette.
PALETTE = [
    (255, 255, 255),  # 0 background
    (226, 230, 236),  # 1 desk
    (70, 76, 86),     # 2 reader body
    (20, 22, 26),     # 3 outline, slot
    (226, 32, 32),    # 4 lamp red
    (34, 196, 64),    # 5 lamp green
    (40, 96, 176),    # 6 card body
    (222, 184, 74),   # 7 chip
    (246, 204, 168),  # 8 skin
    (196, 142, 108),  # 9 skin outline
    (96, 104, 116),   # 10 reader top face
    (150, 156, 166),  # 11 reader highlight
    (120, 160, 220),  # 12 card stripe
    (52, 72, 110),    # 13 sleeve
    (255, 150, 150),  # 14 lamp red shine
    (170, 250, 180),  # 15 lamp green shine
]


class Canvas:
    def __init__(self):
        self.px = [[0] * W for _ in range(H)]

    def put(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(H, y1 + 1)):
            for x in range(max(0, x0), min(W, x1 + 1)):
                self.px[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def ellipse(self, cx, cy, rx, ry, c, outline=None):
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if d <= 1.0:
                    inner = ((x - cx) / max(rx - 1.2, 0.5)) ** 2 + ((y - cy) / max(ry - 1.2, 0.5)) ** 2
                    self.put(x, y, outline if outline is not None and inner > 1.0 else c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(max(0, min(ys)), min(H, max(ys) + 1)):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= y < yb) or (yb <= y < ya):
                    xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(int(round(xs[i])), int(round(xs[i + 1])) + 1):
                    self.put(x, y, c)


SLOT_Y = 74  # top face of the reader, where the slot is


def draw_reader_back(cv):
    cv.rect(0, 104, W - 1, H - 1, 1)  # desk
    # Top face (in perspective) and the slot.
    cv.polygon([(22, SLOT_Y - 6), (98, SLOT_Y - 6), (106, SLOT_Y + 4), (14, SLOT_Y + 4)], 10)
    cv.rect(34, SLOT_Y - 2, 86, SLOT_Y, 3)


def draw_reader_front(cv, lamp_on_card_in):
    cv.rect(14, SLOT_Y + 4, 106, 108, 2)
    cv.frame(14, SLOT_Y + 4, 106, 108, 3)
    cv.rect(15, SLOT_Y + 5, 105, SLOT_Y + 6, 11)  # front edge highlight
    cv.rect(24, 92, 70, 95, 10)  # name plate
    lamp, shine = (4, 14) if lamp_on_card_in else (5, 15)
    cv.ellipse(90, 94, 5.5, 5.5, lamp, outline=3)
    cv.ellipse(88.5, 92.5, 1.6, 1.6, shine)


def draw_card(cv, top):
    # Only the part above the slot shows; the rest is inside the reader.
    bottom = min(top + 54, SLOT_Y - 1)
    if bottom < top:
        return
    cv.rect(38, top, 82, bottom, 6)
    cv.frame(38, top, 82, bottom, 3)
    cv.rect(39, top + 1, 81, min(top + 3, bottom - 1), 12)  # top stripe
    chip_top = top + 30
    if chip_top + 10 < bottom:
        cv.rect(46, chip_top, 58, chip_top + 10, 7)
        cv.frame(46, chip_top, 58, chip_top + 10, 9)
        cv.rect(46, chip_top + 5, 58, chip_top + 5, 9)
        cv.rect(52, chip_top, 52, chip_top + 10, 9)


def draw_hand(cv, top):
    # Sleeve to the upper right, back of the hand above the card's top edge,
    # fingers gripping the card's front, the thumb at its left.
    cv.polygon([(74, top - 14), (119, top - 40), (119, top - 14), (86, top + 2)], 13)
    cv.ellipse(66, top - 4, 18, 9, 8, outline=9)
    for i, fx in enumerate((50, 59, 68, 77)):
        cv.ellipse(fx, top + 6 + (1 if i in (1, 2) else 0), 5, 7.5, 8, outline=9)
    cv.ellipse(42, top + 1, 5, 8, 8, outline=9)


# (card top, card in the reader, delay in hundredths of a second)
FRAMES = [
    (46, True, 100),   # in the reader: lamp red
    (30, False, 20),   # halfway out
    (14, False, 20),   # out
    (17, False, 20),   # out, on its way back
    (32, False, 20),   # halfway in
    (46, True, 100),   # back in: lamp red
]


def render(top, card_in):
    cv = Canvas()
    draw_reader_back(cv)
    draw_card(cv, top)
    draw_reader_front(cv, card_in)
    draw_hand(cv, top)
    return cv.px


def lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    eoi = clear + 1
    out = bytearray()
    bitbuf = 0
    nbits = 0

    def emit(code, width):
        nonlocal bitbuf, nbits
        bitbuf |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bitbuf & 0xFF)
            bitbuf >>= 8
            nbits -= 8

    def reset():
        return {(-1, i): i for i in range(clear)}, eoi + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    prefix = -1
    for k in indices:
        key = (prefix, k)
        if key in table:
            prefix = table[key]
            continue
        emit(prefix, width)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        prefix = table[(-1, k)]
    if prefix != -1:
        emit(prefix, width)
    emit(eoi, width)
    if nbits:
        out.append(bitbuf & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def make_gif(frames):
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", W, H, 0xF3, 0, 0)  # global table of 16 entries
    for rgb in PALETTE:
        out += bytes(rgb)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop without end
    for px, delay in frames:
        out += b"\x21\xF9\x04" + struct.pack("<BHB", 1 << 2, delay, 0) + b"\x00"  # leave in place
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        out.append(4)
        out += sub_blocks(lzw_encode([c for row in px for c in row], 4))
    out.append(0x3B)
    return bytes(out)


def write_png(path, px):
    raw = b"".join(b"\x00" + bytes(v for c in row for v in PALETTE[c]) for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    output = os.path.join(here, "card_remove.gif")
    png_dir = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--png-dir":
            png_dir = args.pop(0)
        else:
            output = a
    frames = [(render(top, card_in), delay) for top, card_in, delay in FRAMES]
    with open(output, "wb") as f:
        f.write(make_gif(frames))
    if png_dir:
        os.makedirs(png_dir, exist_ok=True)
        for i, (px, _) in enumerate(frames):
            write_png(os.path.join(png_dir, "card_remove_%d.png" % i), px)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
