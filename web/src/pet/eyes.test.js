import { describe, expect, it } from 'vitest'
import { sitEyes, tiltEyeEllipses } from './eyes.js'
import { sheetTable } from './sheets.js'

const NEUTRAL = [
  [161.5, 139, 51, 69.5],
  [276, 140.5, 51.5, 69],
]
const TILT = sheetTable['petanim_body_tilt.png']

// The cells the head tilt draws: even cells 8–26 one way, 62–84 the other.
const TILT_CELLS = [8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 62, 64, 66, 68, 70, 72, 74, 76, 78, 80, 82, 84]

describe('sitEyes', () => {
  it('places two white eyes with their pupils over the sit picture', () => {
    expect(sitEyes).toEqual([
      { white: [67.5, 101.5, 50, 68], pupil: [75.5, 99.5, 29, 38] },
      { white: [182.5, 103.5, 50, 68], pupil: [179, 101, 29, 42] },
    ])
  })

  it('keeps each pupil inside its white and both eyes on the picture', () => {
    const { fw, fh } = sheetTable['cat_sit.png']
    for (const {
      white: [wx, wy, wrx, wry],
      pupil: [px, py, prx, pry],
    } of sitEyes) {
      expect(wx - wrx >= 0 && wx + wrx <= fw && wy - wry >= 0 && wy + wry <= fh).toBe(true)
      expect(px - prx >= wx - wrx && px + prx <= wx + wrx && py - pry >= wy - wry && py + pry <= wy + wry).toBe(true)
    }
  })
})

describe('tiltEyeEllipses', () => {
  it('has one row per cell of the tilt sheet', () => {
    expect(tiltEyeEllipses).toHaveLength(90)
    expect(TILT.boxes).toHaveLength(90)
  })

  it.each([
    ...[0, 1, 2, 3, 4, 5, 6, 7].map((cell) => [cell, NEUTRAL]),
    [
      8,
      [
        [158, 141, 51.5, 69.5],
        [272.5, 138.5, 52, 69],
      ],
    ],
    [
      26,
      [
        [108, 171.5, 55.5, 69],
        [214, 129.5, 58.5, 67],
      ],
    ],
    [
      62,
      [
        [231.5, 124.5, 56, 68],
        [335.5, 169.5, 53, 69],
      ],
    ],
    [
      84,
      [
        [161.5, 139, 51, 69.5],
        [275.5, 140.5, 51, 69],
      ],
    ],
  ])('gives cell %i the eyes %j', (cell, eyes) => {
    expect(tiltEyeEllipses[cell]).toEqual(eyes)
  })

  it('has no eyes exactly in the cells without a picture, 85–89', () => {
    const none = tiltEyeEllipses.flatMap((row, cell) => (row === null ? [cell] : []))
    expect(none).toEqual([85, 86, 87, 88, 89])
    expect(TILT.boxes.flatMap((box, cell) => (box === null ? [cell] : []))).toEqual(none)
  })

  it.each(TILT_CELLS)("draws both eyes of cell %i inside the cell's visible box", (cell) => {
    const [x, y, w, h] = TILT.boxes[cell]
    const eyes = tiltEyeEllipses[cell]
    expect(eyes).toHaveLength(2)
    for (const [cx, cy, rx, ry] of eyes) {
      expect(rx > 0 && ry > 0).toBe(true)
      expect(cx - rx >= x && cx + rx <= x + w && cy - ry >= y && cy + ry <= y + h, `${[cx, cy, rx, ry]}`).toBe(true)
    }
  })

  it('cannot be changed by a caller', () => {
    expect(() => {
      tiltEyeEllipses[8][0][0] = 0
    }).toThrow(TypeError)
  })
})
