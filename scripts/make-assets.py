#!/usr/bin/env python3
"""Draws tidlo's own pictures: the Qelu flight frames and sheets, the page logos and the app icons.

Everything is drawn as SVG here, rendered with rsvg-convert and packed with cwebp (lossless
WebP) and ImageMagick (ICO); the ICNS container and the raw RGBA icon are written directly.
Run through scripts/make-assets, which checks the tools first.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WEB_PUBLIC = os.path.join(ROOT, "web", "public")
QEL_DIR = os.path.join(WEB_PUBLIC, "qel")
FLY_DIR = os.path.join(QEL_DIR, "fly")
ICON_DIR = os.path.join(ROOT, "icons")

ACCENT = "#4c7ef3"

# The page places each flight frame by its visible box and draws the pupils into the blank
# eyes itself, so every frame must match this table to the pixel: name, size, box [x, y, w, h],
# eyes [cx, cy, rx, ry] (the near eye first).
FLY_FRAMES = [
    ("flap_00", 307, 254, (1, 2, 304, 251), ((246.5, 179, 25, 32.5), (286, 177, 11.5, 28.5))),
    ("flap_01", 304, 237, (0, 0, 304, 235), ((245.5, 159, 25, 32.5), (284.5, 158, 12, 28.5))),
    ("flap_02", 305, 171, (1, 0, 302, 170), ((244.5, 55.5, 25, 33), (283.5, 54, 12, 28.5))),
    ("flap_03", 303, 246, (1, 2, 300, 244), ((242.5, 58, 25, 32.5), (282.5, 57, 12, 28.5))),
    ("flap_04", 302, 251, (0, 2, 300, 248), ((241.5, 59, 25, 32.5), (281.5, 58, 12, 28.5))),
    ("flap_05", 311, 239, (1, 0, 308, 239), ((250.5, 57, 25, 32.5), (291, 56.5, 11.5, 28))),
    ("flap_06", 315, 166, (1, 1, 312, 165), ((254.5, 58, 25, 32.5), (295, 58, 11.5, 28.5))),
    ("flap_07", 313, 160, (1, 2, 310, 156), ((252.5, 83, 25, 32.5), (292.5, 82, 12, 28.5))),
    ("glide_00", 449, 177, (0, 0, 449, 175), ((277.5, 97, 25, 31.5), (317.5, 97.5, 12, 28))),
]

# Wing poses per frame, one entry per wing: the box edge its tip reaches (its length is solved
# for that), and either a fixed angle in degrees (positive raises the tip) or an angle range
# and a second edge to reach (the angle is solved for that).
WING_POSES = {
    "flap_00": {"near": (62, "miny"), "far": (30, "minx")},
    "flap_01": {"near": (48, "miny"), "far": (22, "minx")},
    "flap_02": {"near": ((-60, 0), "minx", "maxy"), "far": (-8, "minx")},
    "flap_03": {"near": (-58, "maxy"), "far": (-26, "minx")},
    "flap_04": {"near": (-66, "maxy"), "far": (-32, "minx")},
    "flap_05": {"near": (-52, "maxy"), "far": (-20, "minx")},
    "flap_06": {"near": ((-60, 0), "minx", "maxy"), "far": (-4, "minx")},
    "flap_07": {"near": ((0, 60), "minx", "miny"), "far": (4, "minx")},
    "glide_00": {"near": (12, "minx"), "far": ((0, 45), "maxx", "miny")},
}

BODY_LIGHT = "#fff7ea"
BODY_MID = "#ffdcae"
BODY_DARK = "#f4b477"
BODY_LINE = "#c8864f"
WING_LIGHT = "#fffdf9"
WING_DARK = "#efe4d8"
WING_FAR_LIGHT = "#f6eee4"
WING_FAR_DARK = "#e2d3c3"
WING_LINE = "#b9a08a"
EYE_LINE = "#4b3a2f"
CHEEK = "#ff8f9c"
BEAK = "#f6a24a"
BEAK_LINE = "#c7782c"
OUTLINE = 3.0


def num(v):
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


# --- paths: lists of ("M", p), ("C", c1, c2, p), ("Q", c, p), ("L", p), ("Z",) ------------------

def path_d(segs):
    out = []
    for seg in segs:
        out.append(seg[0] + " ".join(f"{num(x)},{num(y)}" for x, y in seg[1:]))
    return "".join(out)


def map_path(segs, fn):
    return [(seg[0],) + tuple(fn(p) for p in seg[1:]) for seg in segs]


def path_samples(segs, steps=24):
    pts, cur, start = [], None, None
    for seg in segs:
        kind = seg[0]
        if kind == "M":
            cur = start = seg[1]
            pts.append(cur)
        elif kind == "L":
            cur = seg[1]
            pts.append(cur)
        elif kind == "Q":
            (cx, cy), (x, y) = seg[1], seg[2]
            for i in range(1, steps + 1):
                t = i / steps
                a, b, c = (1 - t) ** 2, 2 * (1 - t) * t, t * t
                pts.append((a * cur[0] + b * cx + c * x, a * cur[1] + b * cy + c * y))
            cur = seg[2]
        elif kind == "C":
            (ax, ay), (bx, by), (x, y) = seg[1], seg[2], seg[3]
            for i in range(1, steps + 1):
                t = i / steps
                k0, k1, k2, k3 = (1 - t) ** 3, 3 * (1 - t) ** 2 * t, 3 * (1 - t) * t * t, t ** 3
                pts.append((k0 * cur[0] + k1 * ax + k2 * bx + k3 * x,
                            k0 * cur[1] + k1 * ay + k2 * by + k3 * y))
            cur = seg[3]
        elif kind == "Z":
            cur = start
    return pts


def bbox(points, pad=0.0):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad


# --- the Qelu ------------------------------------------------------------------------------------

def fluffy_outline(cx, cy, rx, ry, bumps=26, puff=0.075, squareness=2.35, phase=0.0):
    """A ball with a scalloped, furry edge: a superellipse whose edge bulges between points."""
    def on_edge(a, scale=1.0):
        c, s = math.cos(a), math.sin(a)
        e = 2.0 / squareness
        x = math.copysign(abs(c) ** e, c)
        y = math.copysign(abs(s) ** e, s)
        return cx + rx * scale * x, cy + ry * scale * y

    segs = []
    for i in range(bumps + 1):
        a = phase + 2 * math.pi * i / bumps
        if i == 0:
            segs.append(("M", on_edge(a)))
            continue
        mid = a - math.pi / bumps
        segs.append(("Q", on_edge(mid, 1 + 2 * puff), on_edge(a)))
    segs.append(("Z",))
    return segs


WING_SHAPE = [
    ("M", (0.00, -0.12)),
    ("C", (0.26, -0.46), (0.78, -0.36), (1.00, -0.08)),
    ("Q", (1.04, 0.10), (0.87, 0.11)),
    ("Q", (0.87, 0.30), (0.70, 0.22)),
    ("Q", (0.66, 0.40), (0.51, 0.28)),
    ("Q", (0.44, 0.43), (0.32, 0.27)),
    ("Q", (0.18, 0.36), (0.07, 0.16)),
    ("Q", (-0.06, 0.06), (0.00, -0.12)),
    ("Z",),
]

WING_COVERTS = [
    ("M", (0.03, -0.10)),
    ("C", (0.28, -0.40), (0.70, -0.32), (0.86, -0.12)),
    ("Q", (0.62, 0.04), (0.34, 0.07)),
    ("Q", (0.12, 0.08), (0.03, -0.10)),
    ("Z",),
]

WING_QUILLS = [((0.66, -0.12), (0.86, 0.08)), ((0.54, -0.06), (0.69, 0.19)),
               ((0.42, -0.02), (0.50, 0.25)), ((0.30, 0.02), (0.31, 0.23))]


class Wing:
    def __init__(self, root, angle, length, mirror, far):
        self.root, self.angle, self.length, self.mirror, self.far = root, angle, length, mirror, far

    def to_screen(self, p):
        u, v = p
        x = u * self.length * (-1 if self.mirror else 1)
        y = v * self.length * 0.62
        a = math.radians(self.angle if self.mirror else -self.angle)
        c, s = math.cos(a), math.sin(a)
        return self.root[0] + x * c - y * s, self.root[1] + x * s + y * c

    def outline(self):
        return map_path(WING_SHAPE, self.to_screen)

    def extent(self):
        return bbox(path_samples(self.outline()), OUTLINE / 2)

    def svg(self, gid):
        light, dark = (WING_FAR_LIGHT, WING_FAR_DARK) if self.far else (WING_LIGHT, WING_DARK)
        tip = self.to_screen((1.0, 0.0))
        base = self.to_screen((0.05, 0.0))
        grad = (f'<linearGradient id="{gid}" gradientUnits="userSpaceOnUse" x1="{num(base[0])}" '
                f'y1="{num(base[1])}" x2="{num(tip[0])}" y2="{num(tip[1])}">'
                f'<stop offset="0" stop-color="{light}"/><stop offset="1" stop-color="{dark}"/>'
                f'</linearGradient>')
        quills = "".join(
            f'M{num(a[0])},{num(a[1])}L{num(b[0])},{num(b[1])}'
            for a, b in ((self.to_screen(p), self.to_screen(q)) for p, q in WING_QUILLS))
        width = max(1.2, self.length / 110)
        return grad, (
            f'<path d="{path_d(self.outline())}" fill="url(#{gid})" stroke="{WING_LINE}" '
            f'stroke-width="{num(OUTLINE)}" stroke-linejoin="round"/>'
            f'<path d="{path_d(map_path(WING_COVERTS, self.to_screen))}" fill="{light}" '
            f'opacity="0.85"/>'
            f'<path d="{quills}" stroke="{WING_LINE}" stroke-width="{num(width)}" '
            f'stroke-linecap="round" opacity="0.55" fill="none"/>')


def solve_length(make, edge, target):
    """Bisects the wing length until the wing's extent on `edge` reaches `target`."""
    index = {"minx": 0, "miny": 1, "maxx": 2, "maxy": 3}[edge]
    grows_down = edge.startswith("min")
    lo, hi = 20.0, 600.0
    for _ in range(60):
        mid = (lo + hi) / 2
        value = make(mid).extent()[index]
        reached = value <= target if grows_down else value >= target
        if reached:
            hi = mid
        else:
            lo = mid
    return make(hi)


