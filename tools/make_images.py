#!/usr/bin/env python3
"""Draws the GUI's image resources into app/ui/images/.

Only the Python 3 standard library is used: shapes are signed-distance
functions rendered with one pixel of anti-aliasing, written as RGBA PNGs (and
one 32-bit ICO). The output is deterministic, so the committed images can be
regenerated and compared byte for byte.

    tools/make_images.py                      # rewrite app/ui/images/
    tools/make_images.py --out DIR            # write somewhere else
    tools/make_images.py --contact-sheet F    # also render every image on the
                                              # window background into F

Every image but the icon is also drawn at twice its size as NAME@2x.png, which
Qt picks on screens with a device pixel ratio above 1.
"""

import argparse
import math
import struct
import zlib
from pathlib import Path

# ---------------------------------------------------------------- palette --

ACCENT = (11, 178, 255)
ACCENT_DEEP = (0, 112, 196)
GLYPH = (206, 216, 224)
GLYPH_DIM = (150, 162, 172)
GLYPH_DISABLED = (88, 98, 108)  # controls that cannot be used now (the window is busy)
WHITE = (255, 255, 255)
WINDOW_TOP = (36, 36, 36)
WINDOW_BOTTOM = (45, 86, 105)


def rgba(rgb, alpha=1.0):
    return (rgb[0], rgb[1], rgb[2], alpha)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


# ----------------------------------------------------------------- canvas --

# Pixels per unit of the drawing code; 2 draws the @2x images.
SCALE = 1


class Canvas:
    """Premultiplied RGBA pixels in 0..1, composed with source-over.

    Shapes are given in logical pixels; the canvas holds SCALE device pixels per logical one."""

    def __init__(self, width, height):
        self.scale = SCALE
        self.logical_width = width
        self.logical_height = height
        self.width = width * self.scale
        self.height = height * self.scale
        self.pixels = [0.0] * (self.width * self.height * 4)

    def paint(self, shape, colour, opacity=1.0):
        """Fill a shape; colour is (r, g, b, a) or a function of (x, y)."""
        k = self.scale
        x0, y0, x1, y1 = (b * k for b in shape.bounds)
        x0 = max(0, int(math.floor(x0 - 1)))
        y0 = max(0, int(math.floor(y0 - 1)))
        x1 = min(self.width, int(math.ceil(x1 + 1)))
        y1 = min(self.height, int(math.ceil(y1 + 1)))
        distance = shape.distance
        for y in range(y0, y1):
            cy = (y + 0.5) / k
            for x in range(x0, x1):
                cx = (x + 0.5) / k
                coverage = 0.5 - distance(cx, cy) * k
                if coverage <= 0.0:
                    continue
                coverage = min(coverage, 1.0) * opacity
                c = colour(cx, cy) if callable(colour) else colour
                self._blend(x, y, c, coverage)

    def fill(self, colour):
        self.paint(Rect(0, 0, self.logical_width, self.logical_height), colour)

    def _blend(self, x, y, c, coverage):
        alpha = c[3] * coverage
        if alpha <= 0.0:
            return
        i = (y * self.width + x) * 4
        p = self.pixels
        keep = 1.0 - alpha
        p[i] = c[0] / 255.0 * alpha + p[i] * keep
        p[i + 1] = c[1] / 255.0 * alpha + p[i + 1] * keep
        p[i + 2] = c[2] / 255.0 * alpha + p[i + 2] * keep
        p[i + 3] = alpha + p[i + 3] * keep

    def draw(self, other, left, top, scale=1):
        """Compose another canvas at (left, top), enlarged by a whole factor."""
        for y in range(other.height * scale):
            ty = top + y
            if not 0 <= ty < self.height:
                continue
            for x in range(other.width * scale):
                tx = left + x
                if not 0 <= tx < self.width:
                    continue
                j = ((y // scale) * other.width + x // scale) * 4
                a = other.pixels[j + 3]
                if a <= 0.0:
                    continue
                i = (ty * self.width + tx) * 4
                keep = 1.0 - a
                for k in range(3):
                    self.pixels[i + k] = other.pixels[j + k] + self.pixels[i + k] * keep
                self.pixels[i + 3] = a + self.pixels[i + 3] * keep

    def straight_rgba(self):
        """Bytes of non-premultiplied RGBA rows."""
        out = bytearray()
        p = self.pixels
        for i in range(0, len(p), 4):
            a = p[i + 3]
            if a <= 0.0:
                out += b"\0\0\0\0"
                continue
            out += bytes(min(255, int(round(p[i + k] / a * 255.0))) for k in range(3))
            out.append(min(255, int(round(a * 255.0))))
        return bytes(out)


# ----------------------------------------------------------------- shapes --

class Shape:
    def __init__(self, distance, bounds):
        self.distance = distance
        self.bounds = bounds


def Circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def Rect(x0, y0, x1, y1, radius=0.0):
    hx, hy = (x1 - x0) / 2.0, (y1 - y0) / 2.0
    cx, cy = x0 + hx, y0 + hy

    def distance(x, y):
        qx = abs(x - cx) - hx + radius
        qy = abs(y - cy) - hy + radius
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return Shape(distance, (x0, y0, x1, y1))


def _segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0.0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - dx * t, py - ay - dy * t)


def Polyline(points, width):
    """A stroke with round caps and joins along the points."""
    segments = list(zip(points, points[1:])) or [(points[0], points[0])]
    half = width / 2.0

    def distance(x, y):
        return min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segments) - half

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(distance, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half))


