import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { T0, makeTyping, typingPack } from './petTyping.fixture.js'
import { ACCEPTED_KEYS, isLeftHandKey, keyChar } from './petTyping.js'

let h

afterEach(() => {
  h?.typing.stop()
  h = undefined
  vi.useRealTimers()
})

describe('what a key floats as', () => {
  // [id, shift, caps, shown]
  it.each([
    ['A', false, false, 'a'],
    ['A', true, false, 'A'],
    ['A', false, true, 'A'],
    ['A', true, true, 'a'],
    ['1', false, false, '1'],
    ['1', true, false, '!'],
    ['1', false, true, '1'],
    ['6', true, false, '^'],
    ['0', true, false, ')'],
    [';', true, false, ':'],
    ['=', true, false, '+'],
    [',', true, false, '<'],
    ['-', true, false, '_'],
    ['.', true, false, '>'],
    ['/', true, false, '?'],
    ['`', true, false, '~'],
    ['[', true, false, '{'],
    ['\\', true, false, '|'],
    [']', true, false, '}'],
    ["'", true, false, '"'],
    ["'", false, false, "'"],
    ['Space', false, false, ' '],
    ['Enter', false, false, '⏎'],
    ['Enter', true, true, '⏎'],
    ['Backspace', true, false, '⌫'],
    ['Tab', false, false, '⇥'],
    ['Tab', true, false, '⇥'],
    ['Esc', false, false, null],
    ['Mouse', false, false, null],
  ])('%j shift %s caps %s → %j', (id, shift, caps, shown) => {
    expect(keyChar(id, shift, caps)).toBe(shown)
  })

  it('left-hand keys are the left half of the keyboard, Tab and the backquote', () => {
    const left = [...ACCEPTED_KEYS].filter(isLeftHandKey).sort()
    expect(left).toEqual([...'12345ABCDEFGQRSTVWXZ`', 'Tab'].sort())
  })

  it('the accepted keys: letters, digits, four named keys and eleven signs; not Esc nor Mouse', () => {
    expect(ACCEPTED_KEYS.size).toBe(26 + 10 + 4 + 11)
    expect(ACCEPTED_KEYS.has('Esc')).toBe(false)
    expect(ACCEPTED_KEYS.has('Mouse')).toBe(false)
  })
})