def solve_angle(make, angles, edge, target, other, other_target):
    """Bisects the angle (the length solved at each step) until the wing also reaches `other`."""
    index = {"minx": 0, "miny": 1, "maxx": 2, "maxy": 3}[other]

    def miss(angle):
        wing = solve_length(lambda L: make(angle, L), edge, target)
        return wing.extent()[index] - other_target, wing

    lo, hi = angles
    miss_lo, _ = miss(lo)
    for _ in range(40):
        mid = (lo + hi) / 2
        value, _ = miss(mid)
        if (value > 0) == (miss_lo > 0):
            lo, miss_lo = mid, value
        else:
            hi = mid
    return miss((lo + hi) / 2)[1]


class Qelu:
    """One Qelu: a fluffy ball facing right (three-quarter view), two wings, two eyes."""

    def __init__(self, body, eyes, wings=(), eye_style="blank", gaze=(0.0, 0.0), tuft=True):
        self.body = body            # cx, cy, rx, ry of the ball (without its fur bumps)
        self.eyes = eyes            # near eye, far eye: cx, cy, rx, ry
        self.wings = wings          # Wing objects; far ones are drawn behind the body
        self.eye_style = eye_style  # blank, open, closed, happy
        self.gaze = gaze
        self.tuft = tuft

    @staticmethod
    def default_eyes(cx, cy, rx, ry):
        return ((cx + 0.19 * rx, cy - 0.2 * ry, 0.34 * rx, 0.53 * ry),
                (cx + 0.72 * rx, cy - 0.23 * ry, 0.16 * rx, 0.46 * ry))

    def tuft_path(self):
        cx, cy, rx, ry = self.body
        x, y = cx + 0.12 * rx, cy - ry * 1.02
        h = ry * 0.2
        return [("M", (x - h * 0.9, y + h * 0.55)),
                ("Q", (x - h * 1.0, y - h * 0.75), (x + h * 0.05, y - h * 0.95)),
                ("Q", (x - h * 0.35, y - h * 0.3), (x + h * 0.2, y + h * 0.15)),
                ("Q", (x + h * 0.55, y - h * 0.6), (x + h * 1.25, y - h * 0.35)),
                ("Q", (x + h * 0.7, y + h * 0.2), (x + h * 0.95, y + h * 0.7)),
                ("Z",)]

    def extent(self):
        cx, cy, rx, ry = self.body
        pts = path_samples(fluffy_outline(cx, cy, rx, ry))
        if self.tuft:
            pts += path_samples(self.tuft_path())
        return bbox(pts, OUTLINE / 2)

    def svg(self, prefix):
        cx, cy, rx, ry = self.body
        defs, back, front = [], [], []
        for i, wing in enumerate(self.wings):
            grad, shape = wing.svg(f"{prefix}w{i}")
            defs.append(grad)
            (back if wing.far else front).append(shape)
        defs.append(
            f'<radialGradient id="{prefix}b" gradientUnits="userSpaceOnUse" '
            f'cx="{num(cx + 0.3 * rx)}" cy="{num(cy - 0.35 * ry)}" r="{num(1.25 * max(rx, ry))}">'
            f'<stop offset="0" stop-color="{BODY_LIGHT}"/><stop offset="0.5" stop-color="{BODY_MID}"/>'
            f'<stop offset="1" stop-color="{BODY_DARK}"/></radialGradient>')
        parts = list(back)
        body = fluffy_outline(cx, cy, rx, ry)
        if self.tuft:
            parts.append(f'<path d="{path_d(self.tuft_path())}" fill="{BODY_MID}" '
                         f'stroke="{BODY_LINE}" stroke-width="{num(OUTLINE)}" stroke-linejoin="round"/>')
        parts.append(f'<path d="{path_d(body)}" fill="url(#{prefix}b)" stroke="{BODY_LINE}" '
                     f'stroke-width="{num(OUTLINE)}" stroke-linejoin="round"/>')
        inner = fluffy_outline(cx + 0.16 * rx, cy + 0.42 * ry, 0.5 * rx, 0.36 * ry, bumps=14, puff=0.05)
        parts.append(f'<path d="{path_d(inner)}" fill="{BODY_LIGHT}" opacity="0.7"/>')
        parts.append(self.fur_marks())
        parts.append(self.face())
        parts.extend(front)
        return "".join(defs), "".join(parts)

    def fur_marks(self):
        cx, cy, rx, ry = self.body
        marks = []
        for dx, dy, a in ((-0.62, 0.35, 0.5), (-0.5, 0.58, 0.35), (-0.7, 0.05, 0.75), (0.1, 0.8, -0.1)):
            x, y = cx + dx * rx, cy + dy * ry
            l = 0.1 * rx
            marks.append(f"M{num(x)},{num(y)}q{num(l * math.cos(a))},{num(-l * 0.6)} "
                         f"{num(2 * l * math.cos(a))},{num(2 * l * math.sin(a))}")
        return (f'<path d="{"".join(marks)}" fill="none" stroke="{BODY_LINE}" stroke-width="2" '
                f'stroke-linecap="round" opacity="0.45"/>')

    def face(self):
        (ax, ay, arx, ary), (bx, by, brx, bry) = self.eyes
        out = []
        out.append(f'<ellipse cx="{num(ax - 8)}" cy="{num(ay + ary + 9)}" rx="{num(arx * 0.62)}" '
                   f'ry="{num(ary * 0.27)}" fill="{CHEEK}" opacity="0.5"/>')
        out.append(f'<ellipse cx="{num(bx + brx * 0.25)}" cy="{num(by + bry + 10)}" '
                   f'rx="{num(brx * 0.6)}" ry="{num(bry * 0.3)}" fill="{CHEEK}" opacity="0.45"/>')
        mx, my = (ax + arx + bx - brx) / 2 + 1, max(ay + ary, by + bry) + 5
        s = arx / 25
        out.append(f'<path d="M{num(mx - 7 * s)},{num(my - 2 * s)}Q{num(mx + 2 * s)},{num(my - 6 * s)} '
                   f'{num(mx + 9 * s)},{num(my - 1 * s)}Q{num(mx + 2 * s)},{num(my + 8 * s)} '
                   f'{num(mx - 7 * s)},{num(my - 2 * s)}Z" fill="{BEAK}" stroke="{BEAK_LINE}" '
                   f'stroke-width="{num(max(1.2, 1.8 * s))}" stroke-linejoin="round"/>')
        for i, (ex, ey, erx, ery) in enumerate(self.eyes):
            if self.eye_style in ("closed", "happy"):
                bend = -1 if self.eye_style == "happy" else 1
                out.append(f'<path d="M{num(ex - erx * 0.85)},{num(ey + ery * 0.1)}Q{num(ex)},'
                           f'{num(ey + ery * 0.1 + bend * ery * 0.55)} {num(ex + erx * 0.85)},'
                           f'{num(ey + ery * 0.1)}" fill="none" stroke="{EYE_LINE}" '
                           f'stroke-width="{num(max(1.5, erx / 7 if i == 0 else erx / 3.5))}" '
                           f'stroke-linecap="round"/>')
                continue
            out.append(f'<ellipse cx="{num(ex)}" cy="{num(ey)}" rx="{num(erx)}" ry="{num(ery)}" '
                       f'fill="#ffffff" stroke="{EYE_LINE}" stroke-width="2.2"/>')
            if self.eye_style == "open":
                gx, gy = self.gaze
                px, py = ex + gx * erx * 0.42, ey + gy * ery * 0.42
                out.append(f'<ellipse cx="{num(px)}" cy="{num(py)}" rx="{num(erx * 0.55)}" '
                           f'ry="{num(ery * 0.52)}" fill="#1b1410"/>')
                out.append(f'<ellipse cx="{num(px - erx * 0.18)}" cy="{num(py - ery * 0.22)}" '
                           f'rx="{num(max(1.0, erx * 0.16))}" ry="{num(max(1.0, ery * 0.13))}" '
                           f'fill="#ffffff"/>')
        return "".join(out)


