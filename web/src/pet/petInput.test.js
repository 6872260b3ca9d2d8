import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { clipList } from './clips.js'
import { makeEngine } from './petEngine.fixture.js'
import { clipWindowSize } from './petGeometry.js'
import { getQelSize } from './qelSprites.js'

const T0 = 1_700_000_000_000
let h

const run = (ms) => vi.advanceTimersByTimeAsync(ms)
const settle = () => vi.advanceTimersByTimeAsync(0)
const down = (x = 50, y = 50) => h.engine.pointerDown({ button: 0, clientX: x, clientY: y })
const move = (x, y) => h.engine.pointerMove({ clientX: x, clientY: y })
const up = (x = 50, y = 50) => h.engine.pointerUp({ button: 0, clientX: x, clientY: y })
// lift.png has no entry in the sheet table: its whole 300 × 400 cell at 0.546, plus the margins
const LIFT_WINDOW = { width: 184, height: 245 }

async function mounted(options = {}) {
  h = makeEngine(options)
  await h.engine.mount()
  await settle()
  h.pet.blink.next = Infinity
  h.pet.nextIdleAt = Infinity
  return h
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  localStorage.clear()
})
afterEach(() => {
  h?.engine.unmount()
  h = undefined
  vi.useRealTimers()
})

describe('pressing and clicking', () => {
  it.each([
    ['3 px on both axes', 3, 3, 'sit'],
    ['4 px across', 4, 0, 'lift'],
    ['4 px down', 0, -4, 'lift'],
  ])('a move of %s while pressed gives %s', async (_, dx, dy, state) => {
    await mounted()
    down(50, 50)
    move(50 + dx, 50 + dy)
    await settle()
    expect(h.pet.state).toBe(state)
  })

  const states = {
    awake: () => {},
    sleeping: () => h.engine.startSleep(),
    dozing: () => h.engine.startDoze(),
    waking: () => h.engine.wakePet(),
  }
  it.each([
    ['awake', ['expand'], 'sit'],
    ['sleeping', [], 'wake'],
    ['dozing', [], 'sit'],
    ['waking', [], 'sit'],
  ])('a click on an %s cat expands: %j, and leaves it in %s', async (what, emitted, state) => {
    await mounted()
    states[what]()
    down(50, 50)
    up(55, 45)
    await settle()
    expect(h.emitted).toEqual(emitted)
    expect(h.pet.state).toBe(state)
    // the next click on the now awake cat expands
    if (state === 'sit') {
      down(50, 50)
      up(50, 50)
      expect(h.emitted.at(-1)).toBe('expand')
    }
  })

  it('a release more than 5 px away without a move ends a drag that never started', async () => {
    await mounted()
    down(50, 50)
    up(56, 50)
    await run(400)
    expect(h.emitted).toEqual([])
    expect(h.pet.state).toBe('sit')
    expect(h.engine.drag.pressed).toBe(false)
    expect(h.stored.get('tidlo-float-ball-pos')).toBe('{"x":1000,"y":800}')
  })

  it('only the primary button presses', async () => {
    await mounted()
    h.engine.pointerDown({ button: 2, clientX: 50, clientY: 50 })
    expect(h.engine.drag.pressed).toBe(false)
  })

  it('a double-click wakes a sleeping cat', async () => {
    await mounted()
    h.engine.startSleep()
    h.engine.doubleClick()
    expect(h.pet.state).toBe('wake')
  })

  it.each(['petclip', 'landing'])('a press on a %s drops the clip and sits', async (state) => {
    await mounted()
    await h.engine.playClip('body_smile', state === 'landing' ? 'landing' : 'sit')
    down()
    await settle()
    expect(h.pet).toMatchObject({ state: 'sit', clip: null })
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
  })
})

