import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { clipList } from './clips.js'
import { fakeManifest, keyboardPack, makeEngine } from './petEngine.fixture.js'
import { clipFrameAt, clipWindowSize } from './petGeometry.js'
import { setQelSize } from './qelSprites.js'

const T0 = 1_700_000_000_000
const SEC = 1000
let h

const run = (ms) => vi.advanceTimersByTimeAsync(ms)
const settle = () => vi.advanceTimersByTimeAsync(0)
const clipNamed = (name) => clipList.find((c) => c.name === name)
const clipLength = (name) => clipNamed(name).frames.reduce((sum, f) => sum + f.ms, 0)

// A mounted engine with nothing due on its own unless a test asks for it.
async function mounted(options = {}, { quiet = true } = {}) {
  h = makeEngine(options)
  await h.engine.mount()
  await settle()
  if (quiet) {
    h.pet.blink.next = Infinity
    h.pet.nextIdleAt = Infinity
  }
  return h
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
})
afterEach(() => {
  h?.engine.unmount()
  h = undefined
  vi.useRealTimers()
})

describe('mount', () => {
  it('reports an unusable pack once and starts nothing', async () => {
    h = makeEngine({ pack: null })
    await h.engine.mount()
    await run(2 * SEC)
    expect(h.emitted).toEqual(['unavailable'])
    expect(h.listeners.size).toBe(0)
    expect(h.deps.drawPet).not.toHaveBeenCalled()
    expect(h.invokes).toEqual([])
  })

  it('starts the tick, logs the start, sizes the canvas and listens', async () => {
    await mounted()
    expect(h.logged('[cat] 猫引擎启动')).toEqual([['INFO', '[cat] 猫引擎启动', { pack: 7 }]])
    expect(h.logged('[cat] Qelu素材加载')[0][2]).toEqual({ ok: true })
    expect(h.canvas.style).toEqual({ width: '196px', height: '186px' })
    expect([...h.listeners.keys()].sort()).toEqual(['cat-menu-action', 'tidlo-cat-typing-changed', 'tidlo-key'])
    expect(h.pet.sitPos).toEqual({ x: 1000, y: 800 })
    expect(h.invokes.filter(([c]) => c === 'cat_watch_set_enabled')).toEqual([
      ['cat_watch_set_enabled', { enabled: false }],
    ])
    expect(h.logged('[cat] 全局监听已启动')[0][2]).toEqual({ status: 'off', typing: false, attempt: 0 })
    h.engine.unmount()
    expect(h.listeners.size).toBe(0)
  })

  it('a tick that throws is logged once and the tick goes on', async () => {
    await mounted()
    h.deps.drawPet.mockImplementation(() => {
      throw new Error('x'.repeat(300))
    })
    h.pet.frame = 1
    await run(40)
    h.pet.frame = 2
    await run(40)
    const warned = h.logged('[cat] 渲染异常')
    expect(warned).toHaveLength(1)
    expect(warned[0][2]).toHaveLength(160)
    expect(h.deps.drawPet.mock.calls.length).toBeGreaterThanOrEqual(2)
  })
})

