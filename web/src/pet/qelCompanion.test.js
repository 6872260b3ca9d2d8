import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ballPose, createQelCompanion, hopPlan, pointFor, qelIndex, spriteAt } from './qelCompanion.js'

// A companion window of 140 × 110 logical px at `scale`, its events, a canvas and a frame clock.
function world({ label = 'qel1', scale = 1, loaded = true, randoms = [0.5] } = {}) {
  const moves = []
  const handlers = new Map()
  const frameQueue = []
  const drawn = []
  let size = 36
  const win = {
    label,
    failMoves: false,
    hidden: 0,
    scaleFactor: async () => scale,
    innerSize: async () => ({ width: 140 * scale, height: 110 * scale }),
    setPosition: vi.fn(async (x, y) => {
      if (win.failMoves) throw new Error('gone')
      moves.push({ x, y, t: Date.now() })
    }),
    hide: vi.fn(async () => {
      win.hidden++
    }),
  }
  const ctx = {
    setTransform: vi.fn(),
    clearRect: vi.fn(),
    save: vi.fn(),
    restore: vi.fn(),
    translate: vi.fn(),
    scale: vi.fn(),
  }
  const canvas = { clientWidth: 140, clientHeight: 110, width: 0, height: 0, getContext: () => ctx }
  let r = 0
  const c = createQelCompanion({
    now: () => Date.now(),
    random: () => randoms[r++ % randoms.length],
    timers: { setTimeout, clearTimeout, setInterval, clearInterval },
    frames: {
      request: (fn) => frameQueue.push(fn),
      cancel: () => {},
    },
    win,
    listen: async (event, handler) => {
      handlers.set(event, handler)
      return () => handlers.delete(event)
    },
    sprites: {
      loadQelSprites: async () => loaded,
      drawQel: (_ctx, x, y, s, name) => drawn.push({ x, y, size: s, name }),
    },
    qelSize: () => size,
    canvas,
    devicePixelRatio: () => scale,
  })
  return {
    c,
    win,
    ctx,
    canvas,
    moves,
    drawn,
    handlers,
    setSize: (s) => (size = s),
    send: (event, payload) => handlers.get(event)?.(payload),
    // Runs the frame the page would draw next.
    frame: () => frameQueue.shift()?.(),
  }
}

const flush = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(1_000_000)
})
afterEach(() => vi.useRealTimers())

describe('hop length and height', () => {
  // [what, distance, minDuration, minHeight, duration, arc]
  it.each([
    ['a pounce over 100 px', 100, 260, 34, 345, 36],
    ['a pounce over 600 px', 600, 260, 34, 720, 72],
    ['a short pounce keeps its least height and time', 10, 260, 34, 268.5, 34],
    ['an idle hop over 100 px', 100, 340, 18, 345, 36],
    ['a short idle hop', 20, 340, 18, 340, 18],
    ['a glide home has no arc', 100, 300, 0, 345, 0],
  ])('%s', (_what, d, minDuration, minHeight, duration, arc) => {
    const plan = hopPlan(d, minDuration, minHeight)
    expect(plan.duration).toBeCloseTo(duration, 6)
    expect(plan.arc).toBeCloseTo(arc, 6)
  })
})

describe('which companion a payload is for', () => {
  // [label, payload, taken]
  it.each([
    ['qel1', { x: 1, y: 2, idx: 1 }, true],
    ['qel1', { x: 1, y: 2, idx: 2 }, false],
    ['qel1', { x: 1, y: 2 }, true],
    ['qel2', { x: 1, y: 2, idx: 2 }, true],
    ['qel2', { x: 1, y: 2, idx: 1 }, false],
    ['qel', { x: 1, y: 2, idx: 1 }, true],
    ['qel', { x: 1, y: 2, idx: 2 }, false],
    ['qel1', { x: 'a', y: 2, idx: 1 }, false],
    ['qel1', { y: 2 }, false],
    ['qel1', null, false],
  ])('%s takes %j: %s', (label, payload, taken) => {
    expect(pointFor(payload, qelIndex(label)) !== null).toBe(taken)
  })

  it('a home event for idx 2 leaves qel1 where it is and hidden', async () => {
    const w = world({ label: 'qel1' })
    await w.c.start()
    w.send('tidlo-qel-home', { x: 500, y: 300, roam: true, idx: 2 })
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.moves).toEqual([])
    expect(w.c.state.visible).toBe(false)
    w.send('tidlo-qel-home', { x: 500, y: 300, roam: true, idx: 1 })
    await flush()
    expect(w.moves).toEqual([{ x: 430, y: 245, t: expect.any(Number) }])
    expect(w.c.state.visible).toBe(true)
  })
})

