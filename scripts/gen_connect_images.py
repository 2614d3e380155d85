#!/usr/bin/python3
"""Draws the connection screen's images into resources/images/ (header icons, drawer, banner
placeholders, tiles and the item panel), in the same plain style as gen_package_images.py and with
its helpers. Pixel sizes are twice the points the screen shows them at, so the files are "@2x" ones.
Run from the repository root:

    /usr/bin/python3 scripts/gen_connect_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_package_images import OUT, ACCENT, png, shape_image, seg_dist  # noqa: E402

WHITE = (0xFF, 0xFF, 0xFF)


def wifi_arcs(cx, cy, scale):
    """Three arcs and a dot opening upwards, centred on (cx, cy), for a 48-unit design."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy) / scale
        ang = math.degrees(math.atan2(cy - y, x - cx))
        if d < 4:
            return True
        return 45 <= ang <= 135 and any(abs(d - r) < 2.6 for r in (12, 21, 30))
    return inside


def header_wifi_ok(x, y):
    check = seg_dist(x, y, 50, 62, 58, 70) < 3.2 or seg_dist(x, y, 58, 70, 74, 52) < 3.2
    return wifi_arcs(36, 62, 1.3)(x, y) or check


def header_wifi_off(x, y):
    return wifi_arcs(40, 64, 1.4)(x, y) and seg_dist(x, y, 14, 14, 66, 74) > 4 or seg_dist(x, y, 14, 14, 66, 74) < 2.4


def header_tq(x, y):  # a shield with a key hole
    inx, iny = x - 40, y - 40
    shield = abs(inx) < 26 and -30 < iny < 10 or (iny >= 10 and math.hypot(inx / 26, (iny - 10) / 28) < 1)
    hole = math.hypot(inx, iny + 6) < 7 or (abs(inx) < 3 and -6 < iny < 14)
    return shield and not hole


def header_weixin(x, y):  # two speech bubbles
    big = math.hypot((x - 32) / 24, (y - 34) / 19) < 1 or seg_dist(x, y, 20, 48, 14, 60) < 3
    small = math.hypot((x - 54) / 19, (y - 52) / 15) < 1 or seg_dist(x, y, 64, 62, 70, 72) < 3
    ring = 0.84 < math.hypot((x - 54) / 19, (y - 52) / 15) < 1
    eyes = any(math.hypot(x - ex, y - ey) < 3 for ex, ey in ((24, 32), (40, 32)))
    return (big and not eyes and not (small and not ring)) or small and not big or ring


def logo(x, y):  # a white rounded badge with the wifi sign, then three bars
    badge = abs(x - 26) < 22 and abs(y - 26) < 22 and math.hypot(max(abs(x - 26) - 14, 0), max(abs(y - 26) - 14, 0)) < 8
    sign = wifi_arcs(26, 38, 0.9)(x, y)
    bars = any(abs(x - bx) < 5 and 14 + k * 4 < y < 44 for k, bx in enumerate((62, 78, 94)))
    return (badge and not sign) or bars


def shield(x, y):
    inx, iny = x - 30, y - 30
    return abs(inx) < 20 and -24 < iny < 6 or (iny >= 6 and math.hypot(inx / 20, (iny - 6) / 20) < 1)


def gauge(x, y):
    d = math.hypot(x - 30, y - 36)
    ang = math.degrees(math.atan2(36 - y, x - 30))
    arc = abs(d - 22) < 3.2 and -20 <= ang <= 200
    return arc or seg_dist(x, y, 30, 36, 44, 20) < 3 or d < 5


def chevron(points, width):
    def inside(x, y):
        return any(seg_dist(x, y, *a, *b) < width for a, b in zip(points, points[1:]))
    return inside


def pull_tab(x, y):  # the tab's lower part below the drawer: a centred rounded tongue
    return abs(x - 320) < 70 - max(0, (y - 40)) * 0.6 and y < 58


def banner(top, bottom, motif):
    def pixel(x, y):
        t = y / 320
        base = tuple(round(top[k] * (1 - t) + bottom[k] * t) for k in range(3))
        if motif(x, y):
            return (*WHITE, 255)
        return (*base, 255)
    return pixel


def banner1_motif(x, y):  # wifi sign on the right, a line of "text" bars on the left
    return wifi_arcs(500, 230, 3.2)(x, y) or any(60 < x < 60 + w and abs(y - yy) < 9 for w, yy in ((260, 120), (190, 170), (220, 220)))


def banner2_motif(x, y):  # a gift box
    box = 250 < x < 390 and 140 < y < 260
    lid = 236 < x < 404 and 110 < y < 140
    ribbon = abs(x - 320) < 10 and 110 < y < 260
    bow = math.hypot((x - 296) / 26, (y - 96) / 14) < 1 or math.hypot((x - 344) / 26, (y - 96) / 14) < 1
    return (box or lid or bow) and not ribbon


