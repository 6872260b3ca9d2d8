#!/usr/bin/env python3
"""Draws tidlo's own pet pack: Mochet the black cat's sheets, the keyboard and its key caps, the Qelu sprites.

Each sheet is one SVG of equal cells rendered with rsvg-convert; Pillow measures every cell's visible box and
writes compact palette PNGs. The pack goes to tests/server/pack/ (manifest.json + assets/), with a tables.json
beside it holding the measured boxes, the tilt eyes and the clip frame lists that go with these pictures.
Run through scripts/make-pet-pack, which checks the tools first.
"""

import hashlib
import io
import json
import math
import os
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "server", "pack")
ASSETS = os.path.join(OUT, "assets")

FUR = "#1c1c22"
FUR_LIGHT = "#3a3a46"
FUR_LINE = "#0a0a0d"
EAR_IN = "#5e4450"
EYE_WHITE = "#ffffdc"
NOSE = "#f39ab0"
LID = "#9a9aa8"
WHISKER = "#8c8c98"
QEL_BODY = "#ffd9a8"
QEL_LINE = "#c8864f"
CUP = "#f4f1ea"
TEA = "#b8743a"


def num(v):
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def ell(cx, cy, rx, ry, fill, extra=""):
    return f'<ellipse cx="{num(cx)}" cy="{num(cy)}" rx="{num(rx)}" ry="{num(ry)}" fill="{fill}" {extra}/>'


def rot(deg, cx, cy):
    return f'rotate({num(deg)} {num(cx)} {num(cy)})'


# --- the cat, front view, in the sit picture's units (247 x 300, eyes as the engine draws them) -----------

SIT_EYES = ((67.5, 101.5, 50, 68), (182.5, 103.5, 50, 68))
SIT_PUPILS = ((75.5, 99.5, 29, 38), (179, 101, 29, 42))
NECK = (124.0, 196.0)


def eye_svg(style, ex, ey, rx, ry, gaze=(0, 0), pupil=None):
    gx, gy = gaze
    if style == "blank":
        return ""
    if style in ("closed", "happy"):
        bend = -0.5 if style == "happy" else 0.45
        return (f'<path d="M{num(ex - rx * 0.8)},{num(ey)}Q{num(ex)},{num(ey + bend * ry)} {num(ex + rx * 0.8)},{num(ey)}" '
                f'fill="none" stroke="{LID}" stroke-width="{num(max(4, rx * 0.16))}" stroke-linecap="round"/>')
    out = [ell(ex, ey, rx, ry, EYE_WHITE)]
    prx, pry = pupil if pupil else (rx * 0.58, ry * 0.58)
    if style == "half":
        out.append(ell(ex + gx * rx * 0.3, ey + gy * ry * 0.3 + ry * 0.15, prx, pry * 0.8, "#000"))
        out.append(f'<path d="M{num(ex - rx - 1)},{num(ey - ry * 0.05)}A{num(rx + 1)},{num(ry + 1)} 0 0 1 {num(ex + rx + 1)},{num(ey - ry * 0.05)}'
                   f'Q{num(ex)},{num(ey + ry * 0.25)} {num(ex - rx - 1)},{num(ey - ry * 0.05)}Z" fill="{FUR}"/>'
                   f'<path d="M{num(ex - rx)},{num(ey - ry * 0.05)}Q{num(ex)},{num(ey + ry * 0.25)} {num(ex + rx)},{num(ey - ry * 0.05)}" '
                   f'fill="none" stroke="{LID}" stroke-width="{num(max(3, rx * 0.1))}" stroke-linecap="round"/>')
        return "".join(out)
    px, py = ex + gx * rx * 0.3, ey + gy * ry * 0.3
    out.append(ell(px, py, prx, pry, "#000"))
    out.append(ell(px - prx * 0.35, py - pry * 0.4, prx * 0.22, pry * 0.18, "#ffffff", 'opacity="0.85"'))
    return "".join(out)


def ear(side, flick=0.0):
    # side -1 left, +1 right; flick folds the ear outwards (degrees)
    bx = 124 + side * 82
    tip = (124 + side * 112, 0.0)
    base_in, base_out = (124 + side * 38, 46.0), (124 + side * 121, 84.0)
    d = (f"M{num(base_in[0])},{num(base_in[1])}Q{num(tip[0] - side * 30)},{num(10)} {num(tip[0])},{num(tip[1])}"
         f"Q{num(tip[0] + side * 6)},{num(40)} {num(base_out[0])},{num(base_out[1])}Z")
    inner = (f"M{num(124 + side * 58)},{num(50)}Q{num(tip[0] - side * 24)},{num(22)} {num(tip[0] - side * 6)},{num(16)}"
             f"Q{num(tip[0] - side * 4)},{num(48)} {num(124 + side * 104)},{num(74)}Z")
    return (f'<g transform="{rot(side * flick, bx, 62)}"><path d="{d}" fill="{FUR}" stroke="{FUR_LINE}" stroke-width="3" '
            f'stroke-linejoin="round"/><path d="{inner}" fill="{EAR_IN}"/></g>')


def head_svg(p):
    eyes = p.get("eyes", "open")
    gaze = p.get("gaze", (0, 0))
    out = [ear(-1, p.get("ear_l", 0)), ear(1, p.get("ear_r", 0))]
    out.append(ell(124, 108, 121, 92, "url(#fur)", f'stroke="{FUR_LINE}" stroke-width="3"'))
    out.append(f'<path d="M96,40q10,-8 22,-2M128,36q12,-6 24,2" fill="none" stroke="{FUR_LIGHT}" stroke-width="4" stroke-linecap="round"/>')
    if p.get("back"):
        out.append(f'<path d="M60,150q64,40 128,0" fill="none" stroke="{FUR_LIGHT}" stroke-width="5" stroke-linecap="round" opacity="0.6"/>')
        return "".join(out)
    for (ex, ey, rx, ry), pupil in zip(SIT_EYES, SIT_PUPILS):
        out.append(eye_svg(eyes, ex, ey, rx, ry, gaze, pupil[2:]))
    mouth = p.get("mouth")
    k = {"yawn": 1.0, "meow": 0.55, "o": 0.3}.get(mouth, 0) * p.get("open", 1.0)
    # an open mouth needs the room under the nose: the nose moves up as it opens
    out.append(f'<path d="M116,{num(170 - 12 * k)}h18l-9,9z" fill="{NOSE}" stroke-linejoin="round"/>')
    if k:
        out.append(ell(125, 184 + 4 * k, 10 + 12 * k, 4 + 11 * k, "#5a1f2e", f'stroke="{FUR_LINE}" stroke-width="2"'))
        if k > 0.5:
            out.append(ell(125, 190 + 6 * k, 6 + 6 * k, 2 + 3 * k, "#e77d97"))
    else:
        out.append(f'<path d="M125,179v5q-6,7 -14,2M125,184q6,7 14,2" fill="none" stroke="{WHISKER}" stroke-width="2.6" stroke-linecap="round"/>')
        if mouth == "lick":
            out.append(ell(131, 192, 7, 6, "#e77d97"))
    out.append(f'<g fill="none" stroke="{WHISKER}" stroke-width="2" stroke-linecap="round" opacity="0.8">'
               f'<path d="M86,176q-30,-6 -70,-2M86,184q-30,2 -64,12M164,176q30,-6 70,-2M164,184q30,2 64,12"/></g>')
    if p.get("blush"):
        out.append(ell(58, 170, 18, 8, "#ff8fa8", 'opacity="0.45"') + ell(190, 172, 18, 8, "#ff8fa8", 'opacity="0.45"'))
    return "".join(out)