describe('carrying the cat', () => {
  it('follows the cursor with the offset it had when the drag started', async () => {
    await mounted({ cursor: { x: 500, y: 500 } })
    down(50, 50)
    move(60, 50)
    await run(20)
    expect(h.win.state).toMatchObject(LIFT_WINDOW)
    const start = { x: h.win.state.x, y: h.win.state.y }
    h.page.cursor = { x: 520, y: 490 }
    await run(40)
    expect(h.win.state).toMatchObject({ x: start.x + 20, y: start.y - 10 })
    up(80, 40)
    h.page.cursor = { x: 700, y: 700 }
    await run(100)
    expect(h.win.state).toMatchObject({ x: start.x + 20, y: start.y - 10 })
    await run(700)
    expect(h.pet.state).toBe('sit')
  })

  it('at scale 2 the cursor is turned into physical px', async () => {
    await mounted({ window: { scale: 2 }, cursor: { x: 500, y: 500 } })
    down(50, 50)
    move(60, 50)
    await run(20)
    const start = { x: h.win.state.x, y: h.win.state.y }
    h.page.cursor = { x: 510, y: 505 }
    await run(40)
    expect(h.win.state).toMatchObject({ x: start.x + 20, y: start.y + 10 })
  })

  it('a release during the lift start never leaves the cat on the pointer', async () => {
    await mounted({ cursor: { x: 500, y: 500 } })
    down(50, 50)
    move(70, 50)
    move(80, 50)
    up(80, 50)
    await run(100)
    const calls = h.win.calls.length
    h.page.cursor = { x: 900, y: 100 }
    await run(1000)
    expect(h.win.calls.slice(calls).filter(([kind]) => kind === 'pos')).toEqual([
      // settling back to the sit size, on the same bottom centre
      ['pos', 1000, 800],
    ])
    expect(h.pet.state).toBe('sit')
    expect(h.invokes.filter(([c]) => c === 'cursor_pos').length).toBeLessThan(12)
  })

  it('held still for 700 ms it sits down in mid-air and still follows', async () => {
    await mounted({ cursor: { x: 500, y: 500 } })
    down(50, 50)
    move(60, 50)
    await run(20)
    const x = h.win.state.x
    h.page.cursor = { x: 510, y: 500 }
    await run(100)
    expect(h.pet.state).toBe('lift')
    await run(650)
    expect(h.pet.state).toBe('sit')
    expect(h.engine.drag.pressed).toBe(true)
    h.page.cursor = { x: 530, y: 500 }
    await run(40)
    expect(h.pet.state).toBe('lift')
    expect(h.win.state.x).toBe(x + 30)
  })

  it('the window moved by someone else while pressed lifts the cat', async () => {
    await mounted()
    down(50, 50)
    h.win.moveBy(1100, 700)
    expect(h.pet.state).toBe('lift')
    expect(h.pet.lift.end).toBe(Date.now() + 700)
  })

  it.each([
    ['a dozing cat set back to sit', () => h.engine.startDoze()],
    ['a walk brought back to its start', () => h.engine.startWalk(Date.now())],
    ['a clip cut short', () => h.engine.playClip('body_yawn')],
  ])('the engine moving the window itself is no drag: %s', async (_, before) => {
    await mounted()
    h.random.push(0.9, 0.5)
    await before()
    await run(600)
    down(50, 50)
    await run(200)
    expect(h.win.calls.some(([kind]) => kind === 'pos')).toBe(true)
    expect(h.pet.state).toBe('sit')
  })

  it.each(['sleep', 'doze'])('no lift while %s', async (state) => {
    await mounted()
    h.pet.state = state
    h.engine.drag.pressed = true
    h.win.moveBy(1200, 700)
    expect(h.pet.state).toBe(state)
  })
})