def wing_roots(body):
    cx, cy, rx, ry = body
    return {"near": (cx - 0.5 * rx, cy - 0.02 * ry), "far": (cx - 0.22 * rx, cy - 0.5 * ry),
            "far_right": (cx + 0.36 * rx, cy - 0.55 * ry)}


def flight_qelu(name, size, box, eyes):
    """Fits a Qelu into a flight frame: body against the box's right side, wings out to the rest."""
    w, h = size
    x0, y0, bw, bh = box
    x1, y1 = x0 + bw, y0 + bh
    near_eye = eyes[0]
    over = 1.5  # reach past the box edge; the clip to the box makes the edge exact
    top = near_eye[1] - 58
    bottom = near_eye[1] + 75
    if abs(top - y0) < 4:
        top = y0 - over
    if abs(bottom - y1) < 5:
        bottom = y1 + over
    rx = 74.0
    right = x1 + over if x1 - (eyes[1][0] + eyes[1][2]) < 12 else eyes[1][0] + eyes[1][2] + 7.5
    # find the ball whose outer edge (fur, tuft and line) spans [top, bottom] and ends at `right`
    ry = (bottom - top) / 2
    for _ in range(30):
        probe = Qelu((0, 0, rx, ry), eyes)
        e = probe.extent()
        ry *= (bottom - top) / (e[3] - e[1])
    probe = Qelu((0, 0, rx, ry), eyes)
    e = probe.extent()
    body = (right - e[2], top - e[1], rx, ry)

    pose = WING_POSES[name]
    roots = wing_roots(body)
    targets = {"minx": x0 - over, "miny": y0 - over, "maxx": x1 + over, "maxy": y1 + over}
    wings = []
    for role in ("far", "near"):
        mirror = not (name.startswith("glide") and role == "far")
        root = roots["far_right"] if not mirror else roots[role]
        make = (lambda r, m, far: lambda a, L: Wing(r, a, L, m, far))(root, mirror, role == "far")
        if len(pose[role]) == 2:
            angle, edge = pose[role]
            wing = solve_length(lambda L: make(angle, L), edge, targets[edge])
        else:
            angles, edge, other = pose[role]
            wing = solve_angle(make, angles, edge, targets[edge], other, targets[other])
        e = wing.extent()
        for limit, value, target in (("minx", e[0], targets["minx"]), ("miny", e[1], targets["miny"]),
                                     ("maxx", e[2], targets["maxx"]), ("maxy", e[3], targets["maxy"])):
            late = value < target - 1 if limit.startswith("min") else value > target + 1
            if late:
                sys.exit(f"make-assets: {name}: the {role} wing runs {abs(value - target):.1f} px past "
                         f"the box ({limit}); change its angle")
        wings.append(wing)
    return Qelu(body, eyes, wings)


