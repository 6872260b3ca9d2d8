import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { installFakeServer } from '../core/server.fixture.js'
import { resetLogger } from '../core/logger.js'
import { loadPack, loadSheet, resetPackCache, resetPackLoader } from './packLoader.js'

const FOLDER = '/home/u/.local/share/cn.velqo.tidloapp/cat-pack'
const ASSET = 'tidlo-asset://localhost/'
const urlOf = (path) => ASSET + encodeURIComponent(path)
const assetUrl = (name) => urlOf(`${FOLDER}/assets/${name}`)
const MANIFEST_URL = urlOf(`${FOLDER}/manifest.json`)

const KEYS = [{ id: 'KeyA', cap: [1, 2, 3, 4] }]
const MANIFEST = {
  version: 3,
  files: [],
  cat: Object.fromEntries(
    ['sit', 'blink', 'qelout', 'qelin', 'tilt', 'lookback', 'smile', 'meowc', 'type'].map((name) => [
      name,
      { file: `${name}.png` },
    ]),
  ),
  keyboard: { file: 'kbd.png', keys: 'keys.json', w: 100, h: 40 },
}

// Pictures load unless their address is listed as broken.
const broken = new Set()
const madeImages = []
class FakeImage {
  set src(url) {
    this.url = url
    madeImages.push(url)
    queueMicrotask(() => (broken.has(url) ? this.onerror?.(new Event('error')) : this.onload?.(new Event('load'))))
  }
}

let fake
let server
let lines
let base

// The pack folder's files by address: a JSON body, or a status without one.
function serveFolder(files) {
  server = installFakeServer((req) => (req.url in files ? files[req.url] : { status: 404, text: '' }))
}

beforeEach(() => {
  broken.clear()
  madeImages.length = 0
  lines = []
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation((l) => lines.push(l))
  vi.stubGlobal('Image', FakeImage)
  base = FOLDER
  fake = installFakeBridge({ handlers: { cat_pack_base: () => base } })
  serveFolder({ [MANIFEST_URL]: { json: MANIFEST }, [assetUrl('keys.json')]: { json: { keys: KEYS } } })
})

