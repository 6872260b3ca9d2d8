import { describe, expect, it } from 'vitest'
import {
  ballOnScreen,
  ballPointer,
  ballWindowSize,
  BALL_POINTER_IDLE,
  canApply,
  clampPanelHeight,
  heightStep,
  keepInside,
  needsResize,
  panelHeightFor,
  parseNativeBall,
  parseStoredPosition,
  positionText,
  toStoredPoint,
} from './geometry.js'

// Monitors as the framework reports them: physical origin and size.
const mon = (x, y, width, height) => ({
  name: `m${x},${y}`,
  position: { x, y },
  size: { width, height },
  scaleFactor: 1,
})
const PRIMARY = mon(0, 0, 1920, 1080)
const LEFT = mon(-1440, 87, 1440, 900) // a monitor left of the primary, a little lower
const HIDPI = mon(1920, 0, 3840, 2160) // scale 2 on the right: physical pixels throughout

describe('keepInside', () => {
  // [case, window position, window size (physical), monitor, expected new position or null]
  it.each([
    ['inside: stays', { x: 100, y: 100 }, { width: 300, height: 560 }, PRIMARY, null],
    [
      'half off the right edge: right edges meet',
      { x: 1770, y: 100 },
      { width: 300, height: 560 },
      PRIMARY,
      { x: 1620, y: 100 },
    ],
    ['off the bottom', { x: 100, y: 900 }, { width: 300, height: 560 }, PRIMARY, { x: 100, y: 520 }],
    ['above and left of the monitor', { x: -50, y: -20 }, { width: 64, height: 64 }, PRIMARY, { x: 0, y: 0 }],
    [
      'taller than the monitor: the top-left corner stays on it',
      { x: 100, y: 300 },
      { width: 300, height: 1200 },
      PRIMARY,
      { x: 100, y: 0 },
    ],
    ['exactly at the bottom-right corner', { x: 1856, y: 1016 }, { width: 64, height: 64 }, PRIMARY, null],
    ['one pixel past it', { x: 1857, y: 1017 }, { width: 64, height: 64 }, PRIMARY, { x: 1856, y: 1016 }],
    [
      'a monitor with negative coordinates',
      { x: -100, y: 950 },
      { width: 300, height: 560 },
      LEFT,
      { x: -300, y: 427 },
    ],
    [
      'scale 2: a 300 x 560 panel is 600 x 1120 physical',
      { x: 5500, y: 1500 },
      { width: 600, height: 1120 },
      HIDPI,
      { x: 5160, y: 1040 },
    ],
    ['no monitor', { x: 5000, y: 5000 }, { width: 64, height: 64 }, null, null],
    ['a position that is not a number', { x: NaN, y: 10 }, { width: 64, height: 64 }, PRIMARY, null],
    ['a monitor without a size', { x: 10, y: 10 }, { width: 64, height: 64 }, { position: { x: 0, y: 0 } }, null],
  ])('%s', (_case, pos, size, monitor, expected) => {
    expect(keepInside(pos, size, monitor)).toEqual(expected)
  })
})