def svg_doc(w, h, defs, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
            f'<defs>{defs}</defs>{body}</svg>\n')


def flight_frame_svg(name, w, h, box, eyes):
    qelu = flight_qelu(name, (w, h), box, eyes)
    defs, body = qelu.svg("q")
    x, y, bw, bh = box
    defs += f'<clipPath id="box"><rect x="{x}" y="{y}" width="{bw}" height="{bh}"/></clipPath>'
    return svg_doc(w, h, defs, f'<g clip-path="url(#box)">{body}</g>')


# --- poses for the sprite sheet and the fallback picture ----------------------------------------

def posed_qelu(cx, cy, r, pose):
    """A Qelu of ball radius r at (cx, cy) in a named pose (the sheet's and fallback's drawings)."""
    kind = pose.get("kind", "sit")
    squash = pose.get("squash", 1.0)
    rx, ry = r * 1.04 / math.sqrt(squash), r * squash
    body = (cx, cy, rx, ry)
    eyes = Qelu.default_eyes(*body)
    roots = wing_roots(body)
    wings = []
    if kind == "sit":
        near, far = pose.get("wings", (-62, -8))
        wings = [Wing(roots["far"], far, r * 0.9, True, True),
                 Wing((cx - 0.42 * rx, cy + 0.05 * ry), near, r * 0.95, True, False)]
    elif kind == "fly":
        near, far = pose["wings"]
        wings = [Wing(roots["far"], far, r * 2.1, True, True),
                 Wing(roots["near"], near, r * 1.95, True, False)]
    elif kind == "glide":
        wings = [Wing(roots["far_right"], 24, r * 1.6, False, True),
                 Wing(roots["near"], 12, r * 2.2, True, False)]
    elif kind == "wave":
        wings = [Wing(roots["far_right"], 55, r * 1.1, False, True),
                 Wing((cx - 0.42 * rx, cy + 0.05 * ry), -62, r * 0.95, True, False)]
    return Qelu(body, eyes, wings, pose.get("eyes", "open"), pose.get("gaze", (0.0, 0.0)))