def Polygon(points):
    """A filled polygon (even-odd rule)."""
    edges = list(zip(points, points[1:] + points[:1]))

    def distance(x, y):
        nearest = min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -nearest if inside else nearest

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(distance, (min(xs), min(ys), max(xs), max(ys)))


def Union(*shapes):
    bounds = (min(s.bounds[0] for s in shapes), min(s.bounds[1] for s in shapes),
              max(s.bounds[2] for s in shapes), max(s.bounds[3] for s in shapes))
    return Shape(lambda x, y: min(s.distance(x, y) for s in shapes), bounds)


def Subtract(shape, hole):
    return Shape(lambda x, y: max(shape.distance(x, y), -hole.distance(x, y)), shape.bounds)


def Outline(shape, width):
    half = width / 2.0
    b = shape.bounds
    return Shape(lambda x, y: abs(shape.distance(x, y)) - half,
                 (b[0] - half, b[1] - half, b[2] + half, b[3] + half))


def arc_points(cx, cy, r, start_deg, end_deg, steps=None):
    """Points of an arc; angles counter-clockwise from three o'clock, y downwards."""
    steps = steps or max(8, int(abs(end_deg - start_deg) / 6))
    pts = []
    for i in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        pts.append((cx + r * math.cos(a), cy - r * math.sin(a)))
    return pts


def arrow_head(tip, direction, length, half_width):
    dx, dy = direction
    norm = math.hypot(dx, dy)
    dx, dy = dx / norm, dy / norm
    bx, by = tip[0] - dx * length, tip[1] - dy * length
    return Polygon([tip, (bx - dy * half_width, by + dx * half_width),
                    (bx + dy * half_width, by - dx * half_width)])


# ------------------------------------------------------------- gradients --

def vertical_gradient(y0, y1, top, bottom):
    return lambda x, y: mix(top, bottom, (y - y0) / (y1 - y0))


def diagonal_gradient(x0, y0, x1, y1, start, end):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    return lambda x, y: mix(start, end, ((x - x0) * dx + (y - y0) * dy) / length2)


def radial_gradient(cx, cy, r, centre, edge):
    return lambda x, y: mix(centre, edge, math.hypot(x - cx, y - cy) / r)


# ------------------------------------------------------------ stroke font --

def _glyphs():
    """Capitals as strokes in a box of cap height 1 (y downwards): (width, strokes)."""
    p_bowl = [(0, 1), (0, 0), (0.42, 0)] + arc_points(0.42, 0.27, 0.27, 90, -90) + [(0, 0.54)]
    return {
        "A": (0.78, [[(0, 1), (0.39, 0), (0.78, 1)], [(0.15, 0.62), (0.63, 0.62)]]),
        "D": (0.8, [[(0, 0), (0, 1), (0.3, 1)] + arc_points(0.3, 0.5, 0.5, -90, 90) + [(0, 0)]]),
        "E": (0.64, [[(0.64, 0), (0, 0), (0, 1), (0.64, 1)], [(0, 0.5), (0.54, 0.5)]]),
        "G": (0.96, [arc_points(0.48, 0.5, 0.48, 42, 360) + [(0.56, 0.5)]]),
        "I": (0.0, [[(0, 0), (0, 1)]]),
        "L": (0.58, [[(0, 0), (0, 1), (0.58, 1)]]),
        "N": (0.74, [[(0, 1), (0, 0), (0.74, 1), (0.74, 0)]]),
        "P": (0.69, [p_bowl]),
        "R": (0.72, [p_bowl, [(0.36, 0.54), (0.72, 1)]]),
        "S": (0.52, [arc_points(0.26, 0.25, 0.25, 25, 270) + arc_points(0.26, 0.75, 0.25, 90, -155)]),
        "T": (0.7, [[(0, 0), (0.7, 0)], [(0.35, 0), (0.35, 1)]]),
        "U": (0.72, [[(0, 0)] + arc_points(0.36, 0.64, 0.36, 180, 360) + [(0.72, 0)]]),
        "V": (0.78, [[(0, 0), (0.39, 1), (0.78, 0)]]),
        "Y": (0.76, [[(0, 0), (0.38, 0.52), (0.76, 0)], [(0.38, 0.52), (0.38, 1)]]),
    }