describe('idle actions', () => {
  it.each([
    [0, 20 * SEC],
    [0.5, 30 * SEC],
    [0.999, 39.98 * SEC],
  ])('the first comes %s of the way into 20–40 s and is always a clip', async (r, due) => {
    await mounted({ random: [r] }, { quiet: false })
    h.pet.blink.next = Infinity
    expect(h.pet.nextIdleAt).toBeCloseTo(T0 + due, 3)
    await run(Math.ceil(due / 40) * 40 - 40 - 40)
    expect(h.pet.state).toBe('sit')
    h.random.push(0.9)
    await run(120)
    expect(h.logged('[cat] 闲置动作')[0][2]).toEqual({ kind: 'pet', first: true, clips: 37 })
    expect(h.pet.state).toBe('petclip')
    expect(h.pet.clip.def.name).toBe(clipList[Math.floor(0.9 * 37)].name)
  })

  it.each([
    [0.05, 'qelu'],
    [0.119, 'qelu'],
    [0.12, 'walk'],
    [0.339, 'walk'],
    [0.34, 'stroll'],
    [0.459, 'stroll'],
    [0.46, 'petclip'],
    [0.99, 'petclip'],
  ])('a later draw of %s starts %s', async (r, kind) => {
    await mounted()
    h.pet.firstIdleDone = true
    const t = Date.now()
    h.random.push(r, 0.5, 0.1)
    h.engine.pickIdleAction(t)
    await run(200)
    expect(h.pet.nextIdleAt).toBe(t + 35 * SEC)
    const expected = {
      qelu: () => expect(h.pet.clip?.def.name).toBe('body_qelout'),
      walk: () => expect(h.pet.state).toBe('walk'),
      stroll: () => expect(h.pet.state).toBe('stroll'),
      petclip: () => {
        expect(h.pet.state).toBe('petclip')
        expect(h.logged('[cat] 闲置动作')[0][2]).toEqual({ kind: 'pet', clips: 37, r: Math.round(r * 100) / 100 })
      },
    }
    expected[kind]()
  })

  it('a Qelu release again within 20 s does nothing; at 20 s it plays', async () => {
    await mounted()
    const t = Date.now()
    await h.engine.releaseQelu(t)
    expect(h.logged('[cat] Qelu出现')).toEqual([['INFO', '[cat] Qelu出现', { from: 'sit' }]])
    await run(clipLength('body_qelout') + 200)
    expect(h.pet.state).toBe('sit')
    await h.engine.releaseQelu(t + 19_999)
    expect(h.pet.state).toBe('sit')
    await h.engine.releaseQelu(t + 20_000)
    expect(h.pet.state).toBe('petclip')
    expect(h.logged('[cat] Qelu出现')).toHaveLength(2)
  })

  it.each(['sleep', 'doze', 'wake', 'petclip', 'walk', 'stroll', 'flyaround', 'landing'])(
    'no Qelu release from %s',
    async (state) => {
      await mounted()
      h.pet.state = state
      await h.engine.releaseQelu(Date.now())
      expect(h.deps.loadSheet).not.toHaveBeenCalledWith('petanim_body_qelout.png')
    },
  )

  it('a release whose sheets are missing warns and leaves the state', async () => {
    await mounted({ missingSheets: ['petanim_body_qelout.png'] })
    await h.engine.releaseQelu(Date.now())
    expect(h.pet.state).toBe('sit')
    expect(h.logged('[cat] Qelu素材不可用')).toEqual([['WARN', '[cat] Qelu素材不可用', 'body_qelout']])
  })
})

describe('dozing off', () => {
  const restarters = {
    'a pointer move over the cat': () => h.engine.pointerMove({ clientX: 1, clientY: 1 }),
    'a key press anywhere': () => h.fire('tidlo-key', { id: 'Esc', down: true }),
    'a mouse press anywhere': () => h.fire('tidlo-key', { id: 'Mouse', down: true }),
    'the page becoming hidden': () => h.page.visibility(true),
    'a double-click': () => h.engine.doubleClick(),
  }

  it('dozes after 90 s without activity, then sleeps', async () => {
    await mounted()
    await run(89 * SEC)
    expect(h.pet.state).toBe('sit')
    await run(1100)
    expect(h.pet.state).toBe('doze')
    expect(h.logged('[cat] 进入入睡过渡')[0][2]).toEqual({ w: 248, h: 143 })
    expect(h.win.state).toMatchObject({ width: 248, height: 143 })
    expect(h.marks.catBusy).toBe('1')
    await run(64 * 50 + 80)
    expect(h.pet.state).toBe('sleep')
    expect(h.pet.frame).toBe(56)
  })

  it.each(Object.keys(restarters))('%s restarts the 90 s', async (what) => {
    await mounted()
    await run(60 * SEC)
    restarters[what]()
    await run(89 * SEC)
    expect(h.pet.state).toBe('sit')
    await run(1100)
    expect(h.pet.state).toBe('doze')
  })

  it('without a sleep chain the doze goes straight to sleep', async () => {
    await mounted({ manifest: fakeManifest({ sleepchain: false }) })
    h.engine.startDoze()
    await run(80)
    expect(h.pet.state).toBe('sleep')
  })

  it('a key wakes a sleeping cat; a clip, a walk or a doze go on', async () => {
    await mounted()
    h.engine.startSleep()
    h.fire('tidlo-key', { id: 'Mouse', down: true })
    expect(h.pet.state).toBe('wake')
    await run(7 * 50 + 80)
    expect(h.pet.state).toBe('sit')
    expect(h.win.state).toMatchObject({ width: 196, height: 186 })
    h.engine.startDoze()
    h.fire('tidlo-key', { id: 'A', down: true })
    expect(h.pet.state).toBe('doze')
  })

  it('the wake-up ends in sit, then runs the action queued with it', async () => {
    await mounted()
    h.engine.startSleep()
    const queued = vi.fn()
    h.engine.wakePet(() => queued(h.pet.state))
    await run(7 * 50 - 40)
    expect(queued).not.toHaveBeenCalled()
    await run(120)
    expect(queued).toHaveBeenCalledWith('sit')
    expect(h.logged('[cat] 睡醒后执行排队指令')).toHaveLength(1)
    expect(h.pet.lastActivity).toBeGreaterThan(T0 + 300)
  })
})

