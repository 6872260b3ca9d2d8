import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { restoreFloatGeometry } from './floatRestore.js'
import { resetLogger } from '../core/logger.js'
import { LogicalSize } from '../framework/dpi.js'
import { Window } from '../framework/window.js'
import { installDesktop, monitor } from '../framework/desktop.fixture.js'
import { createFloatWindow, KEY_FLOAT_BALL, KEY_FLOAT_BALL_POS, KEY_FLOAT_PANEL_POS } from './floatWindow.js'

let desktop
let ctl
let frames
let logs

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 })
  localStorage.clear()
  logs = []
  vi.spyOn(console, 'log').mockImplementation((line) => logs.push(line))
  vi.spyOn(console, 'warn').mockImplementation((line) => logs.push(line))
  frames = []
  delete document.documentElement.dataset.catWalking
  delete document.documentElement.dataset.catBusy
})
afterEach(() => {
  ctl?.dispose()
  ctl = undefined
  desktop?.fake.uninstall()
  resetLogger()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

function start({
  ball = false,
  cat = false,
  onTop = true,
  measure = () => 320,
  local = {},
  ratio = 1,
  ...desktopOptions
} = {}) {
  localStorage.setItem(KEY_FLOAT_BALL, ball ? '1' : '0')
  for (const [key, value] of Object.entries(local)) localStorage.setItem(key, value)
  desktop = installDesktop(desktopOptions)
  ctl = createFloatWindow({
    win: new Window('float'),
    catForm: () => cat,
    panelOnTop: () => onTop,
    measure,
    requestFrame: (cb) => frames.push(cb),
    observeContent: () => {},
    innerHeight: () => 560,
    pixelRatio: () => ratio,
  })
  return ctl
}

const flush = () => vi.advanceTimersByTimeAsync(0)
function runFrames(limit = 200) {
  for (let i = 0; i < limit && frames.length > 0; i++) frames.shift()()
}
const stored = (key) => JSON.parse(localStorage.getItem(key))

describe('collapsing to the ball and expanding again', () => {
  it('collapses with the ball flags, in order, and shows the ball at its stored spot, not where the panel was', async () => {
    const flagSeen = []
    start({
      window: { x: 200, y: 150, width: 300, height: 400 },
      storedBall: [1500, 700],
      handlers: { 'plugin:window|set_resizable': () => flagSeen.push(localStorage.getItem(KEY_FLOAT_BALL)) && null },
    })
    await ctl.setup()
    desktop.clearCalls()
    await ctl.setBallMode(true)
    expect(flagSeen.at(-1)).toBe('1')
    expect(desktop.ops()).toEqual([
      'set_resizable false',
      'set_always_on_top true',
      'set_float_glass false',
      'set_shadow false',
      'set_size 64x64',
      'set_position 1500,700',
    ])
    expect(desktop.win).toMatchObject({ x: 1500, y: 700, width: 64, height: 64 })
    expect(ctl.state.ballPos).toEqual({ x: 1500, y: 700 })
    expect(desktop.file.ball).toEqual([1500, 700])
  })

  it('collapses the cat form to 196 x 186', async () => {
    start({ cat: true, storedBall: [10, 10] })
    await ctl.setup()
    await ctl.setBallMode(true)
    expect(desktop.win).toMatchObject({ width: 196, height: 186, x: 10, y: 10 })
  })

  it('a ball without a stored spot stays where the panel was', async () => {
    start({ window: { x: 200, y: 150, width: 300, height: 400 } })
    await ctl.setup()
    desktop.clearCalls()
    await ctl.setBallMode(true)
    expect(desktop.ops()).not.toContain('set_position 200,150')
    expect(desktop.ops().some((op) => op.startsWith('set_position'))).toBe(false)
    expect(desktop.win).toMatchObject({ x: 200, y: 150, width: 64, height: 64 })
  })

  it('expands: stores the ball spot natively and locally, opens the panel there and moves it inside the monitor', async () => {
    start({
      ball: true,
      storedBall: [1850, 1000],
      window: { x: 1850, y: 1000, width: 64, height: 64 },
      measure: () => 320,
      onTop: false,
    })
    await ctl.setup()
    desktop.userMove(1840, 990)
    desktop.clearCalls()
    await ctl.setBallMode(false)
    expect(localStorage.getItem(KEY_FLOAT_BALL)).toBe('0')
    expect(desktop.ops()).toEqual([
      'set_resizable true',
      'outer_position',
      'save_float_ball 1840,990',
      'set_always_on_top false',
      'set_float_glass true',
      'set_shadow true',
      'set_size 300x320',
      'current_monitor',
      'outer_position',
      'outer_size',
      'set_position 1620,760',
    ])
    expect(stored(KEY_FLOAT_BALL_POS)).toEqual({ x: 1840, y: 990 })
    expect(desktop.file.ball).toEqual([1840, 990])
    expect(ctl.state).toMatchObject({ current: 320, target: 320, shown: 320 })
  })

  it('expanding uses the measured height inside 150..780', async () => {
    start({ ball: true, measure: () => 2000, window: { x: 0, y: 0, width: 64, height: 64 } })
    await ctl.setup()
    await ctl.setBallMode(false)
    expect(desktop.win.height).toBe(780)
  })

  it('a second switch started while the first one runs wins', async () => {
    start({ storedBall: [1500, 700], window: { x: 200, y: 150, width: 300, height: 400 } })
    await ctl.setup()
    const first = ctl.setBallMode(true)
    const second = ctl.setBallMode(false)
    await Promise.all([first, second])
    expect(desktop.win.width).toBe(300)
    expect(localStorage.getItem(KEY_FLOAT_BALL)).toBe('0')
  })

  it('a failing operation ends the switch quietly, with the flag already stored', async () => {
    start({
      handlers: {
        'plugin:window|set_resizable': () => {
          throw 'refused'
        },
      },
    })
    await ctl.setup()
    desktop.clearCalls()
    await expect(ctl.setBallMode(true)).resolves.toBeUndefined()
    expect(localStorage.getItem(KEY_FLOAT_BALL)).toBe('1')
    expect(desktop.ops()).toEqual(['set_resizable false'])
  })
})

describe('set-up at mount', () => {
  it.each([
    ['the native point wins over local storage', [300, 400], '{"x":100,"y":200}', { x: 300, y: 400 }, true],
    ['local storage when the file has none', null, '{"x":100,"y":200}', { x: 100, y: 200 }, true],
    ['nothing stored: the window stays, no monitor is read', null, null, { x: 50, y: 60 }, false],
  ])('ball form: %s', async (_case, native, local, where, checked) => {
    start({
      ball: true,
      storedBall: native,
      window: { x: 50, y: 60, width: 300, height: 560 },
      local: local ? { [KEY_FLOAT_BALL_POS]: local } : {},
    })
    await ctl.setup()
    expect(desktop.win).toMatchObject({ ...where, width: 64, height: 64 })
    const check = checked ? ['available_monitors'] : []
    expect(desktop.ops().slice(0, 5)).toEqual(
      [
        'load_float_ball',
        ...check,
        'set_resizable false',
        'set_float_glass false',
        'set_shadow false',
        'set_size 64x64',
      ].slice(0, 5),
    )
  })

  it('a ball position on a monitor left of the first passes the check but is not applied', async () => {
    start({
      ball: true,
      storedBall: [-300, 400],
      window: { x: 50, y: 60, width: 300, height: 560 },
      monitors: [monitor(0, 0, 1920, 1080), monitor(-1440, 0, 1440, 900)],
    })
    await ctl.setup()
    expect(desktop.win).toMatchObject({ x: 50, y: 60 })
    expect(ctl.state.ballPos).toEqual({ x: -300, y: 400 })
    expect(desktop.file.ball).toEqual([-300, 400])
  })

  it('a ball off every monitor falls back to the bottom-right corner and is stored with a warning', async () => {
    start({ ball: true, storedBall: [1881, 500] })
    await ctl.setup()
    expect(desktop.win).toMatchObject({ x: 1780, y: 900, width: 64, height: 64 })
    expect(desktop.file.ball).toEqual([1780, 900])
    expect(stored(KEY_FLOAT_BALL_POS)).toEqual({ x: 1780, y: 900 })
    expect(logs.join('\n')).toMatch(
      /\[WARN\].*\[float\] 球位置越界，回落主屏右下角 \| \{"was":"1881,500","to":"1780,900"\}/,
    )
  })

  it('logs the native point it read', async () => {
    start({ ball: true, storedBall: [12, 34] })
    await ctl.setup()
    expect(logs.join('\n')).toMatch(/\[INFO\].*\[float\] 球位置读盘 \| \{"x":12,"y":34\}/)
  })

  it('panel form: resizable, glass on, at the stored panel position kept inside the monitor, size unchanged', async () => {
    start({ local: { [KEY_FLOAT_PANEL_POS]: '{"x":1800,"y":100}' }, window: { x: 0, y: 0, width: 300, height: 560 } })
    await ctl.setup()
    expect(desktop.ops()).toEqual([
      'load_float_ball',
      'set_resizable true',
      'set_float_glass true',
      'set_position 1800,100',
      'current_monitor',
      'outer_position',
      'outer_size',
      'set_position 1620,100',
    ])
    expect(desktop.win).toMatchObject({ x: 1620, y: 100, width: 300, height: 560 })
  })

  it('its own moves are not recorded', async () => {
    start({ local: { [KEY_FLOAT_PANEL_POS]: '{"x":1800,"y":100}' } })
    await ctl.setup()
    expect(stored(KEY_FLOAT_PANEL_POS)).toEqual({ x: 1800, y: 100 })
    expect(desktop.ops()).not.toContain('save_float_ball 1620,100')
  })
})

describe('recording moves', () => {
  it('moving the panel writes the panel position and calls no native command', async () => {
    start()
    await ctl.setup()
    desktop.clearCalls()
    desktop.userMove(400, 300)
    await flush()
    expect(stored(KEY_FLOAT_PANEL_POS)).toEqual({ x: 400, y: 300 })
    expect(desktop.ops()).toEqual([])
  })

  it('moving the ball stores it locally and natively', async () => {
    start({ ball: true })
    await ctl.setup()
    desktop.userMove(900, 500)
    await flush()
    expect(stored(KEY_FLOAT_BALL_POS)).toEqual({ x: 900, y: 500 })
    expect(desktop.file.ball).toEqual([900, 500])
  })

  it.each(['catWalking', 'catBusy'])('nothing is recorded while the cat sets %s', async (flag) => {
    start({ ball: true, storedBall: [10, 10] })
    await ctl.setup()
    document.documentElement.dataset[flag] = '1'
    desktop.userMove(900, 500)
    await flush()
    expect(desktop.file.ball).toEqual([10, 10])
  })

  it('a resize that leaves the position alone is no move', async () => {
    start({ ball: true, storedBall: [10, 10] })
    await ctl.setup()
    desktop.userMove(700, 700)
    desktop.clearCalls()
    await ctl.resizeBall()
    expect(desktop.ops()).toEqual(['set_size 64x64'])
  })
})

describe("the panel's height", () => {
  async function panelAt(height, measured) {
    let h = measured
    start({ window: { x: 100, y: 100, width: 300, height }, measure: () => h })
    await ctl.setup()
    ctl.state.current = height
    ctl.state.target = height
    return {
      set: (v) => {
        h = v
      },
    }
  }

  it('content 2 px taller does not resize; 3 px does, in eased steps', async () => {
    const content = await panelAt(400, 402)
    ctl.scheduleMeasure()
    await vi.advanceTimersByTimeAsync(60)
    expect(frames).toHaveLength(0)
    content.set(403)
    ctl.scheduleMeasure()
    await vi.advanceTimersByTimeAsync(59)
    expect(frames).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    desktop.clearCalls()
    runFrames()
    const sizes = desktop.ops().filter((op) => op.startsWith('set_size'))
    expect(sizes[0]).toBe('set_size 300x401')
    expect(sizes.at(-1)).toBe('set_size 300x403')
    expect(ctl.state.shown).toBe(403)
  })

  it('measures only after 60 ms of quiet', async () => {
    await panelAt(400, 500)
    for (let i = 0; i < 5; i++) {
      ctl.scheduleMeasure()
      await vi.advanceTimersByTimeAsync(40)
    }
    expect(frames).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(20)
    expect(frames).toHaveLength(1)
  })

  it('a new target while animating changes where the one animation heads', async () => {
    await panelAt(300, 400)
    ctl.animatePanelHeight(400)
    frames.shift()()
    ctl.animatePanelHeight(200)
    expect(frames).toHaveLength(1)
    runFrames()
    expect(desktop.win.height).toBe(200)
  })

  it('stops in ball mode', async () => {
    await panelAt(300, 400)
    ctl.animatePanelHeight(400)
    await ctl.setBallMode(true)
    desktop.clearCalls()
    runFrames()
    expect(desktop.ops()).toEqual([])
  })

  it('a window dragged half off the right edge comes back 160 ms after the next height change', async () => {
    await panelAt(400, 420)
    desktop.userMove(1770, 100)
    ctl.animatePanelHeight(420)
    runFrames()
    await flush()
    expect(desktop.win.x).toBe(1770)
    await vi.advanceTimersByTimeAsync(159)
    expect(desktop.win.x).toBe(1770)
    await vi.advanceTimersByTimeAsync(1)
    expect(desktop.win).toMatchObject({ x: 1620, y: 100, width: 300, height: 420 })
  })

  it('without a height setter (set-up failed or outside the app) nothing is resized', async () => {
    localStorage.setItem(KEY_FLOAT_BALL, '0')
    desktop = installDesktop()
    ctl = createFloatWindow({ win: new Window('float'), inShell: false, requestFrame: (cb) => frames.push(cb) })
    await ctl.setup()
    ctl.animatePanelHeight(400)
    runFrames()
    expect(desktop.ops()).toEqual([])
    expect(ctl.hasHeightSetter()).toBe(false)
  })
})

describe('a height set from outside the panel', () => {
  // A panel that has settled at its content's height.
  async function settledPanel({ measured = 232, ...options } = {}) {
    start({ window: { x: 100, y: 100, width: 300, height: 560 }, measure: () => measured, ...options })
    await ctl.setup()
    ctl.scheduleMeasure()
    await settleHeight()
  }
  async function settleHeight() {
    await vi.advanceTimersByTimeAsync(60)
    runFrames()
    await flush()
  }

  it.each([1, 2])(
    'gives way to the panel after the main window restores the float geometry, at scale %s',
    async (scale) => {
      await settledPanel({ scale, ratio: scale })
      expect(desktop.win.height).toBe(232)
      await restoreFloatGeometry(new Window('float'))
      expect(desktop.win.height).toBe(460)
      await settleHeight()
      expect(desktop.win).toMatchObject({ width: 300, height: 232 })
      expect(ctl.state).toMatchObject({ current: 232, target: 232, shown: 232 })
    },
  )

  it('leaves a width change alone', async () => {
    await settledPanel()
    await new Window('float').setSize(new LogicalSize(340, 232))
    desktop.clearCalls()
    await settleHeight()
    expect(desktop.ops()).toEqual([])
  })

  it('does not fight a height the window system keeps forcing', async () => {
    const kept = ({ value }) => {
      desktop.win.width = value.width
      desktop.win.height = Math.min(600, value.height)
      desktop.fake.fire('tidlo://resize', { width: desktop.win.width, height: desktop.win.height })
      return null
    }
    await settledPanel({ measured: 700, handlers: { 'plugin:window|set_size': kept } })
    for (let i = 0; i < 3; i++) await settleHeight()
    desktop.clearCalls()
    for (let i = 0; i < 5; i++) await settleHeight()
    expect(desktop.ops().filter((op) => op.startsWith('set_size'))).toEqual([])
    expect(frames).toHaveLength(0)
    expect(desktop.win.height).toBe(600)
  })

  it('takes no ball size for the panel', async () => {
    await settledPanel()
    await ctl.setBallMode(true)
    await ctl.setBallMode(false)
    await settleHeight()
    expect(desktop.win).toMatchObject({ width: 300, height: 232 })
  })
})

describe('the first show', () => {
  it('moves the ball to its position once, then keeps it inside; later shows do nothing', async () => {
    start({ ball: true, storedBall: [500, 400], window: { x: 0, y: 0, width: 300, height: 560 } })
    await ctl.setup()
    document.documentElement.dataset.catWalking = '1'
    desktop.userMove(10, 10)
    desktop.clearCalls()
    await ctl.restorePositionOnShow()
    expect(desktop.ops()).toEqual(['set_position 500,400', 'current_monitor', 'outer_position', 'outer_size'])
    desktop.clearCalls()
    await ctl.restorePositionOnShow()
    expect(desktop.ops()).toEqual([])
  })
})
