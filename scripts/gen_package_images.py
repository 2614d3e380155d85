#!/usr/bin/python3
"""Draws the app package's placeholder images into resources/images/.

Plain drawings (flat colours, a few shapes) so each file stays small; only zlib and struct from
Python's standard library are used. Run from the repository root:

    /usr/bin/python3 scripts/gen_package_images.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join("resources", "images")
ACCENT = (0x35, 0xCD, 0xEF)
GREY = (0x8A, 0x8A, 0x8A)
SS = 4  # supersampling per axis


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) for the pixel's centre area; written as RGBA."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)
    return len(data)


def coverage(inside, x, y):
    hits = 0
    for j in range(SS):
        for i in range(SS):
            if inside(x + (i + 0.5) / SS, y + (j + 0.5) / SS):
                hits += 1
    return hits / (SS * SS)


def shape_image(inside, colour, background=None):
    def pixel(x, y):
        c = coverage(inside, x, y)
        if background is None:
            return (*colour, round(255 * c))
        return tuple(round(colour[k] * c + background[k] * (1 - c)) for k in range(3)) + (255,)
    return pixel


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) < r


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) < w


def any_of(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# ---- Tab icons, 48 x 48 pixels (24 points at the screen scale of 2)

def wifi(x, y):  # three arcs and a dot, opening upwards
    d = math.hypot(x - 24, y - 38)
    ang = math.degrees(math.atan2(38 - y, x - 24))
    if d < 4:
        return True
    return 45 <= ang <= 135 and any(abs(d - r) < 2.6 for r in (12, 21, 30))


def compass(x, y):  # a ring with a diamond needle
    d = math.hypot(x - 24, y - 24)
    if abs(d - 19) < 2.5:
        return True
    return abs(x - 24) / 5 + abs(y - 24) / 13 <= 1


def magnifier(x, y):
    return abs(math.hypot(x - 21, y - 21) - 12) < 2.8 or seg_dist(x, y, 30, 30, 41, 41) < 3.2


def person(x, y):
    if math.hypot(x - 24, y - 16) < 9:
        return True
    return y > 28 and y < 44 and math.hypot((x - 24) / 17, (y - 44) / 14) < 1


TABS = {"network": wifi, "nav": compass, "find": magnifier, "user": person}


# ---- Banner placeholder, 320 x 150: a framed picture sign on light grey

def placeholder():
    bg, fg = (0xEC, 0xEC, 0xEC), (0xC4, 0xC4, 0xC4)

    def inside(x, y):
        in_frame = 120 <= x <= 200 and 45 <= y <= 105
        border = in_frame and not (124 <= x <= 196 and 49 <= y <= 101)
        mountain = 124 <= x <= 196 and 49 <= y <= 101 and y >= 101 - (34 - abs(x - 150) * 1.1)
        sun = math.hypot(x - 178, y - 64) < 7
        return border or mountain or sun

    return shape_image(inside, fg, bg)


def tab_background(x, y):
    return (0xD4, 0xD4, 0xD4, 255) if y == 0 else (0xFF, 0xFF, 0xFF, 255)


# ---- The QQ login kit's bundle: the head picture screen's icon (36 x 40) and its toast signs
# (48 x 48, shown at half size)

KIT_BUNDLE = os.path.join("resources", "RavuzozOvirIvu_IOS_Bundle.bundle")


def qq_icon(x, y):  # a round head on a wider body
    return math.hypot(x - 18, y - 13) < 10 or math.hypot((x - 18) / 15, (y - 34) / 10) < 1


def success_sign(x, y):  # a ring with a tick
    tick = seg_dist(x, y, 14, 25, 21, 32) < 2.5 or seg_dist(x, y, 21, 32, 34, 17) < 2.5
    return tick or ring(24, 24, 21, 2.5)(x, y)


def error_sign(x, y):  # a ring with an exclamation mark
    bar = abs(x - 24) < 2.5 and 11 <= y <= 28
    return bar or math.hypot(x - 24, y - 34) < 3 or ring(24, 24, 21, 2.5)(x, y)


def kit_bundle():
    os.makedirs(KIT_BUNDLE, exist_ok=True)
    white = (0xFF, 0xFF, 0xFF)
    for name, w, h, pixel in [("qqicon.png", 36, 40, shape_image(qq_icon, white)),
                              ("success.png", 48, 48, shape_image(success_sign, (0x4C, 0xD9, 0x64))),
                              ("error.png", 48, 48, shape_image(error_sign, (0xFF, 0x5A, 0x4F)))]:
        size = png(os.path.join(KIT_BUNDLE, name), w, h, pixel)
        print(f"{name}: {w}x{h}, {size} bytes")


# ---- The Weibo kit bundle's pictures (WeiboSDK.bundle/images): the failure panel's picture and the
# reload button's backgrounds (stretched from their centre, so small)
WEIBO_OUT = os.path.join("resources", "WeiboSDK.bundle", "images")


def empty_failed():  # a grey cloud with a cross, on nothing
    cloud = any_of(disc(40, 46, 16), disc(58, 38, 20), disc(76, 48, 14), lambda x, y: 40 <= x <= 76 and 46 <= y <= 62)

    def cross(x, y):
        return seg_dist(x, y, 51, 41, 65, 55) <= 2.5 or seg_dist(x, y, 65, 41, 51, 55) <= 2.5

    def pixel(x, y):
        c_cloud = coverage(cloud, x, y)
        c_cross = coverage(cross, x, y)
        if c_cross > 0:
            return (0xF8, 0xF8, 0xF8, round(255 * max(c_cloud, c_cross)))
        return (0xBD, 0xBD, 0xBD, round(255 * c_cloud))
    return pixel


def white_button(fill):
    def inside(x, y):  # a rounded rectangle of 20 x 21 with a 4-pixel radius
        cx = min(max(x, 4), 16)
        cy = min(max(y, 4), 17)
        return (x - cx) ** 2 + (y - cy) ** 2 <= 16

    def pixel(x, y):
        c = coverage(inside, x, y)
        edge = x < 1 or y < 1 or x >= 19 or y >= 20
        colour = (0xD9, 0xD9, 0xD9) if edge else fill
        return (*colour, round(255 * c))
    return pixel


# ---- The Weibo kit's follow and comment buttons: the follow icons (a plus to follow, a tick once
# followed; 24 x 24, shown at half size) and the comment button's logo (36 x 30, shown at half size)

def add_attention(x, y):  # a plus
    return seg_dist(x, y, 12, 5, 12, 19) <= 1.8 or seg_dist(x, y, 5, 12, 19, 12) <= 1.8


def attention(x, y):  # a tick
    return seg_dist(x, y, 5, 12.5, 10, 17.5) <= 1.8 or seg_dist(x, y, 10, 17.5, 19, 7) <= 1.8


def weibo_logo():  # an orange-red speech bubble with its tail down-left and three white dots
    bubble = any_of(lambda x, y: ((x - 19) / 15) ** 2 + ((y - 13) / 11) ** 2 < 1,
                    lambda x, y: seg_dist(x, y, 10, 21, 6, 28) <= 2.2)

    def dots(x, y):
        return any(math.hypot(x - cx, y - 13) < 2.2 for cx in (13, 19, 25))

    def pixel(x, y):
        c_bubble = coverage(bubble, x, y)
        c_dots = coverage(dots, x, y)
        r, g, b = 0xE6, 0x16, 0x2D
        r, g, b = (round(v * (1 - c_dots) + 0xFF * c_dots) for v in (r, g, b))
        return (r, g, b, round(255 * c_bubble))
    return pixel


def weibo_button_images():
    for name, w, h, pixel in [
            ("timeline_relationship_icon_addattention@2x.png", 24, 24, shape_image(add_attention, (0xFF, 0x82, 0x00))),
            ("timeline_relationship_icon_attention@2x.png", 24, 24, shape_image(attention, (0x78, 0x78, 0x78))),
            ("sdk_weibo_logo@2x.png", 36, 30, weibo_logo())]:
        size = png(os.path.join(WEIBO_OUT, name), w, h, pixel)
        print(f"WeiboSDK.bundle/images/{name}: {w}x{h}, {size} bytes")


def main():
    os.makedirs(OUT, exist_ok=True)
    os.makedirs(WEIBO_OUT, exist_ok=True)
    for name, w, h, pixel in [("empty_failed.png", 116, 80, empty_failed()),
                              ("common_button_white.png", 20, 21, white_button((0xFF, 0xFF, 0xFF))),
                              ("common_button_white_highlighted.png", 20, 21, white_button((0xEE, 0xEE, 0xEE)))]:
        size = png(os.path.join(WEIBO_OUT, name), w, h, pixel)
        print(f"WeiboSDK.bundle/images/{name}: {w}x{h}, {size} bytes")
    weibo_button_images()
    made = []
    for name, inside in TABS.items():
        made.append((f"tab_{name}_normal.png", 48, 48, shape_image(inside, GREY)))
        made.append((f"tab_{name}_select.png", 48, 48, shape_image(inside, ACCENT)))
    made.append(("tab_background.png", 320, 50, tab_background))
    made.append(("defaultbg.png", 320, 150, placeholder()))
    for name, w, h, pixel in made:
        size = png(os.path.join(OUT, name), w, h, pixel)
        print(f"{name}: {w}x{h}, {size} bytes")
    kit_bundle()


if __name__ == "__main__":
    main()
