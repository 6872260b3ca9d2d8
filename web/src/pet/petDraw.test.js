import { describe, expect, it } from 'vitest'
import { clipList } from './clips.js'
import { drawPet, tiltCell } from './petDraw.js'
import { typingPack } from './petTyping.fixture.js'

// A 2-D context that keeps what was drawn, in canvas px after its translate/scale transform, so
// mirrored and breathing drawings are checked where they land.
function recordingContext() {
  const calls = []
  const stack = []
  let m = { a: 1, d: 1, e: 0, f: 0 }
  const x = (v) => m.a * v + m.e
  const y = (v) => m.d * v + m.f
  // the on-screen rectangle of (rx, ry, rw, rh): [left, top, width, height]
  const rect = (rx, ry, rw, rh) => [
    Math.min(x(rx), x(rx + rw)),
    Math.min(y(ry), y(ry + rh)),
    Math.abs(m.a * rw),
    Math.abs(m.d * rh),
  ]
  let path = []
  const ctx = {
    calls,
    fillStyle: '',
    save() {
      stack.push({ ...m })
      calls.push({ op: 'save' })
    },
    restore() {
      m = stack.pop()
      calls.push({ op: 'restore' })
    },
    rotate() {
      calls.push({ op: 'rotate' })
    },
    translate(tx, ty) {
      m = { ...m, e: m.e + m.a * tx, f: m.f + m.d * ty }
      calls.push({ op: 'translate' })
    },
    scale(sx, sy) {
      m = { ...m, a: m.a * sx, d: m.d * sy }
      calls.push({ op: 'scale', sx, sy })
    },
    clearRect(...args) {
      calls.push({ op: 'clearRect', args })
    },
    beginPath() {
      path = []
    },
    rect(rx, ry, rw, rh) {
      path.push(rect(rx, ry, rw, rh))
    },
    clip() {
      calls.push({ op: 'clip', rect: path[0] })
    },
    ellipse(cx, cy, rx, ry) {
      path.push([x(cx), y(cy), Math.abs(m.a * rx), Math.abs(m.d * ry)])
    },
    fill() {
      calls.push({ op: 'fill', ellipse: path[0], style: ctx.fillStyle })
    },
    drawImage(img, ...args) {
      if (args.length === 8) {
        const [sx, sy, sw, sh, dx, dy, dw, dh] = args
        calls.push({ op: 'drawImage', img: img.name, src: [sx, sy, sw, sh], dest: rect(dx, dy, dw, dh) })
      } else {
        const [dx, dy, dw, dh] = args
        calls.push({ op: 'drawImage', img: img.name, src: null, dest: rect(dx, dy, dw, dh) })
      }
    },
  }
  return ctx
}

const picture = (name) => ({ name })
const images = (...files) => Object.fromEntries(files.map((f) => [f, picture(f)]))

const CAT = {
  sit: { file: 'cat_sit.png', w: 247, h: 300 },
  blink: { file: 'blink.png', fw: 247, fh: 300, cols: 3, n: 3 },
  sleepchain: { file: 'sleepchain.png', fw: 360, fh: 192, cols: 16, n: 192, ms: Array(192).fill(40) },
  walk: { file: 'walk.png', fw: 320, fh: 160, cols: 5, n: 20 },
  lift: { file: 'petanim_lift_S2.png', fw: 250, fh: 274, cols: 16, n: 80 },
  tilt: { file: 'petanim_body_tilt.png', fw: 436, fh: 337, cols: 10, n: 90 },
}
const PACK_IMAGES = images(...Object.values(CAT).map((a) => a.file))
const FLY_NAMES = [
  'flap_00_blank',
  'flap_01_blank',
  'flap_02_blank',
  'flap_03_blank',
  'flap_04_blank',
  'flap_05_blank',
  'flap_06_blank',
  'flap_07_blank',
  'glide_00_blank',
]