GLYPHS = _glyphs()


def text_width(text, cap, stroke, tracking=0.3):
    widths = [GLYPHS[ch][0] * cap + stroke for ch in text]
    return sum(widths) + tracking * cap * (len(text) - 1)


def text_shape(text, left, top, cap, stroke, tracking=0.3):
    """Union of the strokes of a word whose ink starts at left and whose caps span top..top+cap."""
    shapes = []
    x = left + stroke / 2.0
    for ch in text:
        width, strokes = GLYPHS[ch]
        for line in strokes:
            shapes.append(Polyline([(x + px * cap, top + py * cap) for px, py in line], stroke))
        x += width * cap + stroke + tracking * cap
    return Union(*shapes)


def centred_text(text, cx, cy, cap, stroke, tracking=0.3):
    w = text_width(text, cap, stroke, tracking)
    return text_shape(text, cx - w / 2.0, cy - cap / 2.0, cap, stroke, tracking)


# ------------------------------------------------------------------ marks --

def brand_mark(c, left, top, size):
    """The maker's mark: a rounded tile with a bold V."""
    s = size / 30.0
    tile = Rect(left, top, left + size, top + size, 7 * s)
    c.paint(tile, diagonal_gradient(left, top, left + size, top + size,
                                    rgba((40, 200, 255)), rgba(ACCENT_DEEP)))
    c.paint(Outline(Rect(left + 0.5, top + 0.5, left + size - 0.5, top + size - 0.5, 6.5 * s), 1.0),
            rgba(WHITE, 0.18))
    v = Polyline([(left + 8.5 * s, top + 9 * s), (left + 15 * s, top + 22 * s),
                  (left + 21.5 * s, top + 9 * s)], 3.6 * s)
    c.paint(v, rgba(WHITE))


def glow(c, cx, cy, r):
    c.paint(Circle(cx, cy, r), radial_gradient(cx, cy, r, rgba(ACCENT, 0.30), rgba(ACCENT, 0.0)))


# ------------------------------------------------------------------ icons --

def drive_glyph(c, colour):
    body = Rect(9, 14, 41, 36, 3.5)
    c.paint(Outline(body, 2.2), colour)
    c.paint(Polyline([(10, 29), (40, 29)], 1.6), colour)
    c.paint(Circle(35, 32.6, 1.5), colour)
    c.paint(Polyline([(14, 32.6), (24, 32.6)], 1.4), colour)
    c.paint(Rect(14, 18.5, 27, 24.5, 1.2), colour)


def refresh_glyph(c, colour):
    cx, cy, r = 25.0, 25.0, 11.0
    c.paint(Polyline(arc_points(cx, cy, r, 28.0, -266.0, 60), 2.6), colour)
    top = (cx + 1.0, cy - r)  # the arc ends at twelve o'clock, heading right
    c.paint(arrow_head((top[0] + 5.5, top[1]), (1, 0), 7.5, 5.0), colour)


def gear_glyph(c, colour):
    cx, cy = 25.0, 25.0
    parts = [Circle(cx, cy, 10.0)]
    for k in range(8):
        angle = math.radians(k * 45.0)
        cos_a, sin_a = math.cos(angle), math.sin(angle)
        tooth = Rect(-2.9, 0.0, 2.9, 14.5, 1.2)

        def rotated(x, y, tooth=tooth, cos_a=cos_a, sin_a=sin_a):
            dx, dy = x - cx, y - cy
            return tooth.distance(dx * cos_a + dy * sin_a, -dx * sin_a + dy * cos_a)

        parts.append(Shape(rotated, (cx - 15, cy - 15, cx + 15, cy + 15)))
    gear = Subtract(Union(*parts), Circle(cx, cy, 4.6))
    c.paint(gear, colour)