describe('the page menu', () => {
  it('opens bottom-aligned, logs, and closes back to the earlier place', async () => {
    await mounted({ window: { scale: 2, x: 400, y: 600 } })
    await h.engine.contextMenu()
    expect(h.pet.menu).toMatchObject({ open: true, page: 'main' })
    expect(h.win.state).toMatchObject({ width: 208, height: 448, x: 400, y: 600 + 372 - 896 })
    expect(h.logged('[cat] 打开右键菜单')[0][2]).toEqual({ x: 400, y: 76, sf: 2 })
    expect(h.canvas.style).toEqual({ width: '208px', height: '448px' })
    await h.engine.contextMenu()
    expect(h.pet.menu.open).toBe(false)
    expect(h.win.state).toMatchObject({ width: 196, height: 186, x: 400, y: 600 })
  })

  it('a clip-size window comes back and the next resize does not jump', async () => {
    await mounted()
    await h.engine.playClip('body_yawn')
    const clipPlace = { ...h.win.state }
    await h.engine.openPetMenu()
    await h.engine.closePetMenu()
    expect(h.win.state).toEqual(clipPlace)
    expect(h.pet.asked).toEqual(clipWindowSize(clipList.find((c) => c.name === 'body_yawn')))
    await h.engine.resizeKeepingBottom(196, 186)
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
  })

  it('the next resize after closing keeps the bottom centre of wherever the window was moved since', async () => {
    await mounted()
    await h.engine.playClip('body_yawn')
    await h.engine.openPetMenu()
    await h.engine.closePetMenu()
    h.win.moveBy(600, 500)
    const moved = h.win.bottomCentre()
    await h.engine.resizeKeepingBottom(196, 186)
    expect(h.win.bottomCentre()).toEqual(moved)
  })

  it('opening it ends a walk under way, so the place can be saved again', async () => {
    await mounted()
    h.random.push(0.9, 0.5)
    await h.engine.startWalk(Date.now())
    await run(1000)
    await h.engine.openPetMenu()
    expect(h.pet.walk).toBe(null)
    expect(h.marks.catWalking).toBeUndefined()
    await h.engine.closePetMenu()
    await h.engine.resizeKeepingBottom(196, 186)
    await run(400)
    expect(h.stored.get('tidlo-float-ball-pos')).toBe(JSON.stringify({ x: h.win.state.x, y: h.win.state.y }))
  })

  it('while open the float page is told not to store the window place, and after it again', async () => {
    await mounted()
    await h.engine.openPetMenu()
    expect(h.marks.catBusy).toBe('1')
    await h.engine.closePetMenu()
    expect(h.marks.catBusy).toBeUndefined()
  })

  it('while open the cat does not advance and keys are not handled', async () => {
    await mounted()
    await h.engine.openPetMenu()
    h.pet.state = 'sleep'
    h.fire('tidlo-key', { id: 'Mouse', down: true })
    h.pet.lastActivity = 0
    await run(1000)
    expect(h.pet.state).toBe('sleep')
  })

  it('qel:44 stores the size, closes the menu and logs', async () => {
    await mounted()
    await h.engine.openPetMenu()
    await h.engine.onPetMenuItem('qelsize')
    expect(h.pet.menu.page).toBe('qelsize')
    await h.engine.onPetMenuItem('qel:44')
    expect(getQelSize()).toBe(44)
    expect(h.pet.menu.open).toBe(false)
    expect(h.logged('[cat] Qelu尺寸')[0][2]).toEqual({ size: 44 })
    await h.engine.playClip('body_qelout')
    await run(80)
    expect(h.deps.drawPet.mock.calls.at(-1)[3].qelSize).toBe(44)
  })

  const itemChecks = {
    expand: () => expect(h.emitted).toEqual(['expand']),
    sleep: () => expect(h.pet.state).toBe('doze'),
    wake: () => expect(h.pet.state).toBe('wake'),
    fly: () => expect(h.pet.state).toBe('flyaround'),
    qelhead: () => expect(h.pet.headHop).toEqual({ start: Date.now(), end: Date.now() + 2600 }),
    'clip:body_smile': () => expect(h.pet.clip.def.name).toBe('body_smile'),
    settings: () => expect(h.invokes.map(([c]) => c)).toContain('cat_open_settings'),
    hide: () => expect(h.invokes.map(([c]) => c)).toContain('cat_hide_window'),
  }
  it.each(Object.keys(itemChecks))('the item %s closes the menu and acts', async (id) => {
    await mounted()
    await h.engine.openPetMenu()
    await h.engine.onPetMenuItem(id)
    await settle()
    expect(h.pet.menu.open).toBe(false)
    itemChecks[id]()
  })

  it('a failing command item is logged with its id', async () => {
    await mounted({ invokeFails: ['cat_hide_window'] })
    await h.engine.openPetMenu()
    await h.engine.onPetMenuItem('hide')
    expect(h.logged('[cat] 菜单动作失败')).toEqual([['WARN', '[cat] 菜单动作失败', 'hide cat_hide_window failed']])
  })

  it('an item that needs the cat awake waits for a sleeping cat to wake', async () => {
    await mounted()
    h.engine.startSleep()
    await h.engine.onPetMenuItem('clip:body_smile')
    expect(h.pet.state).toBe('wake')
    await run(7 * 50 + 80)
    expect(h.pet.clip?.def.name).toBe('body_smile')
  })
})

describe('the native pet menu', () => {
  const checks = {
    expand: () => expect(h.emitted).toEqual(['expand']),
    sleep: () => expect(h.pet.state).toBe('doze'),
    wake: () => expect(h.pet.state).toBe('wake'),
    'petclip:fly': () => expect(h.pet.state).toBe('flyaround'),
    'petclip:body_smile': () =>
      expect(h.pet).toMatchObject({ state: 'petclip', clip: { def: { name: 'body_smile' } } }),
  }
  it.each(Object.keys(checks))('"%s" acts', async (payload) => {
    await mounted()
    h.fire('cat-menu-action', payload)
    await run(40)
    checks[payload]()
  })

  it.each(['petclip:body_smile', 'sleep'])('"%s" during a walk ends the walk and its mark', async (payload) => {
    await mounted()
    h.random.push(0.9, 0.5)
    await h.engine.startWalk(Date.now())
    await run(500)
    h.fire('cat-menu-action', payload)
    await run(40)
    expect(h.pet.walk).toBe(null)
    expect(h.marks.catWalking).toBeUndefined()
  })

  it('a clip plays from sleep and returns to sit', async () => {
    await mounted()
    h.engine.startSleep()
    h.fire('cat-menu-action', 'petclip:body_smile')
    await settle()
    expect(h.pet.state).toBe('petclip')
    await run(5000)
    expect(h.pet.state).toBe('sit')
  })

  it.each(['petclip:turnud', 'dance', '', 42, null])('%j does nothing and logs nothing', async (payload) => {
    await mounted()
    const logs = h.logs.length
    h.fire('cat-menu-action', payload)
    await run(200)
    expect(h.pet.state).toBe('sit')
    expect(h.logs.length).toBe(logs)
    expect(h.emitted).toEqual([])
  })
})
