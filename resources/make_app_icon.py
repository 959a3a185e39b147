#!/usr/bin/env python3
"""Draws Trelvo's icon and writes it as resources/app_icon.ico, or as a desktop icon theme.

A blue rounded square holding a white page squeezed by two arrows. In the .ico, sizes 16, 32 and
48 are 32-bit DIB entries (read by every Windows version), 256 a PNG entry for large displays.
With --hicolor DIR it writes DIR/NxN/apps/trelvo.png for the sizes of the freedesktop.org hicolor
theme and DIR/scalable/apps/trelvo.svg, the same shapes as vectors.
Usage: resources/make_app_icon.py [OUTPUT]
       resources/make_app_icon.py --hicolor DIR
"""
import struct
import sys
import zlib
from pathlib import Path

SUPERSAMPLE = 4
BLUE_TOP = (0x1A, 0x8A, 0xE0)
BLUE_BOTTOM = (0x00, 0x5F, 0xAD)
ARROW = (0x00, 0x78, 0xD4)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, margin=0.04, radius=0.2):
    lo, hi = margin, 1.0 - margin
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_page(x, y):
    left, right, top, bottom, fold = 0.27, 0.73, 0.16, 0.84, 0.15
    if not (left <= x <= right and top <= y <= bottom):
        return False
    # The top right corner is folded away.
    return (right - x) + (y - top) >= fold


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    has_neg = d1 < 0 or d2 < 0 or d3 < 0
    has_pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_neg and has_pos)


def in_arrows(x, y):
    down = in_triangle(x, y, (0.36, 0.27), (0.64, 0.27), (0.50, 0.45))
    up = in_triangle(x, y, (0.36, 0.73), (0.64, 0.73), (0.50, 0.55))
    bar = 0.34 <= x <= 0.66 and 0.485 <= y <= 0.515
    return down or up or bar


def sample(x, y):
    """Colour and coverage (0 or 1) of one sample point."""
    if in_arrows(x, y) and in_page(x, y):
        return ARROW, 1
    if in_page(x, y):
        return WHITE, 1
    if in_rounded_square(x, y):
        t = y
        colour = tuple(round(a + (b - a) * t) for a, b in zip(BLUE_TOP, BLUE_BOTTOM))
        return colour, 1
    return (0, 0, 0), 0


def render(size):
    """Rows of (r, g, b, a) from the top, anti-aliased by supersampling."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(n):
                for sx in range(n):
                    colour, hit = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if hit:
                        covered += 1
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
            if covered:
                row.append((r // covered, g // covered, b // covered, 255 * covered // (n * n)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib_entry(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png_entry(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def svg_icon():
    """The shapes above as an SVG of 100 units a side."""
    def points(*pts):
        return " ".join("%g,%g" % (100 * x, 100 * y) for x, y in pts)

    page = points((0.27, 0.16), (0.58, 0.16), (0.73, 0.31), (0.73, 0.84), (0.27, 0.84))
    down = points((0.36, 0.27), (0.64, 0.27), (0.50, 0.45))
    up = points((0.36, 0.73), (0.64, 0.73), (0.50, 0.55))
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 100 100">\n'
        '  <defs><linearGradient id="blue" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
        '</linearGradient></defs>\n'
        '  <rect x="4" y="4" width="92" height="92" rx="20" fill="url(#blue) %s"/>\n'
        '  <polygon points="%s" fill="%s"/>\n'
        '  <polygon points="%s" fill="%s"/>\n'
        '  <polygon points="%s" fill="%s"/>\n'
        '  <rect x="34" y="48.5" width="32" height="3" fill="%s"/>\n'
        "</svg>\n"
        % (hex_colour(BLUE_TOP), hex_colour(BLUE_BOTTOM), hex_colour(BLUE_BOTTOM), page, hex_colour(WHITE),
           down, hex_colour(ARROW), up, hex_colour(ARROW), hex_colour(ARROW)))


def write_hicolor(folder):
    for size in HICOLOR_SIZES:
        target = folder / ("%dx%d" % (size, size)) / "apps" / "trelvo.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(png_entry(render(size)))
    target = folder / "scalable" / "apps" / "trelvo.svg"
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text(svg_icon())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--hicolor":
        write_hicolor(Path(sys.argv[2]))
        return
    output = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("app_icon.ico")
    entries = [(s, dib_entry(render(s))) for s in (16, 32, 48)]
    entries.append((256, png_entry(render(256))))
    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    data = b""
    for size, blob in entries:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    output.write_bytes(directory + data)


if __name__ == "__main__":
    main()