def paw(x, y, up=0.0, side=1):
    # a front leg from the chest down to (x, y); up lifts the paw by that many units
    top = y - 70
    py = y - up
    return (f'<path d="M{num(x - 17)},{num(top)}Q{num(x - 20 - side * up * 0.1)},{num(py - 20)} {num(x - 16)},{num(py - 6)}'
            f'Q{num(x)},{num(py + 4)} {num(x + 16)},{num(py - 6)}Q{num(x + 20)},{num(py - 30)} {num(x + 16)},{num(top)}Z" '
            f'fill="{FUR}" stroke="{FUR_LINE}" stroke-width="2.5"/>'
            + ell(x, py - 8, 20, 11, FUR, f'stroke="{FUR_LINE}" stroke-width="2.5"')
            + f'<path d="M{num(x - 6)},{num(py - 4)}v-6M{num(x + 6)},{num(py - 4)}v-6" stroke="{FUR_LIGHT}" stroke-width="2.4" stroke-linecap="round"/>')


def tail(angle):
    # the tail curls up beside the body; angle sways it about its root
    return (f'<g transform="{rot(angle, 190, 278)}"><path d="M186,282C236,282 246,250 236,214C230,190 214,186 212,198" '
            f'fill="none" stroke="{FUR_LINE}" stroke-width="25" stroke-linecap="round"/>'
            f'<path d="M186,282C236,282 246,250 236,214C230,190 214,186 212,198" fill="none" stroke="{FUR}" '
            f'stroke-width="19" stroke-linecap="round"/></g>')


def sit_cat(p):
    """The cat sitting, facing the viewer (or its back with back=True)."""
    squash = p.get("squash", 1.0)
    body = (f'<g transform="translate(0,{num(300 * (1 - squash))}) scale(1,{num(squash)})">'
            f'{tail(p.get("tail", 0))}'
            + ell(124, 244, 82, 56, "url(#fur)", f'stroke="{FUR_LINE}" stroke-width="3"')
            + (ell(124, 252, 38, 34, FUR_LIGHT, 'opacity="0.35"') if not p.get("back") else "")
            + paw(98, 298, p.get("paw_l", 0), -1) + paw(150, 298, p.get("paw_r", 0), 1) + "</g>")
    hx, hy = p.get("head_dx", 0), p.get("head_dy", 0) + 300 * (1 - squash)
    head = f'<g transform="translate({num(hx)},{num(hy)}) {rot(p.get("tilt", 0), *NECK)}">{head_svg(p)}</g>'
    return body + head


# --- lying, walking and hanging: own layouts in the same units ----------------------------------------

def lie_cat(p):
    """Lying like a loaf, head on the paws (about 300 x 165 units, bottom at 300)."""
    lift = p.get("head_up", 0.0)  # 0 resting, 1 head raised
    breathe = p.get("breathe", 1.0)
    out = [f'<g transform="translate(0,{num(300 * (1 - breathe))}) scale(1,{num(breathe)})">',
           f'<path d="M270,284C320,290 330,262 306,246" fill="none" stroke="{FUR}" stroke-width="22" stroke-linecap="round" '
           f'transform="{rot(p.get("tail", 0), 270, 284)}"/>',
           ell(170, 252, 122, 48, "url(#fur)", f'stroke="{FUR_LINE}" stroke-width="3"'),
           ell(40, 290, 32, 10, FUR, f'stroke="{FUR_LINE}" stroke-width="2"'),
           ell(92, 292, 30, 9, FUR, f'stroke="{FUR_LINE}" stroke-width="2"'), "</g>"]
    hy = 168 - 50 * lift + 300 * (1 - breathe) * 0.5
    head = {"eyes": p.get("eyes", "closed"), "gaze": p.get("gaze", (0, 0)), "mouth": p.get("mouth"),
            "ear_l": p.get("ear_l", 0), "ear_r": p.get("ear_r", 0), "back": p.get("back")}
    out.append(f'<g transform="translate({num(p.get("head_dx", 0))},{num(hy)}) scale(0.62) '
               f'{rot(p.get("tilt", -6), *NECK)}">{head_svg(head)}</g>')
    if p.get("zzz"):
        z = p["zzz"]
        out.append(f'<path d="M{num(120 + z * 8)},{num(96 - z * 10)}h16l-16,16h16M{num(146 + z * 6)},{num(70 - z * 8)}h11l-11,11h11" '
                   f'fill="none" stroke="#8fa2d8" stroke-width="4" stroke-linecap="round" stroke-linejoin="round" opacity="{num(0.4 + 0.5 * abs(math.sin(z)))}"/>')
    return "".join(out)


def leg(x, y, angle, length=64):
    return (f'<g transform="{rot(angle, x, y)}"><path d="M{num(x - 13)},{num(y)}L{num(x - 11)},{num(y + length - 8)}'
            f'Q{num(x)},{num(y + length + 4)} {num(x + 13)},{num(y + length - 8)}L{num(x + 13)},{num(y)}Z" fill="{FUR}" '
            f'stroke="{FUR_LINE}" stroke-width="2.5"/>' + ell(x - 3, y + length - 6, 17, 9, FUR, f'stroke="{FUR_LINE}" stroke-width="2"')
            + '</g>')


def walk_cat(p):
    """Walking to the left, side view (about 300 x 215 units, bottom at 300)."""
    ph = p.get("phase", 0.0) * 2 * math.pi
    stretch = p.get("stretch", 1.0)
    sw = p.get("swing", 26)
    bob = -abs(math.sin(ph)) * 5 * (sw / 26)
    out = [f'<g transform="translate(0,{num(bob)})">',
           leg(210, 232, -sw * math.sin(ph + math.pi)), leg(100, 232, -sw * math.sin(ph)),
           f'<path d="M246,206C290,196 300,150 286,{num(104 + 10 * math.sin(ph * 0.5))}" fill="none" stroke="{FUR_LINE}" stroke-width="24" stroke-linecap="round"/>'
           f'<path d="M246,206C290,196 300,150 286,{num(104 + 10 * math.sin(ph * 0.5))}" fill="none" stroke="{FUR}" stroke-width="18" stroke-linecap="round"/>',
           ell(160, 210, 96 * stretch, 46, "url(#fur)", f'stroke="{FUR_LINE}" stroke-width="3"'),
           leg(226, 234, -sw * math.sin(ph)), leg(84, 234, -sw * math.sin(ph + math.pi)),
           f'<g transform="translate({num(-40 - 96 * (stretch - 1))},{num(86 + p.get("head_dy", 0))}) scale(0.56)">'
           + head_side(p) + "</g></g>"]
    return "".join(out)


def head_side(p):
    # a head turned three-quarters to the left
    eyes = p.get("eyes", "open")
    return (ear(-1, 8) + ear(1, -6)
            + ell(124, 108, 118, 92, "url(#fur)", f'stroke="{FUR_LINE}" stroke-width="3"')
            + eye_svg(eyes, 58, 104, 40, 58, (-0.6, 0)) + eye_svg(eyes, 156, 106, 34, 56, (-0.6, 0))
            + f'<path d="M70,168h18l-9,9z" fill="{NOSE}"/>'
            + f'<path d="M40,176q-30,-6 -60,-2M40,184q-30,2 -56,12" fill="none" stroke="{WHISKER}" stroke-width="2.4" stroke-linecap="round"/>')


def hang_cat(p):
    """Held up by the scruff: body and legs dangling (about 200 x 300 units)."""
    sway = p.get("sway", 0.0)
    stretch = p.get("stretch", 1.0)
    out = [f'<g transform="{rot(sway, 124, 20)}">',
           f'<path d="M150,{num(210 * stretch)}C190,{num(250 * stretch)} 170,{num(280 * stretch)} 150,{num(290 * stretch + 6)}" fill="none" '
           f'stroke="{FUR}" stroke-width="18" stroke-linecap="round"/>',
           ell(124, 160 * stretch, 62, 78 * stretch, "url(#fur)", f'stroke="{FUR_LINE}" stroke-width="3"'),
           leg(96, 190 * stretch, 8 + sway, 60 + 40 * (stretch - 1)), leg(152, 190 * stretch, -8 + sway, 60 + 40 * (stretch - 1)),
           leg(100, 120 * stretch, 12 + p.get("kick", 0), 52), leg(148, 120 * stretch, -12 - p.get("kick", 0), 52),
           f'<g transform="translate(42,0) scale(0.66)">{head_svg({"eyes": p.get("eyes", "open"), "mouth": p.get("mouth"), "gaze": (0, 0.4), "ear_l": 18, "ear_r": 18})}</g>',
           "</g>"]
    return "".join(out)


