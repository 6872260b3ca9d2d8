import { describe, expect, it } from 'vitest'
import { clipList } from './clips.js'
import {
  atlasFrameFrom,
  atlasWindowSize,
  canvasBacking,
  cellBox,
  cellSource,
  clipFrameAt,
  clipScale,
  clipWindowSize,
  easeInOutQuad,
  flyWindowSize,
  LIFT_SCALE,
  maxBox,
  sitReferenceHeight,
  sleepWindowSize,
  smoothstep,
  walkScale,
} from './petGeometry.js'

const clipNamed = (name) => clipList.find((c) => c.name === name)
const WALK_ATLAS = { file: 'walk.png', fw: 320, fh: 160, cols: 5, n: 20 }
const LIFT_ATLAS = { file: 'petanim_lift_S2.png', fw: 250, fh: 274, cols: 16, n: 80 }

describe('scales', () => {
  it('puts the sit sheet’s median height at 296 × 0.42', () => {
    expect(sitReferenceHeight()).toBeCloseTo(124.32, 9)
  })

  it.each([
    // a sheet with a median height is drawn at the sit height, whatever k says
    ['cat_sit.png', undefined, undefined, 0.42],
    ['walk.png', 2, 1, 124.32 / 144],
    ['petanim_body_tea_c.png', 1.5, 1, 124.32 / 578],
    // sheets the table lacks: 0.42 × k, k 1 when absent
    ['petanim_walk.png', 2, 1, 0.84],
    ['petanim_body_qelin.png', undefined, undefined, 0.42],
    ['petanim_body_qelin.png', 1.5, undefined, 0.63],
    // the fly clip's own scale
    ['fly_open_00.png', undefined, 1.75, 0.735],
    // clamped to [0.0756, 1.344] before the clip's scale
    ['no_such_sheet.png', 4, 1, 1.344],
    ['no_such_sheet.png', 0.1, 1, 0.0756],
    ['no_such_sheet.png', 4, 1.75, 2.352],
  ])('clipScale(%s, k %s, s %s) = %f', (file, k, s, expected) => {
    expect(clipScale(file, k, s)).toBeCloseTo(expected, 9)
  })

  it('keeps one value per file, k and scale', () => {
    const first = clipScale('petanim_walk.png', 1.5, 1)
    expect(clipScale('petanim_walk.png', 1.5, 1)).toBe(first)
    expect(clipScale('petanim_walk.png', 2, 1)).toBeCloseTo(0.84, 9)
    expect(clipScale('petanim_walk.png', 1.5, 2)).toBeCloseTo(1.26, 9)
  })

  it('walks at 124.32 / 144', () => {
    expect(walkScale()).toBeCloseTo(0.86333, 5)
  })
})

describe('window sizes', () => {
  it.each([
    ['sleep chain', () => sleepWindowSize(), { width: 248, height: 143 }],
    ['walk', () => atlasWindowSize(WALK_ATLAS, walkScale()), { width: 258, height: 159 }],
    // widest box 164, tallest 201: ceil(89.544) + 20 by ceil(109.746) + 26
    ['lift', () => atlasWindowSize(LIFT_ATLAS, LIFT_SCALE), { width: 110, height: 136 }],
    // no entry: the whole cell, ceil(54.6) + 20 by ceil(27.3) + 26
    [
      'atlas without entry',
      () => atlasWindowSize({ file: 'x.png', fw: 100, fh: 50 }, 0.546),
      { width: 75, height: 54 },
    ],
    ['flight', () => flyWindowSize(), { width: 293, height: 170 }],
    ['one flight frame', () => flyWindowSize([{ box: [3, 4, 100, 50] }]), { width: 76, height: 45 }],
  ])('%s', (_, size, expected) => {
    expect(size()).toEqual(expected)
  })

  it.each([
    // whole cells 320 × 160 at 0.84: ceil(268.8 + 32) by ceil(134.4 + 40)
    ['walk_start', { width: 301, height: 175 }],
    // whole cells 126 × 151 at 0.735: ceil(92.61 + 32) by ceil(110.985 + 40)
    ['fly', { width: 125, height: 151 }],
    // scale exactly 0.42; widest box 182 and tallest 300 (both cell 2): ceil(76.44 + 32) by 126 + 40
    ['surprise', { width: 109, height: 166 }],
    // scale 124.32 / 199; box 507 × 213: ceil(316.73 + 32) by ceil(133.07 + 40)
    ['run', { width: 349, height: 174 }],
  ])('clip %s', (name, expected) => {
    expect(clipWindowSize(clipNamed(name))).toEqual(expected)
  })

  it('never makes a clip window smaller than 88 × 88', () => {
    const tiny = { name: 'tiny', frames: [{ f: 0, file: 'tiny.png', fw: 10, fh: 20, cols: 1, ms: 40 }] }
    expect(clipWindowSize(tiny)).toEqual({ width: 88, height: 88 })
  })

  it.each([
    ['no frames', { name: 'empty', frames: [] }],
    ['no clip', null],
  ])('falls back to 196 × 186 with %s', (_, clip) => {
    expect(clipWindowSize(clip)).toEqual({ width: 196, height: 186 })
  })

  it('takes the widest and the tallest box of a sheet, or the fallback', () => {
    expect(maxBox('walk.png', [1, 1])).toEqual([275, 154])
    expect(maxBox('petanim_walk.png', [320, 160])).toEqual([320, 160])
  })
})

