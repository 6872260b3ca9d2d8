import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('../core/endpoints.js', () => ({
  fetchTidloBg: vi.fn(),
  fetchTidloBgMeta: vi.fn(),
  saveTidloBg: vi.fn(),
}))
vi.mock('../core/logger.js', () => ({ logInfo: vi.fn() }))

const { fetchTidloBg, fetchTidloBgMeta, saveTidloBg } = await import('../core/endpoints.js')
const { logInfo } = await import('../core/logger.js')
const { putBgCacheEntry, getBgCacheEntry, resetBgCacheBackend, setBgCacheBackend } = await import('./cache.js')
const { createFakeIdb, createFakeUrlApi } = await import('./idb.fixture.js')
const { BG_TARGETS_CHANGED, KEY_BG_SYNC, KEY_BG_TARGETS, dropBgTargetsCache, getBgTarget, setBgTarget } =
  await import('./config.js')
const {
  BG_UPLOAD_MAX_CHARS,
  bgImageToDataUrl,
  resetBgCodec,
  setBgCodec,
  shrinkDataUrl,
  shrinkSize,
  syncBgFromServer,
  uploadBgToCloud,
} = await import('./cloud.js')

const img = (n = 4) => `data:image/png;base64,${'A'.repeat(n)}`

// A drawing surface that records what was drawn and answers a JPEG of a chosen length.
function fakeCanvas(log, outLength = 20) {
  return (width, height) => ({
    width,
    height,
    getContext: () => ({
      set fillStyle(v) {
        log.push(['fill', v])
      },
      fillRect: (...a) => log.push(['fillRect', ...a]),
      drawImage: (_s, ...a) => log.push(['draw', ...a]),
    }),
    toDataURL: (type, q) => {
      log.push(['encode', type, q, width, height])
      return `data:image/jpeg;base64,${'B'.repeat(outLength)}`
    },
  })
}

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  dropBgTargetsCache()
  setBgCacheBackend({ indexedDB: createFakeIdb(), url: createFakeUrlApi() })
  vi.clearAllMocks()
})

afterEach(() => {
  resetBgCodec()
  resetBgCacheBackend()
})

describe('shrink rule', () => {
  it.each([
    ['a large picture scales to 2560 on its longer side', 4000, 3000, 100, { width: 2560, height: 1920 }],
    ['a tall picture', 1000, 5120, 100, { width: 500, height: 2560 }],
    ['a small short picture stays', 1000, 800, 2999999, null],
    ['a small long text is re-encoded at its own size', 1000, 800, 3000000, { width: 1000, height: 800 }],
    ['a thin sliver keeps one pixel', 10000, 1, 100, { width: 2560, height: 1 }],
  ])('%s', (_n, w, h, chars, want) => {
    expect(shrinkSize(w, h, chars)).toEqual(want)
  })

  it('draws on white and encodes JPEG 0.86', async () => {
    const log = []
    setBgCodec({ decode: async () => ({ width: 4000, height: 3000, source: {} }), createCanvas: fakeCanvas(log) })
    const out = await shrinkDataUrl(img())
    expect(out).toMatch(/^data:image\/jpeg;base64,/)
    expect(log).toEqual([
      ['fill', '#ffffff'],
      ['fillRect', 0, 0, 2560, 1920],
      ['draw', 0, 0, 2560, 1920],
      ['encode', 'image/jpeg', 0.86, 2560, 1920],
    ])
  })

  it.each([
    [
      'a decode failure',
      {
        decode: async () => {
          throw new Error('x')
        },
      },
    ],
    [
      'no drawing context',
      {
        decode: async () => ({ width: 4000, height: 10, source: {} }),
        createCanvas: () => ({ getContext: () => null }),
      },
    ],
    [
      'an encode failure',
      {
        decode: async () => ({ width: 4000, height: 10, source: {} }),
        createCanvas: () => ({
          getContext: () => ({ fillRect() {}, drawImage() {} }),
          toDataURL: () => {
            throw new Error('x')
          },
        }),
      },
    ],
  ])('answers the input unchanged on %s', async (_n, parts) => {
    setBgCodec(parts)
    expect(await shrinkDataUrl(img())).toBe(img())
  })
})

describe('picture as data URL', () => {
  it.each([
    ['none', null, ''],
    ['data that is not an image', { kind: 'data', value: 'data:text/plain;base64,AA' }, ''],
    ['a missing cache entry', { kind: 'cache', value: 'gone' }, ''],
  ])('%s', async (_n, ref, want) => {
    expect(await bgImageToDataUrl(ref)).toBe(want)
  })

  it('reads a cached blob, and a failed read raises', async () => {
    setBgCodec({ decode: async () => ({ width: 10, height: 10, source: {} }), readBlob: async () => img(8) })
    await putBgCacheEntry({ path: 'p', name: 'p', kind: 'original', blob: new Blob(['x']), size: 1, at: 1 })
    expect(await bgImageToDataUrl({ kind: 'cache', value: 'p' })).toBe(img(8))
    setBgCodec({
      readBlob: async () => {
        throw new Error('x')
      },
    })
    await expect(bgImageToDataUrl({ kind: 'cache', value: 'p' })).rejects.toThrow('读取失败')
  })
})