describe('receiving keys', () => {
  it('a press of the same key within 150 ms neither strikes nor floats again', () => {
    h = makeTyping()
    h.key('A', { source: 'page' })
    h.at(100)
    h.key('A')
    h.at(149)
    h.key('A')
    expect(h.record.floating.map((f) => f.character)).toEqual(['a'])
    expect(h.record.queue).toEqual(['A'])
    h.at(300)
    h.key('A')
    expect(h.record.floating.map((f) => f.character)).toEqual(['a', '•'])
    expect(h.record.queue).toEqual(['A', 'A'])
  })

  // [second key, ms after the first, presses taken]
  it.each([
    ['A', 149, 1],
    ['A', 150, 2],
    ['S', 10, 2],
  ])('then %j after %i ms: %i presses taken', (second, ms, taken) => {
    h = makeTyping()
    h.key('A')
    h.at(ms)
    h.key(second)
    expect(h.record.floating).toHaveLength(taken)
    expect(h.record.queue).toHaveLength(taken)
  })

  // [first source, second source, floats as]
  it.each([
    [undefined, 'page', 'a'],
    ['page', undefined, 'a'],
    [undefined, undefined, '•'],
    ['page', 'page', 'a'],
  ])('a key from %j and again from %j within 150 ms floats once, as %j', (first, second, shown) => {
    h = makeTyping()
    h.key('A', { source: first })
    h.at(30)
    h.key('A', { source: second })
    expect(h.record.floating).toEqual([{ character: shown, until: T0 + 2200, left: true }])
    expect(h.record.queue).toEqual(['A'])
  })

  it('releases are never taken for repeats', () => {
    h = makeTyping()
    h.key('A')
    h.at(20)
    h.key('A', { down: false })
    h.at(40)
    h.key('A', { down: false })
    expect(h.record.highlight).toEqual({ id: 'A', until: T0 + 40 + 60 })
  })

  // [source, floats as]
  it.each([
    ['page', 'a'],
    [undefined, '•'],
    ['watch', '•'],
  ])('a key from source %j floats as %j', (source, shown) => {
    h = makeTyping()
    h.key('A', { source })
    expect(h.record.floating).toEqual([{ character: shown, until: T0 + 2200, left: true }])
  })

  it('the watch floats every key, named ones included, as the neutral sign', () => {
    h = makeTyping()
    ;['Enter', 'Space', '1', 'L'].forEach((id, i) => {
      h.at(i * 200)
      h.key(id, { shift: true })
    })
    expect(h.record.floating.map((f) => [f.character, f.left])).toEqual([
      ['•', false],
      ['•', false],
      ['•', true],
      ['•', false],
    ])
  })

  it('keeps the last 24 floating characters', () => {
    h = makeTyping()
    const ids = [...'QWERTYUIOPASDFGHJKLZXCVBNM']
    ids.forEach((id, i) => {
      h.at(i * 10)
      h.key(id, { source: 'page' })
    })
    expect(h.record.floating.map((f) => f.character).join('')).toBe('ertyuiopasdfghjklzxcvbnm')
  })

  // [id, typing along]
  it.each([
    ['Esc', true],
    ['Mouse', true],
    ['A', false],
  ])('%j (typing along %s) wakes a sleeping cat and restarts the idle clock, but types nothing', (id, on) => {
    h = makeTyping({ state: 'sleep', typingOn: on })
    h.at(500)
    h.key(id)
    expect(h.ops.wakePet).toHaveBeenCalledTimes(1)
    expect(h.pet.lastActivity).toBe(T0 + 500)
    expect(h.record.floating).toEqual([])
    expect(h.record.queue).toEqual([])
    expect(h.record.highlight.id).toBe(null)
    h.runTo(2000)
    expect(h.pet.state).toBe('wake')
  })

  it('a release neither wakes nor restarts the idle clock', () => {
    h = makeTyping({ state: 'sleep' })
    const before = h.pet.lastActivity
    h.key('Mouse', { down: false })
    expect(h.ops.wakePet).not.toHaveBeenCalled()
    expect(h.pet.lastActivity).toBe(before)
  })

  it('keys pressed while waking wait, up to four, and typing begins with the next key', () => {
    h = makeTyping({ state: 'wake' })
    ;[...'QWERT'].forEach((id, i) => {
      h.at(i * 200)
      h.key(id)
    })
    expect(h.record.queue).toEqual([...'QWER'])
    expect(h.pet.state).toBe('wake')
    expect(h.record.highlight.id).toBe(null)
    h.pet.state = 'sit'
    h.at(2000)
    h.key('Y')
    expect(h.pet.state).toBe('typing')
    expect(h.record.queue).toEqual([...'QWER'])
  })

  it('with the page menu open a key changes nothing', () => {
    h = makeTyping()
    h.pet.menu.open = true
    h.key('A')
    expect(h.pet.state).toBe('sit')
    expect(h.record.queue).toEqual([])
    expect(h.ops.resizeKeepingBottom).not.toHaveBeenCalled()
  })

  it('logs the first key once, without saying which key, and the start of typing', () => {
    h = makeTyping()
    ;[...'ASDF'].forEach((id, i) => {
      h.at(i * 200)
      h.key(id)
    })
    expect(h.logs).toEqual([
      ['INFO', '[cat] 收到全局按键', { mode: 'sit' }],
      ['INFO', '[cat] 进入敲键模式', { w: 210, h: 210, fromRoam: false }],
    ])
  })
})