def help_glyph(c, colour):
    c.paint(Outline(Circle(25, 25, 13.0), 2.4), colour)
    hook = arc_points(25, 21.0, 4.6, 155, -40, 30)
    end = hook[-1]
    c.paint(Polyline(hook + [(25.0, end[1] + 2.6), (25.0, 27.6)], 2.5), colour)
    c.paint(Circle(25, 32.4, 1.7), colour)


def tool_icon(glyph, state):
    """state: "off", "on" (pressed or checked) or "disabled"."""
    c = Canvas(50, 50)
    if state == "on":
        glow(c, 25, 25, 24)
        glyph(c, rgba(ACCENT))
    elif state == "disabled":
        glyph(c, rgba(GLYPH_DISABLED))
    else:
        glyph(c, rgba(GLYPH))
    return c


def window_button(kind):
    c = Canvas(60, 40)
    colour = rgba((220, 226, 232))
    if kind == "min":
        c.paint(Polyline([(24, 20), (36, 20)], 1.6), colour)
    elif kind == "max":
        c.paint(Outline(Rect(24, 14, 36, 26, 1.0), 1.5), colour)
    elif kind == "restore":
        c.paint(Polyline([(26.5, 14.5), (26.5, 12), (37, 12), (37, 22.5), (34.5, 22.5)], 1.5), colour)
        c.paint(Outline(Rect(23, 16, 33.5, 26.5, 1.0), 1.5), colour)
    else:
        c.paint(Polyline([(24.5, 14.5), (35.5, 25.5)], 1.6), colour)
        c.paint(Polyline([(35.5, 14.5), (24.5, 25.5)], 1.6), colour)
    return c


# ------------------------------------------------------------------- tabs --

def upgrade_tab_glyph(c, left, top, colour):
    cx, cy = left + 9.0, top + 9.0
    c.paint(Outline(Circle(cx, cy, 8.2), 1.7), colour)
    c.paint(Polyline([(cx, cy + 4.6), (cx, cy - 3.6)], 1.8), colour)
    c.paint(Polyline([(cx - 3.6, cy - 0.4), (cx, cy - 4.2), (cx + 3.6, cy - 0.4)], 1.8), colour)


def analysis_tab_glyph(c, left, top, colour):
    c.paint(Polyline([(left + 0.5, top + 17.2), (left + 17.5, top + 17.2)], 1.6), colour)
    for i, height in enumerate((6.0, 11.0, 15.0)):
        x = left + 2.5 + i * 5.2
        c.paint(Rect(x, top + 15.5 - height, x + 3.4, top + 15.5, 0.8), colour)


def tab_image(word, glyph, selected, disabled=False):
    c = Canvas(120, 54)
    if selected and disabled:
        c.paint(Rect(0, 0, 120, 54), vertical_gradient(0, 54, rgba(WHITE, 0.0), rgba(WHITE, 0.06)))
        c.paint(Rect(6, 50, 114, 54, 1.5), rgba(GLYPH_DISABLED))
        text_colour, glyph_colour = rgba(GLYPH_DISABLED), rgba(GLYPH_DISABLED)
    elif selected:
        c.paint(Rect(0, 0, 120, 54), vertical_gradient(0, 54, rgba(ACCENT, 0.0), rgba(ACCENT, 0.26)))
        c.paint(Rect(6, 50, 114, 54, 1.5), rgba(ACCENT))
        text_colour, glyph_colour = rgba(WHITE), rgba(ACCENT)
    elif disabled:
        text_colour, glyph_colour = rgba(GLYPH_DISABLED, 0.8), rgba(GLYPH_DISABLED, 0.8)
    else:
        text_colour, glyph_colour = rgba(GLYPH_DIM), rgba(GLYPH_DIM)
    cap, stroke = 10.0, 1.7
    width = 18 + 8 + text_width(word, cap, stroke, 0.28)
    left = (120 - width) / 2.0
    glyph(c, left, 17.0, glyph_colour)
    c.paint(text_shape(word, left + 26, 21.0, cap, stroke, 0.28), text_colour)
    return c


# ------------------------------------------------------------ panel parts --