function makePet(fields = {}) {
  return {
    state: 'sit',
    frame: 0,
    stateStart: 0,
    canvas: { w: 196, h: 186 },
    pack: { manifest: { cat: CAT }, images: PACK_IMAGES },
    clip: null,
    blink: { next: 0, start: null, phase: 0 },
    eyes: { tx: 0, ty: 0, px: 0, py: 0, tiltTarget: 0, tilt: 0 },
    walk: null,
    stroll: null,
    flight: null,
    headHop: null,
    flyImages: new Map(FLY_NAMES.map((n) => [n, picture(n)])),
    menu: { open: false, page: 'main', saved: null },
    ...fields,
  }
}

function makeDeps(qelSize = 36) {
  const qel = []
  return {
    qel,
    qelSize,
    drawQel(ctx, x, y, size, name, opacity) {
      qel.push({ x, y, size, name, opacity })
    },
  }
}

function clipOf(name, divisor = 1) {
  const def = clipList.find((c) => c.name === name)
  const files = [...new Set(def.frames.map((f) => f.file))]
  return { def, images: images(...files), divisor }
}

function draw(pet, now = 0, deps = makeDeps()) {
  const ctx = recordingContext()
  drawPet(ctx, pet, now, deps)
  return { calls: ctx.calls, qel: deps.qel }
}

const imagesDrawn = (calls) => calls.filter((c) => c.op === 'drawImage')
const fills = (calls) => calls.filter((c) => c.op === 'fill')

function expectClose(actual, expected, digits = 6) {
  expect(actual).toHaveLength(expected.length)
  expected.forEach((v, i) => expect(actual[i]).toBeCloseTo(v, digits))
}

describe('placement', () => {
  it('draws the sit picture whole, centred, 6 px above the bottom', () => {
    const [sit] = imagesDrawn(draw(makePet()).calls)
    expect(sit.img).toBe('cat_sit.png')
    // 247 × 0.42 = 103.74 wide, 300 × 0.42 = 126 high
    expectClose(sit.dest, [46.13, 54, 103.74, 126])
  })

  it('places a clip cell by its visible box', () => {
    // cell 0 of body_qelout, box [349, 76, 243, 296], at 124.32 / 348
    const s = 124.32 / 348
    const pet = makePet({ state: 'petclip', canvas: { w: 300, h: 200 }, clip: clipOf('body_qelout') })
    const [cell] = imagesDrawn(draw(pet).calls)
    expect(cell.img).toBe('petanim_body_qelout.png')
    expect(cell.src).toEqual([0, 0, 680, 400])
    expectClose(cell.dest, [(300 - 243 * s) / 2 - 349 * s, 194 - 372 * s, 680 * s, 400 * s])
    expectClose(cell.dest, [-18.08207, 61.10621, 242.92414, 142.89655], 4)
  })

  it('places a cell of a sheet without a table entry by the whole cell at 0.42 × k', () => {
    // walk_loop frame 3 is cell 7 of petanim_walk.png (320 × 160, 5 per row, k 2): scale 0.84
    const pet = makePet({ state: 'petclip', frame: 3, canvas: { w: 301, h: 175 }, clip: clipOf('walk_loop') })
    const [cell] = imagesDrawn(draw(pet).calls)
    expect(cell.src).toEqual([640, 160, 320, 160])
    expectClose(cell.dest, [16.1, 34.6, 268.8, 134.4])
  })

  it('keeps to the last frame when the record runs past the clip', () => {
    const pet = makePet({ state: 'petclip', frame: 99, canvas: { w: 301, h: 175 }, clip: clipOf('walk_loop') })
    const [cell] = imagesDrawn(draw(pet).calls)
    // frame 9 is cell 13: row 2, column 3
    expect(cell.src).toEqual([960, 320, 320, 160])
  })

  it('draws the lift atlas at 0.546', () => {
    const pet = makePet({ state: 'lift', frame: 3, canvas: { w: 110, h: 136 } })
    const [cell] = imagesDrawn(draw(pet).calls)
    expect(cell.img).toBe('petanim_lift_S2.png')
    expect(cell.src).toEqual([750, 0, 250, 274])
    expect(cell.dest[2]).toBeCloseTo(136.5, 6)
    expect(cell.dest[3]).toBeCloseTo(149.604, 6)
  })

  it('draws nothing, not even a clear, before the pack is there', () => {
    expect(draw(makePet({ pack: null })).calls).toEqual([])
  })

  it.each(['typing', 'rest'])('draws %s at the keyboard, or as the sitting cat without one', (state) => {
    const atKeyboard = draw(makePet({ state, canvas: { w: 210, h: 210 }, pack: typingPack() })).calls
    expect(imagesDrawn(atKeyboard).map((c) => c.img)).toEqual(['type.png', 'keyboard.png'])
    const [sit] = imagesDrawn(draw(makePet({ state })).calls)
    expect(sit.img).toBe('cat_sit.png')
  })

  it('draws a landing whose clip is not loaded yet as the sitting cat', () => {
    const [sit] = imagesDrawn(draw(makePet({ state: 'landing', clip: null })).calls)
    expect(sit.img).toBe('cat_sit.png')
  })
})

