import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createQelDriver, homePoints, nearestHome, placementKey } from './qelDriver.js'

// The cat's record, its float window at (1000, 500) with `scale`, the companion windows, and every
// event sent to them.
function world({ scale = 2, missing = [], kbd = { x: 10, y: 120, width: 160, height: 60 }, size = 36 } = {}) {
  const pet = { state: 'sit', canvas: { w: 210, h: 210 } }
  const sent = []
  const shown = []
  const pos = { x: 1000, y: 500 }
  const info = vi.fn()
  const warn = vi.fn()
  let keyboard = kbd
  const driver = createQelDriver({
    pet,
    win: { outerPosition: async () => ({ ...pos }), scaleFactor: async () => scale },
    windows: {
      get: async (label) => (missing.includes(label) ? null : { show: async () => shown.push(label) }),
    },
    send: async (label, event, payload) => sent.push([label, event, payload]),
    keyboardRect: () => keyboard,
    qelSize: () => size,
    log: { info, warn },
    timers: { setTimeout, clearTimeout },
  })
  return {
    pet,
    driver,
    sent,
    shown,
    pos,
    info,
    warn,
    setKeyboard: (k) => (keyboard = k),
    homes: () => sent.filter((s) => s[1] === 'tidlo-qel-home'),
    pounces: () => sent.filter((s) => s[1] === 'tidlo-qel-pounce'),
    hides: () => sent.filter((s) => s[1] === 'tidlo-qel-hide').map((s) => s[0]),
  }
}

const flush = () => vi.advanceTimersByTimeAsync(0)

// A typing spell whose companions have their home points.
async function placed(opts) {
  const w = world(opts)
  w.pet.state = 'typing'
  w.driver.tick(Date.now())
  await flush()
  return w
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(5_000_000)
})
afterEach(() => vi.useRealTimers())

describe('home points', () => {
  // [what, keyboard, ball size, points]
  it.each([
    [
      'a quarter of the keyboard each side when that is wider',
      { x: 10, y: 100, width: 200, height: 60 },
      36,
      [
        { x: 62, y: 138 },
        { x: 158, y: 138 },
      ],
    ],
    [
      'a 44 px ball keeps 32 px each side of the middle',
      { x: 0, y: 100, width: 100, height: 60 },
      44,
      [
        { x: 18, y: 134 },
        { x: 82, y: 134 },
      ],
    ],
    [
      'a 22 px ball on the same keyboard: the quarter wins',
      { x: 0, y: 100, width: 100, height: 60 },
      22,
      [
        { x: 26, y: 145 },
        { x: 74, y: 145 },
      ],
    ],
  ])('%s', (_what, k, q, points) => {
    const got = homePoints(k, q)
    got.forEach((p, i) => {
      expect(p.x).toBeCloseTo(points[i].x, 6)
      expect(p.y).toBeCloseTo(points[i].y, 6)
    })
  })

  // [x, nearest]
  it.each([
    [0, 1],
    [100, 1],
    [110, 1],
    [111, 2],
    [500, 2],
  ])('a key at x %d is nearest companion %d', (x, idx) => {
    expect(
      nearestHome(
        [
          { x: 60, y: 0 },
          { x: 160, y: 0 },
        ],
        x,
      ),
    ).toBe(idx)
  })

  it('the placement key names the rounded keyboard and the window place, or leaves the place empty', () => {
    expect(placementKey({ x: 1.4, y: 2.6, width: 3.5, height: 4 }, { x: 5, y: 6 })).toBe('1,3,4,4,5,6')
    expect(placementKey({ x: 1, y: 2, width: 3, height: 4 }, null)).toBe('1,2,3,4,')
  })
})

