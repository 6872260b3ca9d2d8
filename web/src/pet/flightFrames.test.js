import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { flyFrames, flyFrameUrl } from './flightFrames.js'

// [name, w, h, box, eyes]
const FRAMES = [
  [
    'flap_00_blank',
    307,
    254,
    [1, 2, 304, 251],
    [
      [246.5, 179, 25, 32.5],
      [286, 177, 11.5, 28.5],
    ],
  ],
  [
    'flap_01_blank',
    304,
    237,
    [0, 0, 304, 235],
    [
      [245.5, 159, 25, 32.5],
      [284.5, 158, 12, 28.5],
    ],
  ],
  [
    'flap_02_blank',
    305,
    171,
    [1, 0, 302, 170],
    [
      [244.5, 55.5, 25, 33],
      [283.5, 54, 12, 28.5],
    ],
  ],
  [
    'flap_03_blank',
    303,
    246,
    [1, 2, 300, 244],
    [
      [242.5, 58, 25, 32.5],
      [282.5, 57, 12, 28.5],
    ],
  ],
  [
    'flap_04_blank',
    302,
    251,
    [0, 2, 300, 248],
    [
      [241.5, 59, 25, 32.5],
      [281.5, 58, 12, 28.5],
    ],
  ],
  [
    'flap_05_blank',
    311,
    239,
    [1, 0, 308, 239],
    [
      [250.5, 57, 25, 32.5],
      [291, 56.5, 11.5, 28],
    ],
  ],
  [
    'flap_06_blank',
    315,
    166,
    [1, 1, 312, 165],
    [
      [254.5, 58, 25, 32.5],
      [295, 58, 11.5, 28.5],
    ],
  ],
  [
    'flap_07_blank',
    313,
    160,
    [1, 2, 310, 156],
    [
      [252.5, 83, 25, 32.5],
      [292.5, 82, 12, 28.5],
    ],
  ],
  [
    'glide_00_blank',
    449,
    177,
    [0, 0, 449, 175],
    [
      [277.5, 97, 25, 31.5],
      [317.5, 97.5, 12, 28],
    ],
  ],
]

const PUBLIC = join(dirname(fileURLToPath(import.meta.url)), '../../public')

// Width and height from a WebP file's header (lossless or extended form).
function webpSize(bytes) {
  const tag = (at) => bytes.toString('latin1', at, at + 4)
  if (tag(0) !== 'RIFF' || tag(8) !== 'WEBP') throw new Error('not a WebP file')
  if (tag(12) === 'VP8L') {
    const bits = bytes.readUInt32LE(21)
    return [(bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1]
  }
  if (tag(12) === 'VP8X') return [bytes.readUIntLE(24, 3) + 1, bytes.readUIntLE(27, 3) + 1]
  throw new Error(`unexpected WebP chunk ${tag(12)}`)
}

describe('the flight frames', () => {
  it('are the nine frames in order, each with its size, box and eyes', () => {
    expect(flyFrames.map((fr) => [fr.name, fr.w, fr.h, fr.box, fr.eyes])).toEqual(FRAMES)
  })

  it('make the flying window 293 × 170 at the flight scale', () => {
    const bw = Math.max(...flyFrames.map((fr) => fr.box[2]))
    const bh = Math.max(...flyFrames.map((fr) => fr.box[3]))
    expect([Math.ceil(bw * 0.62) + 14, Math.ceil(bh * 0.62) + 14]).toEqual([293, 170])
  })

  it('cannot be changed by a caller', () => {
    expect(() => {
      flyFrames[0].box[0] = 9
    }).toThrow(TypeError)
  })
})

describe.each(FRAMES)('flight frame %s', (name, w, h, box) => {
  const frame = flyFrames.find((fr) => fr.name === name)

  it('is an embedded picture of its listed size', () => {
    expect(flyFrameUrl(name)).toBe(`/qel/fly/v7v_${name}.webp`)
    expect(webpSize(readFileSync(PUBLIC + flyFrameUrl(name)))).toEqual([w, h])
  })

  it('has its box inside the picture and both eyes inside the box', () => {
    const [x, y, bw, bh] = box
    expect(x >= 0 && y >= 0 && x + bw <= w && y + bh <= h).toBe(true)
    for (const [cx, cy, rx, ry] of frame.eyes) {
      expect(cx - rx >= x && cx + rx <= x + bw && cy - ry >= y && cy + ry <= y + bh, `${[cx, cy, rx, ry]}`).toBe(true)
    }
  })
})
