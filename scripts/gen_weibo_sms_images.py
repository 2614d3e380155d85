#!/usr/bin/python3
"""Draws the Weibo kit's images of the SMS log-in screen, its country button and its progress panel
into resources/WeiboSDK.bundle/images/ ("@2x" files: pixel sizes are twice the points), in the plain
style of gen_package_images.py and with its helpers. Run from the repository root:

    /usr/bin/python3 scripts/gen_weibo_sms_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_package_images import png, coverage, seg_dist, ring  # noqa: E402

OUT = os.path.join("resources", "WeiboSDK.bundle", "images")
WHITE = (0xFF, 0xFF, 0xFF)
LINE = (0xDD, 0xDD, 0xDD)
LINK = (80, 125, 175)


def rounded(w, h, r, inset=0.0):
    def inside(x, y):
        dx = max(abs(x - w / 2) - (w / 2 - inset - r), 0)
        dy = max(abs(y - h / 2) - (h / 2 - inset - r), 0)
        return abs(x - w / 2) < w / 2 - inset and abs(y - h / 2) < h / 2 - inset and math.hypot(dx, dy) < r
    return inside


def fill(w, h, r, colour, alpha=255):
    inside = rounded(w, h, r)
    return lambda x, y: (*colour, round(alpha * coverage(inside, x, y)))


def outline(w, h, r, colour, width, face=WHITE):
    outer, inner = rounded(w, h, r), rounded(w, h, r - width, width)

    def pixel(x, y):
        o, i = coverage(outer, x, y), coverage(inner, x, y)
        c = tuple(round(colour[k] * (o - i) / o + face[k] * i / o) if o else 0 for k in range(3))
        return (*c, round(255 * o))
    return pixel


def lines(w, h, rows, columns, face):
    def pixel(x, y):
        if y in rows or x in columns:
            return (*LINE, 255)
        return (*face, 255)
    return pixel


def icon(mark):
    """80 x 80: a white ring around a white mark, for the panel's dark background."""
    shape = lambda x, y: ring(40, 40, 34, 3)(x, y) or mark(x, y)  # noqa: E731
    return lambda x, y: (*WHITE, round(255 * coverage(shape, x, y)))


def check(x, y):
    return seg_dist(x, y, 24, 41, 35, 52) < 3.5 or seg_dist(x, y, 35, 52, 57, 29) < 3.5


def cross(x, y):
    return seg_dist(x, y, 28, 28, 52, 52) < 3.5 or seg_dist(x, y, 52, 28, 28, 52) < 3.5


def arrow(x, y):
    return seg_dist(x, y, 8, 4, 16, 12) < 1.6 or seg_dist(x, y, 16, 12, 8, 20) < 1.6


def main():
    os.makedirs(OUT, exist_ok=True)
    images = {
        "progresshud_background": (40, 40, fill(40, 40, 16, (0, 0, 0), 190)),
        "alert_success_icon": (80, 80, icon(check)),
        "alert_error_icon": (80, 80, icon(cross)),
        # Two 50-point fields: lines at the top, between them and at the bottom.
        "login_background": (40, 200, lines(40, 200, {0, 99, 100, 199}, set(), WHITE)),
        "common_button_big_blue": (20, 88, fill(20, 88, 8, (0x3E, 0x8E, 0xE8))),
        "common_button_big_blue_highlighted": (20, 88, fill(20, 88, 8, (0x2F, 0x72, 0xC0))),
        "common_button_big_bule_disable": (20, 88, fill(20, 88, 8, (0xA8, 0xC8, 0xEE))),
        "verify_code_button": (20, 52, outline(20, 52, 6, LINK, 2)),
        "verify_code_button_highlighted": (20, 52, outline(20, 52, 6, LINK, 2, (0xE8, 0xEE, 0xF5))),
        # Caps of 100 x 20 points: the code column (92 points) ends in a line; a line along the bottom.
        "login_country_background": (220, 110, lines(220, 110, {108, 109}, {184, 185}, WHITE)),
        "login_country_background_highlighted": (220, 110, lines(220, 110, {108, 109}, {184, 185}, (0xEE,) * 3)),
        "common_icon_arrow": (24, 24, lambda x, y: (0xAA, 0xAA, 0xAA, round(255 * coverage(arrow, x, y)))),
    }
    for name, (w, h, pixel) in images.items():
        size = png(os.path.join(OUT, name + "@2x.png"), w, h, pixel)
        print(f"{name}@2x.png {w}x{h} {size} bytes")


if __name__ == "__main__":
    main()