describe('mirroring', () => {
  // walk.png cell 1, box [17, 4, 239, 154], at 124.32 / 144 on 258 × 159
  const s = 124.32 / 144
  const left = (258 - 239 * s) / 2 - 17 * s
  const width = 320 * s

  it.each([
    ['out', 1, true],
    ['out', -1, false],
    ['back', -1, true],
    ['back', 1, false],
  ])('walk %s with direction %i is mirrored: %s', (phase, direction, mirrored) => {
    const pet = makePet({ state: 'walk', frame: 1, canvas: { w: 258, h: 159 }, walk: { phase, direction } })
    const [cell] = imagesDrawn(draw(pet).calls)
    expect(cell.src).toEqual([320, 0, 320, 160])
    const expectedLeft = mirrored ? 258 - (left + width) : left
    expectClose(cell.dest, [expectedLeft, 153 - 158 * s, width, 160 * s])
  })

  it.each([
    [1000, 1200, false],
    [1000, 800, true],
  ])('a stroll from x %i to %i is scaled to fit, mirrored: %s', (x0, mx, mirrored) => {
    const pet = makePet({ state: 'stroll', frame: 1, stroll: { x0, y0: 500, mx, my: 300 } })
    const [cell] = imagesDrawn(draw(pet).calls)
    // s = min(186 / 239, 174 / 154)
    const fit = 186 / 239
    const l = (196 - 239 * fit) / 2 - 17 * fit
    const w = 320 * fit
    expectClose(cell.dest, [mirrored ? 196 - (l + w) : l, 180 - 158 * fit, w, 160 * fit])
  })
})

describe('sit eyes and blink', () => {
  it('draws both eyes with the pupils moved by the smoothed offset', () => {
    const pet = makePet({ eyes: { px: 2, py: -1, tilt: 0 } })
    const drawn = fills(draw(pet).calls)
    expect(drawn.map((f) => f.style)).toEqual(['#ffffdc', '#000000', '#ffffdc', '#000000'])
    expectClose(drawn[0].ellipse, [74.48, 96.63, 21, 28.56])
    expectClose(drawn[1].ellipse, [78.68, 95.37, 12.18, 15.96])
    expectClose(drawn[2].ellipse, [122.78, 97.47, 21, 28.56])
    expectClose(drawn[3].ellipse, [122.15, 96, 12.18, 17.64])
  })

  it.each([
    [0, 0],
    [1, 247],
    [2, 0],
  ])('blink phase %i draws blink cell at x %i over the top 62 %% and no eyes', (phase, sx) => {
    const pet = makePet({ blink: { next: 0, start: 100, phase } })
    const { calls } = draw(pet)
    const [, blink] = imagesDrawn(calls)
    expect(blink.img).toBe('blink.png')
    expect(blink.src).toEqual([sx, 0, 247, 300])
    expectClose(blink.dest, [46.13, 54, 103.74, 126])
    const clip = calls.find((c) => c.op === 'clip')
    expectClose(clip.rect, [46.13, 54, 103.74, 78.12])
    expect(fills(calls)).toEqual([])
  })
})