# --- props ----------------------------------------------------------------------------------------------

def qel_ball(cx, cy, r, eyes="open", wing=0.0):
    wing_d = (f'<path d="M{num(cx - r * 0.7)},{num(cy - r * 0.1)}q{num(-r * 0.9)},{num(-r * (0.6 + wing))} {num(-r * 1.1)},{num(r * 0.2)}'
              f'q{num(r * 0.5)},{num(r * 0.3)} {num(r * 1.1)},{num(r * 0.2)}Z" fill="#fffaf2" stroke="{QEL_LINE}" stroke-width="{num(r * 0.06)}"/>')
    face = (eye_svg("open" if eyes == "open" else "happy", cx + r * 0.1, cy - r * 0.15, r * 0.26, r * 0.36, (0.3, 0))
            + eye_svg("open" if eyes == "open" else "happy", cx + r * 0.62, cy - r * 0.17, r * 0.15, r * 0.32, (0.3, 0)))
    return (wing_d + f'<circle cx="{num(cx)}" cy="{num(cy)}" r="{num(r)}" fill="url(#qel)" stroke="{QEL_LINE}" stroke-width="{num(r * 0.07)}"/>'
            + face + f'<path d="M{num(cx + r * 0.3)},{num(cy + r * 0.3)}l{num(r * 0.14)},{num(-r * 0.06)}l{num(-r * 0.02)},{num(r * 0.14)}z" fill="#f6a24a"/>')


def cup(cx, cy, s=1.0, tilt=0.0, steam=0.0):
    out = (f'<g transform="{rot(tilt, cx, cy)}"><path d="M{num(cx - 26 * s)},{num(cy - 22 * s)}h{num(52 * s)}l{num(-6 * s)},{num(40 * s)}'
           f'q{num(-20 * s)},{num(8 * s)} {num(-40 * s)},0z" fill="{CUP}" stroke="#9a948a" stroke-width="{num(2.5 * s)}"/>'
           + ell(cx, cy - 22 * s, 26 * s, 6 * s, TEA) +
           f'<path d="M{num(cx + 24 * s)},{num(cy - 12 * s)}q{num(16 * s)},{num(4 * s)} {num(2 * s)},{num(20 * s)}" fill="none" stroke="{CUP}" stroke-width="{num(6 * s)}"/></g>')
    if steam:
        out += (f'<path d="M{num(cx - 8 * s)},{num(cy - 34 * s)}q{num(-8 * s)},{num(-12 * s)} 0,{num(-24 * s)}q{num(8 * s)},{num(-12 * s)} 0,{num(-24 * s)}'
                f'M{num(cx + 10 * s)},{num(cy - 34 * s)}q{num(-8 * s)},{num(-12 * s)} 0,{num(-24 * s)}" fill="none" stroke="#c9ccd6" '
                f'stroke-width="{num(4 * s)}" stroke-linecap="round" opacity="{num(steam)}"/>')
    return out


def bowl(cx, cy, s=1.0, full=1.0):
    return (ell(cx, cy - 14 * s, 52 * s, 12 * s, "#c98a4b", f'opacity="{num(full)}"')
            + f'<path d="M{num(cx - 58 * s)},{num(cy - 16 * s)}h{num(116 * s)}q-6,{num(30 * s)} {num(-30 * s)},{num(32 * s)}h{num(-56 * s)}'
            f'q{num(-24 * s)},-2 {num(-30 * s)},{num(-32 * s)}z" fill="#6f9fe8" stroke="#3f6fc2" stroke-width="{num(3 * s)}"/>')


def heart(cx, cy, s, alpha=1.0):
    return (f'<path d="M{num(cx)},{num(cy + 10 * s)}c{num(-16 * s)},{num(-10 * s)} {num(-16 * s)},{num(-26 * s)} 0,{num(-20 * s)}'
            f'c{num(16 * s)},{num(-6 * s)} {num(16 * s)},{num(10 * s)} 0,{num(20 * s)}z" fill="#ff7f9e" opacity="{num(alpha)}"/>')


def note(cx, cy, s, alpha=1.0):
    return (f'<path d="M{num(cx)},{num(cy)}v{num(-26 * s)}l{num(16 * s)},{num(6 * s)}" fill="none" stroke="#6c8de0" stroke-width="{num(4 * s)}" '
            f'stroke-linecap="round" opacity="{num(alpha)}"/>' + ell(cx - 5 * s, cy, 7 * s, 5 * s, "#6c8de0", f'opacity="{num(alpha)}"'))


def hand(cx, cy, s):
    return (f'<path d="M{num(cx - 40 * s)},{num(cy)}q0,{num(-30 * s)} {num(40 * s)},{num(-30 * s)}q{num(40 * s)},0 {num(40 * s)},{num(30 * s)}'
            f'q0,{num(14 * s)} {num(-40 * s)},{num(14 * s)}q{num(-40 * s)},0 {num(-40 * s)},{num(-14 * s)}z" fill="#ffd9c0" stroke="#d9a48a" stroke-width="{num(3 * s)}"/>')


def wind_lines(x, y, t):
    return "".join(f'<path d="M{num(x + 40 * ((t + k * 0.3) % 1) * 3)},{num(y + k * 30)}h60q14,0 14,-10" fill="none" stroke="#b8cff5" '
                   f'stroke-width="5" stroke-linecap="round" opacity="0.8"/>' for k in range(3))


# --- sheets ----------------------------------------------------------------------------------------------

def wave(t, k=1.0):
    return math.sin(2 * math.pi * t * k)