describe('a typing spell', () => {
  it('the first typing tick shows qel1 and qel2, homes them in screen px and logs the placement once', async () => {
    const w = await placed()
    expect(w.shown).toEqual(['qel1', 'qel2'])
    // keyboard 10,120 160×60, ball 36: points (51.6, 158) and (128.4, 158) in canvas px, × 2 + (1000, 500)
    expect(w.homes()).toEqual([
      ['qel1', 'tidlo-qel-home', { x: 1103, y: 816, roam: true, idx: 1 }],
      ['qel2', 'tidlo-qel-home', { x: 1257, y: 816, roam: true, idx: 2 }],
    ])
    await vi.advanceTimersByTimeAsync(700)
    expect(w.homes().length).toBe(6)
    expect(w.info.mock.calls).toHaveLength(2)
    expect(w.info.mock.calls).toEqual(
      expect.arrayContaining([
        ['[cat] Qelu摆位', { canvas: '210x210', kbd: '10,120 160x60', pts: '1103,816 / 1257,816' }],
        ['[cat] Qelu出场（独立小窗）', { count: 2 }],
      ]),
    )
  })

  it('a missing companion window is skipped', async () => {
    const w = world({ missing: ['qel1'] })
    w.pet.state = 'typing'
    w.driver.tick(Date.now())
    await flush()
    expect(w.shown).toEqual(['qel2'])
    expect(w.warn).not.toHaveBeenCalled()
  })

  it('nothing is homed before the pack gives a keyboard', async () => {
    const w = world({ kbd: null })
    w.pet.state = 'typing'
    w.driver.tick(Date.now())
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.homes()).toEqual([])
    await w.driver.pounceQel(50, 150)
    expect(w.pounces()).toEqual([])
  })

  it('re-homes when the window or the keyboard moves, at most every 400 ms', async () => {
    const w = await placed()
    await vi.advanceTimersByTimeAsync(700)
    const before = w.homes().length
    const t = Date.now()
    w.driver.tick(t)
    await flush()
    expect(w.homes().length).toBe(before)
    w.pos.x = 1100
    w.driver.tick(t + 100)
    await flush()
    expect(w.homes().length).toBe(before)
    w.driver.tick(t + 400)
    await flush()
    expect(
      w
        .homes()
        .slice(before)
        .map((h) => h[2].x),
    ).toEqual([1203, 1357])
    w.setKeyboard({ x: 20, y: 120, width: 160, height: 60 })
    w.driver.tick(t + 800)
    await flush()
    expect(
      w
        .homes()
        .slice(before + 2)
        .map((h) => h[2].x),
    ).toEqual([1223, 1377])
  })

  it('leaving typing hides all three windows, once, and drops the homes still due', async () => {
    const w = await placed()
    const homed = w.homes().length
    w.pet.state = 'rest'
    w.driver.tick(Date.now())
    w.driver.tick(Date.now() + 40)
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.hides()).toEqual(['qel1', 'qel2', 'qel3'])
    expect(w.homes().length).toBe(homed)
  })

  it('the next spell shows, homes and logs its placement afresh', async () => {
    const w = await placed()
    w.pet.state = 'sit'
    w.driver.tick(Date.now())
    w.pet.state = 'typing'
    w.driver.tick(Date.now() + 40)
    await flush()
    expect(w.shown).toEqual(['qel1', 'qel2', 'qel1', 'qel2'])
    expect(w.homes().length).toBe(4)
    expect(w.info.mock.calls.filter((c) => c[0] === '[cat] Qelu摆位').length).toBe(2)
  })
})

describe('pouncing', () => {
  it('sends the nearest companion to the key in screen px, and logs nothing of it', async () => {
    const w = await placed()
    const logged = w.info.mock.calls.length
    await w.driver.pounceQel(30.2, 140.4)
    await w.driver.pounceQel(150, 140)
    await w.driver.pounceQel(90, 140)
    expect(w.pounces()).toEqual([
      ['qel1', 'tidlo-qel-pounce', { x: 1060, y: 781, idx: 1 }],
      ['qel2', 'tidlo-qel-pounce', { x: 1300, y: 780, idx: 2 }],
      ['qel1', 'tidlo-qel-pounce', { x: 1180, y: 780, idx: 1 }],
    ])
    expect(w.info.mock.calls.length).toBe(logged)
    expect(w.warn).not.toHaveBeenCalled()
  })

  it('no pounce before the spell has its home points', async () => {
    const w = world()
    w.pet.state = 'typing'
    await w.driver.pounceQel(30, 140)
    expect(w.pounces()).toEqual([])
  })

  it('the first key of a later spell finds no home points from the one before', async () => {
    const w = await placed()
    w.pet.state = 'rest'
    w.driver.tick(Date.now())
    w.pet.state = 'typing'
    await w.driver.pounceQel(30, 140)
    expect(w.pounces()).toEqual([])
  })

  it('a pounce whose conversion resumes after the spell ended is not sent', async () => {
    const w = await placed()
    const going = w.driver.pounceQel(30, 140)
    w.driver.hideQelWindows()
    await going
    expect(w.pounces()).toEqual([])
  })
})