describe('starting to type', () => {
  it('from sit: typing at 210 × 210 with the start cells 21, 20, 19, 18, 70 ms each', () => {
    h = makeTyping()
    h.key('Q')
    expect(h.pet.state).toBe('typing')
    expect(h.sizes).toEqual(['210x210'])
    expect([0, 69, 70, 140, 210, 279].map((ms) => h.tickAt(ms))).toEqual([21, 21, 20, 19, 18, 18])
    expect(h.tickAt(280)).not.toBeGreaterThan(17)
  })

  // [state, its record field, the window resized on the way]
  it.each([
    ['doze', null, ['196x186', '210x210']],
    ['petclip', 'clip', ['196x186', '210x210']],
    ['landing', 'clip', ['196x186', '210x210']],
    ['lift', null, ['210x210']],
  ])('from %s: through sit to typing', (state, field, sizes) => {
    h = makeTyping({ state })
    if (field) h.pet[field] = { def: { name: 'x' } }
    h.key('Q')
    expect(h.pet.state).toBe('typing')
    expect(h.pet.clip).toBe(null)
    expect(h.sizes).toEqual(sizes)
    expect(h.ops.placeOverSitPosition).not.toHaveBeenCalled()
  })

  // [roam, its record, back to its start, position save scheduled]
  it.each([
    ['walk', 'walk', true, false],
    ['stroll', 'stroll', false, true],
    ['flyaround', 'flight', false, false],
  ])('from %s: the roam ends and the typing window goes back over the sit place', async (state, field, back, saves) => {
    h = makeTyping({ state, scale: 2 })
    h.pet[field] = { moving: true, x0: 640, y0: 500 }
    h.key('Q')
    expect(h.pet.state).toBe('typing')
    expect(h.pet[field]).toBe(null)
    expect(h.sizes).toEqual(['196x186', '210x210'])
    expect(h.ops.moveWindow.mock.calls).toEqual(back ? [[640, 500]] : [])
    expect(h.ops.scheduleSavePosition).toHaveBeenCalledTimes(saves ? 1 : 0)
    expect(h.logged('[cat] 进入敲键模式')[0][2]).toEqual({ w: 210, h: 210, fromRoam: true })
    await vi.waitFor(() => expect(h.ops.placeOverSitPosition).toHaveBeenCalledWith(210, 210, 2))
  })

  it('a key during rest goes back to typing with the start cells played backwards', () => {
    h = makeTyping()
    h.key('Q')
    h.runTo(15_200)
    expect(h.pet.state).toBe('rest')
    h.at(15_250)
    h.key('W')
    expect(h.pet.state).toBe('typing')
    expect(h.pet.frame).toBe(21)
    expect([15_250, 15_320, 15_390, 15_460].map((ms) => h.tickAt(ms))).toEqual([21, 20, 19, 18])
    expect(h.sizes.at(-1)).toBe('210x210')
    expect(h.logged('[cat] 进入敲键模式')).toHaveLength(1)
  })
})

describe('striking keys', () => {
  const strikeFrames = (seen) => seen.map(([, , frame]) => frame)

  it('a left-half key strikes with the left paw, 42 ms per cell without a backlog', () => {
    h = makeTyping()
    h.key('A')
    h.runTo(280)
    expect(h.tickAt(281)).toBe(1)
    expect(h.record.highlight).toEqual({ id: 'A', until: T0 + 281 + 140 })
    expect([281 + 41, 281 + 42, 281 + 5 * 42, 281 + 6 * 42 - 1].map((ms) => h.tickAt(ms))).toEqual([1, 2, 6, 6])
    h.tickAt(281 + 6 * 42)
    expect(h.record.strike).toBe(null)
  })

  it('a right-half key strikes with the right paw and ends on cell 0', () => {
    h = makeTyping()
    h.key('L')
    h.tickAt(280)
    expect([281, 281 + 42, 281 + 4 * 42, 281 + 5 * 42].map((ms) => h.tickAt(ms))).toEqual([7, 8, 11, 0])
  })

  it('keys without a cap take turns, the right paw first', () => {
    h = makeTyping()
    const firsts = []
    ;[...'QWE'].forEach((id, i) => {
      h.at(i * 1000)
      h.key(id)
      h.tickAt(i * 1000 + 300)
      h.tickAt(i * 1000 + 301)
      firsts.push(h.pet.frame)
    })
    expect(firsts).toEqual([7, 1, 7])
  })

  it('with keys still waiting each strike takes 26 ms per cell', () => {
    h = makeTyping()
    ;[...'QWE'].forEach((id, i) => {
      h.at(i * 20)
      h.key(id)
    })
    h.tickAt(280)
    h.tickAt(281)
    expect(h.record.strike.ms).toBe(26)
    h.tickAt(281 + 6 * 26)
    h.tickAt(281 + 6 * 26 + 1)
    expect(h.record.strike.ms).toBe(26)
    h.tickAt(281 + 12 * 26 + 1)
    h.tickAt(281 + 12 * 26 + 2)
    expect(h.record.strike.ms).toBe(42)
  })

  it('a fifth letter while four wait is not queued, but lights its cap and floats', () => {
    h = makeTyping()
    ;[...'QWERS'].forEach((id, i) => {
      h.at(i * 20)
      h.key(id, { source: 'page' })
    })
    expect(h.record.queue).toEqual([...'QWER'])
    expect(h.record.highlight).toEqual({ id: 'S', until: T0 + 80 + 150 })
    expect(h.record.floating.map((f) => f.character).join('')).toBe('qwers')
  })

  it('digits, signs and named keys light their cap but are not struck', () => {
    h = makeTyping()
    h.key('1')
    h.at(200)
    h.key('Space')
    expect(h.record.queue).toEqual([])
    expect(h.record.highlight.id).toBe('Space')
  })

  it('the lit cap goes out 60 ms after its release, or when its time is up', () => {
    h = makeTyping()
    h.key('A')
    h.at(50)
    h.key('S', { down: false })
    expect(h.record.highlight.until).toBe(T0 + 150)
    h.key('A', { down: false })
    expect(h.record.highlight.until).toBe(T0 + 110)
    h.tickAt(109)
    expect(h.record.highlight.id).toBe('A')
    h.tickAt(110)
    expect(h.record.highlight.id).toBe(null)
  })
})