describe('head tilt', () => {
  it.each([
    [0.18, -1],
    [-0.18, -1],
    [0.1, -1],
    [-1, 26],
    [1, 62],
    // r = 8.8 and 9.2, 82.8 and 83.2: rounded to the nearest even cell
    [-(0.18 + (0.82 * 0.8) / 18), 8],
    [-(0.18 + (0.82 * 1.2) / 18), 10],
    [0.18 + (0.82 * 1.2) / 22, 82],
    [0.18 + (0.82 * 0.8) / 22, 84],
  ])('tilt %f takes cell %i', (h, cell) => {
    expect(tiltCell(h, 90)).toBe(cell)
  })

  it.each([
    [0.18, 'cat_sit.png', null],
    [-1, 'petanim_body_tilt.png', [2616, 674, 436, 337]],
    [1, 'petanim_body_tilt.png', [872, 2022, 436, 337]],
  ])('drawn with tilt %f: %s', (tilt, img, src) => {
    const [first] = imagesDrawn(draw(makePet({ eyes: { px: 0, py: 0, tilt } })).calls)
    expect(first.img).toBe(img)
    expect(first.src).toEqual(src)
  })

  it('puts the tilt cell on the sit picture’s bottom and draws its eyes', () => {
    // cell 26, box [6, 24, 310, 310]; the sit picture's bottom margin is 300 − 296 = 4 px
    const pet = makePet({ eyes: { px: 3, py: -2, tilt: -1 } })
    const { calls } = draw(pet)
    const [cell] = imagesDrawn(calls)
    expectClose(cell.dest, [30.38, 38.04, 183.12, 141.54])
    const drawn = fills(calls)
    expect(drawn.map((f) => f.style)).toEqual(['rgb(252, 249, 207)', '#000000', 'rgb(252, 249, 207)', '#000000'])
    // eye [108, 171.5, 55.5, 69]
    expectClose(drawn[0].ellipse, [75.74, 110.07, 22.31, 27.98])
    expectClose(drawn[1].ellipse, [75.74 + (3 * 55.5 * 0.42) / 50, 110.07 - (2 * 69 * 0.42) / 68, 13.0536, 16.8084])
  })

  it('draws no blink and no head hop while tilting', () => {
    const deps = makeDeps()
    const pet = makePet({
      eyes: { px: 0, py: 0, tilt: -1 },
      blink: { next: 0, start: 0, phase: 1 },
      headHop: { start: 0, end: 2600 },
    })
    const { calls, qel } = draw(pet, 1000, deps)
    expect(imagesDrawn(calls).map((c) => c.img)).toEqual(['petanim_body_tilt.png'])
    expect(qel).toEqual([])
  })
})

describe('flight', () => {
  const flightAt = (fields) => ({ start: 0, cx: 500, cy: 300, tx: 500, ty: 300, gx: 0, gy: 0, ...fields })
  const flying = (flight) => makePet({ state: 'flyaround', canvas: { w: 293, h: 170 }, flight })

  it.each([
    [0, 13, 0, 'glide_00_blank'],
    [0, 7, -6, 'glide_00_blank'],
    [0, 14, 0, 'flap_00_blank'],
    [250, 20, 0, 'flap_03_blank'],
    [700, 20, 0, 'flap_00_blank'],
  ])('at %i ms, %i/%i px from its target shows %s', (t, dx, dy, name) => {
    const pet = flying(flightAt({ tx: 500 + dx, ty: 300 + dy }))
    const [frame] = imagesDrawn(draw(pet, t).calls)
    expect(frame.img).toBe(name)
  })

  it('places the pupils by the gaze', () => {
    const pet = flying(flightAt({ gx: 0.5, gy: -1 }))
    const { calls } = draw(pet, 0)
    const [frame] = imagesDrawn(calls)
    // glide box [0, 0, 449, 175] at 0.62
    expectClose(frame.dest, [7.31, 53.5, 278.38, 109.74])
    const pupils = fills(calls)
    expect(pupils.map((p) => p.style)).toEqual(['#000000', '#000000'])
    expectClose(pupils[0].ellipse, [182.615, 105.4374, 8.525, 10.1556])
    expectClose(pupils[1].ellipse, [205.7224, 106.6588, 4.092, 9.0272])
  })

  it('mirrors the frame flying left and keeps the pupils looking at the cursor', () => {
    // flap_00: box [1, 2, 304, 251], 307 × 254, near eye [246.5, 179, 25, 32.5]
    const pet = flying(flightAt({ tx: 470, gx: 0.5 }))
    const { calls } = draw(pet, 0)
    const [frame] = imagesDrawn(calls)
    const left = (293 - 304 * 0.62) / 2 - 0.62
    expectClose(frame.dest, [293 - (left + 307 * 0.62), 162 - 253 * 0.62, 190.34, 157.48])
    const eyeCentre = 293 - (left + 246.5 * 0.62)
    const [near] = fills(calls)
    // half the way to the right edge of the eye, on screen
    expect(near.ellipse[0]).toBeCloseTo(eyeCentre + 0.5 * 25 * 0.42 * 0.62, 6)
  })
})

