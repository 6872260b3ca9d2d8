import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createQelSprites, getQelSize, qelSprites, QEL_SPRITE_SIZE, setQelSize } from './qelSprites.js'

const KEY = 'tidlo-qel-size'

// A 2-D context that records what was drawn and the alpha it was drawn at.
function recordingContext() {
  const ctx = {
    globalAlpha: 1,
    drawn: [],
    stack: [],
    save() {
      this.stack.push(this.globalAlpha)
    },
    restore() {
      this.globalAlpha = this.stack.pop()
    },
    drawImage(picture, ...rect) {
      this.drawn.push({ picture, rect, alpha: this.globalAlpha })
    },
  }
  return ctx
}

beforeEach(() => localStorage.clear())
afterEach(() => vi.restoreAllMocks())

describe('qelSprites', () => {
  it("names each sprite's pack asset and the rectangle that holds the ball", () => {
    expect(qelSprites).toEqual({
      eyes1: { file: 'A06_ball_eyes1.png', src: [120, 99, 88, 82] },
      eyes2: { file: 'A07_ball_eyes2.png', src: [122, 125, 85, 85] },
      open1: { file: 'A11_ball_open1.png', src: [127, 377, 84, 76] },
      open2: { file: 'A12_ball_open2.png', src: [124, 381, 90, 71] },
    })
    expect(QEL_SPRITE_SIZE).toBe(88)
  })
})

describe('getQelSize', () => {
  it.each([
    ['missing', null, 36],
    ['above the range', '50', 36],
    ['below the range', '21', 36],
    ['not a number', 'abc', 36],
    ['empty', '', 36],
    ['infinite', 'Infinity', 36],
    ['the smallest size', '22', 22],
    ['the largest size', '46', 46],
    ['a menu size', '28', 28],
    ['a fraction in range', '30.5', 30.5],
  ])('reads a stored value %s (%j) as %d', (_, stored, size) => {
    if (stored !== null) localStorage.setItem(KEY, stored)
    expect(getQelSize()).toBe(size)
  })

  it('reads 36 when storage fails', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(getQelSize()).toBe(36)
  })
})

describe('setQelSize', () => {
  it('stores the number as text, which reads back', () => {
    setQelSize(44)
    expect(localStorage.getItem(KEY)).toBe('44')
    expect(getQelSize()).toBe(44)
  })

  it('ignores a storage failure', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full')
    })
    expect(() => setQelSize(28)).not.toThrow()
  })
})

describe('the Qelu sprites of a page', () => {
  const picture = (file) => ({ file })

  it('loads the four assets one after the other, once for every caller', async () => {
    const asked = []
    let inFlight = 0
    const loadSheet = vi.fn(async (file) => {
      asked.push(file)
      inFlight += 1
      expect(inFlight).toBe(1)
      await Promise.resolve()
      inFlight -= 1
      return picture(file)
    })
    const sprites = createQelSprites(loadSheet)
    const [a, b] = await Promise.all([sprites.loadQelSprites(), sprites.loadQelSprites()])
    expect([a, b]).toEqual([true, true])
    expect(await sprites.loadQelSprites()).toBe(true)
    expect(asked).toEqual(['A06_ball_eyes1.png', 'A07_ball_eyes2.png', 'A11_ball_open1.png', 'A12_ball_open2.png'])
  })

  it.each([
    ['some load', { 'A07_ball_eyes2.png': 'null', 'A11_ball_open1.png': 'throw' }, true],
    [
      'none loads',
      {
        'A06_ball_eyes1.png': 'null',
        'A07_ball_eyes2.png': 'throw',
        'A11_ball_open1.png': 'null',
        'A12_ball_open2.png': 'null',
      },
      false,
    ],
  ])('answers whether at least one loaded when %s', async (_, failing, ok) => {
    const sprites = createQelSprites(async (file) => {
      if (failing[file] === 'throw') throw new Error('gone')
      return failing[file] === 'null' ? null : picture(file)
    })
    expect(await sprites.loadQelSprites()).toBe(ok)
  })

  it("draws a sprite's rectangle centred on the point at size ÷ 88, at its opacity, and leaves the alpha as it was", async () => {
    const sprites = createQelSprites(async (file) => picture(file))
    await sprites.loadQelSprites()
    const ctx = recordingContext()
    ctx.globalAlpha = 0.8
    sprites.drawQel(ctx, 100, 50, 44, 'open2', 0.5)
    sprites.drawQel(ctx, 10, 20, 88, 'eyes1')
    expect(ctx.drawn).toEqual([
      {
        picture: { file: 'A12_ball_open2.png' },
        rect: [124, 381, 90, 71, 100 - 22.5, 50 - 17.75, 45, 35.5],
        alpha: 0.5,
      },
      { picture: { file: 'A06_ball_eyes1.png' }, rect: [120, 99, 88, 82, 10 - 44, 20 - 41, 88, 82], alpha: 1 },
    ])
    expect(ctx.globalAlpha).toBe(0.8)
  })

  it('draws nothing for a sprite that did not load or before loading', async () => {
    const sprites = createQelSprites(async (file) => (file === 'A07_ball_eyes2.png' ? null : picture(file)))
    const ctx = recordingContext()
    sprites.drawQel(ctx, 0, 0, 36, 'eyes1')
    await sprites.loadQelSprites()
    sprites.drawQel(ctx, 0, 0, 36, 'eyes2')
    sprites.drawQel(ctx, 0, 0, 36, 'nosuch')
    expect(ctx.drawn).toEqual([])
  })

  it('loads the pictures again after a reset, and a load outrun by the reset draws nothing', async () => {
    let round = 0
    const sprites = createQelSprites(async (file) => ({ file, round }))
    const first = sprites.loadQelSprites()
    sprites.resetQelSprites()
    round = 1
    await first
    const ctx = recordingContext()
    sprites.drawQel(ctx, 0, 0, 36, 'eyes1')
    expect(ctx.drawn).toEqual([])
    await sprites.loadQelSprites()
    sprites.drawQel(ctx, 0, 0, 36, 'eyes1')
    expect(ctx.drawn.map((d) => d.picture)).toEqual([{ file: 'A06_ball_eyes1.png', round: 1 }])
  })
})