describe('upload', () => {
  beforeEach(() => setBgCodec({ decode: async () => ({ width: 100, height: 100, source: {} }) }))

  it('sends the picture with its name and time and records it', async () => {
    saveTidloBg.mockResolvedValue(null)
    expect(await uploadBgToCloud({ kind: 'data', value: img() }, '', () => 1234)).toBe(true)
    expect(saveTidloBg).toHaveBeenCalledWith('background', img(), 1234)
    expect(JSON.parse(localStorage.getItem(KEY_BG_SYNC))).toEqual({ updatedAt: 1234, name: '' })
    expect(logInfo).toHaveBeenCalledWith('[bg] 背景已上传云端', { name: '', chars: img().length })
  })

  it('sends nothing for a picture over the limit after shrinking', async () => {
    localStorage.setItem(KEY_BG_SYNC, '{"updatedAt":1,"name":"old"}')
    setBgCodec({
      decode: async () => ({ width: 9000, height: 9000, source: {} }),
      createCanvas: fakeCanvas([], BG_UPLOAD_MAX_CHARS),
    })
    expect(await uploadBgToCloud({ kind: 'data', value: img() }, 'big')).toBe(false)
    expect(saveTidloBg).not.toHaveBeenCalled()
    expect(localStorage.getItem(KEY_BG_SYNC)).toBe('{"updatedAt":1,"name":"old"}')
  })

  it('answers false and records nothing when the server refuses', async () => {
    saveTidloBg.mockRejectedValue(new Error('no'))
    expect(await uploadBgToCloud({ kind: 'data', value: img() }, 'n')).toBe(false)
    expect(localStorage.getItem(KEY_BG_SYNC)).toBeNull()
  })
})

describe('cloud pull', () => {
  const serve = (meta, dataUrl = img(12)) => {
    fetchTidloBgMeta.mockResolvedValue(meta)
    fetchTidloBg.mockResolvedValue(dataUrl === null ? null : { dataUrl })
  }

  it('puts the picture on main and on every target without one, once', async () => {
    const tray = { kind: 'cache', value: 'mine' }
    setBgTarget('main', { image: { kind: 'data', value: img(2) } })
    setBgTarget('tray', { image: tray })
    serve({ updatedAt: 50, name: 'sea' })
    const seen = vi.fn()
    window.addEventListener(BG_TARGETS_CHANGED, seen)
    expect(await syncBgFromServer()).toBe(true)
    window.removeEventListener(BG_TARGETS_CHANGED, seen)
    expect(seen).toHaveBeenCalledTimes(1)
    const cloud = { kind: 'cache', value: 'cloud#50' }
    expect(getBgTarget('main').image).toEqual(cloud)
    expect(getBgTarget('float').image).toEqual(cloud)
    expect(getBgTarget('detail').image).toEqual(cloud)
    expect(getBgTarget('tray').image).toEqual(tray)
    expect((await getBgCacheEntry('cloud#50')).kind).toBe('original')
    expect(JSON.parse(localStorage.getItem(KEY_BG_SYNC))).toEqual({ updatedAt: 50, name: 'sea' })
    expect(logInfo).toHaveBeenCalledWith('[bg] 已同步云端背景', { name: 'sea', chars: img(12).length })
    expect(await syncBgFromServer()).toBe(false)
    expect(logInfo).toHaveBeenCalledWith('[bg] 云端背景无更新', { remote: 50, local: 50 })
  })

  it('keeps the inline picture when the cache does not work', async () => {
    setBgCacheBackend({ indexedDB: null })
    serve({ updatedAt: 5 })
    expect(await syncBgFromServer()).toBe(true)
    expect(getBgTarget('main').image).toEqual({ kind: 'data', value: img(12) })
    expect(JSON.parse(localStorage.getItem(KEY_BG_SYNC))).toEqual({ updatedAt: 5, name: '' })
  })

  it.each([
    ['no token', () => localStorage.removeItem('tidlo-token')],
    ['no meta', () => serve(null)],
    ['no time', () => serve({ name: 'x' })],
    [
      'an equal stored time',
      () => {
        serve({ updatedAt: 7 })
        localStorage.setItem(KEY_BG_SYNC, '{"updatedAt":7,"name":""}')
      },
    ],
    ['no picture', () => serve({ updatedAt: 7 }, null)],
    ['a failing server', () => fetchTidloBgMeta.mockRejectedValue(new Error('down'))],
  ])('applies nothing with %s', async (_n, arrange) => {
    const before = localStorage.getItem(KEY_BG_SYNC)
    arrange()
    const sync = localStorage.getItem(KEY_BG_SYNC)
    expect(await syncBgFromServer()).toBe(false)
    expect(getBgTarget('main').image).toBeNull()
    expect(localStorage.getItem(KEY_BG_SYNC)).toBe(sync ?? before)
  })

  it('changes nothing when the configurations cannot be stored', async () => {
    setBgCacheBackend({ indexedDB: null })
    serve({ updatedAt: 9 })
    getBgTarget('main')
    const setItem = Storage.prototype.setItem
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (k, v) {
      if (k === KEY_BG_TARGETS) throw new Error('quota')
      return setItem.call(this, k, v)
    })
    expect(await syncBgFromServer()).toBe(false)
    vi.restoreAllMocks()
    expect(localStorage.getItem(KEY_BG_SYNC)).toBeNull()
    expect(getBgTarget('main').image).toBeNull()
  })
})
