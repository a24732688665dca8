#!/usr/bin/env python3
"""Draws Lumivane's icon and writes resources/icon.ico.

The design: a dark rounded square (the window's colours), a round "contrast" disc whose left
half is filled in the accent blue, and eight short orange rays around it for brightness.
Every size is rendered from the same vector description with 4x4 supersampling and stored as a
PNG entry of the .ico (the form every current reader, Tk's photo PNG reader included, accepts).

Usage: python3 resources/make_icon.py [output]   (standard library only)
"""
import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = [16, 24, 32, 48, 64, 128, 256]
SS = 4  # samples per pixel along each axis

BG_TOP = (0x22, 0x23, 0x2F)
BG_BOTTOM = (0x0F, 0x10, 0x19)
BORDER = (0x3A, 0x3D, 0x52)
BLUE = (0x5A, 0x8D, 0xEE)
VIOLET = (0xA7, 0x8B, 0xFA)
ORANGE = (0xF5, 0x9E, 0x0B)


def rounded_square_sd(x, y, half, radius):
    """Signed distance to a rounded square centred at 0 (negative inside)."""
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def segment_sd(px, py, ax, ay, bx, by, r):
    """Signed distance to a capsule from a to b with radius r."""
    abx, aby = bx - ax, by - ay
    t = ((px - ax) * abx + (py - ay) * aby) / (abx * abx + aby * aby)
    t = max(0.0, min(1.0, t))
    dx, dy = px - (ax + t * abx), py - (ay + t * aby)
    return math.hypot(dx, dy) - r


def shade(u, v):
    """Colour (r, g, b, a) at the point (u, v) of the unit design square [-1, 1]^2, or None."""
    bg = rounded_square_sd(u, v, 0.96, 0.30)
    if bg > 0:
        return None
    # Background: vertical gradient with a 1-unit border ring.
    t = (v + 1) / 2
    col = tuple(BG_TOP[i] + (BG_BOTTOM[i] - BG_TOP[i]) * t for i in range(3))
    if bg > -0.05:
        col = BORDER
    r = math.hypot(u, v)
    disc_r = 0.40
    ring_w = 0.08
    if r <= disc_r:
        if u <= 0:
            # Left half: blue to violet from top to bottom.
            col = tuple(BLUE[i] + (VIOLET[i] - BLUE[i]) * t for i in range(3))
        elif r >= disc_r - ring_w:
            col = BLUE
    # Rays.
    for k in range(8):
        a = k * math.pi / 4
        ca, sa = math.cos(a), math.sin(a)
        if segment_sd(u, v, 0.56 * ca, 0.56 * sa, 0.72 * ca, 0.72 * sa, 0.055) <= 0:
            col = ORANGE
    return col + (255,)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    u = ((px + (sx + 0.5) / SS) / size) * 2 - 1
                    v = ((py + (sy + 0.5) / SS) / size) * 2 - 1
                    c = shade(u, v)
                    if c is None:
                        continue
                    for i in range(3):
                        acc[i] += c[i]
                    acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / n), round(acc[1] / n), round(acc[2] / n),
                              round(255 * n / (SS * SS))])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 means 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("icon.ico")
    images = [(s, png(s, render(s))) for s in SIZES]
    out.write_bytes(ico(images))
    print(f"wrote {out} ({out.stat().st_size} bytes, sizes {SIZES})")


if __name__ == "__main__":
    main()