describe('gestures', () => {
  it('six letters within 2.5 s show 14, the next six 16, and so on', () => {
    h = makeTyping()
    const bursts = []
    for (let i = 0; i < 18; i++) {
      h.at(i * 400)
      h.key(i % 2 ? 'Q' : 'W')
      if (i % 6 === 5) bursts.push([h.record.gesture.cell, h.record.gesture.until - h.now()])
    }
    expect(bursts).toEqual([
      [14, 1400],
      [16, 1400],
      [14, 1400],
    ])
  })

  it('letters more than 2.5 s apart make no burst', () => {
    h = makeTyping()
    for (let i = 0; i < 8; i++) {
      h.at(i * 501)
      h.key(i % 2 ? 'Q' : 'W')
    }
    expect(h.record.gesture.cell).toBe(13)
  })

  // [letters, gesture cell, shown for ms]
  it.each([
    [['A'], 12, 700],
    [['L'], 15, 700],
    [['Q', 'W'], 0, 0],
    [['Q', 'W', 'E'], 13, 900],
  ])('%j: cell %i for %i ms', (ids, cell, ms) => {
    h = makeTyping()
    ids.forEach((id, i) => {
      h.at(i * 200)
      h.key(id)
    })
    const g = h.record.gesture
    expect([g.cell, g.until === 0 ? 0 : g.until - h.now()]).toEqual([cell, ms])
  })

  it('the gesture cell shows between strikes until its time is up', () => {
    h = makeTyping()
    h.key('A')
    h.runTo(281 + 6 * 42)
    expect(h.tickAt(281 + 6 * 42 + 40)).toBe(12)
    expect(h.tickAt(700)).toBe(0)
  })
})