describe('clips', () => {
  it('a clip ends in its return state with the next idle action 22–48 s on', async () => {
    await mounted()
    const size = clipWindowSize(clipNamed('body_smile'))
    expect(await h.engine.playClip('body_smile')).toBe(true)
    expect(h.pet.state).toBe('petclip')
    expect(h.win.state).toMatchObject(size)
    expect(h.logged('[cat] 播放动作')[0][2]).toEqual({
      clip: 'body_smile',
      label: '眯眼笑',
      win: `${size.width}x${size.height}`,
    })
    h.random.push(0.25)
    await run(clipLength('body_smile') + 40)
    expect(h.pet.state).toBe('sit')
    expect(h.pet.clip).toBe(null)
    expect(h.pet.nextIdleAt - Date.now()).toBeGreaterThan(22 * SEC + 0.25 * 26 * SEC - 100)
    expect(h.pet.nextIdleAt - Date.now()).toBeLessThanOrEqual(22 * SEC + 0.25 * 26 * SEC)
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
  })

  it('body_qelv plays 1.6 times slower and is followed by qelin', async () => {
    await mounted()
    await h.engine.playClip('body_qelv')
    const slow = clipLength('body_qelv') * 1.6
    await run(slow - 100)
    expect(h.pet.clip.def.name).toBe('body_qelv')
    expect(h.pet.frame).toBe(clipFrameAt(clipNamed('body_qelv'), (slow - 100) / 1.6).index)
    await run(200)
    expect(h.pet.state).toBe('petclip')
    expect(h.pet.clip.def.name).toBe('qelin')
    expect(h.pet.clip.divisor).toBe(1)
    await run(clipLength('qelin') + 80)
    expect(h.pet.state).toBe('sit')
  })

  it('body_qelv whose qelin cannot play ends in its return state', async () => {
    await mounted({ missingSheets: ['petanim_body_qelin.png'] })
    await h.engine.playClip('body_qelv')
    await run(clipLength('body_qelv') * 1.6 + 200)
    expect(h.pet).toMatchObject({ state: 'sit', clip: null })
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
  })

  it.each([
    ['an unknown name', 'turnud', []],
    ['a missing sheet', 'body_smile', ['petanim_body_smile.png']],
  ])('%s plays nothing and leaves the state', async (_, name, missingSheets) => {
    await mounted({ missingSheets })
    expect(await h.engine.playClip(name)).toBe(false)
    expect(h.pet.state).toBe('sit')
    expect(h.win.calls).toEqual([])
  })
})