describe('ballOnScreen', () => {
  // On the primary monitor a ball may go to x = 1920 - 40 and y = 1080 - 40, and 8 px past 0.
  it.each([
    ['right limit', { x: 1880, y: 500 }, [PRIMARY], { action: 'keep' }],
    ['one pixel right of it', { x: 1881, y: 500 }, [PRIMARY], { action: 'move', to: { x: 1780, y: 900 } }],
    ['left limit', { x: -8, y: 500 }, [PRIMARY], { action: 'keep' }],
    ['one pixel left of it', { x: -9, y: 500 }, [PRIMARY], { action: 'move', to: { x: 1780, y: 900 } }],
    ['bottom limit', { x: 500, y: 1040 }, [PRIMARY], { action: 'keep' }],
    ['below it', { x: 500, y: 1041 }, [PRIMARY], { action: 'move', to: { x: 1780, y: 900 } }],
    ['top limit', { x: 500, y: -8 }, [PRIMARY], { action: 'keep' }],
    ['on the monitor left of the first one', { x: -300, y: 400 }, [PRIMARY, LEFT], { action: 'keep' }],
    ['on the second monitor only', { x: 3000, y: 100 }, [PRIMARY, HIDPI], { action: 'keep' }],
    [
      'off every monitor: the first monitor gives the spot',
      { x: 9000, y: 100 },
      [LEFT, PRIMARY],
      { action: 'move', to: { x: -140, y: 807 } },
    ],
    ['both coordinates negative: no position to check', { x: -1, y: -1 }, [PRIMARY], { action: 'skip' }],
    ['far up-left is skipped too', { x: -5000, y: -5000 }, [PRIMARY], { action: 'skip' }],
    ['no monitors known: kept', { x: 9000, y: 9000 }, [], { action: 'keep' }],
    ['monitors not a list: kept', { x: 9000, y: 9000 }, null, { action: 'keep' }],
    ['no position', null, [PRIMARY], { action: 'skip' }],
  ])('%s', (_case, pos, monitors, expected) => {
    expect(ballOnScreen(pos, monitors)).toEqual(expected)
  })
})

describe('stored positions', () => {
  it.each([
    [{ x: 0, y: 0 }, true],
    [{ x: 100, y: 200 }, true],
    [{ x: -30, y: 400 }, false],
    [{ x: 10, y: -1 }, false],
    [{ x: -1, y: -1 }, false],
    [{ x: Infinity, y: 0 }, false],
    [null, false],
  ])('%j can be applied: %s', (pos, ok) => {
    expect(canApply(pos)).toBe(ok)
  })

  it.each([
    ['{"x":100,"y":200}', { x: 100, y: 200 }],
    ['{"x":-30,"y":400,"extra":1}', { x: -30, y: 400 }],
    ['{"x":"100","y":200}', null],
    ['{"x":100}', null],
    ['[100,200]', null],
    ['null', null],
    ['not json', null],
    ['', null],
    [null, null],
  ])('local record %j reads %j', (raw, pos) => {
    expect(parseStoredPosition(raw)).toEqual(pos)
  })

  it.each([
    [[12, 34], { x: 12, y: 34 }],
    [[-1440, 87, 5], { x: -1440, y: 87 }],
    [['12', 34], null],
    [[12], null],
    [null, null],
    [{ x: 1, y: 2 }, null],
  ])('native answer %j reads %j', (answer, pos) => {
    expect(parseNativeBall(answer)).toEqual(pos)
  })

  it.each([
    [[100.4, -20.6], { x: 100, y: -21 }],
    [[-2147483648, 2147483647], { x: -2147483648, y: 2147483647 }],
    [[3e10, -3e10], { x: 2147483647, y: -2147483648 }],
    [[NaN, 1], null],
  ])('%j is stored as %j', ([x, y], expected) => {
    expect(toStoredPoint(x, y)).toEqual(expected)
  })

  it.each([
    [{ x: 12, y: -34 }, '12,-34'],
    [{ x: -1, y: -1 }, '-1,-1'],
    [null, '-1,-1'],
  ])('%j logs as %s', (pos, text) => {
    expect(positionText(pos)).toBe(text)
  })
})