describe('sleep', () => {
  // sin(now / 900) = 1
  const now = 900 * (Math.PI / 2)

  it.each(['doze', 'wake'])('%s draws the sleep chain unscaled', (state) => {
    const pet = makePet({ state, frame: 56, canvas: { w: 248, h: 143 } })
    const [cell] = imagesDrawn(draw(pet, now).calls)
    expect(cell.img).toBe('sleepchain.png')
    expect(cell.src).toEqual([2880, 576, 360, 192])
    expect(cell.dest[3]).toBeCloseTo(192 * 0.651, 6)
  })

  it('breathes while asleep, about the baseline point', () => {
    const canvas = { w: 248, h: 143 }
    const [dozing] = imagesDrawn(draw(makePet({ state: 'doze', frame: 56, canvas }), now).calls)
    const [asleep] = imagesDrawn(draw(makePet({ state: 'sleep', frame: 56, canvas }), now).calls)
    expect(asleep.dest[3]).toBeCloseTo(192 * 0.651 * 1.012, 6)
    expect(asleep.dest[0]).toBeCloseTo(dozing.dest[0], 9)
    expect(asleep.dest[2]).toBeCloseTo(dozing.dest[2], 9)
    // the baseline (143 − 6) stays put: distances from it grow by 1.012
    expect(asleep.dest[1] - 137).toBeCloseTo((dozing.dest[1] - 137) * 1.012, 6)
  })
})

