#!/usr/bin/python3
"""Draws the images of the account screens, the user and find pages, the security test and the
help screen into resources/images/, in the plain style of gen_package_images.py and with its
helpers. Pixel sizes are twice the points the screens show them at, so the files are "@2x" ones.
Run from the repository root:

    /usr/bin/python3 scripts/gen_account_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_package_images import OUT, ACCENT, GREY, png, shape_image, seg_dist, disc, ring, any_of  # noqa: E402

WHITE = (0xFF, 0xFF, 0xFF)
LIGHT = (0xC8, 0xC8, 0xC8)


def cross(cx, cy, r, w):  # an x
    return lambda x, y: seg_dist(x, y, cx - r, cy - r, cx + r, cy + r) < w or \
        seg_dist(x, y, cx - r, cy + r, cx + r, cy - r) < w


def circled_cross(x, y):  # the clear button: a grey disc with a white cross cut out
    return disc(26, 26, 24)(x, y) and not cross(26, 26, 9, 2.6)(x, y)


def tick(x, y):
    return seg_dist(x, y, 14, 27, 23, 36) < 3.6 or seg_dist(x, y, 23, 36, 39, 17) < 3.6


def shield(x, y):
    inx, iny = x - 60, y - 58
    body = abs(inx) < 40 and -44 < iny < 12 or (iny >= 12 and math.hypot(inx / 40, (iny - 12) / 46) < 1)
    mark = seg_dist(x, y, 42, 60, 55, 73) < 5 or seg_dist(x, y, 55, 73, 80, 46) < 5
    return body and not mark


def spinner(x, y):  # three quarters of a ring
    ang = math.degrees(math.atan2(y - 26, x - 26)) % 360
    return ring(26, 26, 19, 3.4)(x, y) and ang < 270


def chevron(x, y):
    return seg_dist(x, y, 14, 8, 26, 20) < 2.2 or seg_dist(x, y, 26, 20, 14, 32) < 2.2


# Row icons of the user and find pages, 60 x 60.
ROW_ICONS = {
    "user_avatar.png": (any_of(disc(30, 22, 11), lambda x, y: y > 36 and math.hypot((x - 30) / 20, (y - 54) / 17) < 1), ACCENT),
    "user_vip.png": (lambda x, y: y > 18 and y < 46 and abs(x - 30) < 24 and (y > 34 or abs(((x - 6) % 16) - 8) < (y - 18) / 2), (0xF5, 0xA6, 0x23)),
    "user_recharge.png": (any_of(ring(30, 30, 22, 3), lambda x, y: abs(x - 30) < 3 and 16 < y < 44, lambda x, y: abs(y - 30) < 3 and 20 < x < 40), (0xF0, 0x5A, 0x4A)),
    "user_mycore.png": (any_of(ring(30, 30, 21, 3.5), disc(30, 30, 9)), (0xF5, 0xA6, 0x23)),
    "user_service.png": (any_of(ring(30, 30, 20, 3.5), lambda x, y: abs(x - 12) < 5 and 26 < y < 42, lambda x, y: abs(x - 48) < 5 and 26 < y < 42), ACCENT),
    "user_setting.png": (lambda x, y: ring(30, 30, 15, 5)(x, y) or (abs(math.hypot(x - 30, y - 30) - 21) < 4 and int((math.degrees(math.atan2(y - 30, x - 30)) + 360) / 30) % 2 == 0), (0x7E, 0x8C, 0x9A)),
    "user_help.png": (any_of(ring(30, 30, 22, 3), lambda x, y: abs(math.hypot(x - 30, y - 24) - 7) < 3 and y < 27, lambda x, y: abs(x - 30) < 3 and 28 < y < 36, disc(30, 42, 3)), (0x4C, 0xAF, 0x50)),
    "find_hottask.png": (lambda x, y: math.hypot((x - 30) / 14, (y - 36) / 18) < 1 or seg_dist(x, y, 30, 36, 34, 10) < 6, (0xF0, 0x5A, 0x4A)),
    "find_signin.png": (lambda x, y: (abs(x - 30) < 22 and abs(y - 32) < 20) and not (abs(x - 30) < 18 and 20 < y < 48 and not tick((x - 30) * 0.9 + 26, (y - 34) * 0.9 + 26)), (0x4C, 0xAF, 0x50)),
    "find_gift.png": (lambda x, y: abs(x - 30) < 22 and 20 < y < 52 and not (abs(x - 30) < 2) and not (abs(y - 30) < 2), (0xF0, 0x5A, 0x4A)),
    "find_mobilegame.png": (lambda x, y: math.hypot((x - 30) / 24, (y - 32) / 14) < 1 and not disc(18, 32, 4)(x, y), (0x9C, 0x27, 0xB0)),
    "find_downloadapp.png": (any_of(lambda x, y: abs(x - 30) < 4 and 8 < y < 36, lambda x, y: abs(x - 30) < 34 - y + 12 and 30 < y < 42 and y > 30, lambda x, y: 46 < y < 52 and abs(x - 30) < 22), ACCENT),
    "find_task.png": (lambda x, y: (abs(x - 30) < 18 and abs(y - 30) < 22) and not (abs(x - 30) < 14 and abs(y - 30) < 18 and not (abs(y - 22) < 2 or abs(y - 30) < 2 or abs(y - 38) < 2)), (0xF5, 0xA6, 0x23)),
    "find_store.png": (lambda x, y: (abs(x - 30) < 22 and 24 < y < 50) or (abs(math.hypot(x - 30, y - 24) - 10) < 3 and y < 24), ACCENT),
}


def help_picture(step):
    """300 x 200: a phone outline with the step's number of bars, on the accent colour's light tint."""
    bg, fg = (0xE8, 0xF8, 0xFC), ACCENT

    def inside(x, y):
        phone = abs(x - 90) < 40 and abs(y - 100) < 76 and not (abs(x - 90) < 34 and abs(y - 96) < 60)
        bars = any(abs(x - (170 + 36 * k)) < 12 and 140 - 28 * (k + 1) < y < 140 for k in range(step))
        return phone or bars or disc(90, 166, 4)(x, y)

    return shape_image(inside, fg, bg)


def main():
    os.makedirs(OUT, exist_ok=True)
    made = [
        ("icon_delete1.png", 52, 52, shape_image(circled_cross, LIGHT)),
        ("phone_clear.png", 40, 40, shape_image(lambda x, y: circled_cross(x * 1.3, y * 1.3), LIGHT)),
        ("item_arrow.png", 40, 40, shape_image(chevron, GREY)),
        ("home_safe.png", 120, 120, shape_image(shield, WHITE)),
        ("home_safe_right.png", 52, 52, shape_image(any_of(ring(26, 26, 22, 2.6), tick), WHITE)),
        ("home_progress_white.png", 52, 52, shape_image(spinner, WHITE)),
    ]
    for name, (inside, colour) in ROW_ICONS.items():
        made.append((name, 60, 60, shape_image(inside, colour)))
    for step in (1, 2, 3):
        made.append((f"help_{step}.png", 300, 200, help_picture(step)))
    for name, w, h, pixel in made:
        name = name.replace(".png", "@2x.png")  # drawn at twice the points: the screen scale of 2
        size = png(os.path.join(OUT, name), w, h, pixel)
        print(f"{name}: {w}x{h}, {size} bytes")


if __name__ == "__main__":
    main()