def upgrade_button(state):
    c = Canvas(195, 106)
    shift = 1.5 if state == "clicked" else 0.0
    face = Rect(6, 6 + shift, 189, 100 + shift, 12)
    if state == "enable":
        top, bottom, text, rim = (36, 196, 255), (0, 118, 204), WHITE, 0.35
    elif state == "clicked":
        top, bottom, text, rim = (0, 122, 200), (0, 84, 150), (225, 240, 250), 0.18
    else:
        top, bottom, text, rim = (92, 96, 100), (62, 65, 68), (150, 154, 158), 0.10
    if state != "clicked":
        c.paint(Rect(6, 9, 189, 103, 12), rgba((0, 0, 0), 0.35))  # drop shadow
    c.paint(face, vertical_gradient(6, 100, rgba(top), rgba(bottom)))
    c.paint(Outline(Rect(6.5, 6.5 + shift, 188.5, 99.5 + shift, 11.5), 1.0), rgba(WHITE, rim))
    cap, stroke, tracking = 14.0, 2.5, 0.26
    width = 24 + 11 + text_width("UPGRADE", cap, stroke, tracking)
    left = (195 - width) / 2.0
    cy = 53 + shift
    colour = rgba(text)
    c.paint(Outline(Circle(left + 12, cy, 11), 2.4), colour)
    c.paint(Polyline([(left + 12, cy + 6), (left + 12, cy - 4.8)], 2.5), colour)
    c.paint(Polyline([(left + 7.2, cy - 0.4), (left + 12, cy - 5.2), (left + 16.8, cy - 0.4)], 2.5), colour)
    c.paint(text_shape("UPGRADE", left + 35, cy - cap / 2.0, cap, stroke, tracking), colour)
    return c


def arrow_image():
    c = Canvas(80, 15)
    shaft = Polyline([(3, 7.5), (68, 7.5)], 2.2)
    c.paint(shaft, lambda x, y: mix(rgba(ACCENT, 0.15), rgba(ACCENT), (x - 3) / 60.0))
    c.paint(arrow_head((77.5, 7.5), (1, 0), 11, 5.5), rgba(ACCENT))
    return c


def check_mark(disabled=False):
    c = Canvas(12, 12)
    c.paint(Rect(0, 0, 12, 12, 2.5), rgba(GLYPH_DISABLED if disabled else ACCENT))
    c.paint(Polyline([(2.9, 6.2), (5.0, 8.4), (9.2, 3.6)], 1.6), rgba((168, 176, 184) if disabled else WHITE))
    return c


def translucent_panel():
    c = Canvas(100, 100)
    c.fill(rgba((14, 20, 26), 0.55))
    return c


def grid_lines():
    """Faint grid that tiles seamlessly: the last cell of each axis wraps onto the first line."""
    width, height, cells = 385, 382, 11
    c = Canvas(width, height)
    colour = rgba((130, 190, 225), 0.10)
    for k in range(cells):
        x = round(k * width / cells)
        c.paint(Rect(x, 0, x + 1, height), colour)
    for k in range(cells):
        y = round(k * height / cells)
        c.paint(Rect(0, y, width, y + 1), colour)
    return c


def logo():
    """The artwork keeps clear of the central 150 x 47 px's edges, so a smaller label may crop it centred."""
    c = Canvas(180, 50)
    mark, gap, cap, stroke, tracking = 26.0, 7.0, 11.5, 2.1, 0.26
    width = mark + gap + text_width("VELTRANE", cap, stroke, tracking)
    left = (180 - width) / 2.0
    brand_mark(c, left, 12, mark)
    c.paint(text_shape("VELTRANE", left + mark + gap, 25 - cap / 2.0, cap, stroke, tracking), rgba(WHITE))
    return c


def app_icon():
    c = Canvas(32, 32)
    brand_mark(c, 1, 1, 30)
    return c


# ---------------------------------------------------------------- writers --