def pose_for(sheet, i, n):
    """The drawing of cell i of a sheet: (kind, pose, extra SVG, extra SVG position in cat units)."""
    t = i / max(1, n - 1)
    s = sheet
    if s in ("cat_sit.png",):
        return "sit", {"eyes": "blank"}
    if s == "blink.png":
        return "sit", {"eyes": ("half", "closed", "half")[i]}
    if s == "petanim_body_back.png":
        return "sit", {"back": True, "tilt": (-8 + 16 * t) if i < n - 1 else 0, "tail": 12 * wave(t)}
    if s == "petanim_body_earflick.png":
        return "sit", {"ear_r": 30 * abs(wave(t, 2)), "gaze": (0.2, 0)}
    if s == "petanim_body_earflickL.png":
        return "sit", {"ear_l": 30 * abs(wave(t, 3)), "gaze": (-0.2, 0)}
    if s == "petanim_body_hum.png":
        return "sit", {"eyes": "happy", "mouth": "o" if i % 3 == 0 else None, "tilt": 8 * wave(t, 3), "tail": 10 * wave(t, 2),
                       "extra": note(236 + 6 * wave(t, 2), 40 - 20 * t, 1.2, 0.9)}
    if s in ("petanim_body_qelout.png", "petanim_body_qelin.png"):
        pose = {"mouth": "meow" if 3 <= i <= 6 else None, "gaze": (0.4, -0.6)}
        return "sit", pose
    if s in ("petanim_body_qelv.png", "petanim_body_qelvin.png"):
        return "sit", {"tail": 40 * wave(t, 5), "gaze": (0.6 * wave(t, 2), 0), "eyes": "happy" if i % 9 == 4 else "open"}
    if s == "petanim_body_lookback.png":
        back = 0.25 < t < 0.75
        return "sit", {"back": back, "tilt": 14 * wave(t), "tail": 20 * wave(t, 2), "gaze": (0.9, 0)}
    if s == "petanim_body_meowc.png":
        return "sit", {"eyes": "closed", "mouth": "meow", "open": abs(wave(t * 0.5)), "tilt": -4}
    if s == "petanim_body_peek.png":
        return "lie", {"eyes": "open", "head_up": abs(wave(t * 0.5)), "gaze": (0.8 * wave(t), -0.3)}
    if s == "petanim_body_smile.png":
        return "sit", {"eyes": "happy", "blush": True, "tilt": 6 * wave(t * 0.5), "mouth": "o" if 0.3 < t < 0.7 else None}
    if s in ("petanim_body_tea_a.png", "petanim_body_tea_b.png", "petanim_body_tea_c.png"):
        lift = abs(wave(t * 0.5))
        return "sit", {"paw_l": 40 * lift, "paw_r": 40 * lift, "eyes": "closed" if lift > 0.7 else "open",
                       "extra": cup(124, 290 - 60 * lift, 1.1, -14 * lift if lift > 0.7 else 0, 0.8)}
    if s == "petanim_body_tilt.png":
        return "sit", {"eyes": "blank", "tilt": tilt_angle(i)}
    if s == "petanim_body_wind.png":
        return "sit", {"eyes": "closed", "ear_l": 20 + 10 * wave(t, 4), "ear_r": 20 + 10 * wave(t, 4), "tail": -30, "tilt": -6,
                       "extra": wind_lines(-60, 120, t)}
    if s == "petanim_body_yawn.png":
        k = max(0.0, wave(t * 0.5))
        return "sit", {"mouth": "yawn" if k > 0.15 else None, "open": k, "eyes": "closed" if k > 0.3 else "half", "tilt": -10 * k,
                       "paw_r": 30 * k}
    if s in ("petanim_bored.png",):
        return "lie", {"eyes": "half", "head_up": 0.6 + 0.4 * wave(t), "tail": 20 * wave(t, 2)}
    if s in ("petanim_bored2_lie.png", "petanim_bored2_loop.png"):
        return "lie", {"eyes": "half" if i % 6 else "closed", "head_up": 0.2 * wave(t, 2), "tail": 25 * wave(t, 3), "tilt": -14}
    if s == "petanim_eat_end.png":
        return "sit", {"mouth": "lick", "eyes": "happy" if i % 4 < 2 else "closed", "paw_r": 30 * abs(wave(t, 3)), "tilt": 5 * wave(t, 2)}
    if s == "petanim_s20.png":
        dip = abs(wave(t, 4))
        return "sit", {"head_dy": 30 * dip, "tilt": 0, "eyes": "closed" if dip > 0.5 else "open", "gaze": (0, 1), "mouth": "lick" if dip > 0.5 else None,
                       "extra": bowl(124, 300, 1.0, 1 - t * 0.9), "front_extra": True}
    if s == "petanim_surprise.png":
        return "sit", {"eyes": "open", "ear_l": 20 * t, "ear_r": 20 * t, "squash": 1 + 0.04 * t}
    if s == "petanim_surprise_body.png":
        jump = max(0.0, wave(t * 0.5))
        return "sit", {"eyes": "open", "mouth": "o", "ear_l": 30, "ear_r": 30, "squash": 1.0 + 0.08 * jump, "tail": -40 * jump,
                       "lift": 60 * jump}
    if s == "petanim_turn.png":
        return "sit", {"back": 0.35 < t < 0.7, "tilt": 10 * wave(t), "head_dx": 30 * wave(t)}
    if s == "sleepchain.png":
        return "lie", sleep_pose(i, n)
    if s in ("walk.png", "petanim_walk.png"):
        return walk_pose(i)
    if s == "petanim_run.png":
        return "walk", {"phase": i / 3, "stretch": 1.15, "swing": 40}
    if s == "petanim_work_up0.png":
        return "sit", {"gaze": (0.5 * wave(t), 0.7), "tilt": 8 * wave(t), "paw_l": 10 * abs(wave(t, 3)), "tail": 15 * wave(t, 2)}
    if s == "petanim_qbubble.png":
        return "sit", {"mouth": "o", "extra": qel_ball(200 + 10 * t, 30 - 30 * t, 16 + 20 * t, "happy")}
    if s == "petanim_perch_down.png":
        return "lie", {"eyes": "open", "head_up": 1 - t, "breathe": 1.1 - 0.1 * t}
    if s == "petanim_perch_idle.png":
        return "lie", {"eyes": "half", "head_up": 0.1 * wave(t), "tail": 20 * wave(t, 2)}
    if s.startswith("petanim_lift_") or s == "lift.png":
        kind = s[len("petanim_lift_"):-4] if s.startswith("petanim_lift_") else "S2"
        if kind == "D":
            return "sit", {"squash": 0.9 + 0.1 * t, "eyes": "happy" if t > 0.6 else "open", "ear_l": 20 * (1 - t), "ear_r": 20 * (1 - t)}
        return "hang", {"sway": {"W": 0, "S1": 6, "S2": 10, "S3": 14, "S4": 8, "L": 4}[kind] * wave(t, 2), "stretch": 1.0 + (0.15 if kind == "L" else 0.05) * abs(wave(t)),
                        "kick": 14 * wave(t, 3), "eyes": "open" if kind != "L" else "half", "mouth": "o" if kind == "W" and i > 4 else None}
    if s == "petanim_pethand.png":
        press = abs(wave(t, 2))
        return "sit", {"eyes": "happy" if press > 0.3 else "open", "blush": press > 0.3, "head_dy": 10 * press, "ear_l": 22 * press, "ear_r": 22 * press,
                       "extra": hand(124, 8 + 12 * press, 1.3), "front_extra": True}
    if s.startswith("fly_open_"):
        a = i / 61 * 2 * math.pi
        return "sit", {"eyes": "happy", "tail": 30 * math.sin(a * 2), "tilt": 8 * math.sin(a), "paw_l": 40, "paw_r": 40,
                       "extra": qel_ball(30, 150, 34, "open", 0.5 * math.sin(a * 6)) + qel_ball(218, 150, 34, "open", 0.5 * math.cos(a * 6)),
                       "front_extra": True}
    if s == "type.png":
        return "sit", type_pose(i)
    if s == "tailpoke.png":
        return "sit", {"tail": -30 * wave(t), "gaze": (0.7, 0.5)}
    if s == "bonk.png":
        return "sit", {"eyes": "closed" if i else "open", "tilt": -12 * t, "squash": 1 - 0.05 * t, "ear_l": 16, "ear_r": 16}
    if s == "bootswim.png":
        return "sit", {"eyes": "happy", "paw_l": 30 * abs(wave(t)), "paw_r": 30 * abs(wave(t + 0.5)), "tilt": 8 * wave(t)}
    sys.exit(f"make-pet-pack: no drawing for {sheet}")


def tilt_angle(i):
    # cells 0-7 upright; 8-26 tilt to the left; 27-61 back and over; 62-84 from the right back to upright
    if i < 8:
        return 0.0
    if i <= 26:
        return -TILT_MAX_L * (i - 8) / 18
    if i < 62:
        u = (i - 26) / 36
        return -TILT_MAX_L + (TILT_MAX_L + TILT_MAX_R) * (0.5 - 0.5 * math.cos(math.pi * u))
    return TILT_MAX_R * (84 - min(i, 84)) / 22


TILT_MAX_L = 22.0
TILT_MAX_R = 23.0


def sleep_pose(i, n):
    # 0-55 lying down and dozing off, 56 asleep (held), 57-... waking and sitting up
    if i < 56:
        u = i / 55
        return {"eyes": "half" if u < 0.5 else "closed", "head_up": 1 - u, "breathe": 1.0, "zzz": 0 if u < 0.7 else u * 6}
    if i == 56:
        return {"eyes": "closed", "head_up": 0, "zzz": 1.0}
    u = (i - 57) / max(1, n - 58)
    return {"eyes": "closed" if u < 0.2 else "half" if u < 0.5 else "open", "head_up": min(1, u * 1.4), "zzz": 0 if u > 0.1 else 0.5,
            "breathe": 1 + 0.03 * math.sin(u * 12), "tail": 15 * math.sin(u * 20)}