describe('resting and leaving typing', () => {
  it('15 s after the last key the cat rests through 18–21, then sits at 196 × 186', () => {
    h = makeTyping()
    h.key('Q')
    h.runTo(15_000)
    expect(h.pet.state).toBe('typing')
    const seen = h.runTo(15_400)
    const rest = seen.filter(([, state]) => state === 'rest')
    expect(rest[0]).toEqual([15_040, 'rest', 18])
    expect(rest.map(([ms, , frame]) => [ms - 15_040, frame])).toEqual([
      [0, 18],
      [40, 18],
      [80, 19],
      [120, 19],
      [160, 20],
      [200, 20],
      [240, 21],
      [280, 21],
    ])
    expect(seen.find(([, state]) => state === 'sit')).toEqual([15_360, 'sit', 0])
    expect(h.sizes).toEqual(['210x210', '196x186'])
  })

  it('no rest while a key still waits to be struck', () => {
    h = makeTyping()
    h.key('Q')
    h.record.queue.push('W', 'E')
    h.record.strike = { cells: [1, 2, 3, 4, 5, 6], start: T0 + 15_000, ms: 1000 }
    h.runTo(16_000)
    expect(h.pet.state).toBe('typing')
  })

  it('typing ends after 30 minutes however much is typed, and a key starts it afresh', () => {
    h = makeTyping()
    h.key('Q')
    for (let ms = 10_000; ms <= 1_800_000; ms += 10_000) {
      h.at(ms)
      h.key(ms % 20_000 ? 'Q' : 'W')
      h.tickAt(ms)
    }
    expect(h.pet.state).toBe('typing')
    h.tickAt(1_800_001)
    expect(h.pet.state).toBe('sit')
    expect(h.sizes.at(-1)).toBe('196x186')
    h.at(1_800_100)
    h.key('E')
    expect(h.pet.state).toBe('typing')
    expect(h.pet.frame).toBe(21)
    h.tickAt(1_800_200)
    expect(h.pet.state).toBe('typing')
  })

  it('switching typing along off mid-strike sits at 196 × 186 at once and clears the characters', async () => {
    h = makeTyping()
    ;[...'QWE'].forEach((id, i) => {
      h.at(i * 20)
      h.key(id)
    })
    h.tickAt(280)
    h.tickAt(300)
    expect(h.record.strike).not.toBe(null)
    h.setting.on = false
    await h.typing.onTypingChanged(false)
    expect(h.pet.state).toBe('sit')
    expect(h.pet.frame).toBe(0)
    expect(h.sizes.at(-1)).toBe('196x186')
    expect(h.record.floating).toEqual([])
    expect(h.record.queue).toEqual([])
    expect(h.record.strike).toBe(null)
    h.runTo(1000)
    expect(h.pet.state).toBe('sit')
    expect(h.invokes).toEqual([])
  })

  it('switching it on turns the watch on and logs its answer', async () => {
    h = makeTyping({ answers: ['ok'] })
    await h.typing.onTypingChanged(true)
    expect(h.invokes).toEqual([['cat_watch_set_enabled', { enabled: true }]])
    expect(h.logs).toEqual([['INFO', '[cat] 打字陪敲开启', { status: 'ok' }]])
    expect(h.pet.state).toBe('sit')
  })
})

describe('lean, shift and the keyboard', () => {
  it('a letter leans towards its half for 1.4 s, 18 % of the way per tick; the cat drifts to the side typed', () => {
    h = makeTyping()
    h.key('A')
    h.tickAt(40)
    expect(h.record.lean.angle).toBeCloseTo(-0.09 * 0.18, 10)
    expect(h.record.shift.value).toBeCloseTo(-0.16, 10)
    h.tickAt(80)
    expect(h.record.lean.angle).toBeCloseTo(-0.09 * (1 - 0.82 ** 2), 10)
    h.record.lean.angle = -0.05
    h.tickAt(1400)
    expect(h.record.lean.angle).toBeCloseTo(-0.05 * 0.82, 10)
  })

  it('the keyboard rectangle on the typing canvas, none before the pack', () => {
    h = makeTyping()
    h.key('Q')
    const r = h.typing.keyboardRect()
    // 210 / 2 − 210 × 0.42; 210 − 6 − 220 × 176.4 / 600; 420 × 0.42
    expect(r.x).toBeCloseTo(16.8, 9)
    expect(r.y).toBeCloseTo(139.32, 9)
    expect(r.width).toBeCloseTo(176.4, 9)
    expect(r.height).toBeCloseTo(64.68, 9)
    h.pet.pack = null
    expect(h.typing.keyboardRect()).toBe(null)
  })

  it('a capped key pounces on its cap centre while typing; others and other states do not', () => {
    h = makeTyping()
    h.key('A')
    expect(h.ops.pounce).toHaveBeenCalledTimes(1)
    const [x, y] = h.ops.pounce.mock.calls[0]
    // 16.8 + 77 / 600 × 176.4; 139.32 + 107 / 220 × 64.68
    expect(x).toBeCloseTo(39.438, 9)
    expect(y).toBeCloseTo(170.778, 9)
    h.at(200)
    h.key('Q')
    expect(h.ops.pounce).toHaveBeenCalledTimes(1)
    h.pet.state = 'wake'
    h.at(400)
    h.key('L')
    expect(h.ops.pounce).toHaveBeenCalledTimes(1)
  })

  it('without a pack keys still change states but find no cap', () => {
    h = makeTyping({ pack: null })
    h.key('A')
    expect(h.pet.state).toBe('typing')
    expect(h.ops.pounce).not.toHaveBeenCalled()
    expect(h.record.lean.side).toBe(0)
    expect(h.record.gesture.cell).toBe(0)
    expect(h.typing.keyboardRect()).toBe(null)
  })

  it('a pack whose keyboard lacks its typing atlas has no keyboard rectangle', () => {
    const pack = typingPack()
    delete pack.manifest.cat.type
    h = makeTyping({ pack })
    expect(h.typing.keyboardRect()).toBe(null)
  })
})