describe('the bottom centre', () => {
  it.each([1, 2])('at scale %s, sit → sleep size → clip → sit keeps it', async (scale) => {
    await mounted({ window: { scale } })
    const start = h.win.bottomCentre()
    h.engine.resizeKeepingBottom(248, 143)
    await settle()
    expect(h.win.bottomCentre()).toEqual(start)
    expect(h.win.state).toMatchObject({ width: 248, height: 143 })
    h.engine.resizeKeepingBottom(301, 250)
    h.engine.resizeKeepingBottom(196, 186)
    await settle()
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
    expect(h.marks.catBusy).toBeUndefined()
  })

  it('the first resize after mount starts from the sit size', async () => {
    await mounted()
    await h.engine.resizeKeepingBottom(248, 143)
    expect(h.win.calls).toEqual([
      ['size', 248, 143],
      ['pos', 974, 843],
    ])
  })

  it('the size asked last again only resizes the canvas', async () => {
    await mounted()
    await h.engine.resizeKeepingBottom(196, 186)
    expect(h.win.calls).toEqual([])
    expect(h.canvas.style).toEqual({ width: '196px', height: '186px' })
  })

  it('nothing happens while the menu is open', async () => {
    await mounted()
    await h.engine.openPetMenu()
    const calls = h.win.calls.length
    await h.engine.resizeKeepingBottom(248, 143)
    expect(h.win.calls.length).toBe(calls)
    expect(h.pet.asked).toEqual({ width: 208, height: 448 })
  })

  it('returning to the sit size saves the place', async () => {
    await mounted({ window: { x: 10, y: 20 } })
    h.engine.resizeKeepingBottom(248, 143)
    h.engine.resizeKeepingBottom(196, 186)
    await run(400)
    expect(h.stored.get('tidlo-float-ball-pos')).toBe('{"x":10,"y":20}')
  })
})

