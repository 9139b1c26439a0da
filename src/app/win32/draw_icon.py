#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a Windows icon file.

A teal rounded square with a white downward arrow over a bar: "fetch the
update". Three images, 48, 32 and 16 pixels, 32 bits per pixel with alpha,
each drawn at 4x4 samples per pixel for smooth edges. Standard library only.

    draw_icon.py [OUTPUT]   (default: tarvolen.ico beside this script)
"""

import os
import struct
import sys

SIZES = (48, 32, 16)
SAMPLES = 4
BACKGROUND = (0x1F, 0x7A, 0x8C)  # teal, RGB
BORDER = (0x10, 0x4A, 0x56)
FOREGROUND = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, margin, radius):
    """True when (x, y), in unit coordinates, is inside the rounded square."""
    low, high = margin, 1.0 - margin
    if not (low <= x <= high and low <= y <= high):
        return False
    cx = min(max(x, low + radius), high - radius)
    cy = min(max(y, low + radius), high - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_arrow(x, y):
    """The arrow: a shaft, a head pointing down, and a bar under it."""
    shaft = 0.42 <= x <= 0.58 and 0.18 <= y <= 0.52
    head = 0.46 <= y <= 0.72 and abs(x - 0.5) <= (0.72 - y) * 0.95
    bar = 0.24 <= x <= 0.76 and 0.76 <= y <= 0.84
    return shaft or head or bar


def pixel(px, py, size):
    """Averages the samples of one pixel into (r, g, b, a)."""
    total = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if inside_rounded_square(x, y, 0.04, 0.18):
                if inside_arrow(x, y):
                    color = FOREGROUND
                elif not inside_rounded_square(x, y, 0.09, 0.13):
                    color = BORDER
                else:
                    color = BACKGROUND
                for i in range(3):
                    total[i] += color[i]
                total[3] += 255
    covered = total[3] / 255
    if covered == 0:
        return (0, 0, 0, 0)
    count = SAMPLES * SAMPLES
    return tuple(round(total[i] / covered) for i in range(3)) + (
        round(total[3] / count),)


def image(size):
    """One icon image: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0,
                         0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for py in reversed(range(size)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for px in range(size):
            r, g, b, a = pixel(px, py, size)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[px // 8] |= 0x80 >> (px % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b"".join(rows) + b"".join(mask_rows)


def icon_file():
    images = [image(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32,
                               len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "tarvolen.ico")
    with open(output, "wb") as out:
        out.write(icon_file())


if __name__ == "__main__":
    main()