def sheet_svg(poses, cols, cell_w, cell_h, width, height, radius):
    defs, parts = [], []
    for i, pose in enumerate(poses):
        col, row = i % cols, i // cols
        ox, oy = col * cell_w, row * cell_h
        cx = ox + cell_w * pose.get("x", 0.58)
        cy = oy + cell_h * pose.get("y", 0.55)
        q = posed_qelu(cx, cy, radius * pose.get("scale", 1.0), pose)
        d, body = q.svg(f"p{i}")
        defs.append(d)
        if pose.get("mirror"):
            body = f'<g transform="translate({num(2 * (ox + cell_w / 2))},0) scale(-1,1)">{body}</g>'
        if pose.get("zzz"):
            zs = "".join(f"M{num(x)},{num(y)}h{num(k)}l{num(-k)},{num(k)}h{num(k)}"
                         for x, y, k in ((ox + cell_w * 0.74, oy + cell_h * 0.2, 22),
                                         (ox + cell_w * 0.86, oy + cell_h * 0.12, 15)))
            body += (f'<path d="{zs}" fill="none" stroke="#7f97d6" stroke-width="5" '
                     f'stroke-linecap="round" stroke-linejoin="round"/>')
        parts.append(body)
    return svg_doc(width, height, "".join(defs), "".join(parts))


SHEET_POSES = (
    [{"kind": "fly", "wings": w, "eyes": "open", "gaze": (0.6, 0), "x": 0.62, "y": 0.58}
     for w in ((62, 30), (48, 22), (-22, -2), (-58, -26), (-66, -32), (-52, -20), (-16, 4), (18, 8))]
    + [{"kind": "glide", "scale": 0.62, "x": 0.5, "y": 0.5, "gaze": (0.8, 0.1)},
       {"kind": "sit"}, {"kind": "sit", "gaze": (1, 0)}, {"kind": "sit", "gaze": (-0.8, 0)},
       {"kind": "sit", "gaze": (0.2, -1)}, {"kind": "sit", "gaze": (0.2, 1)},
       {"kind": "sit", "eyes": "closed"}, {"kind": "sit", "eyes": "happy"}]
    + [{"kind": "fly", "wings": w, "eyes": "open", "gaze": (0.6, 0), "mirror": True, "x": 0.62, "y": 0.58}
       for w in ((62, 30), (48, 22), (-22, -2), (-58, -26), (-66, -32), (-52, -20), (-16, 4), (18, 8))]
    + [{"kind": "sit", "squash": s, "wings": (-62 + 40 * (1 - s), -8), "y": 0.62 - 0.08 * (s - 1)}
       for s in (0.82, 0.9, 1.0, 1.08, 1.14, 1.08, 1.0, 0.9)]
    + [{"kind": "sit", "eyes": "closed", "zzz": True, "squash": 0.92},
       {"kind": "sit", "eyes": "closed", "zzz": True, "squash": 0.96},
       {"kind": "wave", "eyes": "happy"}, {"kind": "wave", "gaze": (0.5, -0.3)},
       {"kind": "sit", "mirror": True, "gaze": (0.8, 0)}, {"kind": "sit", "mirror": True, "eyes": "happy"},
       {"kind": "sit", "wings": (-30, 10), "gaze": (0, -0.8)}, {"kind": "sit", "wings": (-10, 25), "eyes": "happy"}]
)


def fallback_svg():
    q = posed_qelu(104, 130, 72, {"kind": "sit", "gaze": (0.3, 0.1)})
    defs, body = q.svg("f")
    return svg_doc(205, 237, defs, body)


