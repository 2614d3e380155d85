#!/usr/bin/python3
"""Draws the QQ kits' bundle images into resources/RavuzozOvirIvu_IOS_Bundle.bundle/.

The navigation bar of the kits' web windows: 320 x 44 points, a vertical blue gradient over a darker
bottom line. Run from the repository root:

    /usr/bin/python3 scripts/gen_kit_bundle_images.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_package_images import png  # noqa: E402

OUT = os.path.join("resources", "RavuzozOvirIvu_IOS_Bundle.bundle")
TOP = (0x4A, 0x9F, 0xE8)
BOTTOM = (0x1F, 0x6F, 0xC4)
LINE = (0x14, 0x4E, 0x8C)


def navigation_bar(width, height):
    def pixel(x, y):
        if y == height - 1:
            return (*LINE, 255)
        t = y / (height - 1)
        return tuple(round(TOP[k] * (1 - t) + BOTTOM[k] * t) for k in range(3)) + (255,)
    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    size = png(os.path.join(OUT, "rezevazSDKNavigationBar.png"), 320, 44, navigation_bar(320, 44))
    print("rezevazSDKNavigationBar.png", size, "bytes")


if __name__ == "__main__":
    main()