// A companion resting at (500, 300): its window's top-left is (430, 245).
async function atHome(opts) {
  const w = world(opts)
  await w.c.start()
  w.send('tidlo-qel-home', { x: 500, y: 300, roam: true, idx: 1 })
  await flush()
  w.moves.length = 0
  return w
}

describe('moving the window', () => {
  it('the first home places the window centred on it at once, in physical px', async () => {
    const w = world({ scale: 2 })
    await w.c.start()
    w.send('tidlo-qel-home', { x: 1001, y: 601, idx: 1 })
    await flush()
    expect(w.moves.map(({ x, y }) => [x, y])).toEqual([[861, 491]])
    expect(w.c.state.centre).toEqual({ x: 1001, y: 601 })
  })

  it('a pounce over 100 px lasts 345 ms, arcs 36 px, squashes on landing and glides home 420 ms later', async () => {
    const w = await atHome()
    const start = Date.now()
    w.send('tidlo-qel-pounce', { x: 600, y: 310, idx: 1 })
    await vi.advanceTimersByTimeAsync(344)
    expect(w.c.state.hopDuration).toBe(345)
    expect(Math.min(...w.moves.map((m) => m.y))).toBe(245 - 36)
    expect(w.c.state.squashUntil).toBe(0)
    await vi.advanceTimersByTimeAsync(16)
    const landed = w.moves.at(-1)
    expect([landed.x, landed.y]).toEqual([530, 245])
    expect(landed.t - start).toBeGreaterThanOrEqual(345)
    expect(w.c.state.squashUntil).toBe(landed.t + 140)
    const count = w.moves.length
    await vi.advanceTimersByTimeAsync(400)
    expect(w.moves.length).toBe(count)
    await vi.advanceTimersByTimeAsync(400)
    const back = w.moves.slice(count)
    expect(back.length).toBeGreaterThan(3)
    expect(back.every((m) => m.y === 245)).toBe(true)
    expect([back.at(-1).x, back.at(-1).y]).toEqual([430, 245])
  })

  it('a pounce over 600 px lasts 720 ms and arcs 72 px', async () => {
    const w = await atHome()
    w.send('tidlo-qel-pounce', { x: 1100, y: 310 })
    await vi.advanceTimersByTimeAsync(700)
    expect(w.c.state.hopDuration).toBe(720)
    expect(Math.min(...w.moves.map((m) => m.y))).toBe(245 - 72)
  })

  it('a pounce before the first home moves nothing', async () => {
    const w = world()
    await w.c.start()
    w.send('tidlo-qel-pounce', { x: 600, y: 310, idx: 1 })
    await vi.advanceTimersByTimeAsync(2000)
    expect(w.moves).toEqual([])
  })

  it('goHome from within 1.5 px of home does nothing, from farther it glides without an arc', async () => {
    const w = await atHome()
    w.send('tidlo-qel-home', { x: 501.5, y: 298.5, idx: 1 })
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.moves).toEqual([])
    w.send('tidlo-qel-home', { x: 560, y: 300, idx: 1 })
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.moves.length).toBeGreaterThan(3)
    expect(w.moves.every((m) => m.y === 245)).toBe(true)
    expect(w.moves.at(-1).x).toBe(490)
    expect(w.c.state.squashUntil).toBe(0)
  })

  it('a newer pounce while the first waits to go home is not cut short by that return', async () => {
    const w = await atHome()
    w.send('tidlo-qel-pounce', { x: 600, y: 310 })
    await vi.advanceTimersByTimeAsync(400)
    w.send('tidlo-qel-pounce', { x: 400, y: 310 })
    // the second hop (200 px, 430 ms) is under way when the first one's return was due
    await vi.advanceTimersByTimeAsync(500)
    expect(w.moves.at(-1)).toMatchObject({ x: 330, y: 245 })
  })

  it('a failing move ends the hop at once', async () => {
    const w = await atHome()
    w.win.failMoves = true
    w.send('tidlo-qel-pounce', { x: 600, y: 310 })
    await vi.advanceTimersByTimeAsync(40)
    const calls = w.win.setPosition.mock.calls.length
    await vi.advanceTimersByTimeAsync(1000)
    expect(w.win.setPosition.mock.calls.length).toBe(calls)
    expect(w.c.state.hopDuration).toBe(0)
  })

  it('hiding stops a hop under way, hides the window and its return home never comes', async () => {
    const w = await atHome()
    w.send('tidlo-qel-pounce', { x: 600, y: 310 })
    await vi.advanceTimersByTimeAsync(100)
    w.send('tidlo-qel-hide', {})
    await flush()
    const count = w.moves.length
    await vi.advanceTimersByTimeAsync(3000)
    expect(w.moves.length).toBe(count)
    expect(w.win.hidden).toBe(1)
    expect(w.c.state.visible).toBe(false)
  })

  it('idle hops start once the time drawn at home has come, and replace each other', async () => {
    // next idle hop = home + 4000 + 0.5 × 6000; the hop itself: x + 0, y − 70 + 45
    const w = await atHome({ randoms: [0.5] })
    await vi.advanceTimersByTimeAsync(6700)
    expect(w.moves).toEqual([])
    await vi.advanceTimersByTimeAsync(700)
    expect(w.c.state.hopDuration).toBe(340)
    await vi.advanceTimersByTimeAsync(400)
    expect(w.moves.at(-1)).toMatchObject({ x: 430, y: 220 })
    expect(Math.min(...w.moves.map((m) => m.y))).toBeLessThan(220)
  })

  it('no idle hop while hidden', async () => {
    const w = await atHome()
    w.send('tidlo-qel-hide', {})
    await vi.advanceTimersByTimeAsync(20000)
    expect(w.moves).toEqual([])
  })
})

