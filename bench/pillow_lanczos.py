#!/usr/bin/python3
"""Times Pillow's Lanczos resize at the sizes of bench/bitmap_bench.cpp, for comparison.

Run with the system Python, which has the Debian package python3-pil.

Scale 1000x1500 RGBA to 9x9, a 900x900 crop to 256x256, and open + decode + resize a 1000x1500 JPEG to 9x9.
"""
import os
import random
import sys
import tempfile
import time
import timeit

from PIL import Image


def photo(width, height):
    random.seed(12345)
    image = Image.new("RGBA", (width, height))
    pixels = bytearray(width * height * 4)
    i = 0
    for y in range(height):
        for x in range(width):
            texture = random.getrandbits(4)
            pixels[i] = (x * 255 // width + texture) & 0xFF
            pixels[i + 1] = (y * 255 // height + texture) & 0xFF
            pixels[i + 2] = ((x + y) * 127 // (width + height) + 64 + texture) & 0xFF
            pixels[i + 3] = 255
            i += 4
    image.frombytes(bytes(pixels))
    return image


def report(name, function, repeat=5):
    """Best wall time and best CPU time (process time, as Google Benchmark's CPU column) per call."""
    runs = max(1, int(0.5 / max(timeit.timeit(function, number=1), 1e-6)))
    wall = min(timeit.repeat(function, number=runs, repeat=repeat)) / runs
    cpu = min(timeit.repeat(function, number=runs, repeat=repeat, timer=time.process_time)) / runs
    print(f"{name:<40} {wall * 1000:9.3f} ms wall {cpu * 1000:9.3f} ms CPU")


def main():
    lanczos = getattr(Image, "Resampling", Image).LANCZOS
    source = photo(1000, 1500)
    cropped = source.crop((50, 300, 950, 1200))
    cropped.load()
    report("Pillow resize 1000x1500 -> 9x9", lambda: source.resize((9, 9), lanczos))
    report("Pillow resize 900x900 crop -> 256x256", lambda: cropped.resize((256, 256), lanczos))

    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "photo.jpg")
        source.convert("RGB").save(path, "JPEG", quality=80)

        def decode():
            with Image.open(path) as image:
                image.load()

        report("Pillow open + decode JPEG 1000x1500", decode)

        def hash_like():
            with Image.open(path) as image:
                image.convert("RGBA").resize((9, 9), lanczos).convert("L")

        report("Pillow open JPEG 1000x1500 -> 9x9 grey", hash_like)
    print(f"Pillow {Image.__version__}, Python {sys.version.split()[0]}")


if __name__ == "__main__":
    main()
