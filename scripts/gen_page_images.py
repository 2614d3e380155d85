#!/usr/bin/python3
"""Draws the images of the about screen, the customer-support page and the web screen's loading
animation into resources/images/, in the plain style of gen_package_images.py and with its helpers.
Pixel sizes are twice the points the screens show them at, so the files are "@2x" ones. Run from
the repository root:

    /usr/bin/python3 scripts/gen_page_images.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_package_images import OUT, ACCENT, png, shape_image, coverage, seg_dist, disc, ring  # noqa: E402

WHITE = (0xFF, 0xFF, 0xFF)
QQ_BLUE = (0x34, 0xCE, 0xFD)
PHONE_GREEN = (0x91, 0xD7, 0x58)
DARK = (0x33, 0x33, 0x33)
ERROR = (0xF0, 0x8A, 0x3C)


def rounded_square(cx, cy, half, radius):
    def inside(x, y):
        dx, dy = max(abs(x - cx) - (half - radius), 0), max(abs(y - cy) - (half - radius), 0)
        return abs(x - cx) < half and abs(y - cy) < half and math.hypot(dx, dy) < radius
    return inside


def wifi_arcs(cx, cy, scale):
    """Three arcs and a dot opening upwards, centred on (cx, cy), for a 48-unit design."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy) / scale
        ang = math.degrees(math.atan2(cy - y, x - cx))
        return d < 4 or (45 <= ang <= 135 and any(abs(d - r) < 2.6 for r in (12, 21, 30)))
    return inside


def logo():
    """120 x 120 (60 points): the app's icon, the wifi sign in white on the accent colour."""
    badge = rounded_square(60, 60, 60, 22)
    sign = wifi_arcs(60, 86, 1.9)

    def pixel(x, y):
        c = coverage(badge, x, y)
        s = coverage(lambda u, v: badge(u, v) and sign(u, v), x, y)
        rgb = tuple(round(ACCENT[k] * (1 - s) + WHITE[k] * s) for k in range(3))
        return (*rgb, round(255 * c))
    return pixel


def qr_modules(size=25, seed=0x5EED):
    """A square code of `size` modules: three finder patterns and a fixed pseudo-random field."""
    state = seed
    grid = [[False] * size for _ in range(size)]
    for j in range(size):
        for i in range(size):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            grid[j][i] = (state >> 16) & 1 == 1
    for ox, oy in ((0, 0), (size - 7, 0), (0, size - 7)):
        for j in range(-1, 8):
            for i in range(-1, 8):
                x, y = ox + i, oy + j
                if 0 <= x < size and 0 <= y < size:
                    edge = i in (0, 6) and 0 <= j <= 6 or j in (0, 6) and 0 <= i <= 6
                    core = 2 <= i <= 4 and 2 <= j <= 4
                    grid[y][x] = edge or core
    return grid


