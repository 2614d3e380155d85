#!/usr/bin/python3
"""Draws the images of the task list, the invitation screens and the contact picker into
resources/images/, in the plain style of gen_package_images.py and with its helpers. Pixel sizes are
twice the points the screens show them at, so the files are "@2x" ones. Run from the repository
root:

    /usr/bin/python3 scripts/gen_task_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_package_images import OUT, ACCENT, GREY, png, coverage, shape_image, seg_dist, disc, ring, any_of  # noqa: E402

WHITE = (0xFF, 0xFF, 0xFF)
LIGHT = (0xC8, 0xC8, 0xC8)
WX_GREEN = (0x8E, 0xD4, 0x00)
SMS_BLUE = (0x35, 0xCD, 0xFE)
PALE = (0xE8, 0xF8, 0xFC)


def chevron(x, y):  # the row arrow, as item_arrow.png draws it
    return seg_dist(x, y, 14, 8, 26, 20) < 2.2 or seg_dist(x, y, 26, 20, 14, 32) < 2.2


def tick(cx, cy, s):  # a tick in a box of 2s around (cx, cy)
    return lambda x, y: seg_dist(x, y, cx - s * 0.55, cy, cx - s * 0.15, cy + s * 0.4) < s * 0.14 or \
        seg_dist(x, y, cx - s * 0.15, cy + s * 0.4, cx + s * 0.6, cy - s * 0.4) < s * 0.14


def bubbles(sx, sy, scale):
    """Two overlapping chat bubbles, for a 52-unit design placed at (sx, sy)."""
    def inside(x, y):
        u, v = (x - sx) / scale, (y - sy) / scale
        big = math.hypot((u - 20) / 18, (v - 20) / 14) < 1 or seg_dist(u, v, 10, 30, 6, 40) < 2.6
        small = math.hypot((u - 34) / 15, (v - 32) / 12) < 1 or seg_dist(u, v, 42, 40, 46, 48) < 2.4
        return big or small
    return inside


def envelope(sx, sy, scale):
    """A letter with its flap, for a 52-unit design placed at (sx, sy)."""
    def inside(x, y):
        u, v = (x - sx) / scale, (y - sy) / scale
        box = 4 < u < 48 and 10 < v < 42
        inner = 7 < u < 45 and 13 < v < 39
        flap = seg_dist(u, v, 6, 13, 26, 28) < 2 or seg_dist(u, v, 26, 28, 46, 13) < 2
        return box and (not inner or flap)
    return inside


def card(colour):
    """600 x 240 (W - 30 by 120 points on a 320-point screen): a white card with a coloured edge."""
    def pixel(x, y):
        edge = x < 8
        return (*(colour if edge else WHITE), 255)
    return pixel


def picture(mark, colour):
    """100 x 100 (50 points): the road's mark in white on a disc of its colour."""
    badge = disc(50, 50, 48)

    def pixel(x, y):
        c = coverage(badge, x, y)
        m = coverage(lambda u, v: badge(u, v) and mark(u, v), x, y)
        rgb = tuple(round(colour[k] * (1 - m) + WHITE[k] * m) for k in range(3))
        return (*rgb, round(255 * c))
    return pixel


def task_default():
    """198 x 132 (99 x 66 points): a light panel with a gift box, shown until a task's picture loads."""
    def inside(x, y):
        box = abs(x - 99) < 34 and 50 < y < 104
        lid = abs(x - 99) < 40 and 38 < y < 50
        bow = ring(88, 30, 9, 3)(x, y) or ring(110, 30, 9, 3)(x, y)
        ribbon = abs(x - 99) < 4
        return (box or lid or bow) and not (ribbon and (box or lid))
    return shape_image(inside, ACCENT, PALE)


def check_box(selected):  # 60 x 60 (30 points): a ring, filled with a tick when ticked
    if selected:
        return shape_image(lambda x, y: disc(30, 30, 26)(x, y) and not tick(30, 29, 16)(x, y), ACCENT)
    return shape_image(ring(30, 30, 25, 2.2), LIGHT)


def main():
    os.makedirs(OUT, exist_ok=True)
    made = [
        ("find_task_default.png", 198, 132, task_default()),
        ("item_arrow_blue.png", 40, 40, shape_image(chevron, ACCENT)),
        ("find_frame_weixin.png", 600, 240, card(WX_GREEN)),
        ("find_frame_sms.png", 600, 240, card(SMS_BLUE)),
        ("find_image_weixin.png", 100, 100, picture(bubbles(24, 24, 1.0), WX_GREEN)),
        ("find_image_sms.png", 100, 100, picture(envelope(24, 24, 1.0), SMS_BLUE)),
        ("find_icon_weixin.png", 52, 52, shape_image(bubbles(0, 0, 1.0), WHITE)),
        ("find_icon_sms.png", 52, 52, shape_image(envelope(0, 0, 1.0), WHITE)),
        ("icon_delete2.png", 40, 40, shape_image(lambda x, y: disc(20, 20, 18)(x, y) and not (
            seg_dist(x, y, 13, 13, 27, 27) < 2.2 or seg_dist(x, y, 13, 27, 27, 13) < 2.2), GREY)),
        ("find_invite_ok.png", 50, 50, shape_image(
            lambda x, y: disc(25, 25, 24)(x, y) and not tick(25, 24, 14)(x, y), WX_GREEN)),
        ("find_contact_select.png", 60, 60, check_box(True)),
        ("find_contact_normal.png", 60, 60, check_box(False)),
    ]
    for name, w, h, pixel in made:
        name = name.replace(".png", "@2x.png")  # drawn at twice the points: the screen scale of 2
        size = png(os.path.join(OUT, name), w, h, pixel)
        print(f"{name}: {w}x{h}, {size} bytes")


if __name__ == "__main__":
    main()
