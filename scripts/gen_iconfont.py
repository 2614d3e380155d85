#!/usr/bin/python3
"""Builds resources/fonts/iconfont.ttf, the app package's icon font.

Each icon is a private-use code point drawn as a few straight-edged outlines, so the font stays a
few kilobytes. Needs the Debian package python3-fonttools (so Debian's own interpreter). Run from
the repository root:

    /usr/bin/python3 scripts/gen_iconfont.py
"""
import math
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1024
ASCENT, DESCENT = 896, -128
ADVANCE = 1024


def polygon(pen, points):
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def rect(pen, x0, y0, x1, y1):
    # Clockwise in y-up space, as TrueType wants for filled contours.
    polygon(pen, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


def stroke(pen, a, b, w):
    """A straight bar of width w from a to b."""
    (x0, y0), (x1, y1) = a, b
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy) or 1
    ox, oy = -dy / n * w / 2, dx / n * w / 2
    pts = [(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)]
    # Keep the contour clockwise whatever the bar's direction.
    area = sum(pts[i][0] * pts[(i + 1) % 4][1] - pts[(i + 1) % 4][0] * pts[i][1] for i in range(4))
    if area > 0:
        pts.reverse()
    polygon(pen, [(round(x), round(y)) for x, y in pts])


def ring(pen, cx, cy, r_out, r_in, start=0.0, end=360.0, steps=24):
    """A ring (or an arc of one) as one polygon."""
    outer, inner = [], []
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        outer.append((round(cx + r_out * math.cos(a)), round(cy + r_out * math.sin(a))))
        inner.append((round(cx + r_in * math.cos(a)), round(cy + r_in * math.sin(a))))
    if end - start >= 360:
        polygon(pen, list(reversed(outer[:-1])))
        polygon(pen, inner[:-1])
    else:
        polygon(pen, list(reversed(outer)) + inner)


def disc(pen, cx, cy, r, steps=24):
    pts = [(round(cx + r * math.cos(2 * math.pi * i / steps)), round(cy + r * math.sin(2 * math.pi * i / steps)))
           for i in range(steps)]
    polygon(pen, list(reversed(pts)))


def chevron(pen, tip_x, direction, w=110):
    """A "<" (direction -1) or ">" (direction 1) with its tip at tip_x."""
    back = tip_x - direction * 300
    stroke(pen, (back, 720), (tip_x, 384), w)
    stroke(pen, (tip_x, 384), (back, 48), w)


def icon_close(pen):  # U+E601: a cross
    stroke(pen, (212, 172), (812, 772), 110)
    stroke(pen, (212, 772), (812, 172), 110)


def icon_back(pen):  # U+E606: the back chevron
    chevron(pen, 330, -1)


def icon_account(pen):  # U+E60F: head and shoulders
    ring(pen, 512, 600, 190, 110)
    ring(pen, 512, 60, 400, 320, 25, 155, 16)


def icon_password(pen):  # U+E610: a padlock
    rect(pen, 212, 40, 812, 460)
    ring(pen, 512, 460, 240, 160, 0, 180, 16)


def icon_web_back(pen):  # U+E611: a left arrow
    polygon(pen, [(150, 384), (480, 714), (480, 484), (874, 484), (874, 284), (480, 284), (480, 54)])


def icon_checked(pen):  # U+E612: a ticked box
    ring_box(pen)
    stroke(pen, (300, 400), (460, 240), 100)
    stroke(pen, (460, 240), (740, 580), 100)


def icon_unchecked(pen):  # U+E613: an empty box
    ring_box(pen)


def ring_box(pen):
    rect(pen, 152, 24, 872, 104)
    rect(pen, 152, 664, 872, 744)
    rect(pen, 152, 104, 232, 664)
    rect(pen, 792, 104, 872, 664)


def icon_web_forward(pen):  # U+E614: a right arrow
    polygon(pen, [(874, 384), (544, 54), (544, 284), (150, 284), (150, 484), (544, 484), (544, 714)])


def icon_reload(pen):  # U+E615: an open ring with an arrow head
    ring(pen, 512, 384, 340, 250, 40, 340, 24)
    polygon(pen, [(760, 600), (900, 420), (640, 420)])


def icon_pop(pen):  # U+E616: a double chevron
    chevron(pen, 240, -1, 90)
    chevron(pen, 560, -1, 90)


ICONS = {
    0xE601: ("close", icon_close),
    0xE606: ("back", icon_back),
    0xE60F: ("account", icon_account),
    0xE610: ("password", icon_password),
    0xE611: ("webback", icon_web_back),
    0xE612: ("checked", icon_checked),
    0xE613: ("unchecked", icon_unchecked),
    0xE614: ("webforward", icon_web_forward),
    0xE615: ("reload", icon_reload),
    0xE616: ("pop", icon_pop),
}


def build(path):
    order = [".notdef", "space"] + [name for name, _ in ICONS.values()]
    glyphs, metrics = {}, {}
    pen = TTGlyphPen(None)
    rect(pen, 100, 0, 924, 768)
    polygon(pen, [(180, 80), (844, 80), (844, 688), (180, 688)])  # the hole, counter-clockwise
    glyphs[".notdef"] = pen.glyph()
    glyphs["space"] = TTGlyphPen(None).glyph()
    cmap = {0x20: "space"}
    for code, (name, draw) in ICONS.items():
        pen = TTGlyphPen(None)
        draw(pen)
        glyphs[name] = pen.glyph()
        cmap[code] = name
    for name in order:
        metrics[name] = (ADVANCE if name != "space" else 512, 0)

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    # Left side bearings from the outlines.
    glyf = fb.font["glyf"]
    hmtx = {name: (metrics[name][0], getattr(glyf[name], "xMin", 0)) for name in order}
    fb.setupHorizontalMetrics(hmtx)
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": "iconfont", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    fb.setupPost()
    fb.font["head"].created = fb.font["head"].modified = 0  # reproducible output
    fb.save(path)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join("resources", "fonts", "iconfont.ttf")
    build(out)
    print(out, os.path.getsize(out), "bytes")