def walk_pose(i):
    if i == 0:
        return "sit_side", {}
    if i in (1, 2):
        return "walk", {"phase": 0.0, "stretch": 1.0 + 0.1 * i, "swing": 6 * i}
    if i == 3:
        return "walk", {"phase": 0.1, "swing": 18}
    if 4 <= i <= 13:
        return "walk", {"phase": (i - 4) / 10}
    if 14 <= i <= 18:
        return "walk", {"phase": 0.0, "swing": 26 * (18 - i) / 5}
    return None, None


def type_pose(i):
    base = {"eyes": "open", "gaze": (0, 0.8)}
    left = [0, 20, 46, 60, 46, 20, 0]
    if 1 <= i <= 6:
        return {**base, "paw_l": left[i], "gaze": (-0.4, 0.8)}
    if 7 <= i <= 11:
        return {**base, "paw_r": left[i - 6], "gaze": (0.4, 0.8)}
    gestures = {12: {"tilt": -8, "paw_l": 30}, 13: {"paw_l": 30, "paw_r": 30}, 14: {"paw_l": 70, "eyes": "happy"},
                15: {"tilt": 8, "paw_r": 30}, 16: {"paw_r": 70, "eyes": "happy"}, 17: {"eyes": "happy"}}
    if i in gestures:
        return {**base, **gestures[i]}
    if 18 <= i <= 21:
        k = (i - 18) / 3  # 18 resting ... 21 ready to type
        return {"eyes": "half" if k < 0.5 else "open", "gaze": (0, 0.5 * k), "paw_l": 0, "paw_r": 0, "squash": 0.96 + 0.04 * k}
    return base


def sit_side():
    # sitting in profile, facing left, for the first walk cell
    return (f'<path d="M170,290C232,296 236,240 220,210" fill="none" stroke="{FUR}" stroke-width="20" stroke-linecap="round"/>'
            + ell(140, 232, 70, 66, "url(#fur)", f'stroke="{FUR_LINE}" stroke-width="3"')
            + leg(98, 236, 0, 62) + leg(124, 236, 0, 62)
            + f'<g transform="translate(14,60) scale(0.6)">{head_side({})}</g>')


def cat_svg(kind, pose):
    extra = pose.get("extra", "") if pose else ""
    if kind == "sit":
        body = sit_cat(pose)
        lift = pose.get("lift", 0)
        if lift:
            body = f'<g transform="translate(0,{num(-lift)})">{body}</g>'
        return body + extra if pose.get("front_extra", True) else extra + body
    if kind == "lie":
        return lie_cat(pose) + extra
    if kind == "walk":
        return walk_cat(pose)
    if kind == "hang":
        return hang_cat(pose)
    if kind == "sit_side":
        return sit_side()
    return ""


DEFS = (f'<radialGradient id="fur" cx="0.38" cy="0.3" r="0.8"><stop offset="0" stop-color="{FUR_LIGHT}"/>'
        f'<stop offset="0.55" stop-color="{FUR}"/><stop offset="1" stop-color="#121216"/></radialGradient>'
        f'<radialGradient id="qel" cx="0.62" cy="0.3" r="0.8"><stop offset="0" stop-color="#fff7ea"/>'
        f'<stop offset="0.55" stop-color="{QEL_BODY}"/><stop offset="1" stop-color="#f4b477"/></radialGradient>')

# Typical height of each kind in cat units, to size a sheet's cat so that its median box matches the table.
KIND_HEIGHT = {"sit": 300, "lie": 140, "walk": 215, "hang": 300, "sit_side": 245}
KIND_WIDTH = {"sit": 250, "lie": 330, "walk": 320, "hang": 250, "sit_side": 240}

# Sheets: file, cell w, cell h, cols, cells, empty cells (taken from the end), median height to aim at.
SHEETS = [
    ("cat_sit.png", 247, 300, 1, 1, 0, 296),
    ("petanim_body_back.png", 460, 460, 5, 5, 0, 305),
    ("petanim_body_earflick.png", 279, 310, 14, 14, 0, 300),
    ("petanim_body_earflickL.png", 273, 312, 20, 20, 0, 299),
    ("petanim_body_hum.png", 420, 420, 16, 16, 0, 291),
    ("petanim_body_qelout.png", 680, 400, 4, 32, 0, 348),
    ("petanim_body_qelv.png", 794, 402, 8, 48, 4, 363),
    ("petanim_body_qelvin.png", 775, 397, 8, 48, 5, 363),
    ("petanim_body_lookback.png", 305, 347, 10, 40, 0, 310),
    ("petanim_body_meowc.png", 255, 318, 9, 9, 0, 301),
    ("petanim_body_peek.png", 466, 332, 13, 13, 0, 172),
    ("petanim_body_smile.png", 428, 305, 9, 9, 0, 272),
    ("petanim_body_tea_a.png", 339, 583, 23, 46, 3, 192),
    ("petanim_body_tea_b.png", 668, 573, 11, 66, 0, 204),
    ("petanim_body_tea_c.png", 1472, 831, 5, 15, 1, 578),
    ("petanim_body_tilt.png", 436, 337, 10, 90, 5, 317),
    ("petanim_body_wind.png", 375, 334, 10, 30, 0, 296),
    ("petanim_body_yawn.png", 480, 520, 10, 60, 0, 297),
    ("petanim_bored.png", 419, 313, 7, 21, 0, 212),
    ("petanim_bored2_lie.png", 466, 332, 17, 17, 6, 224),
    ("petanim_eat_end.png", 150, 164, 8, 56, 1, 129),
    ("petanim_s20.png", 138, 131, 9, 72, 3, 98),
    ("petanim_surprise.png", 247, 300, 3, 3, 0, 296),
    ("petanim_surprise_body.png", 720, 380, 14, 14, 0, 295),
    ("petanim_turn.png", 488, 488, 9, 9, 0, 300),
    ("sleepchain.png", 360, 192, 16, 192, 0, 137),
    ("walk.png", 320, 160, 5, 20, 1, 144),
    ("petanim_run.png", 670, 325, 3, 3, 0, 199),
    ("petanim_work_up0.png", 571, 571, 14, 84, 13, 314),
    ("petanim_qbubble.png", 124, 128, 7, 7, 0, 105),
    ("petanim_perch_down.png", 380, 253, 10, 20, 4, 195),
    ("petanim_perch_idle.png", 271, 205, 10, 30, 7, 191),
    ("petanim_lift_W.png", 194, 188, 8, 8, 0, 155),
    ("petanim_lift_S1.png", 134, 164, 2, 2, 0, 159),
    ("petanim_lift_S2.png", 250, 274, 16, 80, 15, 184),
    ("petanim_lift_S3.png", 164, 190, 24, 48, 7, 184),
    ("petanim_lift_S4.png", 165, 219, 11, 11, 0, 179),
    ("petanim_lift_L.png", 208, 328, 14, 14, 0, 173),
    ("petanim_lift_D.png", 141, 164, 12, 12, 0, 140),
    ("petanim_pethand.png", 244, 244, 8, 32, 1, 168),
    # sheets the engine places by their whole cell
    ("petanim_walk.png", 320, 160, 5, 19, 0, 144),
    ("petanim_bored2_loop.png", 466, 332, 17, 17, 0, 224),
    ("petanim_body_qelin.png", 680, 400, 4, 12, 0, 348),
    # the manifest's own small atlases
    ("blink.png", 247, 300, 3, 3, 0, 296),
    ("tailpoke.png", 247, 300, 6, 6, 0, 296),
    ("bonk.png", 247, 300, 4, 4, 0, 296),
    ("bootswim.png", 247, 300, 6, 6, 0, 296),
    ("type.png", 300, 300, 11, 22, 0, 0),
]
FLY_PICTURES = 61

# Cells whose visible box must come out exactly so (the engine's placement rows rely on them).
EXACT_BOXES = {
    ("cat_sit.png", 0): (2, 0, 243, 296),
    ("walk.png", 0): (15, 7, 124, 151),
    ("walk.png", 1): (17, 4, 239, 154),
    ("walk.png", 2): (17, 12, 269, 146),
    ("petanim_body_qelout.png", 0): (349, 76, 243, 296),
}