describe('walking, strolling and flying', () => {
  it('a walk goes out and back and ends exactly where it started', async () => {
    await mounted()
    h.random.push(0.2, 0.5)
    await h.engine.startWalk(Date.now())
    expect(h.marks.catWalking).toBe('1')
    expect(h.win.state).toMatchObject({ width: 258, height: 159 })
    await run(2400)
    expect(h.win.state.x).toBeLessThan(969 - 200)
    await run(2400 + 200)
    expect(h.pet.state).toBe('sit')
    expect(h.marks.catWalking).toBeUndefined()
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
  })

  it('without a walk atlas the cat walks on the spot and still ends after 4.8 s', async () => {
    await mounted({ manifest: fakeManifest({ walk: false }) })
    await h.engine.startWalk(Date.now())
    await run(4700)
    expect(h.pet.state).toBe('walk')
    await run(200)
    expect(h.pet.state).toBe('sit')
    expect(h.win.calls).toEqual([])
  })

  it.each([
    [1, { x: 0, y: 0, width: 1920, height: 1080 }, 0],
    [1, { x: 0, y: 0, width: 1920, height: 1080 }, 0.999],
    [2, { x: -2560, y: 200, width: 2560, height: 1440 }, 0.999],
    [2, { x: -2560, y: 200, width: 2560, height: 1440 }, 0],
  ])('at scale %s on %o a stroll aims inside the monitor (draw %s)', async (scale, monitor, r) => {
    await mounted({ window: { scale, monitor } })
    h.random.push(r, r, 0.5)
    await h.engine.startStroll()
    const { mx, my } = h.pet.stroll
    expect(mx).toBeGreaterThanOrEqual(monitor.x)
    expect(my).toBeGreaterThanOrEqual(monitor.y)
    expect(mx + 196 * scale).toBeLessThanOrEqual(monitor.x + monitor.width)
    expect(my + 186 * scale).toBeLessThanOrEqual(monitor.y + monitor.height)
  })

  it('a stroll travels, pauses, comes back and saves its place', async () => {
    await mounted()
    h.random.push(0.5, 0.5, 0)
    await h.engine.startStroll()
    expect(h.logged('[cat] 桌面溜达')[0][2]).toEqual({ to: '862,447', dur: 6000 })
    await run(3000)
    expect(Math.abs(h.win.state.x - 862)).toBeLessThan(3)
    await run(3100)
    expect(h.pet.state).toBe('sit')
    expect(h.marks.catWalking).toBeUndefined()
    expect(Math.abs(h.win.state.x - 1000)).toBeLessThan(3)
    await run(400)
    expect(h.stored.get('tidlo-float-ball-pos')).toBe(JSON.stringify({ x: h.win.state.x, y: h.win.state.y }))
  })

  it('a stroll without a monitor does not start', async () => {
    await mounted({ window: { monitor: null } })
    await h.engine.startStroll()
    expect(h.pet.state).toBe('sit')
    expect(h.logs.filter((l) => l[0] === 'WARN')).toEqual([])
  })

  it('a flight circles the cursor and lands where it took off', async () => {
    await mounted()
    h.random.push(0)
    expect(await h.engine.startFlyAround()).toBe(true)
    expect(h.logged('[cat] 绕屏飞行')[0][2]).toEqual({ dur: 16000, win: '293x170', sf: 1 })
    expect(h.win.state).toMatchObject({ width: 293, height: 170 })
    await run(5000)
    const { x, y } = h.win.state
    expect(Math.hypot(x + 146 - 500, y + 164 - 500)).toBeLessThan(200)
    await run(11_800)
    expect(h.pet.state).toBe('landing')
    expect(h.marks.catWalking).toBeUndefined()
    expect(h.pet.clip?.def.name).toBe('body_qelvin')
    await run(clipLength('body_qelvin') + 80)
    expect(h.pet.state).toBe('sit')
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
  })

  it('a landing whose clip cannot play sits down', async () => {
    await mounted({ missingSheets: ['petanim_body_qelvin.png'] })
    h.random.push(0)
    await h.engine.startFlyAround()
    await run(16_800)
    expect(h.pet.state).toBe('sit')
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
    h.pet.nextIdleAt = Date.now() + 40
    h.random.push(0.99, 0.5, 0.5)
    await run(80)
    expect(h.pet.state).toBe('petclip')
  })

  it('a press while the flight is landing leaves the window where it was caught', async () => {
    await mounted()
    h.random.push(0)
    await h.engine.startFlyAround()
    await run(16_600)
    const setSize = h.win.port.setSize
    let finish = null
    h.win.port.setSize = (w, hh) => new Promise((resolve) => (finish = () => resolve(setSize(w, hh))))
    await run(200)
    expect(h.pet.state).toBe('landing')
    const pressedAt = h.win.calls.length
    h.engine.pointerDown({ button: 0, clientX: 50, clientY: 50 })
    h.engine.pointerUp({ button: 0, clientX: 50, clientY: 50 })
    finish()
    await run(3000)
    expect(h.pet).toMatchObject({ state: 'sit', clip: null })
    expect(h.win.calls.slice(pressedAt)).not.toContainEqual(['pos', 1000, 800])
  })

  it.each([
    ['no flight frame loads', { loadImage: null }],
    ['no monitor', { monitor: null }],
  ])('a flight does not start when %s', async (_, { loadImage, monitor }) => {
    await mounted({ window: monitor === null ? { monitor: null } : {} })
    if (loadImage === null) h.deps.loadImage.mockRejectedValue(new Error('gone'))
    expect(await h.engine.startFlyAround()).toBe(false)
    expect(h.pet.state).toBe('sit')
  })

  it('reads the cursor at most every 120 ms in flight', async () => {
    await mounted()
    await h.engine.startFlyAround()
    const before = h.invokes.filter(([c]) => c === 'cursor_pos').length
    await run(1200)
    const reads = h.invokes.filter(([c]) => c === 'cursor_pos').length - before
    expect(reads).toBeGreaterThanOrEqual(8)
    expect(reads).toBeLessThanOrEqual(10)
  })

  it.each([
    ['stroll', () => h.engine.startStroll()],
    ['flight', () => h.engine.startFlyAround()],
  ])('a %s caught by a press stays where it was caught', async (_, start) => {
    await mounted()
    h.random.push(0.9, 0.1, 0)
    await start()
    await run(2000)
    const caught = h.win.bottomCentre()
    h.engine.pointerDown({ button: 0, clientX: 50, clientY: 50 })
    await run(0)
    expect(h.pet.state).toBe('sit')
    expect(h.marks.catWalking).toBeUndefined()
    await run(1000)
    // an odd window width puts the centre on a half pixel
    expect(h.win.bottomCentre().x).toBeCloseTo(caught.x, -0.5)
    expect(h.win.bottomCentre().y).toBe(caught.y)
    expect(h.win.state).toMatchObject({ width: 196, height: 186 })
  })

  it('a walk caught by a press goes back to its start', async () => {
    await mounted()
    h.random.push(0.9, 0.5)
    await h.engine.startWalk(Date.now())
    await run(1500)
    h.engine.pointerDown({ button: 0, clientX: 50, clientY: 50 })
    await run(100)
    expect(h.pet.state).toBe('sit')
    expect(h.win.state).toMatchObject({ x: 1000, y: 800, width: 196, height: 186 })
  })
})

