import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  BG_TARGET_DEFAULTS,
  BG_TARGETS,
  BG_TARGETS_CHANGED,
  KEY_BG_RANDOM_DECK,
  KEY_BG_TARGETS,
  dropBgTargetsCache,
  drawRandomPath,
  getBgTarget,
  loadBgTargets,
  migrateLegacyBg,
  notifyBgTargetsChanged,
  readBgSyncMeta,
  resetRandomDeck,
  setAllBgTargets,
  setBgTarget,
} from './config.js'

const stored = () => JSON.parse(localStorage.getItem(KEY_BG_TARGETS))
const plainDefaults = () => JSON.parse(JSON.stringify(BG_TARGET_DEFAULTS))

beforeEach(() => {
  localStorage.clear()
  dropBgTargetsCache()
})

afterEach(() => vi.restoreAllMocks())

describe('first start', () => {
  const cases = [
    ['no older keys', {}, {}],
    ['only the main dim', { 'tidlo-bgdim': '40' }, { main: { dim: 40 } }],
    ['a non-numeric blur keeps the default', { 'tidlo-bgblur': 'abc', 'tidlo-float-bgdim': 'NaN' }, {}],
    ['glass goes to main and float', { 'tidlo-float-glass': '30' }, { main: { glass: 30 }, float: { glass: 30 } }],
    [
      'pictures and float values',
      {
        'tidlo-bg': 'data:image/png;base64,AA',
        'tidlo-float-bg': 'data:image/png;base64,BB',
        'tidlo-float-bgblur': '7',
        'tidlo-float-bgdim': '20',
      },
      {
        main: { image: { kind: 'data', value: 'data:image/png;base64,AA' } },
        float: { image: { kind: 'data', value: 'data:image/png;base64,BB' }, blur: 7, dim: 20 },
      },
    ],
  ]
  it.each(cases)('%s', (_name, keys, changes) => {
    for (const [k, v] of Object.entries(keys)) localStorage.setItem(k, v)
    const want = plainDefaults()
    for (const [t, patch] of Object.entries(changes)) Object.assign(want[t], patch)
    expect(loadBgTargets()).toEqual(want)
    expect(stored()).toEqual(want)
  })

  it('replaces an unreadable stored value with a migration', () => {
    localStorage.setItem(KEY_BG_TARGETS, '{broken')
    localStorage.setItem('tidlo-bgdim', '41')
    expect(loadBgTargets().main.dim).toBe(41)
    expect(stored().main.dim).toBe(41)
  })
})

describe('stored configurations', () => {
  it('lays stored fields over the defaults per target', () => {
    localStorage.setItem(KEY_BG_TARGETS, JSON.stringify({ float: { blur: 9 }, tray: 'nonsense' }))
    localStorage.setItem('tidlo-bgdim', '40')
    const want = plainDefaults()
    want.float.blur = 9
    expect(loadBgTargets()).toEqual(want)
  })

  it('sees writes of other windows on every read and hands out copies', () => {
    expect(getBgTarget('tray').blur).toBe(3)
    localStorage.setItem(KEY_BG_TARGETS, JSON.stringify({ tray: { blur: 12 } }))
    const cfg = getBgTarget('tray')
    expect(cfg.blur).toBe(12)
    cfg.blur = 99
    expect(getBgTarget('tray').blur).toBe(12)
  })

  it('patches one target or all of them and saves', () => {
    const image = { kind: 'cache', value: 'a/b.jpg#original' }
    expect(setBgTarget('detail', { image, dim: 10 })).toEqual({ ...BG_TARGET_DEFAULTS.detail, image, dim: 10 })
    setAllBgTargets({ glass: 50 })
    const s = stored()
    for (const t of BG_TARGETS) expect(s[t].glass).toBe(50)
    expect(s.detail.image).toEqual(image)
    expect(s.main.image).toBeNull()
  })
})

describe('change notice', () => {
  it('reaches listeners in this window', async () => {
    const seen = vi.fn()
    window.addEventListener(BG_TARGETS_CHANGED, seen)
    await notifyBgTargetsChanged()
    window.removeEventListener(BG_TARGETS_CHANGED, seen)
    expect(seen).toHaveBeenCalledTimes(1)
  })
})

describe('random pick', () => {
  it('draws every path once per round, then starts over', () => {
    const paths = ['a', 'b', 'c']
    const round = [0, 1, 2].map(() => drawRandomPath(paths, () => 0.5))
    expect(round.slice().sort()).toEqual(paths)
    expect(JSON.parse(localStorage.getItem(KEY_BG_RANDOM_DECK)).sort()).toEqual(paths)
    const fourth = drawRandomPath(paths, () => 0.99)
    expect(paths).toContain(fourth)
    expect(JSON.parse(localStorage.getItem(KEY_BG_RANDOM_DECK))).toEqual([fourth])
  })

  it.each([
    ['unreadable', '{x'],
    ['not a list', '{"a":1}'],
    ['non-text members', '[1, null]'],
  ])('treats a deck that is %s as absent', (_n, raw) => {
    localStorage.setItem(KEY_BG_RANDOM_DECK, raw)
    expect(drawRandomPath(['only'])).toBe('only')
    expect(JSON.parse(localStorage.getItem(KEY_BG_RANDOM_DECK))).toEqual(['only'])
  })

  it('answers none for no paths and forgets the round on reset', () => {
    expect(drawRandomPath([])).toBeNull()
    drawRandomPath(['x'])
    resetRandomDeck()
    expect(localStorage.getItem(KEY_BG_RANDOM_DECK)).toBeNull()
  })
})

describe('sync record', () => {
  it.each([
    ['absent', null, null],
    ['unreadable', '{', null],
    ['without a time', '{"name":"x"}', null],
    ['complete', '{"updatedAt":5,"name":"n"}', { updatedAt: 5, name: 'n' }],
  ])('%s', (_n, raw, want) => {
    if (raw !== null) localStorage.setItem('tidlo-bg-sync-v1', raw)
    expect(readBgSyncMeta()).toEqual(want)
  })
})

it('migration reads only through the given reader', () => {
  const keys = { 'tidlo-bgblur': '5' }
  expect(migrateLegacyBg((k) => keys[k] ?? null).main.blur).toBe(5)
})
