#!/usr/bin/env python3
"""Draws the VTRACE icon of the progress window: a pyramid of sound leaving a
source point and the wave fronts it crosses, on a dark blue tile. Writes
veltrox.ico (32 x 32 and 16 x 16, 32-bit colour with alpha) beside itself.
Run it again after changing the drawing; the .ico is kept in the sources."""
import math
import os
import struct


def pixel(size, x, y):
    """The colour (r, g, b, a) of the pixel at x, y of the icon of this size."""
    s = size / 32.0
    cx, cy = x + 0.5, y + 0.5
    # Rounded tile.
    r = 5 * s
    dx = max(r - cx, 0, cx - (size - r))
    dy = max(r - cy, 0, cy - (size - r))
    if dx * dx + dy * dy > r * r:
        return (0, 0, 0, 0)
    colour = (22, 40, 92, 255)
    # The source point on the left, the pyramid opening to the right.
    sx, sy = 6 * s, 16 * s
    angle = math.atan2(cy - sy, cx - sx)
    dist = math.hypot(cx - sx, cy - sy)
    inside = abs(angle) < 0.42 and cx > sx
    if inside:
        colour = (240, 184, 40, 255)
        # Wave fronts: darker rings every 7 units inside the pyramid.
        if int(dist / (7 * s)) % 2 == 1:
            colour = (255, 224, 120, 255)
    # The pyramid's edges.
    if cx > sx and abs(abs(angle) - 0.42) * dist < 0.9 * s:
        colour = (255, 255, 255, 255)
    if dist < 2.2 * s:
        colour = (255, 255, 255, 255)
    return colour


def image(size):
    """One icon image: a bottom-up BGRA bitmap followed by its AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask = []
    mask_row_bytes = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = b""
        mask_bytes = bytearray(mask_row_bytes)
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                mask_bytes[x // 8] |= 0x80 >> (x % 8)
        rows.append(row)
        mask.append(bytes(mask_bytes))
    return header + b"".join(rows) + b"".join(mask)


def main():
    sizes = [32, 16]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "veltrox.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