describe('saving the place', () => {
  const gates = {
    'while walking': () => (h.marks.catWalking = '1'),
    'while pressed': () => h.engine.pointerDown({ button: 0, clientX: 5, clientY: 5 }),
    'at another size': () => (h.pet.asked = { width: 248, height: 143 }),
  }

  it.each(Object.keys(gates))('nothing is written %s', async (gate) => {
    await mounted({ window: { x: 7, y: 9 } })
    gates[gate]()
    await h.engine.savePetPosition()
    expect(h.stored.size).toBe(0)
    expect(h.invokes.filter(([c]) => c === 'save_float_ball')).toEqual([])
  })

  it('writes the place once, with the command, and not the same text twice', async () => {
    await mounted({ window: { x: 7, y: 9 } })
    await h.engine.savePetPosition()
    await h.engine.savePetPosition()
    expect(h.stored.get('tidlo-float-ball-pos')).toBe('{"x":7,"y":9}')
    expect(h.invokes.filter(([c]) => c === 'save_float_ball')).toEqual([['save_float_ball', { x: 7, y: 9 }]])
    expect(h.logged('[cat] 记住球位置')).toEqual([['INFO', '[cat] 记住球位置', { x: 7, y: 9 }]])
    h.win.state.x = 8
    await h.engine.savePetPosition()
    expect(h.stored.get('tidlo-float-ball-pos')).toBe('{"x":8,"y":9}')
    expect(h.pet.sitPos).toEqual({ x: 8, y: 9 })
  })

  it('a failing command still leaves the local copy', async () => {
    await mounted({ invokeFails: ['save_float_ball'] })
    await h.engine.savePetPosition()
    expect(h.stored.get('tidlo-float-ball-pos')).toBe('{"x":1000,"y":800}')
  })

  it('the scheduled save waits 350 ms after its last call', async () => {
    await mounted()
    h.engine.scheduleSavePosition()
    await run(300)
    h.engine.scheduleSavePosition()
    await run(300)
    expect(h.stored.size).toBe(0)
    await run(60)
    expect(h.stored.size).toBe(1)
  })
})

