#!/usr/bin/python3
"""Draws the program's PNG icons into resources/icons (standard library only).

The pictures are simple on purpose: a page with a watching eye. Run again after a change;
the PNG files are committed.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")


def png(path, size, pixel):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            # 4x4 supersampling for smooth edges
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = pixel((x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / 16
            if acc[3] > 0:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def eye_icon(page, iris, pupil_dx=0.0, badge=None):
    def pixel(u, v):
        # badge (unread dot) on top
        if badge and math.hypot(u - 0.8, v - 0.2) < 0.17:
            return badge + (255,)
        # eye: almond shape between two arcs
        dx, dy = u - 0.5, v - 0.55
        inside_eye = abs(dy) < 0.28 * (1 - (dx / 0.42) ** 2) if abs(dx) < 0.42 else False
        if inside_eye:
            d = math.hypot(dx - pupil_dx, dy)
            if d < 0.07:
                return (20, 20, 20, 255)
            if d < 0.16:
                return iris + (255,)
            return (250, 250, 245, 255)
        # page: rounded rectangle
        if 0.12 < u < 0.88 and 0.08 < v < 0.95:
            edge = min(u - 0.12, 0.88 - u, v - 0.08, 0.95 - v)
            if edge < 0.05:
                return (60, 60, 60, 255)
            return page + (255,)
        return (0, 0, 0, 0)
    return pixel


def offline_icon(u, v):
    d = math.hypot(u - 0.5, v - 0.5)
    if d < 0.45:
        if abs((u - 0.5) - (v - 0.5)) < 0.09 or abs((u - 0.5) + (v - 0.5)) < 0.09:
            return (255, 255, 255, 255)
        return (200, 30, 30, 255)
    return (0, 0, 0, 0)


def main():
    os.makedirs(OUT, exist_ok=True)
    calm = (225, 232, 210)
    olive = (107, 142, 35)
    png(os.path.join(OUT, "harrowick.png"), 128, eye_icon(calm, olive))
    png(os.path.join(OUT, "harrowick-48.png"), 48, eye_icon(calm, olive))
    # Animated tray images: image 0 is also the idle look; the eye glances left and right.
    for i, dx in enumerate([0.0, -0.1, 0.0, 0.1]):
        png(os.path.join(OUT, "tray-animated-%d.png" % i), 32,
            eye_icon(calm if i == 0 else (255, 236, 170), olive, dx, None if i == 0 else (230, 120, 0)))
    # Static tray images: 0 idle, 1 unread changes.
    png(os.path.join(OUT, "tray-static-0.png"), 32, eye_icon(calm, olive))
    png(os.path.join(OUT, "tray-static-1.png"), 32, eye_icon((255, 236, 170), olive, 0.0, (230, 120, 0)))
    png(os.path.join(OUT, "offline.png"), 16, offline_icon)


if __name__ == "__main__":
    main()
