import { describe, expect, it, vi } from 'vitest'
import { resizeImageFile, scaledSize } from './resizeImage.js'

it.each([
  [4000, 3000, { width: 1024, height: 768 }],
  [3000, 4000, { width: 768, height: 1024 }],
  [800, 600, { width: 800, height: 600 }],
  [1024, 1024, { width: 1024, height: 1024 }],
  [5000, 2, { width: 1024, height: 1 }],
  [3000, 1001, { width: 1024, height: 342 }],
])('scales %i x %i into 1024', (w, h, expected) => {
  expect(scaledSize(w, h, 1024)).toEqual(expected)
})

function fakeEnv({
  width = 4000,
  height = 3000,
  decode,
  context = true,
  blob = new Blob(['jpeg'], { type: 'image/jpeg' }),
} = {}) {
  const ops = []
  const ctx = {
    fillRect: (...a) => ops.push(['fillRect', ...a]),
    drawImage: (_img, ...a) => ops.push(['drawImage', ...a]),
    set fillStyle(v) {
      ops.push(['fillStyle', v])
    },
  }
  const canvases = []
  const env = {
    decode: decode ?? (async () => ({ width, height })),
    createCanvas: (w, h) => {
      const canvas = { width: w, height: h, getContext: () => (context ? ctx : null) }
      canvases.push(canvas)
      return canvas
    },
    toBlob: vi.fn(async () => blob),
  }
  return { env, ops, canvases }
}

const photo = new File(['raw-bytes'], 'photo.png', { type: 'image/png' })

describe('resizeImageFile', () => {
  it('draws a large photo at 1024 x 768 on white and answers avatar.jpg', async () => {
    const { env, ops, canvases } = fakeEnv()
    const out = await resizeImageFile(photo, 1024, 0.92, env)
    expect(canvases.map((c) => [c.width, c.height])).toEqual([[1024, 768]])
    expect(ops).toEqual([
      ['fillStyle', '#fff'],
      ['fillRect', 0, 0, 1024, 768],
      ['drawImage', 0, 0, 1024, 768],
    ])
    expect(env.toBlob).toHaveBeenCalledWith(canvases[0], 'image/jpeg', 0.92)
    expect(out).not.toBe(photo)
    expect([out.name, out.type]).toEqual(['avatar.jpg', 'image/jpeg'])
    expect(await out.text()).toBe('jpeg')
  })

  it.each([
    [
      'cannot be decoded',
      {
        decode: async () => {
          throw new Error('bad')
        },
      },
    ],
    ['has no size', { width: 0, height: 0 }],
    ['gets no drawing context', { context: false }],
    ['encodes to nothing', { blob: null }],
    ['encodes to an empty blob', { blob: new Blob([]) }],
  ])('answers the picked file when the image %s', async (_name, options) => {
    const { env } = fakeEnv(options)
    expect(await resizeImageFile(photo, 1024, 0.92, env)).toBe(photo)
  })
})