describe('eyes and drawing', () => {
  const cursorReads = () => h.invokes.filter(([c]) => c === 'cursor_pos').length

  it('polls the cursor every 160 ms in sit only, and not while hidden', async () => {
    await mounted()
    const start = cursorReads()
    await run(1600)
    expect(cursorReads() - start).toBe(10)
    h.page.hidden = true
    await run(1600)
    expect(cursorReads() - start).toBe(10)
    h.page.hidden = false
    h.engine.startDoze()
    await run(1600)
    expect(cursorReads() - start).toBe(10)
  })

  it('reads a cursor that stands still a third as often, and at once again after it moves', async () => {
    await mounted()
    await run(3200)
    let start = cursorReads()
    await run(1440)
    expect(cursorReads() - start).toBe(3)
    h.page.cursor = { x: 900, y: 500 }
    await run(480)
    start = cursorReads()
    await run(1600)
    expect(cursorReads() - start).toBe(10)
  })

  it("reads the window's place for the eyes once a second, so a move is seen within that", async () => {
    await mounted({ cursor: { x: 1400, y: 893 } })
    const reads = vi.spyOn(h.win.port, 'outerPosition')
    await run(1600)
    // ten cursor reads, two place reads
    expect(reads.mock.calls.length).toBe(2)
    expect(h.pet.eyes.tx).toBeGreaterThan(0)
    h.win.moveBy(1600, 800)
    await run(1200)
    expect(h.pet.eyes.tx).toBeLessThan(0)
  })

  it('the pupils and the head turn towards the cursor', async () => {
    await mounted({ cursor: { x: 1800, y: 893 } })
    await run(3000)
    expect(h.pet.eyes.tx).toBeCloseTo(15, 5)
    expect(h.pet.eyes.ty).toBeCloseTo(0, 5)
    expect(h.pet.eyes.px).toBeCloseTo(15, 1)
    expect(h.pet.eyes.tilt).toBeGreaterThan(0.9)
    expect(h.view.gazes.at(-1)).toMatch(/^15\.0,0\.0,/)
  })

  it('eyes following a moving pointer are redrawn at most every 80 ms', async () => {
    await mounted({ cursor: { x: 1400, y: 893 } })
    await run(8000)
    h.pet.blink.next = Infinity
    const drawn = h.deps.drawPet.mock.calls.length
    for (let i = 0; i < 10; i += 1) {
      h.page.cursor = { x: 1400 - i * 80, y: 893 + (i % 2) * 200 }
      await run(160)
    }
    const frames = h.deps.drawPet.mock.calls.length - drawn
    // 1.6 s of gaze changing every tick: 20 frames at 80 ms, 40 at the tick rate
    expect(frames).toBeGreaterThan(10)
    expect(frames).toBeLessThanOrEqual(20)
  })

  it('an unchanged picture is not drawn again; a blink is', async () => {
    await mounted()
    // long enough for the eyes to come to rest
    await run(8000)
    const drawn = h.deps.drawPet.mock.calls.length
    await run(2000)
    expect(h.deps.drawPet.mock.calls.length).toBe(drawn)
    h.pet.blink.next = Date.now()
    await run(400)
    // phases 0, 1 and 2, then the open eyes again
    expect(h.deps.drawPet.mock.calls.length).toBe(drawn + 4)
  })

  it('the state shown on the page changes only with the state', async () => {
    await mounted()
    h.engine.startDoze()
    await run(400)
    expect(h.view.states).toEqual(['sit', 'doze'])
  })
})

