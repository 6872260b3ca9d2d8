import { describe, expect, it } from 'vitest'
import { frameKey, gazeTarget, smoothEyes, stepBlink } from './petLook.js'

describe('stepBlink', () => {
  it.each([
    [0, 0, true],
    [69, 0, true],
    [70, 1, true],
    [159, 1, true],
    [160, 2, true],
    [229, 2, true],
    [230, 0, false],
  ])('%s ms into a blink it is in phase %s (running: %s)', (ms, phase, running) => {
    const blink = { next: 1000, start: null, phase: 0 }
    stepBlink(blink, true, 1000, () => 0.5)
    stepBlink(blink, true, 1000 + ms, () => 0.5)
    expect(blink.phase).toBe(phase)
    expect(blink.start !== null).toBe(running)
    if (!running) expect(blink.next).toBe(1000 + ms + 2500 + 1750)
  })

  it('no blink starts outside sit', () => {
    const blink = { next: 0, start: null, phase: 0 }
    stepBlink(blink, false, 5000, () => 0.5)
    expect(blink.start).toBe(null)
  })
})

describe('gazeTarget', () => {
  const canvas = { w: 196, h: 186 }
  it.each([
    ['far right at scale 1', { x: 1800, y: 893 }, 1, { tx: 15, ty: 0, tiltTarget: 1 }],
    ['100 px below at scale 1', { x: 1098, y: 993 }, 1, { tx: 0, ty: 5.5, tiltTarget: 0 }],
    ['50 points left at scale 2', { x: 498, y: 243 }, 2, { tx: -3.75, ty: 0, tiltTarget: -100 / 720 }],
    ['on the centre', { x: 1098, y: 893 }, 1, { tx: 0, ty: 0, tiltTarget: null }],
  ])('%s', (_, cursor, f, expected) => {
    const position = f === 1 ? { x: 1000, y: 800 } : { x: 900, y: 300 }
    const aim = gazeTarget(cursor, position, canvas, f)
    for (const [key, value] of Object.entries(expected)) {
      if (value === null) expect(aim[key]).toBe(null)
      else expect(aim[key]).toBeCloseTo(value, 6)
    }
  })
})

describe('smoothEyes', () => {
  it('eases the pupils by 22 % and the head by 7 %, straightening it outside sit', () => {
    const eyes = { tx: 10, ty: -10, px: 0, py: 0, tiltTarget: 1, tilt: 0.5 }
    smoothEyes(eyes, true)
    expect(eyes).toMatchObject({ px: 2.2, py: -2.2 })
    expect(eyes.tilt).toBeCloseTo(0.535, 9)
    smoothEyes(eyes, false)
    expect(eyes.tilt).toBeCloseTo(0.535 * 0.93, 9)
    const small = { tx: 0, ty: 0, px: 0, py: 0, tiltTarget: 0, tilt: 0.002 }
    smoothEyes(small, true)
    expect(small.tilt).toBe(0)
  })
})

describe('frameKey', () => {
  const pet = (fields = {}) => ({
    state: 'sit',
    frame: 0,
    clip: null,
    headHop: null,
    walk: null,
    stroll: null,
    blink: { start: null, phase: 0 },
    eyes: { px: 1, py: 2, tilt: 0.1 },
    canvas: { w: 196, h: 186 },
    ...fields,
  })

  it.each([
    ['a later time alone', pet(), pet(), false],
    ['the frame', pet(), pet({ frame: 1 }), true],
    ['a blink starting', pet(), pet({ blink: { start: 5, phase: 0 } }), true],
    ['a pupil moving by a hundredth', pet(), pet({ eyes: { px: 1.01, py: 2, tilt: 0.1 } }), false],
    ['a pupil moving by a tenth', pet(), pet({ eyes: { px: 1.1, py: 2, tilt: 0.1 } }), true],
    ['the canvas size', pet(), pet({ canvas: { w: 248, h: 143 } }), true],
    ["sleeping, at the breath's turn", pet({ state: 'sleep' }), pet({ state: 'sleep' }), false],
    ['sleeping, mid-breath', pet({ state: 'sleep' }), pet({ state: 'sleep' }), true, 2847],
    ['a head hop', pet({ headHop: { start: 0, end: 9 } }), pet({ headHop: { start: 0, end: 9 } }), true],
  ])('%s: redrawn %s', (_, a, b, redrawn, at = 1000) => {
    expect(frameKey(a, at, 36) !== frameKey(b, at + 40, 36)).toBe(redrawn)
  })

  it('leaves the gaze out when asked', () => {
    const a = pet()
    const b = pet({ eyes: { px: 9, py: -3, tilt: -0.5 } })
    expect(frameKey(a, 1000, 36, false)).toBe(frameKey(b, 1000, 36, false))
    expect(frameKey(a, 1000, 36, false)).not.toBe(frameKey(pet({ frame: 2 }), 1000, 36, false))
  })
})