afterEach(() => {
  resetPackLoader()
  resetLogger()
  fake?.uninstall()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const packLines = () => lines.filter((l) => l.includes('[cat] '))

describe('loading the whole pack', () => {
  it('reads the manifest uncached, then every picture and the key caps', async () => {
    const pack = await loadPack()
    expect(pack.manifest).toEqual(MANIFEST)
    expect(Object.keys(pack.images)).toEqual([
      'sit.png',
      'blink.png',
      'tilt.png',
      'lookback.png',
      'smile.png',
      'meowc.png',
      'qelout.png',
      'qelin.png',
      'type.png',
      'kbd.png',
    ])
    expect(pack.images['kbd.png'].url).toBe(assetUrl('kbd.png'))
    expect(pack.keys).toEqual(KEYS)
    const manifestRequest = server.fetch.mock.calls.find(([url]) => url === MANIFEST_URL)
    expect(manifestRequest[1]).toEqual({ cache: 'no-store' })
    expect(packLines()).toEqual([])
  })

  it('is one load for every caller', async () => {
    const [a, b] = await Promise.all([loadPack(), loadPack()])
    expect(a).toBe(b)
    expect(await loadPack()).toBe(a)
    expect(server.requests.filter((r) => r.url === MANIFEST_URL)).toHaveLength(1)
    expect(fake.calls.filter((c) => c.cmd === 'cat_pack_base')).toHaveLength(1)
  })

  it('notes absent optional atlases and loads on', async () => {
    const { qelin: _a, smile: _b, ...cat } = MANIFEST.cat
    serveFolder({ [MANIFEST_URL]: { json: { ...MANIFEST, cat } }, [assetUrl('keys.json')]: { json: { keys: KEYS } } })
    expect(await loadPack()).not.toBeNull()
    expect(packLines()).toEqual([
      expect.stringContaining('[WARN] [web] [cat] 资源包缺少可选图集 | {"version":3,"missing":["qelin","smile"]}'),
    ])
  })

  // [case, set-up, logged text (null: nothing logged; true: the parser's own text)]
  it.each([
    [
      'no pack installed',
      () => {
        base = null
      },
      null,
    ],
    [
      'the shell cannot say where the pack is',
      () => {
        fake.uninstall()
        fake = installFakeBridge({ handlers: { cat_pack_base: () => Promise.reject('no folder') } })
      },
      null,
    ],
    ['no manifest file', () => serveFolder({}), 'manifest 404'],
    ['a manifest that is not JSON', () => serveFolder({ [MANIFEST_URL]: { text: '{"version":' } }), true],
    ['a picture that does not load', () => broken.add(assetUrl('tilt.png')), `图片加载失败：${assetUrl('tilt.png')}`],
    ['no key caps file', () => serveFolder({ [MANIFEST_URL]: { json: MANIFEST } }), 'asset 404'],
    [
      'a key caps file without a list',
      () =>
        serveFolder({
          [MANIFEST_URL]: { json: MANIFEST },
          [assetUrl('keys.json')]: { json: { keys: 'KeyA' } },
        }),
      '键位表无效',
    ],
    [
      'no keyboard',
      () =>
        serveFolder({
          [MANIFEST_URL]: { json: { ...MANIFEST, keyboard: undefined } },
          [assetUrl('keys.json')]: { json: { keys: KEYS } },
        }),
      '资源包缺少键盘图',
    ],
    [
      'a picture name that leaves the pack',
      () =>
        serveFolder({
          [MANIFEST_URL]: { json: { ...MANIFEST, cat: { sit: { file: '../auth-cache.json' } } } },
        }),
      'bad file name ../auth-cache.json',
    ],
    [
      'a key caps name that leaves the pack',
      () =>
        serveFolder({
          [MANIFEST_URL]: { json: { ...MANIFEST, keyboard: { ...MANIFEST.keyboard, keys: '../window-state.json' } } },
        }),
      'bad file name ../window-state.json',
    ],
  ])('%s: null', async (_name, setUp, text) => {
    setUp()
    expect(await loadPack()).toBeNull()
    const failed = packLines().filter((l) => l.includes('[ERROR] [web] [cat] 资源包加载失败（回退渐变球）'))
    if (text === null) {
      expect(failed).toEqual([])
    } else if (text === true) {
      expect(failed).toHaveLength(1)
    } else {
      expect(failed).toEqual([expect.stringMatching(new RegExp(`\\| ${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`))])
    }
    // Nothing outside the pack folder is ever asked for.
    for (const url of [...madeImages, ...server.requests.map((r) => r.url)])
      expect(url.startsWith(urlOf(`${FOLDER}/`))).toBe(true)
  })

  it('a failed load answers null until the cache is reset, then loads again', async () => {
    serveFolder({})
    expect(await loadPack()).toBeNull()
    serveFolder({ [MANIFEST_URL]: { json: MANIFEST }, [assetUrl('keys.json')]: { json: { keys: KEYS } } })
    expect(await loadPack()).toBeNull()
    expect(server.requests).toHaveLength(0)
    resetPackCache()
    expect((await loadPack())?.keys).toEqual(KEYS)
  })

  it("outside the app it reads the page's own /cat-pack/ folder", async () => {
    fake.uninstall()
    fake = undefined
    const fetchFn = vi.fn(
      async (url) => new Response(JSON.stringify(url === '/cat-pack/manifest.json' ? MANIFEST : { keys: KEYS })),
    )
    vi.stubGlobal('fetch', fetchFn)
    expect((await loadPack())?.keys).toEqual(KEYS)
    expect(fetchFn.mock.calls.map(([url]) => url)).toEqual(['/cat-pack/manifest.json', '/cat-pack/assets/keys.json'])
    expect(madeImages[0]).toBe('/cat-pack/assets/sit.png')
  })
})

describe('loading one sheet', () => {
  it('loads each file once and answers the same picture after', async () => {
    const first = await loadSheet('walk.png')
    expect(first.url).toBe(assetUrl('walk.png'))
    expect(await loadSheet('walk.png')).toBe(first)
    expect(madeImages).toEqual([assetUrl('walk.png')])
  })

  it('without a pack answers null and asks again next time; a found folder is kept', async () => {
    base = null
    expect(await loadSheet('walk.png')).toBeNull()
    base = FOLDER
    expect(await loadSheet('walk.png')).not.toBeNull()
    expect(await loadSheet('bonk.png')).not.toBeNull()
    expect(fake.calls.filter((c) => c.cmd === 'cat_pack_base')).toHaveLength(2)
  })

  it('a sheet that fails is logged, not cached, and tried again', async () => {
    broken.add(assetUrl('walk.png'))
    expect(await loadSheet('walk.png')).toBeNull()
    const failed = packLines().filter((l) => l.includes('[ERROR] [web] [cat] 动作图加载失败 | walk.png '))
    expect(failed).toHaveLength(1)
    // The error text is cut to 100 characters after the file name.
    expect(Array.from(failed[0].split(' | walk.png ')[1])).toHaveLength(100)
    broken.clear()
    expect(await loadSheet('walk.png')).not.toBeNull()
  })

  it('refuses a name that leaves the pack without asking for it', async () => {
    expect(await loadSheet('../auth-cache.json')).toBeNull()
    expect(madeImages).toEqual([])
    expect(packLines()).toEqual([expect.stringContaining('动作图加载失败 | ../auth-cache.json bad file name')])
  })

  it('after a pack update the sheets are loaded afresh', async () => {
    const before = await loadSheet('walk.png')
    resetPackCache()
    const after = await loadSheet('walk.png')
    expect(after).not.toBe(before)
    expect(madeImages).toEqual([assetUrl('walk.png'), assetUrl('walk.png')])
  })
})