describe('typing along', () => {
  // The sitting cat's window is 196 x 186 at (1000, 800): its bottom centre (1098, 986) is that of
  // the 210 x 210 typing window at (993, 776).
  const SITTING = { x: 1000, y: 800, width: 196, height: 186 }
  const TYPING = { x: 993, y: 776, width: 210, height: 210 }
  const press = (id) => {
    h.fire('tidlo-key', { id, down: true, shift: false, caps: false })
    h.fire('tidlo-key', { id, down: false, shift: false, caps: false })
  }
  const typingAlong = (options) => mounted({ pack: keyboardPack(), typingOn: true, ...options })
  const hidden = () => h.companions.to('tidlo-qel-hide').map(([label]) => label)

  beforeEach(() => setQelSize(36))

  it('a key in sit types at 210 x 210 on the same bottom centre; 15 s later the cat rests and sits', async () => {
    await typingAlong()
    press('A')
    expect(h.pet.state).toBe('typing')
    await settle()
    expect(h.win.state).toMatchObject(TYPING)
    expect(h.logged('[cat] 进入敲键模式')[0][2]).toEqual({ w: 210, h: 210, fromRoam: false })
    await run(14900)
    expect(h.pet.state).toBe('typing')
    await run(200)
    expect(h.pet.state).toBe('rest')
    await run(400)
    expect(h.pet.state).toBe('sit')
    expect(h.win.state).toMatchObject(SITTING)
    expect(h.view.states).toEqual(['sit', 'typing', 'rest', 'sit'])
  })

  it('with typing along off a key leaves the cat sitting', async () => {
    await typingAlong({ typingOn: false })
    press('A')
    await run(400)
    expect(h.pet.state).toBe('sit')
    expect(h.win.calls).toEqual([])
  })

  const roams = {
    walk: async () => {
      h.random.push(0.2, 0.5)
      await h.engine.startWalk(Date.now())
    },
    stroll: () => h.engine.startStroll(),
  }

  it.each(Object.keys(roams))('a key during a %s types over the place the cat sat', async (roam) => {
    await typingAlong()
    await roams[roam]()
    await run(2000)
    expect(Math.hypot(h.win.state.x - SITTING.x, h.win.state.y - SITTING.y)).toBeGreaterThan(50)
    press('A')
    await run(200)
    expect(h.pet.state).toBe('typing')
    expect(h.marks.catWalking).toBeUndefined()
    expect(h.win.state).toMatchObject(TYPING)
    expect(h.logged('[cat] 进入敲键模式')[0][2]).toEqual({ w: 210, h: 210, fromRoam: true })
  })

  it('the first key of a spell makes no pounce; a later capped key sends the nearest companion', async () => {
    await typingAlong()
    press('A')
    await run(700)
    expect(h.companions.to('tidlo-qel-pounce')).toEqual([])
    expect(h.companions.shown).toEqual(['qel1', 'qel2'])
    // the keyboard is 176.4 x 64.68 at (16.8, 139.32) of the canvas; the homes 42.3 px either side
    // of its middle, 18 px above its bottom less 4
    expect(h.companions.to('tidlo-qel-home').slice(0, 2)).toEqual([
      ['qel1', 'tidlo-qel-home', { x: 1056, y: 958, roam: true, idx: 1 }],
      ['qel2', 'tidlo-qel-home', { x: 1140, y: 958, roam: true, idx: 2 }],
    ])
    press('K')
    press('Q')
    press('S')
    await settle()
    expect(h.companions.to('tidlo-qel-pounce')).toEqual([
      ['qel2', 'tidlo-qel-pounce', { x: 1121, y: 947, idx: 2 }],
      ['qel1', 'tidlo-qel-pounce', { x: 1044, y: 947, idx: 1 }],
    ])
    expect(hidden()).toEqual([])
  })

  it('leaving typing hides all three companions once; the next spell starts without homes', async () => {
    await typingAlong()
    press('A')
    await run(15100)
    expect(h.pet.state).toBe('rest')
    expect(hidden()).toEqual(['qel1', 'qel2', 'qel3'])
    await run(1000)
    expect(h.pet.state).toBe('sit')
    expect(hidden()).toEqual(['qel1', 'qel2', 'qel3'])
    // the next spell's first key finds no homes yet
    press('K')
    await settle()
    expect(h.pet.state).toBe('typing')
    expect(h.companions.to('tidlo-qel-pounce')).toEqual([])
  })

  it('a clip that ends lets the cat come back to the middle of the keyboard', async () => {
    await typingAlong()
    press('K')
    expect(h.pet.typing.shift.side).toBe(1)
    const name = clipList[0].name
    expect(await h.engine.playClip(name)).toBe(true)
    await run(clipLength(name) + 100)
    expect(h.pet.state).toBe('sit')
    expect(h.pet.typing.shift.side).toBe(0)
  })

  it('switched off in the middle of a strike the cat sits at 196 x 186 at once', async () => {
    await typingAlong()
    press('A')
    await run(400)
    expect(h.pet.typing.strike).not.toBeNull()
    h.setting.typing = false
    h.fire('tidlo-cat-typing-changed', false)
    expect(h.pet.state).toBe('sit')
    expect(h.pet.typing.floating).toEqual([])
    await run(40)
    expect(h.win.state).toMatchObject(SITTING)
    expect(hidden()).toEqual(['qel1', 'qel2', 'qel3'])
    press('S')
    await run(400)
    expect(h.pet.state).toBe('sit')
  })
})