def coin(x, y):
    d = math.hypot(x - 24, y - 24)
    return d < 20 and not (13 < d < 15.5)


def calendar(x, y):
    frame = 6 < x < 42 and 10 < y < 42
    inner = 10 < x < 38 and 18 < y < 38
    rings = (abs(x - 16) < 2.5 or abs(x - 32) < 2.5) and 5 < y < 14
    tick = seg_dist(x, y, 16, 28, 22, 33) < 2.2 or seg_dist(x, y, 22, 33, 32, 22) < 2.2
    return (frame and not inner) or rings or tick


def gift(x, y):
    box = 8 < x < 40 and 20 < y < 42
    lid = 5 < x < 43 and 13 < y < 20
    ribbon = abs(x - 24) < 2.5
    bow = math.hypot((x - 18) / 6, (y - 9) / 4) < 1 or math.hypot((x - 30) / 6, (y - 9) / 4) < 1
    return (box or lid or bow) and not (ribbon and (box or lid))


def app_panel(x, y):
    """Three rounded app tiles on a light card."""
    def tile(cx, cy, colour):
        if abs(x - cx) < 24 and abs(y - cy) < 24 and math.hypot(max(abs(x - cx) - 14, 0), max(abs(y - cy) - 14, 0)) < 10:
            return colour
        return None
    for cx, cy, colour in ((36, 40, (0xFF, 0x9F, 0x1C)), (92, 40, (0x4C, 0xAF, 0x50)), (148, 40, (0xE9, 0x4B, 0x3C)),
                           (64, 92, ACCENT), (120, 92, (0x8E, 0x5C, 0xD9))):
        c = tile(cx, cy, colour)
        if c:
            return (*c, 255)
    return (0xF4, 0xF8, 0xFA, 255)


def default_panel(x, y):
    return (0xE6, 0xE6, 0xE6, 255) if not (60 < x < 124 and 40 < y < 82) else (0xC8, 0xC8, 0xC8, 255)


def main():
    os.makedirs(OUT, exist_ok=True)
    orange, green, red = (0xFF, 0x9F, 0x1C), (0x4C, 0xAF, 0x50), (0xE9, 0x4B, 0x3C)
    made = [
        ("home_nav_logo.png", 104, 52, shape_image(logo, WHITE)),
        ("home_top_wifi_ok.png", 80, 80, shape_image(header_wifi_ok, WHITE)),
        ("home_top_wifi.png", 80, 80, shape_image(header_wifi_off, WHITE)),
        ("home_top_tq.png", 80, 80, shape_image(header_tq, WHITE)),
        ("home_top_weixin.png", 80, 80, shape_image(header_weixin, WHITE)),
        ("home_line_wifi.png", 4, 176, lambda x, y: (255, 255, 255, 110)),
        ("home_icon_security.png", 60, 60, shape_image(shield, WHITE)),
        ("home_icon_speed.png", 60, 60, shape_image(gauge, WHITE)),
        ("item_arrow_white.png", 24, 24, shape_image(chevron([(8, 4), (16, 12), (8, 20)], 1.8), WHITE)),
        ("home_center_bottombg.png", 640, 60, shape_image(pull_tab, ACCENT)),
        ("home_down_arrow.png", 42, 22, shape_image(chevron([(4, 4), (21, 18), (38, 4)], 2.2), WHITE)),
        ("home_up_arrow.png", 32, 16, shape_image(chevron([(4, 13), (16, 3), (28, 13)], 2.0), WHITE)),
        ("home_bottom_banner1.png", 640, 320, banner((0x4F, 0xD6, 0xF5), (0x1E, 0x9E, 0xD8), banner1_motif)),
        ("home_bottom_banner2.png", 640, 320, banner((0xFF, 0xB3, 0x47), (0xF0, 0x6C, 0x2E), banner2_motif)),
        ("home_bottom_lingdou.png", 48, 48, shape_image(coin, orange)),
        ("home_bottom_signin.png", 48, 48, shape_image(calendar, green)),
        ("home_bottom_gift.png", 48, 48, shape_image(gift, red)),
        ("home_bottom_app.png", 184, 122, app_panel),
        ("home_bottom_default.png", 184, 122, default_panel),
    ]
    for name, w, h, pixel in made:
        name = name.replace(".png", "@2x.png")  # drawn at twice the points: the screen scale of 2
        size = png(os.path.join(OUT, name), w, h, pixel)
        print(f"{name}: {w}x{h}, {size} bytes")


if __name__ == "__main__":
    main()