# The blink atlas and the sit picture share a top-left; the typing atlas has its anchor where the paws rest.
TYPE_ANCHOR = (150, 262)


def run(*args, data=None):
    result = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit(f"make-pet-pack: {' '.join(args)} failed:\n{result.stderr.decode(errors='replace').strip()}")
    return result.stdout


def render(svg):
    return Image.open(io.BytesIO(run("rsvg-convert", "-f", "png", data=svg.encode("utf-8")))).convert("RGBA")


def svg_doc(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
            f'<defs>{DEFS}</defs>{body}</svg>\n')


def alpha_box(img, x0=0, y0=0, w=None, h=None):
    w = w or img.width
    h = h or img.height
    bb = img.crop((x0, y0, x0 + w, y0 + h)).getchannel("A").getbbox()
    return None if bb is None else [bb[0], bb[1], bb[2] - bb[0], bb[3] - bb[1]]


def cell_body(sheet, i, n, fw, fh, aim):
    """The SVG of one cell, in cell coordinates: the cat scaled to the sheet and stood on the cell's bottom."""
    kind, pose = pose_for(sheet, i, n) if not sheet.startswith("walk") and sheet != "petanim_walk.png" else walk_pose(i)
    if kind is None:
        return ""
    if sheet == "type.png":
        u = 0.9
        return f'<g transform="translate({num(TYPE_ANCHOR[0] - 124 * u)},{num(TYPE_ANCHOR[1] - 240 * u)}) scale({num(u)})">{cat_svg(kind, pose)}</g>'
    hk, wk = KIND_HEIGHT[kind], KIND_WIDTH[kind]
    u = min(aim / hk if aim else fh * 0.9 / hk, fw * 0.94 / wk, fh * 0.96 / hk)
    x = fw / 2 - {"sit": 124, "hang": 124, "lie": 165}.get(kind, 160) * u
    y = fh - 4 - 300 * u
    if sheet in ("petanim_body_qelout.png", "petanim_body_qelin.png"):
        # the cat sits to the right; the engine draws the Qelu it lets out and takes back
        x = fw - 88 - 247 * u
    return f'<g transform="translate({num(x)},{num(y)}) scale({num(u)})">{cat_svg(kind, pose)}</g>'


FITS = {}


def fit_exact(sheet, i, n, fw, fh, aim, box):
    """Draws a cell so that its visible box is exactly `box`: scaled and moved to fit, then clipped to the box."""
    body = cell_body(sheet, i, n, fw, fh, aim)
    got = alpha_box(render(svg_doc(fw, fh, body)))
    x, y, w, h = box
    for _ in range(3):
        sx, sy = (w + 1) / got[2], (h + 1) / got[3]
        tx, ty = x - 0.5 - got[0] * sx, y - 0.5 - got[1] * sy
        fit = f'translate({num(tx)},{num(ty)}) scale({sx:.5f},{sy:.5f})'
        fitted = f'<g transform="{fit}">{body}</g>'
        clipped = f'<clipPath id="c{i}"><rect x="{x}" y="{y}" width="{w}" height="{h}"/></clipPath><g clip-path="url(#c{i})">{fitted}</g>'
        now = alpha_box(render(svg_doc(fw, fh, clipped)))
        if now == list(box):
            FITS[(sheet, i)] = fit
            return clipped
        # a thin edge of the drawing fades below one level of alpha: grow a little and try again
        got = [got[0] - 0.5, got[1] - 0.5, got[2] - 1, got[3] - 1]
    sys.exit(f"make-pet-pack: {sheet} cell {i}: box came out {now}, wanted {list(box)}")


def draw_sheet(sheet, fw, fh, cols, n, empty, aim):
    """Renders a sheet; when its median box height misses the aim, the cat is rescaled and drawn again."""
    target = aim
    for _ in range(3):
        img, boxes = render_sheet(sheet, fw, fh, cols, n, empty, target)
        med = median_upper([b[3] for b in boxes if b])
        if not aim or abs(med - aim) <= 2 or sheet == "blink.png" or any(s == sheet for s, _ in EXACT_BOXES):
            break
        target = target * aim / med
    return img, boxes