describe('Qelu decorations', () => {
  // body_qelout cell 0 on 300 × 200: left, top and scale of the cell
  const s = 124.32 / 348
  const L = (300 - 243 * s) / 2 - 349 * s
  const T = 194 - 372 * s
  const releasing = (stateStart = 0, divisor = 1) =>
    makePet({ state: 'petclip', stateStart, canvas: { w: 300, h: 200 }, clip: clipOf('body_qelout', divisor) })

  it.each([
    [1279, 0],
    [1280, 1],
    [1389, 1],
    [1390, 2],
    [1499, 2],
    [1500, 3],
  ])('%i ms into body_qelout shows %i balls', (t, count) => {
    expect(draw(releasing(), t).qel).toHaveLength(count)
  })

  it('counts the clip time from the clip start and slowed down', () => {
    expect(draw(releasing(5000), 6279).qel).toHaveLength(0)
    expect(draw(releasing(5000), 6280).qel).toHaveLength(1)
    expect(draw(releasing(0, 2), 2560).qel).toHaveLength(1)
    expect(draw(releasing(0, 2), 2558).qel).toHaveLength(0)
  })

  it.each([
    // ball 0: at its start, half way up (lifted 10 px), at its hover point, back home
    [1280, 179, 283],
    [1490, 183.5, 191.5],
    [1700, 188, 120],
    [2560, 179, 283],
  ])('ball 0 at %i ms is at cell point (%f, %f)', (t, x, y) => {
    const [ball] = draw(releasing(), t).qel
    expect(ball.x).toBeCloseTo(L + x * s, 6)
    expect(ball.y).toBeCloseTo(T + y * s, 6)
    expect(ball.size).toBeCloseTo(25.2, 9)
  })

  it.each([
    [2029, ['eyes1', 'eyes1', 'open2']],
    [2030, ['eyes1', 'open2', 'open2']],
    [2099, ['eyes1', 'open2', 'open2']],
    [2100, ['open2', 'open2', 'open2']],
  ])('at %i ms the released balls show %o', (t, names) => {
    expect(draw(releasing(), t).qel.map((b) => b.name)).toEqual(names)
  })

  it('never draws a ball smaller than 16 px', () => {
    const [ball] = draw(releasing(), 1300, makeDeps(20)).qel
    expect(ball.size).toBe(16)
  })

  // qelin has no table entry: cell 0 whole at 0.42 on 300 × 200
  const returning = () => makePet({ state: 'petclip', canvas: { w: 300, h: 200 }, clip: clipOf('qelin') })
  const QL = (300 - 680 * 0.42) / 2
  const QT = 194 - 400 * 0.42

  it.each([
    [0, 3],
    [899, 3],
    [900, 2],
    [1059, 2],
    [1060, 1],
    [1219, 1],
    [1220, 0],
  ])('%i ms into qelin shows %i balls; one that has arrived is gone', (t, count) => {
    expect(draw(returning(), t).qel).toHaveLength(count)
  })

  it.each([
    [0, 271, 255, 'eyes1'],
    [300, 271, 255, 'eyes1'],
    // half the way, lifted by the 26 px arc
    [600, 333.5, 269.5, 'eyes1'],
  ])('returning ball 0 at %i ms is at (%f, %f) as %s', (t, x, y, name) => {
    const [ball] = draw(returning(), t).qel
    expect(ball.x).toBeCloseTo(QL + x * 0.42, 6)
    expect(ball.y).toBeCloseTo(QT + y * 0.42, 6)
    expect(ball.name).toBe(name)
    expect(ball.size).toBeCloseTo(28.8, 9)
  })

  it('shows a returning ball open after 55 % of its way', () => {
    // 420 of 600 ms: smoothstep(0.7) = 0.784
    const [ball] = draw(returning(), 720).qel
    expect(ball.name).toBe('open1')
  })

  it('draws no balls over other clips', () => {
    const pet = makePet({ state: 'petclip', canvas: { w: 300, h: 200 }, clip: clipOf('body_qelv') })
    expect(draw(pet, 1500).qel).toEqual([])
  })
})

describe('head hop', () => {
  // the sit picture: left 46.13, top 54, 103.74 × 126; ball 28.8 px, centred 14.4 above the path
  const hopping = (fields) => makePet({ headHop: { start: 1000, end: 3600 }, ...fields })

  it.each([
    [1000, 127.0472, 163.08, 'open1'],
    [2000, 110.4488, 52.2, 'eyes2'],
    [2300, 110.4488, 52.2, 'eyes1'],
    // half way back, lifted by 10 × 0.42
    [3200, 118.748, 103.44, 'open2'],
    [3599, 127.0472, 163.08, 'eyes1'],
  ])('at %i ms the ball is at (%f, %f) as %s', (now, x, y, name) => {
    const { qel } = draw(hopping(), now)
    expect(qel).toHaveLength(1)
    expect(qel[0].x).toBeCloseTo(x, 6)
    expect(qel[0].y).toBeCloseTo(y, 6)
    expect(qel[0].name).toBe(name)
  })

  it.each([999, 3600])('is not drawn at %i ms', (now) => {
    expect(draw(hopping(), now).qel).toEqual([])
  })

  it('is drawn last, over a blink too', () => {
    const deps = makeDeps()
    const ctx = recordingContext()
    let drawnAfter = null
    deps.drawQel = () => {
      drawnAfter = ctx.calls.length
    }
    drawPet(ctx, hopping({ blink: { next: 0, start: 1500, phase: 1 } }), 1500, deps)
    expect(drawnAfter).toBe(ctx.calls.length)
    expect(imagesDrawn(ctx.calls).map((c) => c.img)).toEqual(['cat_sit.png', 'blink.png'])
  })
})