describe('window sizes', () => {
  it.each([
    [false, { width: 64, height: 64 }],
    [true, { width: 196, height: 186 }],
  ])('ball window with the cat form %s', (cat, size) => {
    expect(ballWindowSize(cat)).toEqual(size)
  })

  it.each([
    [{ header: 40, content: 200, footer: 24 }, 270],
    [{ header: 40.2, content: 200.1, footer: 24.1 }, 271],
    [{ header: 10, content: 20, footer: 10 }, 150],
    [{ header: 40, content: 2000, footer: 24 }, 780],
    [{ header: 40, content: NaN, footer: 24 }, 150],
    [undefined, 150],
  ])('panel height for %j is %d', (parts, h) => {
    expect(panelHeightFor(parts)).toBe(h)
  })

  it.each([
    [100, 150],
    [500, 500],
    [900, 780],
    [NaN, 150],
  ])('clampPanelHeight(%d) = %d', (h, clamped) => {
    expect(clampPanelHeight(h)).toBe(clamped)
  })

  it.each([
    [402, 400, false],
    [403, 400, true],
    [397, 400, true],
    [398, 400, false],
  ])('measured %d against target %d resizes: %s', (measured, target, yes) => {
    expect(needsResize(measured, target)).toBe(yes)
  })
})

describe('the height animation', () => {
  function run(current, target) {
    const sets = []
    for (let i = 0; i < 100; i++) {
      const step = heightStep(current, target)
      current = step.current
      if (step.set !== null) sets.push(step.set)
      if (step.done) return { sets, current }
    }
    throw new Error('never arrived')
  }

  it('eases a quarter of the gap per frame and ends on the target', () => {
    const { sets, current } = run(300, 400)
    expect(sets.slice(0, 3)).toEqual([325, 344, 358])
    expect(sets.at(-1)).toBe(400)
    expect(current).toBe(400)
    for (let i = 1; i < sets.length; i++) expect(sets[i]).toBeGreaterThanOrEqual(sets[i - 1])
  })

  it('shrinks the same way', () => {
    const { sets } = run(560, 200)
    expect(sets[0]).toBe(470)
    expect(sets.at(-1)).toBe(200)
  })

  it.each([
    [399.6, 400, null],
    [400.4, 400, null],
    [399.2, 400, 400],
  ])('within a pixel: %d → %d sets %s', (current, target, set) => {
    expect(heightStep(current, target)).toMatchObject({ current: target, set, done: true })
  })
})

describe("the plain ball's pointer", () => {
  function play(events) {
    let state = BALL_POINTER_IDLE
    const actions = []
    for (const [type, x, y] of events) {
      const r = ballPointer(state, { type, x, y })
      state = r.state
      if (r.action) actions.push(r.action)
    }
    return actions
  }

  it.each([
    [
      'press and release on the spot',
      [
        ['press', 30, 30],
        ['release', 30, 30],
      ],
      ['expand'],
    ],
    [
      'a move of 3 px, then release',
      [
        ['press', 30, 30],
        ['move', 33, 30],
        ['release', 33, 30],
      ],
      ['expand'],
    ],
    [
      'a move of 4 px starts a drag, and the release does not expand',
      [
        ['press', 30, 30],
        ['move', 34, 30],
        ['release', 34, 30],
      ],
      ['drag'],
    ],
    [
      '4 px down also drags',
      [
        ['press', 30, 30],
        ['move', 30, 26],
      ],
      ['drag'],
    ],
    [
      'the drag starts once',
      [
        ['press', 30, 30],
        ['move', 40, 30],
        ['move', 50, 30],
      ],
      ['drag'],
    ],
    [
      'moves without a press do nothing',
      [
        ['move', 50, 50],
        ['release', 50, 50],
      ],
      [],
    ],
    [
      'a release 5 px away without a move event is no click',
      [
        ['press', 30, 30],
        ['release', 35, 30],
      ],
      [],
    ],
    [
      'a release 4 px away is still a click',
      [
        ['press', 30, 30],
        ['release', 34, 34],
      ],
      ['expand'],
    ],
    [
      'a new press after a drag starts afresh',
      [
        ['press', 30, 30],
        ['move', 40, 30],
        ['press', 30, 30],
        ['release', 30, 30],
      ],
      ['drag', 'expand'],
    ],
  ])('%s', (_case, events, actions) => {
    expect(play(events)).toEqual(actions)
  })
})