describe('the picture', () => {
  // [now, fastEyesUntil, sprite]
  it.each([
    [180, 1000, 'open1'],
    [90, 1000, 'open2'],
    [1000, 1000, 'eyes1'],
    [0, 0, 'eyes2'],
    [2399, 0, 'eyes1'],
    [2400, 0, 'eyes2'],
    [2600, 0, 'eyes1'],
  ])('at %d with open eyes until %d: %s', (now, until, sprite) => {
    expect(spriteAt(now, until)).toBe(sprite)
  })

  // [what, now, record, {bob, sx, sy}]
  it.each([
    ['at rest', 1000, {}, { bob: 0, sx: 1, sy: 1 }],
    ['bobbing halfway', 1000, { bobUntil: 1130 }, { bob: 8, sx: 1, sy: 1 }],
    ['mid-hop', 1150, { hopStart: 1000, hopDuration: 300 }, { bob: 0, sx: 0.91, sy: 1.14 }],
    ['just landed', 1000, { hopStart: 500, hopDuration: 300, squashUntil: 1140 }, { bob: 0, sx: 1.18, sy: 0.8 }],
    ['half squashed', 1070, { hopStart: 500, hopDuration: 300, squashUntil: 1140 }, { bob: 0, sx: 1.09, sy: 0.9 }],
  ])('%s', (_what, now, record, pose) => {
    const got = ballPose(now, { bobUntil: 0, hopStart: 0, hopDuration: 0, squashUntil: 0, ...record })
    for (const k of ['bob', 'sx', 'sy']) expect(got[k]).toBeCloseTo(pose[k], 6)
  })

  it('draws nothing before the first home, then the ball at the size of that frame', async () => {
    const w = world({ scale: 2 })
    await w.c.start()
    w.frame()
    expect(w.drawn).toEqual([])
    expect([w.canvas.width, w.canvas.height]).toEqual([280, 220])
    expect(w.ctx.setTransform).toHaveBeenLastCalledWith(2, 0, 0, 2, 0, 0)
    w.send('tidlo-qel-home', { x: 500, y: 300 })
    await flush()
    vi.setSystemTime(1_000_250)
    w.frame()
    w.setSize(44)
    w.frame()
    expect(w.drawn.map((d) => d.size)).toEqual([36, 44])
    expect(w.ctx.translate).toHaveBeenLastCalledWith(70, 55)
  })

  it('draws the bob and the stretch about the canvas centre', async () => {
    const w = await atHome()
    w.send('tidlo-qel-pounce', { x: 600, y: 310 })
    await flush()
    const t = Date.now()
    vi.setSystemTime(t + 130)
    w.frame()
    const pose = ballPose(t + 130, w.c.state)
    expect(pose.bob).toBeCloseTo(8, 6)
    expect(w.ctx.scale).toHaveBeenLastCalledWith(pose.sx, pose.sy)
    const [x, y] = w.ctx.translate.mock.lastCall
    expect(x).toBe(70)
    expect(y).toBeCloseTo(55 - 8 - (pose.sy - 1) * 36 * 0.5, 6)
    expect(w.drawn.at(-1).name).toMatch(/^open[12]$/)
  })

  it('sprites that cannot load draw nothing, but the window still moves', async () => {
    const w = world({ loaded: false })
    await w.c.start()
    w.send('tidlo-qel-home', { x: 500, y: 300 })
    await flush()
    w.frame()
    expect(w.drawn).toEqual([])
    expect(w.moves.length).toBe(1)
  })

  it('stop ends the frames, the timers and the listeners', async () => {
    const w = await atHome()
    w.c.stop()
    expect(w.handlers.size).toBe(0)
    await vi.advanceTimersByTimeAsync(20000)
    expect(w.moves).toEqual([])
  })
})