# --- logos ---------------------------------------------------------------------------------------

TIDLO_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <title>tidlo</title>
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#6a95ff"/>
      <stop offset="1" stop-color="#3f6fe6"/>
    </linearGradient>
  </defs>
  <rect x="2" y="2" width="60" height="60" rx="14" fill="url(#bg)"/>
  <path d="M17 13h24l8 8v26a4 4 0 0 1-4 4H17a4 4 0 0 1-4-4V17a4 4 0 0 1 4-4z" fill="#ffffff"/>
  <path d="M41 13v6a2 2 0 0 0 2 2h6z" fill="#d6e2ff"/>
  <path d="M20 33l6.5 6.5L40 25" fill="none" stroke="#4c7ef3" stroke-width="5"
        stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M38 60c-3 0-5-2.5-5-6.5 0-3.2 1.6-5.6 3.6-6.8l-.9-6.2 4.9 3.7c.8-.1 1.7-.1 2.6 0
           l4.9-3.7-.9 6.2c2 1.2 3.6 3.6 3.6 6.8 0 4-2 6.5-5 6.5z" fill="#151515"/>
  <path d="M52.5 58.5c3.5-.5 5.5-3 5-6.5" fill="none" stroke="#151515" stroke-width="2.6"
        stroke-linecap="round"/>
  <circle cx="39.2" cy="52" r="1.4" fill="#ffd54a"/>
  <circle cx="45.8" cy="52" r="1.4" fill="#ffd54a"/>
</svg>
"""

MOCHET_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <title>Mochet</title>
  <defs>
    <radialGradient id="eye" cx="0.5" cy="0.4" r="0.6">
      <stop offset="0" stop-color="#f6ff9a"/>
      <stop offset="1" stop-color="#b7d23a"/>
    </radialGradient>
    <radialGradient id="sheen" cx="0.42" cy="0.3" r="0.7">
      <stop offset="0" stop-color="#3a3a3a"/>
      <stop offset="1" stop-color="#121212"/>
    </radialGradient>
  </defs>
  <!-- head with ears -->
  <path d="M64 114c-30 0-50-15-50-40 0-11 4-21 10-28L20 12c-.4-3 1.6-4.4 4.2-3L48 25
           c5-1.6 10.4-2.4 16-2.4s11 .8 16 2.4L103.8 9c2.6-1.4 4.6 0 4.2 3l-4 34
           c6 7 10 17 10 28 0 25-20 40-50 40z" fill="url(#sheen)"/>
  <!-- inner ears -->
  <path d="M27 19l4 22 14-12z" fill="#3a2a2e"/>
  <path d="M101 19l-4 22-14-12z" fill="#3a2a2e"/>
  <path d="M29 24l2 9M99 24l-2 9" stroke="#5c4a4e" stroke-width="1.6" stroke-linecap="round"/>
  <!-- forehead fur -->
  <path d="M58 32l2 9M64 30v10M70 32l-2 9" fill="none" stroke="#2c2c2c" stroke-width="2.4"
        stroke-linecap="round"/>
  <!-- eyes -->
  <ellipse cx="44" cy="66" rx="11" ry="12.5" fill="url(#eye)"/>
  <ellipse cx="84" cy="66" rx="11" ry="12.5" fill="url(#eye)"/>
  <ellipse cx="44" cy="66" rx="3.6" ry="10" fill="#141414"/>
  <ellipse cx="84" cy="66" rx="3.6" ry="10" fill="#141414"/>
  <circle cx="47.5" cy="60.5" r="2.6" fill="#ffffff"/>
  <circle cx="87.5" cy="60.5" r="2.6" fill="#ffffff"/>
  <circle cx="41" cy="71" r="1.2" fill="#ffffff" opacity="0.7"/>
  <circle cx="81" cy="71" r="1.2" fill="#ffffff" opacity="0.7"/>
  <!-- nose and mouth -->
  <path d="M58.5 82.5h11c1.6 0 2.3 1.8 1.2 3l-5.5 5a1.8 1.8 0 0 1-2.4 0l-5.5-5c-1.1-1.2-.4-3 1.2-3z"
        fill="#f39ab0"/>
  <path d="M64 91v3.5c0 3.5-3 6-6.5 6S52 98 51.5 96M64 94.5c0 3.5 3 6 6.5 6S76 98 76.5 96"
        fill="none" stroke="#5a5a5a" stroke-width="2.2" stroke-linecap="round"/>
  <!-- whiskers -->
  <g fill="none" stroke="#8c8c8c" stroke-width="1.8" stroke-linecap="round">
    <path d="M40 86c-9-2-18-2-28 0"/>
    <path d="M40 91c-9 0-18 2-26 5.5"/>
    <path d="M88 86c9-2 18-2 28 0"/>
    <path d="M88 91c9 0 18 2 26 5.5"/>
  </g>
  <!-- cheek fur -->
  <path d="M14 76c2 4 5 6.5 9 8M114 76c-2 4-5 6.5-9 8" fill="none" stroke="#2b2b2b"
        stroke-width="3" stroke-linecap="round"/>
  <path d="M40 106c3 2 6 3 9 3.5M88 106c-3 2-6 3-9 3.5" fill="none" stroke="#262626"
        stroke-width="2.4" stroke-linecap="round"/>
</svg>
"""