describe('clipFrameAt', () => {
  const surprise = clipNamed('surprise') // 0: 50, 1: 60, 2: 0

  it.each([
    [0, 0, false],
    [49.9, 0, false],
    [50, 1, false],
    [109.9, 1, false],
    // at and past the end: the last frame that has a time, never the 0-ms cell
    [110, 1, true],
    [5000, 1, true],
    [-20, 0, false],
  ])('surprise at %f ms shows frame %i (done %s)', (elapsed, index, done) => {
    expect(clipFrameAt(surprise, elapsed)).toEqual({ index, done })
  })

  it('skips a 0-ms frame in the middle', () => {
    const clip = { frames: [{ ms: 30 }, { ms: 0 }, { ms: 20 }] }
    expect(clipFrameAt(clip, 30)).toEqual({ index: 2, done: false })
    expect(clipFrameAt(clip, 50)).toEqual({ index: 2, done: true })
  })

  it('takes a time already divided by the slow-down', () => {
    // 43 frames of 78 ms and one of 95: 1,600 ms at 1.6 is 1,000 ms, frame 12
    const qelv = clipNamed('body_qelv')
    expect(clipFrameAt(qelv, 1600 / 1.6)).toEqual({ index: 12, done: false })
    expect(clipFrameAt(qelv, 3448)).toEqual({ index: 43, done: false })
    expect(clipFrameAt(qelv, 3449)).toEqual({ index: 43, done: true })
  })

  it('ends an empty clip at once', () => {
    expect(clipFrameAt({ frames: [] }, 0)).toEqual({ index: 0, done: true })
  })
})

describe('atlasFrameFrom', () => {
  const chain = { n: 192, ms: Array(192).fill(40) }

  it.each([
    [0, 0, 0, false],
    [0, 85, 2, false],
    [0, 7679, 191, false],
    [0, 7680, 191, true],
    [57, 0, 57, false],
    [57, 80, 59, false],
    [57, 5399, 191, false],
    [57, 5400, 191, true],
  ])('from %i after %i ms shows cell %i (done %s)', (first, elapsed, cell, done) => {
    expect(atlasFrameFrom(chain, first, elapsed)).toEqual({ cell, done })
  })

  it.each([
    ['fewer cells than times', { n: 3, ms: [10, 10, 10, 10, 10] }, 2],
    ['more cells than times', { n: 10, ms: [10, 10, 10, 10, 10] }, 4],
  ])('past the end with %s rests on the last cell both have', (_, atlas, cell) => {
    expect(atlasFrameFrom(atlas, 0, 1000)).toEqual({ cell, done: true })
  })

  it('holds the first cell for ever without a timing list', () => {
    expect(atlasFrameFrom({ n: 192 }, 57, 0)).toEqual({ cell: 57, done: false })
    expect(atlasFrameFrom({ n: 192 }, 57, 1e9)).toEqual({ cell: 57, done: false })
  })
})

describe('cells', () => {
  it.each([
    [{ fw: 320, fh: 160, cols: 5 }, 0, { sx: 0, sy: 0, sw: 320, sh: 160 }],
    [{ fw: 320, fh: 160, cols: 5 }, 7, { sx: 640, sy: 160, sw: 320, sh: 160 }],
    [{ fw: 320, fh: 160, cols: 5 }, 19, { sx: 1280, sy: 480, sw: 320, sh: 160 }],
    [{ fw: 360, fh: 192, cols: 16 }, 56, { sx: 2880, sy: 576, sw: 360, sh: 192 }],
  ])('cell source of %o cell %i', (sheet, c, expected) => {
    expect(cellSource(sheet, c)).toEqual(expected)
  })

  it.each([
    ['cat_sit.png', 0, 247, 300, [2, 0, 243, 296]],
    ['walk.png', 1, 320, 160, [17, 4, 239, 154]],
    ['petanim_body_qelout.png', 0, 680, 400, [349, 76, 243, 296]],
    // the table's empty cell and a sheet without an entry: the whole cell
    ['walk.png', 19, 320, 160, [0, 0, 320, 160]],
    ['petanim_walk.png', 3, 320, 160, [0, 0, 320, 160]],
  ])('box of %s cell %i', (file, c, fw, fh, expected) => {
    expect(cellBox(file, c, fw, fh)).toEqual(expected)
  })
})

describe('easing', () => {
  it.each([
    [0, 0, 0],
    [0.25, 0.125, 0.15625],
    [0.5, 0.5, 0.5],
    [0.75, 0.875, 0.84375],
    [1, 1, 1],
  ])('at %f: easeInOutQuad %f, smoothstep %f', (t, ease, smooth) => {
    expect(easeInOutQuad(t)).toBeCloseTo(ease, 9)
    expect(smoothstep(t)).toBeCloseTo(smooth, 9)
  })
})

describe('canvasBacking', () => {
  it.each([
    [196, 186, 1, { width: 196, height: 186, scale: 1 }],
    [196, 186, 2, { width: 392, height: 372, scale: 2 }],
    [196, 186, 0.5, { width: 196, height: 186, scale: 1 }],
    [293, 170, 1.5, { width: 440, height: 255, scale: 1.5 }],
    [196, 186, undefined, { width: 196, height: 186, scale: 1 }],
  ])('%i × %i at dpr %s', (w, h, dpr, expected) => {
    expect(canvasBacking(w, h, dpr)).toEqual(expected)
  })
})