def public_account_picture():
    """480 x 480 (240 points): the public account's code on a white card with rounded corners."""
    grid = qr_modules()
    n, quiet, cell = len(grid), 40, 16  # 25 modules of 16 pixels inside a 40-pixel margin
    card = rounded_square(240, 240, 240, 24)

    def code(x, y):
        i, j = int((x - quiet) // cell), int((y - quiet) // cell)
        return 0 <= i < n and 0 <= j < n and grid[j][i]

    badge = disc(240, 240, 34)  # the service's mark in the middle of the code
    mark = wifi_arcs(240, 256, 0.85)

    def pixel(x, y):
        c = coverage(card, x, y)
        if c == 0:
            return (0, 0, 0, 0)
        cx, cy = x + 0.5, y + 0.5
        if badge(cx, cy):
            colour = WHITE if mark(cx, cy) else ACCENT
        elif disc(240, 240, 42)(cx, cy):
            colour = WHITE
        else:
            d = coverage(code, x, y)
            colour = tuple(round(DARK[k] * d + WHITE[k] * (1 - d)) for k in range(3))
        return (*colour, round(255 * c))
    return pixel


def circled_cross(x, y):  # 44 x 44: a white ring with a cross, for the dark panel
    r = math.hypot(x - 22, y - 22)
    cross = seg_dist(x, y, 15, 15, 29, 29) < 2 or seg_dist(x, y, 15, 29, 29, 15) < 2
    return abs(r - 19) < 2 or cross


def chat_bubble(x, y):  # 40 x 40: a speech bubble with three dots
    bubble = math.hypot((x - 20) / 17, (y - 18) / 13) < 1 or seg_dist(x, y, 11, 28, 7, 37) < 2.6
    dots = any(math.hypot(x - dx, y - 18) < 2.4 for dx in (12, 20, 28))
    return bubble and not dots


def handset(x, y):  # 40 x 40: a telephone handset, its grip a quarter ring with a pad at each end
    d = math.hypot(x - 32, y - 32)
    ang = math.degrees(math.atan2(y - 32, x - 32)) % 360
    grip = abs(d - 21) < 4 and 180 <= ang <= 270
    ear = seg_dist(x, y, 9, 29, 17, 36) < 4.6
    mouth = seg_dist(x, y, 29, 9, 36, 17) < 4.6
    return grip or ear or mouth


def error_sign(x, y):  # 100 x 100: a ring with an exclamation mark
    bar = seg_dist(x, y, 50, 26, 50, 58) < 5
    dot = disc(50, 72, 5.5)(x, y)
    return ring(50, 50, 44, 4.5)(x, y) or bar or dot


def loading_frame(phase):
    """320 x 320 (160 points): a dark rounded square with eight dots on a ring; the dots of one
    phase are bright, the others dim, so the two frames alternate as the wheel turns."""
    box = rounded_square(160, 160, 150, 36)
    dots = [(160 + 70 * math.cos(math.pi * k / 4), 150 + 70 * math.sin(math.pi * k / 4)) for k in range(8)]
    bright = lambda x, y: any(disc(cx, cy, 16)(x, y) for k, (cx, cy) in enumerate(dots) if k % 2 == phase)  # noqa: E731
    dim = lambda x, y: any(disc(cx, cy, 11)(x, y) for k, (cx, cy) in enumerate(dots) if k % 2 != phase)  # noqa: E731
    caption = lambda x, y: any(abs(x - (124 + 36 * k)) < 6 and abs(y - 262) < 6 for k in range(3))  # noqa: E731

    def pixel(x, y):
        c = coverage(box, x, y)
        if c == 0:
            return (0, 0, 0, 0)
        b = coverage(bright, x, y)
        m = coverage(dim, x, y) * 0.45
        t = coverage(caption, x, y) * (0.9 if phase == 0 else 0.5)
        w = min(1.0, b + m + t)
        # Premultiplying is the decoder's job: colour and alpha of a dark square with white marks.
        alpha = 0.62 * (1 - w) + w
        grey = round(255 * w / alpha) if alpha > 0 else 0
        return (grey, grey, grey, round(255 * c * alpha))
    return pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    made = [
        ("logo_57.png", 120, 120, logo()),
        ("aboutus_wx.png", 480, 480, public_account_picture()),
        ("icon_delete3.png", 44, 44, shape_image(circled_cross, WHITE)),
        ("customer_qq.png", 40, 40, shape_image(chat_bubble, QQ_BLUE)),
        ("customer_phone_green.png", 40, 40, shape_image(handset, PHONE_GREEN)),
        ("customer_phone_blue.png", 40, 40, shape_image(handset, ACCENT)),
        ("customer_error.png", 100, 100, shape_image(error_sign, ERROR)),
        ("loading1.png", 320, 320, loading_frame(0)),
        ("loading2.png", 320, 320, loading_frame(1)),
    ]
    for name, w, h, pixel in made:
        name = name.replace(".png", "@2x.png")  # drawn at twice the points: the screen scale of 2
        size = png(os.path.join(OUT, name), w, h, pixel)
        print(f"{name}: {w}x{h}, {size} bytes")


if __name__ == "__main__":
    main()