# --- app icon ------------------------------------------------------------------------------------

ICON_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#6d97ff"/>
      <stop offset="1" stop-color="#3c6be3"/>
    </linearGradient>
    <linearGradient id="paper" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff"/>
      <stop offset="1" stop-color="#eef3ff"/>
    </linearGradient>
  </defs>
  <rect x="8" y="8" width="240" height="240" rx="56" fill="url(#bg)"/>
  <rect x="8.5" y="8.5" width="239" height="239" rx="55.5" fill="none" stroke="#ffffff"
        stroke-opacity="0.18"/>
  <path d="M70 50h92l34 34v110a16 16 0 0 1-16 16H70a16 16 0 0 1-16-16V66a16 16 0 0 1 16-16z"
        fill="#2a55c4" opacity="0.35" transform="translate(4 6)"/>
  <path d="M70 50h92l34 34v110a16 16 0 0 1-16 16H70a16 16 0 0 1-16-16V66a16 16 0 0 1 16-16z"
        fill="url(#paper)"/>
  <path d="M162 50v24a10 10 0 0 0 10 10h24z" fill="#cddaff"/>
  <path d="M84 126l26 26 52-56" fill="none" stroke="#4c7ef3" stroke-width="20"
        stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M82 182h44" stroke="#c7d5fb" stroke-width="9" stroke-linecap="round"/>
  <!-- the cat, sitting on the note's corner -->
  <path d="M174 238c-14 0-23-11-23-27 0-12 6-22 14-27l-3-25 19 14c4-.7 8.7-.7 13 0l19-14-3 25
           c8 5 14 15 14 27 0 16-9 27-23 27z" fill="#121212"/>
  <path d="M226 232c13-3 19-13 15-26" fill="none" stroke="#121212" stroke-width="10"
        stroke-linecap="round"/>
  <ellipse cx="178.5" cy="206" rx="5" ry="6.2" fill="#ffd64f"/>
  <ellipse cx="201.5" cy="206" rx="5" ry="6.2" fill="#ffd64f"/>
  <ellipse cx="178.5" cy="206.5" rx="1.8" ry="4.8" fill="#121212"/>
  <ellipse cx="201.5" cy="206.5" rx="1.8" ry="4.8" fill="#121212"/>
  <path d="M187 216.5h6l-3 3.2z" fill="#f39ab0"/>
</svg>
"""

# Below 48 px the note's details vanish: a bolder drawing on the pixel grid instead.
ICON_SMALL_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="0.5" y="0.5" width="31" height="31" rx="7.5" fill="#4c7ef3"/>
  <path d="M7 5h11l5 5v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z" fill="#ffffff"/>
  <path d="M8.5 15.5l3.5 3.5 6.5-7" fill="none" stroke="#4c7ef3" stroke-width="3"
        stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M23 31c-3.3 0-5.5-2.3-5.5-5.8 0-2.4 1.1-4.3 2.6-5.3l-.6-4.4 3.2 2.5h.6
           l3.2-2.5-.6 4.4c1.5 1 2.6 2.9 2.6 5.3 0 3.5-2.2 5.8-5.5 5.8z" fill="#111111"/>
  <rect x="20.5" y="23" width="1.5" height="2" fill="#ffd64f"/>
  <rect x="24" y="23" width="1.5" height="2" fill="#ffd64f"/>
</svg>
"""


# --- containers ----------------------------------------------------------------------------------