def render_sheet(sheet, fw, fh, cols, n, empty, aim):
    rows = math.ceil(n / cols)
    parts = []
    for i in range(n - empty):
        ox, oy = (i % cols) * fw, (i // cols) * fh
        if (sheet, i) in EXACT_BOXES:
            body = fit_exact(sheet, i, n, fw, fh, aim, EXACT_BOXES[(sheet, i)])
        elif sheet == "blink.png":
            # drawn over the sit picture at its top-left: the same head in the same place
            body = f'<g transform="{FITS[("cat_sit.png", 0)]}">{cell_body(sheet, i, n, fw, fh, aim)}</g>'
        else:
            body = cell_body(sheet, i, n, fw, fh, aim)
        body = body.replace('id="c', f'id="s{i}c').replace("url(#c", f"url(#s{i}c")
        parts.append(f'<svg x="{ox}" y="{oy}" width="{fw}" height="{fh}" overflow="hidden">{body}</svg>')
    img = render(svg_doc(fw * cols, fh * rows, "".join(parts)))
    boxes = []
    for i in range(n):
        boxes.append(alpha_box(img, (i % cols) * fw, (i // cols) * fh, fw, fh))
    return img, boxes


def median_upper(values):
    v = sorted(values)
    return v[len(v) // 2] if v else 0


def save_png(img, path):
    # a 256-colour palette with alpha keeps the big sheets small; the quantiser is deterministic
    q = img.quantize(colors=256, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    q.save(path, format="PNG", optimize=True)


# --- the keyboard ----------------------------------------------------------------------------------------

KEY_ROWS = [
    ["`", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-", "=", "Backspace"],
    ["Tab", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "[", "]", "\\"],
    ["A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'", "Enter"],
    ["Z", "X", "C", "V", "B", "N", "M", ",", ".", "/"],
    ["Space"],
]
KEYBOARD_W, KEYBOARD_H = 600, 220
WIDE = {"Backspace": 1.9, "Tab": 1.5, "\\": 1.4, "Enter": 2.3}


def key_caps():
    unit, gap, top, left = 34.0, 4.0, 14.0, 14.0
    caps = []
    for r, row in enumerate(KEY_ROWS):
        x = left + (0, 0, 0.7, 1.2, 0)[r] * unit
        y = top + r * (unit + gap)
        if row == ["Space"]:
            w = unit * 6.5
            caps.append({"id": "Space", "cap": [round((KEYBOARD_W - w) / 2), round(y), round(w), round(unit)]})
            continue
        for kid in row:
            w = unit * WIDE.get(kid, 1.0) + gap * (WIDE.get(kid, 1.0) - 1)
            caps.append({"id": kid, "cap": [round(x), round(y), round(w), round(unit)]})
            x += w + gap
    for c in caps:
        x, y, w, h = c["cap"]
        if x < 0 or y < 0 or x + w > KEYBOARD_W or y + h > KEYBOARD_H:
            sys.exit(f"make-pet-pack: key {c['id']} at {c['cap']} runs off the keyboard")
    return caps


def keyboard_svg(caps):
    parts = [f'<rect x="2" y="2" width="{KEYBOARD_W - 4}" height="{KEYBOARD_H - 4}" rx="22" fill="#3c4150" stroke="#262a33" stroke-width="4"/>',
             f'<rect x="8" y="6" width="{KEYBOARD_W - 16}" height="10" rx="5" fill="#575d6e" opacity="0.6"/>']
    for c in caps:
        x, y, w, h = c["cap"]
        parts.append(f'<rect x="{x}" y="{y + 3}" width="{w}" height="{h}" rx="7" fill="#9aa2b4"/>'
                     f'<rect x="{x}" y="{y}" width="{w}" height="{h - 2}" rx="7" fill="#f2f4f8"/>')
        label = {"Backspace": "⌫", "Tab": "⇥", "Enter": "⏎", "Space": ""}.get(c["id"], c["id"])
        if label:
            esc = label.replace("&", "&amp;").replace("<", "&lt;")
            parts.append(f'<text x="{num(x + w / 2)}" y="{num(y + h * 0.66)}" font-family="DejaVu Sans" font-size="17" font-weight="bold" '
                         f'text-anchor="middle" fill="#6a7183">{esc}</text>')
    return svg_doc(KEYBOARD_W, KEYBOARD_H, "".join(parts))


# --- the Qelu sprites ------------------------------------------------------------------------------------

QEL_SPRITES = [
    ("A06_ball_eyes1.png", (120, 99, 88, 82), "open", (0.2, 0)),
    ("A07_ball_eyes2.png", (122, 125, 85, 85), "happy", (0, 0)),
    ("A11_ball_open1.png", (127, 377, 84, 76), "open", (0.6, -0.3)),
    ("A12_ball_open2.png", (124, 381, 90, 71), "open", (-0.4, 0.4)),
]
QEL_CANVAS = (340, 480)


def qel_sprite_svg(rect, eyes, gaze):
    x, y, w, h = rect
    cx, cy, rx, ry = x + w / 2, y + h / 2, w / 2 - 2, h / 2 - 2
    face = (eye_svg(eyes, cx + rx * 0.08, cy - ry * 0.12, rx * 0.24, ry * 0.34, gaze)
            + eye_svg(eyes, cx + rx * 0.58, cy - ry * 0.14, rx * 0.14, ry * 0.3, gaze))
    body = (f'<path d="M{num(cx - rx * 0.55)},{num(cy - ry * 0.05)}q{num(-rx * 0.55)},{num(-ry * 0.6)} {num(-rx * 0.42)},{num(ry * 0.25)}z" '
            f'fill="#fffaf2" stroke="{QEL_LINE}" stroke-width="2"/>'
            + ell(cx, cy, rx, ry, "url(#qel)", f'stroke="{QEL_LINE}" stroke-width="3"')
            + ell(cx + rx * 0.1, cy + ry * 0.45, rx * 0.45, ry * 0.28, "#fff7ea", 'opacity="0.7"')
            + face + ell(cx - rx * 0.2, cy + ry * 0.3, rx * 0.16, ry * 0.09, "#ff8f9c", 'opacity="0.5"')
            + f'<path d="M{num(cx + rx * 0.3)},{num(cy + ry * 0.28)}l{num(rx * 0.16)},{num(-ry * 0.05)}l{num(-rx * 0.03)},{num(ry * 0.16)}z" fill="#f6a24a"/>')
    return svg_doc(*QEL_CANVAS, f'<clipPath id="r"><rect x="{x}" y="{y}" width="{w}" height="{h}"/></clipPath><g clip-path="url(#r)">{body}</g>')


# --- atlases and timing ----------------------------------------------------------------------------------

def even_ms(total, count):
    """count durations summing to total (2 decimals), as even as possible."""
    base = math.floor(total / count * 100) / 100
    out = [base] * count
    out[-1] = round(total - base * (count - 1), 2)
    return out


def atlas(file, fw, fh, cols, n, ms_total=None, ms_each=None):
    a = {"file": file, "fw": fw, "fh": fh, "cols": cols, "n": n}
    if ms_each is not None:
        a["ms"] = [ms_each] * n
    elif ms_total is not None:
        a["ms"] = even_ms(ms_total, n)
    return a


def manifest_cat():
    sheet = {s[0]: s for s in SHEETS}

    def at(name, **kw):
        f, fw, fh, cols, n, _, _ = sheet[name]
        return atlas(f, fw, fh, cols, n, **kw)

    sleep_ms = [90] * 56 + [1000] + [70] * (192 - 57)
    type_atlas = at("type.png", ms_each=42)
    type_atlas.update({"ax": TYPE_ANCHOR[0], "ay": TYPE_ANCHOR[1], "kbd": {"w": 420, "dx": -210, "dy": 0}})
    return {
        "sit": {"file": "cat_sit.png", "w": 247, "h": 300},
        "blink": at("blink.png", ms_each=70),
        "sleep": {**at("sleepchain.png"), "ms": sleep_ms},
        "walk": at("walk.png", ms_each=42),
        "sleepchain": {**at("sleepchain.png"), "ms": sleep_ms},
        "yawn": at("petanim_body_yawn.png", ms_total=4925),
        "earflick": at("petanim_body_earflick.png", ms_total=1487),
        "lift": at("petanim_lift_S2.png", ms_each=60),
        "tilt": at("petanim_body_tilt.png", ms_each=80),
        "lookback": at("petanim_body_lookback.png", ms_total=9158),
        "smile": at("petanim_body_smile.png", ms_total=2127),
        "meowc": at("petanim_body_meowc.png", ms_total=1560),
        "qelout": at("petanim_body_qelout.png", ms_total=2560),
        "qelin": at("petanim_body_qelin.png", ms_total=1400),
        "tailpoke": at("tailpoke.png", ms_each=120),
        "bonk": at("bonk.png", ms_each=110),
        "wind": at("petanim_body_wind.png", ms_total=4170),
        "peek": at("petanim_body_peek.png", ms_total=3000),
        "back": at("petanim_body_back.png", ms_total=3400),
        "hum": at("petanim_body_hum.png", ms_total=3532),
        "bootswim": at("bootswim.png", ms_each=100),
        "type": type_atlas,
    }


# The clips the page plays from these sheets: name, [(sheet, k, frames taken from it)], total length in ms.
# Frames step through a sheet's drawn cells in order and back again; a few clips have frame lists of their own.
CLIPS = [
    ("eat", [("petanim_s20.png", 2, 69)], 5333), ("eat_end", [("petanim_eat_end.png", 2, 59)], 3630),
    ("turn", [("petanim_turn.png", 1, 9)], 1080), ("body_back", None, 3400), ("surprise", None, 110),
    ("surprise_body", [("petanim_surprise_body.png", 1, 14)], 1788), ("body_smile", [("petanim_body_smile.png", 1, 16)], 2127),
    ("body_qelout", [("petanim_body_qelout.png", 1, 16)], 2560), ("body_qelv", [("petanim_body_qelv.png", 1, 44)], 3449),
    ("body_qelvin", [("petanim_body_qelvin.png", 1, 43)], 4160), ("body_tilt", [("petanim_body_tilt.png", 1, 85)], 7055),
    ("body_yawn", [("petanim_body_yawn.png", 1, 58)], 4925), ("body_hum", None, 3532),
    ("body_tea", [("petanim_bored.png", 1, 7), ("petanim_body_tea_a.png", 1.5, 40), ("petanim_body_tea_b.png", 1.5, 63),
                  ("petanim_body_tea_c.png", 1.5, 14)], 14435.95),
    ("body_wind", [("petanim_body_wind.png", 1, 36)], 4170), ("body_meowc", [("petanim_body_meowc.png", 1, 10)], 1560),
    ("body_peek", [("petanim_bored2_lie.png", 1, 11), ("petanim_body_peek.png", 1, 13), ("petanim_bored.png", 1, 13)], 6419.9),
    ("body_lookback", [("petanim_body_lookback.png", 1, 41)], 9158), ("body_earflick", [("petanim_body_earflick.png", 1, 15)], 1487),
    ("body_earflickL", [("petanim_body_earflickL.png", 1, 21)], 1490), ("fly", None, 2440),
    ("daze", [("petanim_bored.png", 1, 21), ("petanim_bored2_lie.png", 1, 11), ("petanim_bored2_loop.png", 1, 63)], 8333),
    ("qelin", [("petanim_body_qelin.png", 1, 12)], 1400), ("run", [("petanim_run.png", 1, 3)], 375),
    ("walk_start", None, 204), ("walk_loop", None, 420), ("walk_stop", None, 290),
    ("work_watch", [("petanim_work_up0.png", 1, 23)], 1915.9), ("qbubble", [("petanim_qbubble.png", 1, 7)], 840),
    ("perch_lie", None, 3725), ("lift_W", [("petanim_lift_W.png", 2, 8)], 800), ("lift_S1", [("petanim_lift_S1.png", 2, 2)], 1283),
    ("lift_S3", [("petanim_lift_S3.png", 2, 41)], 2870), ("lift_S4", [("petanim_lift_S4.png", 2, 11)], 664),
    ("lift_L", [("petanim_lift_L.png", 2, 14)], 1179), ("lift_D", [("petanim_lift_D.png", 2, 12)], 580),
    ("petted_body", [("petanim_pethand.png", 2, 31)], 1302),
]


def sheet_geometry(name):
    f, fw, fh, cols, n, empty, _ = next(x for x in SHEETS if x[0] == name)
    return fw, fh, cols, n - empty


def frame(name, cell, ms, k=None):
    fw, fh, cols, _ = sheet_geometry(name)
    out = {"f": cell, "file": name, "fw": fw, "fh": fh, "cols": cols}
    if k is not None:
        out["k"] = k
    out["ms"] = ms
    return out


def sweep(drawn, count):
    # cells 0..drawn-1, then back down, and so on, until count frames
    cells, c, step = [], 0, 1
    while len(cells) < count:
        cells.append(c)
        if drawn == 1:
            continue
        if not 0 <= c + step < drawn:
            step = -step
        c += step
    return cells


def clip_frames(name, parts, total):
    if name == "body_back":
        return [frame("petanim_body_back.png", c, ms, 1) for c, ms in ((1, 120), (2, 120), (3, 120), (4, 2600), (3, 120), (2, 120), (1, 200))]
    if name == "surprise":
        return [frame("petanim_surprise.png", c, ms, 1) for c, ms in ((0, 50), (1, 60), (2, 0))]
    if name.startswith("walk_"):
        ms = {0: 58, 1: 54, 2: 48, 3: 44, 14: 48, 15: 56, 16: 62, 17: 62, 18: 62}
        cells = {"walk_start": range(0, 4), "walk_loop": range(4, 14), "walk_stop": range(14, 19)}[name]
        return [frame("petanim_walk.png", c, ms.get(c, 42), 2) for c in cells]
    if name == "body_hum":
        seq = [(0, 300), (1, 180), (12, 100)]
        cycle = [5, 6, 7, 8, 9, 10, 11, 2, 3, 4]
        cells = [c for _ in range(3) for c in cycle] + [5]
        # 15 of the 31 cells at 100 ms, the others at 67: the length comes out exact
        body = [(c, 100 if j < 30 and j % 2 == 0 else 67) for j, c in enumerate(cells)]
        seq += body + [(12, 100), (1, 220), (0, 60)]
        return [frame("petanim_body_hum.png", c, ms, 1) for c, ms in seq]
    if name == "fly":
        return [{"f": 0, "file": f"fly_open_{i:02d}.png", "fw": 126, "fh": 151, "cols": 1, "ms": 40} for i in range(FLY_PICTURES)]
    if name == "perch_lie":
        lie = [42 + round(125 * i / 15) for i in range(16)]
        lie[-1] += 1125 - sum(lie)
        return [frame("petanim_perch_down.png", c, ms, 1) for c, ms in zip(range(16), lie)] + [frame("petanim_perch_idle.png", 0, 2600, 1)]
    frames = []
    count = sum(c for _, _, c in parts)
    durations = even_ms(total, count)
    for sheet, k, take in parts:
        for c in sweep(sheet_geometry(sheet)[3], take):
            frames.append(frame(sheet, c, durations[len(frames)], k))
    return frames


def clip_table():
    out = []
    for name, parts, total in CLIPS:
        frames = clip_frames(name, parts, total)
        if abs(sum(f["ms"] for f in frames) - total) > 0.005:
            sys.exit(f"make-pet-pack: clip {name} lasts {sum(f['ms'] for f in frames)} ms, wanted {total}")
        clip = {"name": name, "frames": frames}
        if name == "fly":
            clip["scale"] = 1.75
        out.append(clip)
    return out


def digest(path):
    with open(path, "rb") as f:
        data = f.read()
    return len(data), hashlib.sha256(data).hexdigest()


def tilt_eyes(i):
    """The eye ellipses of tilt cell i, following the head's rotation about the neck (cell px)."""
    f, fw, fh, cols, n, empty, aim = next(s for s in SHEETS if s[0] == "petanim_body_tilt.png")
    if i >= n - empty:
        return None
    u = min(aim / 300, fw * 0.94 / 250, fh * 0.96 / 300)
    ox, oy = fw / 2 - 124 * u, fh - 4 - 300 * u
    a = math.radians(tilt_angle(i))
    out = []
    for ex, ey, rx, ry in SIT_EYES:
        dx, dy = ex - NECK[0], ey - NECK[1]
        x = NECK[0] + dx * math.cos(a) - dy * math.sin(a)
        y = NECK[1] + dx * math.sin(a) + dy * math.cos(a)
        out.append([round(ox + x * u, 1), round(oy + y * u, 1), round(rx * u, 1), round(ry * u, 1)])
    return out


def main():
    os.makedirs(ASSETS, exist_ok=True)
    for name in os.listdir(ASSETS):
        os.remove(os.path.join(ASSETS, name))
    tables = {"sheets": {}}
    for sheet, fw, fh, cols, n, empty, aim in SHEETS:
        img, boxes = draw_sheet(sheet, fw, fh, cols, n, empty, aim)
        for (s, i), want in EXACT_BOXES.items():
            if s == sheet and boxes[i] != list(want):
                sys.exit(f"make-pet-pack: {sheet} cell {i}: box {boxes[i]}, wanted {list(want)}")
        nulls = sum(b is None for b in boxes)
        if nulls != empty:
            sys.exit(f"make-pet-pack: {sheet}: {nulls} empty cells, wanted {empty}")
        save_png(img, os.path.join(ASSETS, sheet))
        heights = [b[3] for b in boxes if b]
        tables["sheets"][sheet] = {"fw": fw, "fh": fh, "cols": cols, "medH": median_upper(heights), "boxes": boxes}
        print(f"{sheet:32} {img.width}x{img.height} medH {median_upper(heights)} (aim {aim})", flush=True)
    for i in range(FLY_PICTURES):
        name = f"fly_open_{i:02d}.png"
        body = f'<g transform="translate(13,29) scale(0.4)">{cat_svg(*pose_for(name, i, FLY_PICTURES))}</g>'
        save_png(render(svg_doc(126, 151, body)), os.path.join(ASSETS, name))
    caps = key_caps()
    save_png(render(keyboard_svg(caps)), os.path.join(ASSETS, "keyboard.png"))
    with open(os.path.join(ASSETS, "keyboard_keys.json"), "w", encoding="utf-8") as f:
        json.dump({"keys": caps}, f, separators=(",", ":"))
    for name, rect, eyes, gaze in QEL_SPRITES:
        img = render(qel_sprite_svg(rect, eyes, gaze))
        if alpha_box(img) != list(rect):
            sys.exit(f"make-pet-pack: {name}: ball box {alpha_box(img)}, wanted {list(rect)}")
        save_png(img, os.path.join(ASSETS, name))
    tables["tiltEyeEllipses"] = [tilt_eyes(i) for i in range(90)]
    tables["clips"] = clip_table()

    files = []
    for name in sorted(os.listdir(ASSETS)):
        size, sha = digest(os.path.join(ASSETS, name))
        files.append({"name": name, "size": size, "sha256": sha})
    manifest = {"version": 1, "files": files, "cat": manifest_cat(),
                "keyboard": {"file": "keyboard.png", "keys": "keyboard_keys.json", "w": KEYBOARD_W, "h": KEYBOARD_H}}
    with open(os.path.join(OUT, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1, ensure_ascii=False)
        f.write("\n")
    with open(os.path.join(OUT, "tables.json"), "w", encoding="utf-8") as f:
        json.dump(tables, f, separators=(",", ":"))
        f.write("\n")
    total = sum(x["size"] for x in files)
    print(f"{len(files)} files, {total:,} bytes")


if __name__ == "__main__":
    main()
