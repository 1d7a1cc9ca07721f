#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico file.

Usage: app_icon.py OUTPUT.ico

The icon is the launcher in small: a grid of rounded tiles on a dark rounded square, the selected tile larger
and lit. Each size is drawn on its own at four times its size and scaled down, so the small ones stay sharp;
the small sizes show four tiles instead of nine. 256 pixels is stored as PNG, the others as 32-bit bitmaps.
"""

import io
import struct
import sys

from PIL import Image, ImageDraw, ImageFilter

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
SCALE = 4
BACKGROUND_TOP, BACKGROUND_BOTTOM = (44, 38, 92), (14, 16, 36)
TILES = ((64, 170, 190), (236, 164, 72), (214, 92, 112), (120, 196, 120), (150, 120, 220), (88, 140, 230),
         (230, 120, 180), (200, 200, 96), (96, 200, 200))
SELECTED = (255, 214, 110)


def vertical_gradient(size, top, bottom):
    gradient = Image.new("RGBA", (1, size))
    for y in range(size):
        t = y / max(1, size - 1)
        gradient.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,))
    return gradient.resize((size, size))


def draw(size):
    big = size * SCALE
    mask = Image.new("L", (big, big), 0)
    margin = big * 0.03
    ImageDraw.Draw(mask).rounded_rectangle((margin, margin, big - margin, big - margin), radius=big * 0.2, fill=255)
    icon = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    icon.paste(vertical_gradient(big, BACKGROUND_TOP, BACKGROUND_BOTTOM), (0, 0), mask)

    count = 2 if size < 32 else 3
    inner = big - 2 * margin
    gap = inner * (0.1 if count == 2 else 0.07)
    tile = (inner - gap * (count + 1)) / count
    selected = (count * count) // 2 if count == 3 else 0
    tiles = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    pen = ImageDraw.Draw(tiles)
    for index in range(count * count):
        if index == selected:
            continue
        x = margin + gap + (index % count) * (tile + gap)
        y = margin + gap + (index // count) * (tile + gap)
        pen.rounded_rectangle((x, y, x + tile, y + tile), radius=tile * 0.22, fill=TILES[index] + (200,))
    icon.alpha_composite(tiles)

    # The selected tile: larger, with a soft glow behind it.
    grow = tile * (0.16 if count == 3 else 0.1)
    x = margin + gap + (selected % count) * (tile + gap) - grow
    y = margin + gap + (selected // count) * (tile + gap) - grow
    box = (x, y, x + tile + 2 * grow, y + tile + 2 * grow)
    glow = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    ImageDraw.Draw(glow).rounded_rectangle(box, radius=tile * 0.26, fill=SELECTED + (170,))
    icon.alpha_composite(glow.filter(ImageFilter.GaussianBlur(big * 0.035)))
    front = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    ImageDraw.Draw(front).rounded_rectangle(box, radius=tile * 0.26, fill=SELECTED + (255,),
                                            outline=(255, 245, 220, 255), width=max(SCALE, round(big * 0.012)))
    icon.alpha_composite(front)

    # Keep everything inside the rounded square.
    alpha = Image.composite(icon.getchannel("A"), Image.new("L", (big, big), 0), mask)
    icon.putalpha(alpha)
    return icon.resize((size, size), Image.LANCZOS)


def bitmap_entry(image):
    """A 32-bit BGRA device-independent bitmap with its AND mask, as an .ico entry holds it."""
    size = image.width
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            r, g, b, a = image.getpixel((x, y))
            row += bytes((b, g, r, a))
        rows.append(bytes(row))
    mask_stride = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_stride * size)


def png_entry(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def main():
    images = [(size, png_entry(draw(size)) if size >= 256 else bitmap_entry(draw(size))) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, blob in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    with open(sys.argv[1], "wb") as out:
        out.write(directory + data)


if __name__ == "__main__":
    main()