def read_png(path):
    """Width, height and the RGBA rows of an 8-bit RGBA PNG (what rsvg-convert writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"make-assets: {path} is not a PNG")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    w, h, depth, colour, _, _, interlace = ihdr
    if (depth, colour, interlace) != (8, 6, 0):
        sys.exit(f"make-assets: {path} is not 8-bit RGBA")
    raw = zlib.decompress(idat)
    stride, rows, prior = w * 4, [], bytearray(w * 4)
    for y in range(h):
        at = y * (stride + 1)
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b = prior[i]
            c = prior[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prior = row
    return w, h, rows


def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        sys.exit(f"make-assets: {path} is not a PNG")
    w, h, depth, colour = struct.unpack(">IIBB", head[16:26])
    return w, h, depth, colour


def webp_lossless_size(path):
    with open(path, "rb") as f:
        head = f.read(30)
    if head[:4] != b"RIFF" or head[8:12] != b"WEBP" or head[12:16] != b"VP8L" or head[20] != 0x2F:
        sys.exit(f"make-assets: {path} is not a simple lossless WebP")
    bits = int.from_bytes(head[21:25], "little")
    return (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1


def packbits(data):
    """The run-length coding of the classic 16 and 32 px ICNS entries, one channel at a time."""
    out, i = bytearray(), 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 130 and data[i + run] == data[i]:
            run += 1
        if run >= 3:
            out += bytes((run + 125, data[i]))
            i += run
            continue
        start = i
        while i < len(data) and i - start < 128:
            if i + 2 < len(data) and data[i] == data[i + 1] == data[i + 2]:
                break
            i += 1
        out.append(i - start - 1)
        out += data[start:i]
    return bytes(out)


def write_icns(path, pngs):
    """An ICNS file: RLE RGB + mask for 16 and 32 px, PNG entries for the rest."""
    entries = []
    for size, rgb_type, mask_type in ((16, b"is32", b"s8mk"), (32, b"il32", b"l8mk")):
        w, h, rows = read_png(pngs[size])
        pixels = b"".join(rows)
        rgb = b"".join(packbits(pixels[c::4]) for c in range(3))
        entries.append((rgb_type, rgb))
        entries.append((mask_type, pixels[3::4]))
    for kind, size in ((b"ic11", 32), (b"ic12", 64), (b"ic07", 128), (b"ic13", 256), (b"ic08", 256),
                       (b"ic14", 512), (b"ic09", 512), (b"ic10", 1024)):
        with open(pngs[size], "rb") as f:
            entries.append((kind, f.read()))
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    with open(path, "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(body) + 8) + body)


# --- running the tools ---------------------------------------------------------------------------

def run(*args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"make-assets: {' '.join(args)} failed:\n{result.stderr.strip()}")
    return result.stdout


def render(svg_text, tmp, name, out, size=None):
    src = os.path.join(tmp, name + ".svg")
    with open(src, "w", encoding="utf-8") as f:
        f.write(svg_text)
    args = ["rsvg-convert", "-f", "png", "-o", out]
    if size:
        args += ["-w", str(size[0]), "-h", str(size[1])]
    run(*args, src)
    return out


def alpha_box(png):
    geometry = run("convert", png, "-alpha", "extract", "-format", "%@", "info:").strip()
    size, x, y = geometry.replace("+", " ").split()
    w, h = size.split("x")
    return int(x), int(y), int(w), int(h)


def compact_png(src, out):
    run("convert", src, "-strip", "-define", "png:exclude-chunks=all",
        "-define", "png:compression-level=9", "-define", "png:compression-filter=5", f"PNG32:{out}")


WRITTEN = []


def wrote(path):
    WRITTEN.append(path)


def main():
    for d in (FLY_DIR, ICON_DIR):
        os.makedirs(d, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tidlo-assets-") as tmp:
        for name, w, h, box, eyes in FLY_FRAMES:
            png = render(flight_frame_svg(name, w, h, box, eyes), tmp, name, os.path.join(tmp, name + ".png"))
            got = alpha_box(png)
            if got != box:
                sys.exit(f"make-assets: {name}: the visible box came out {list(got)}, wanted {list(box)}")
            out = os.path.join(FLY_DIR, f"v7v_{name}_blank.webp")
            run("cwebp", "-quiet", "-lossless", "-z", "9", "-metadata", "none", png, "-o", out)
            run("webpinfo", "-quiet", out)
            if webp_lossless_size(out) != (w, h):
                sys.exit(f"make-assets: {out} is {webp_lossless_size(out)}, wanted {(w, h)}")
            wrote(out)

        sheet = render(sheet_svg(SHEET_POSES, 8, 340, 400, 2720, 2000, 76), tmp, "qelin",
                       os.path.join(tmp, "qelin.png"))
        compact_png(sheet, os.path.join(QEL_DIR, "qelin.png"))
        wrote(os.path.join(QEL_DIR, "qelin.png"))
        fallback = render(fallback_svg(), tmp, "fallback", os.path.join(tmp, "fallback.png"))
        compact_png(fallback, os.path.join(QEL_DIR, "fallback.png"))
        wrote(os.path.join(QEL_DIR, "fallback.png"))
        for path, size in ((os.path.join(QEL_DIR, "qelin.png"), (2720, 2000)),
                           (os.path.join(QEL_DIR, "fallback.png"), (205, 237))):
            if png_header(path) != size + (8, 6):
                sys.exit(f"make-assets: {path} is not an 8-bit RGBA PNG of {size}")

        for name, text in (("tidlo.svg", TIDLO_SVG), ("mochet.svg", MOCHET_SVG)):
            path = os.path.join(WEB_PUBLIC, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            render(text, tmp, "check-" + name, os.path.join(tmp, name + ".png"))
            wrote(path)

        pngs = {}
        for size in (16, 32, 48, 64, 128, 256, 512, 1024):
            text = ICON_SMALL_SVG if size <= 32 else ICON_SVG
            pngs[size] = render(text, tmp, f"icon{size}", os.path.join(tmp, f"icon{size}.png"), (size, size))
        for size, name in ((32, "32x32.png"), (128, "128x128.png"), (256, "128x128@2x.png")):
            out = os.path.join(ICON_DIR, name)
            compact_png(pngs[size], out)
            if png_header(out) != (size, size, 8, 6):
                sys.exit(f"make-assets: {out} is not an 8-bit RGBA PNG of {size} px")
            wrote(out)

        w, h, rows = read_png(os.path.join(ICON_DIR, "32x32.png"))
        raw = b"".join(rows)
        if (w, h, len(raw)) != (32, 32, 4096):
            sys.exit("make-assets: the 32 px icon did not come out 32 x 32 RGBA")
        with open(os.path.join(ICON_DIR, "32x32.rgba"), "wb") as f:
            f.write(raw)
        wrote(os.path.join(ICON_DIR, "32x32.rgba"))

        ico = os.path.join(ICON_DIR, "icon.ico")
        run("convert", pngs[16], pngs[32], pngs[48], pngs[256], "-strip", ico)
        wrote(ico)
        icns = os.path.join(ICON_DIR, "icon.icns")
        write_icns(icns, pngs)
        wrote(icns)

    for path in WRITTEN:
        print(f"{os.path.getsize(path):>9,}  {os.path.relpath(path, ROOT)}")


if __name__ == "__main__":
    main()
