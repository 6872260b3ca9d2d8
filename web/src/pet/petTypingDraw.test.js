import { describe, expect, it } from 'vitest'
import { T0, landing, makeTyping, petRecord, recordingContext, typingPack } from './petTyping.fixture.js'
import { drawTyping, typingFrameKey } from './petTypingDraw.js'

// The typing canvas 210 × 210 with the fixture's pack: kw = 420 × 0.42 = 176.4,
// kh = 220 × 176.4 / 600 = 64.68, baseline y0 = 204, centre x0 = 105, keyboard top yk = 139.32.
const KW = 176.4
const KH = 64.68
const YK = 139.32
const KX = 105 - 210 * 0.42

function typingPet({ frame = 13, pack = typingPack(), state = 'typing' } = {}) {
  const pet = petRecord({ state, pack, canvas: { w: 210, h: 210 } })
  pet.frame = frame
  return pet
}

function freshTyping() {
  const h = makeTyping()
  return h.record
}

const close = (actual, expected) => {
  expect(actual).toHaveLength(expected.length)
  actual.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 6))
}

const draw = (pet, typing, now = T0) => {
  const ctx = recordingContext()
  drawTyping(ctx, pet, typing, now)
  return ctx.calls
}

describe('drawing the cat at its keyboard', () => {
  it('clears, then draws the cell by its anchor on the keyboard top and the keyboard at its offset', () => {
    const calls = draw(typingPet(), freshTyping())
    expect(calls[0]).toEqual({ op: 'clearRect', args: [0, 0, 210, 210] })
    const [cat, keyboard] = calls.filter((c) => c.op === 'drawImage')
    expect(cat.img).toBe('type.png')
    // cell 13 of 11 columns: (2 × 300, 1 × 300)
    expect(cat.src).toEqual([600, 300, 300, 300])
    // anchor (150, 262) at (105, 139.32), scale 0.42
    close(cat.dest, [105 - 63, YK - 110.04, 126, 126])
    expect(keyboard.img).toBe('keyboard.png')
    close(keyboard.dest, [KX, YK, KW, KH])
  })

  it('draws the layer cell over the cat when the atlas has one', () => {
    const calls = draw(typingPet({ frame: 2, pack: typingPack({ layer: 22 }) }), freshTyping())
    const cells = calls.filter((c) => c.img === 'type.png').map((c) => c.src.slice(0, 2))
    // cell 2, then cell 24 = (2 × 300, 2 × 300)
    expect(cells).toEqual([
      [600, 0],
      [600, 600],
    ])
  })

  it('an atlas without an anchor stands the cell on its bottom centre', () => {
    const pack = typingPack()
    delete pack.manifest.cat.type.ax
    delete pack.manifest.cat.type.ay
    const [cat] = draw(typingPet({ pack }), freshTyping()).filter((c) => c.op === 'drawImage')
    close(cat.dest, [105 - 63, YK - 126, 126, 126])
  })

  it('leans the cat about the baseline centre and shifts it right, the keyboard stays put', () => {
    const typing = freshTyping()
    typing.lean.angle = 0.09
    typing.shift.value = 1
    const [cat, keyboard] = draw(typingPet(), typing).filter((c) => c.op === 'drawImage')
    const anchor = landing(cat, cat.dest[0] + 63, cat.dest[1] + 110.04)
    // (105, 139.32) turned 0.09 rad about (105, 204), then 4 px right
    expect(anchor.x).toBeCloseTo(105 + 64.68 * Math.sin(0.09) + 4, 6)
    expect(anchor.y).toBeCloseTo(204 - 64.68 * Math.cos(0.09), 6)
    close(keyboard.dest, [KX, YK, KW, KH])
    expect(landing(keyboard, 0, 0)).toEqual({ x: 0, y: 0 })
  })

  it('lights the cap: a light-blue glow 3 px larger, then the cap in yellow, fading with its time', () => {
    const typing = freshTyping()
    typing.highlight = { id: 'A', until: T0 + 75 }
    const fills = draw(typingPet(), typing).filter((c) => c.op === 'fill')
    // cap [60, 90, 34, 34] of 600 × 220: x = KX + 0.1 × 176.4, y = YK + 90 / 220 × 64.68,
    // w = h = 34 / 600 × 176.4 = 9.996; l = 75 / 150 = 0.5
    const x = KX + 17.64
    const y = YK + 26.46
    expect(fills.map((f) => f.style)).toEqual(['rgb(120, 210, 255)', 'rgb(255, 214, 90)'])
    close(fills[0].box, [x - 3, y - 3, 9.996 + 6, 9.996 + 6])
    expect(fills[0].alpha).toBeCloseTo(0.18 + 0.5 * 0.22, 9)
    expect(fills[0].radii).toEqual([4, 4, 4, 4])
    close(fills[1].box, [x, y, 9.996, 9.996])
    expect(fills[1].alpha).toBeCloseTo(0.55 + 0.5 * 0.35, 9)
    expect(fills[1].radii).toEqual([3, 3, 3, 3])
  })

  it('caps the corner radius at half a narrow cap, and lights nothing once its time is up', () => {
    const typing = freshTyping()
    typing.highlight = { id: 'Z', until: T0 + 300 }
    const fills = draw(typingPet(), typing).filter((c) => c.op === 'fill')
    // cap [100, 150, 10, 34]: drawn 10 / 600 × 176.4 = 2.94 wide; l = 1
    fills[1].radii.forEach((r) => expect(r).toBeCloseTo(2.94 / 2, 9))
    expect(fills[0].radii).toEqual([4, 4, 4, 4])
    expect(fills[1].alpha).toBeCloseTo(0.9, 9)
    expect(draw(typingPet(), typing, T0 + 300).filter((c) => c.op === 'fill')).toEqual([])
    typing.highlight = { id: 'Q', until: T0 + 300 }
    expect(draw(typingPet(), typing).filter((c) => c.op === 'fill')).toEqual([])
  })

  it('floats the last seven characters on each side, oldest on top, fading over their last 700 ms', () => {
    const typing = freshTyping()
    const add = (character, left, until) => typing.floating.push({ character, until: T0 + until, left })
    add('x', true, -1)
    for (let i = 0; i < 9; i++) add(String(i), true, 2200)
    add('p', false, 350)
    add('q', false, 2200)
    const texts = draw(typingPet(), typing).filter((c) => c.op === 'fillText')
    const strokes = draw(typingPet(), typing).filter((c) => c.op === 'strokeText')
    expect(texts.map((c) => [c.text, c.x, c.y, c.align])).toEqual([
      ['2', 5, 63, 'left'],
      ['3', 5, 78, 'left'],
      ['4', 5, 93, 'left'],
      ['5', 5, 108, 'left'],
      ['6', 5, 123, 'left'],
      ['7', 5, 138, 'left'],
      ['8', 5, 153, 'left'],
      ['p', 205, 63, 'right'],
      ['q', 205, 78, 'right'],
    ])
    expect(texts.map((c) => c.alpha)).toEqual([1, 1, 1, 1, 1, 1, 1, 0.5, 1])
    expect(strokes.map((c) => c.text)).toEqual(texts.map((c) => c.text))
    expect(texts[0]).toMatchObject({
      baseline: 'middle',
      font: '600 12px -apple-system, "PingFang SC", "Microsoft YaHei", sans-serif',
      fill: '#1b1d21',
    })
    expect(strokes[0]).toMatchObject({ lineWidth: 3, stroke: 'rgba(255,255,255,0.92)' })
  })

  it('draws nothing but the clearing before a pack with a keyboard, and says so', () => {
    const ctx = recordingContext()
    expect(drawTyping(ctx, typingPet({ pack: null }), freshTyping(), T0)).toBe(false)
    expect(ctx.calls).toEqual([{ op: 'clearRect', args: [0, 0, 210, 210] }])
    expect(drawTyping(recordingContext(), typingPet(), freshTyping(), T0)).toBe(true)
  })
})

describe('when the typing picture is drawn again', () => {
  it('the same still picture gives the same key; a lit cap or a floating character gives the time', () => {
    const pet = typingPet()
    pet.typing = freshTyping()
    expect(typingFrameKey(pet, T0)).toBe(typingFrameKey(pet, T0 + 500))
    pet.frame = 14
    const changed = typingFrameKey(pet, T0)
    expect(changed).not.toBe(typingFrameKey(typingPet(), T0))
    pet.typing.highlight = { id: 'A', until: T0 + 100 }
    expect(typingFrameKey(pet, T0 + 50)).toBe(T0 + 50)
    expect(typingFrameKey(pet, T0 + 100)).toBe(changed)
    pet.typing.floating.push({ character: 'a', until: T0 + 200, left: true })
    expect(typingFrameKey(pet, T0 + 150)).toBe(T0 + 150)
    expect(typingFrameKey(pet, T0 + 200)).toBe(changed)
  })
})
