#!/usr/bin/env python3
"""Draws the window's pictures (status lamps and the window icon) as PNG files.

Plain standard library: shapes are rasterised with 4x4 supersampling for smooth edges.
Run from this folder: python3 draw.py
"""
import math
import struct
import zlib

SS = 4  # supersampling per axis


def png(path, size, pixel):
    """Writes a size x size RGBA PNG; pixel(x, y) -> (r, g, b, a) for a point in [0, size)."""
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = pixel(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [int(round(c / acc[3])) for c in acc[:3]]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [int(round(alpha * 255))])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def lamp(base, size=32):
    """A round lamp of colour base with a dark rim and a highlight."""
    c = size / 2
    radius = size / 2 - 1

    def pixel(x, y):
        d = math.hypot(x - c, y - c)
        if d > radius:
            return (0, 0, 0, 0)
        if d > radius - 1.6:
            return tuple(int(v * 0.45) for v in base) + (1,)
        # light from the upper left
        h = math.hypot(x - c * 0.7, y - c * 0.7) / radius
        k = max(0.0, 1.0 - h)
        col = tuple(min(255, int(v * (0.75 + 0.25 * (1 - d / radius)) + 255 * 0.55 * k ** 3))
                    for v in base)
        return col + (1,)

    return pixel


def icon(size=64):
    """A thermometer on a blue rounded square."""
    s = size / 64.0

    def in_round_rect(x, y, x0, y0, x1, y1, r):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return math.hypot(x - cx, y - cy) <= r

    def pixel(x, y):
        x /= s
        y /= s
        if not in_round_rect(x, y, 1, 1, 63, 63, 12):
            return (0, 0, 0, 0)
        bulb = math.hypot(x - 32, y - 47)
        tube = in_round_rect(x, y, 26, 8, 38, 48, 6)
        if bulb <= 8.5 or tube:
            inner_tube = in_round_rect(x, y, 29, 20, 35, 48, 3)
            if bulb <= 6 or inner_tube:
                return (220, 30, 30, 1)
            return (250, 250, 250, 1)
        for ty in (14, 20, 26, 32, 38):  # scale marks
            if 40 <= x <= 46 and abs(y - ty) <= 1:
                return (250, 250, 250, 1)
        g = 1 - y / 64 * 0.35
        return (int(30 * g), int(100 * g), int(190 * g), 1)

    return pixel


if __name__ == "__main__":
    png("imgNotConnected.png", 32, lamp((220, 20, 20)))
    png("ImgYellow.png", 32, lamp((235, 200, 0)))
    png("imgConnected.png", 32, lamp((20, 190, 40)))
    png("icon.png", 64, icon(64))