def png_bytes(canvas):
    raw = canvas.straight_rgba()
    stride = canvas.width * 4
    rows = b"".join(b"\0" + raw[y * stride:(y + 1) * stride] for y in range(canvas.height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico_bytes(canvas):
    """One 32-bit BMP image with its AND mask; every icon reader knows this layout."""
    w, h = canvas.width, canvas.height
    raw = canvas.straight_rgba()
    pixels = bytearray()
    for y in reversed(range(h)):
        for x in range(w):
            r, g, b, a = raw[(y * w + x) * 4:(y * w + x) * 4 + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(h)):
        row = bytearray(mask_stride)
        for x in range(w):
            if raw[(y * w + x) * 4 + 3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + bytes(pixels) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


# ------------------------------------------------------------------ table --

def images():
    """Every resource, in the order of the bundle."""
    return [
        ("logo.png", logo()),
        ("veltrane.ico", app_icon()),
        ("min.png", window_button("min")),
        ("max.png", window_button("max")),
        ("restore.png", window_button("restore")),
        ("close.png", window_button("close")),
        ("hard_off.png", tool_icon(drive_glyph, "off")),
        ("hard_on.png", tool_icon(drive_glyph, "on")),
        ("refresh_off.png", tool_icon(refresh_glyph, "off")),
        ("refresh_on.png", tool_icon(refresh_glyph, "on")),
        ("gear_off.png", tool_icon(gear_glyph, "off")),
        ("gear_on.png", tool_icon(gear_glyph, "on")),
        ("help_off.png", tool_icon(help_glyph, "off")),
        ("help_on.png", tool_icon(help_glyph, "on")),
        ("upgrade_ns.png", tab_image("UPGRADE", upgrade_tab_glyph, False)),
        ("upgrade_s.png", tab_image("UPGRADE", upgrade_tab_glyph, True)),
        ("analysis_ns.png", tab_image("ANALYSIS", analysis_tab_glyph, False)),
        ("analysis_s.png", tab_image("ANALYSIS", analysis_tab_glyph, True)),
        ("transparent_gridlines.png", grid_lines()),
        ("transparent.png", translucent_panel()),
        ("v.png", check_mark()),
        ("arrow.png", arrow_image()),
        ("upgrade_enable.png", upgrade_button("enable")),
        ("upgrade_clicked.png", upgrade_button("clicked")),
        ("upgrade_disable.png", upgrade_button("disable")),
        # Disabled looks of the controls the busy window greys out.
        ("refresh_dis.png", tool_icon(refresh_glyph, "disabled")),
        ("gear_dis.png", tool_icon(gear_glyph, "disabled")),
        ("upgrade_ns_dis.png", tab_image("UPGRADE", upgrade_tab_glyph, False, disabled=True)),
        ("upgrade_s_dis.png", tab_image("UPGRADE", upgrade_tab_glyph, True, disabled=True)),
        ("analysis_ns_dis.png", tab_image("ANALYSIS", analysis_tab_glyph, False, disabled=True)),
        ("analysis_s_dis.png", tab_image("ANALYSIS", analysis_tab_glyph, True, disabled=True)),
        ("v_dis.png", check_mark(disabled=True)),
    ]


def contact_sheet(rendered):
    """All images on the window's background gradient, small ones enlarged."""
    margin, width = 16, 1000
    placed, x, y, row_height = [], margin, margin, 0
    for name, canvas in rendered:
        if name == "transparent_gridlines.png":
            continue
        scale = 3 if max(canvas.width, canvas.height) <= 60 else 2 if canvas.width <= 200 else 1
        w, h = canvas.width * scale, canvas.height * scale
        if x + w + margin > width:
            x, y, row_height = margin, y + row_height + margin, 0
        placed.append((canvas, x, y, scale))
        x += w + margin
        row_height = max(row_height, h)
    grid = dict(rendered)["transparent_gridlines.png"]
    height = y + row_height + 2 * margin + grid.height
    sheet = Canvas(width, height)
    sheet.fill(vertical_gradient(0, height, rgba(WINDOW_TOP), rgba(WINDOW_BOTTOM)))
    for canvas, left, top, scale in placed:
        sheet.draw(canvas, left, top, scale)
    sheet.draw(grid, margin, height - margin - grid.height)
    sheet.draw(grid, margin + grid.width, height - margin - grid.height)
    panel = dict(rendered)["transparent.png"]
    for i in range(3):
        sheet.draw(panel, margin + 100 + i * 100, height - margin - grid.height + 100)
    return sheet


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    root = Path(__file__).resolve().parent.parent
    parser.add_argument("--out", type=Path, default=root / "app" / "ui" / "images")
    parser.add_argument("--contact-sheet", type=Path)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    global SCALE
    SCALE = 1
    rendered = images()
    for name, canvas in rendered:
        data = ico_bytes(canvas) if name.endswith(".ico") else png_bytes(canvas)
        (args.out / name).write_bytes(data)
    if args.contact_sheet:
        args.contact_sheet.write_bytes(png_bytes(contact_sheet(rendered)))
    SCALE = 2
    for name, canvas in images():
        if name.endswith(".png"):
            (args.out / name.replace(".png", "@2x.png")).write_bytes(png_bytes(canvas))


if __name__ == "__main__":
    main()