describe('starting the key watch', () => {
  beforeEach(() => vi.useFakeTimers({ now: T0 }))

  it('a failing watch is tried four times, 3 s apart, with a warning each time', async () => {
    h = makeTyping({ answers: Array.from({ length: 6 }, () => new Error('helper gone')) })
    h.typing.startWatch()
    await vi.advanceTimersByTimeAsync(0)
    expect(h.invokes).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(2999)
    expect(h.invokes).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(h.invokes).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(h.invokes).toEqual(Array.from({ length: 4 }, () => ['cat_watch_set_enabled', { enabled: true }]))
    expect(h.logged('[cat] 全局监听启动失败').map((l) => l[2])).toEqual([
      'helper gone attempt=0',
      'helper gone attempt=1',
      'helper gone attempt=2',
      'helper gone attempt=3',
    ])
  })

  it('an answer it does not know is a failure; a known one ends the tries', async () => {
    h = makeTyping({ typingOn: false, answers: ['maybe', 'off'] })
    h.typing.startWatch()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(h.invokes).toEqual([
      ['cat_watch_set_enabled', { enabled: false }],
      ['cat_watch_set_enabled', { enabled: false }],
    ])
    expect(h.logs).toEqual([
      ['INFO', '[cat] 全局监听已启动', { status: 'maybe', typing: false, attempt: 0 }],
      ['WARN', '[cat] 全局监听启动失败', 'status=maybe attempt=0'],
      ['INFO', '[cat] 全局监听已启动', { status: 'off', typing: false, attempt: 1 }],
    ])
  })

  it('cuts a long failure text to 120 characters', async () => {
    h = makeTyping({ answers: [new Error('x'.repeat(300)), 'ok'] })
    h.typing.startWatch()
    await vi.advanceTimersByTimeAsync(0)
    expect(h.logged('[cat] 全局监听启动失败')[0][2]).toBe(`${'x'.repeat(120)} attempt=0`)
  })

  // [typing along, answers, input monitoring opened]
  it.each([
    [true, ['denied', 'denied'], 1],
    [false, ['denied', 'denied'], 0],
    [true, ['ok', 'ok'], 0],
  ])('typing along %s, answers %j: the settings open %i times', async (on, answers, opened) => {
    h = makeTyping({ typingOn: on, answers })
    await h.typing.startWatch()
    await h.typing.startWatch()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(h.invokes.filter(([cmd]) => cmd === 'open_input_monitoring')).toHaveLength(opened)
    expect(h.logged('[cat] 输入监控未授权，已打开系统设置')).toHaveLength(opened)
    expect(h.logged('[cat] 全局监听启动失败')).toEqual([])
  })

  it('stopping ends the retries', async () => {
    h = makeTyping({ answers: [new Error('no'), new Error('no')] })
    h.typing.startWatch()
    await vi.advanceTimersByTimeAsync(0)
    h.typing.stop()
    await vi.advanceTimersByTimeAsync(20_000)
    expect(h.invokes).toHaveLength(1)
  })
})
