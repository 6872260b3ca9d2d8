import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fail, installFakeServer, ok } from '../core/server.fixture.js'
import { endPageTest, startPageTest } from '../core/page.fixture.js'
import {
  KEY_FLOAT_BG,
  KEY_FLOAT_WEEKLY,
  KEY_FLOAT_WEEKLY_CACHE,
  addWeeklyEntry,
  fnv1a32,
  isoWeekKey,
  preferredFolder,
  readWeeklyCache,
  refreshWeeklyWallpaper,
} from './weekly.js'

describe('isoWeekKey', () => {
  it.each([
    [new Date(2024, 11, 31), '2025-W01'],
    [new Date(2021, 0, 1), '2020-W53'],
    [new Date(2021, 0, 4), '2021-W01'],
    [new Date(2026, 11, 27, 23, 59), '2026-W52'],
    [new Date(2026, 11, 28, 0, 1), '2026-W53'],
    [new Date(2020, 11, 31), '2020-W53'],
    [new Date(2025, 5, 9), '2025-W24'],
  ])('%s → %s', (date, key) => {
    expect(isoWeekKey(date)).toBe(key)
  })
})

describe('fnv1a32', () => {
  it.each([
    ['', 2166136261],
    ['a', 0xe40c292c],
    ['foobar', 0xbf9cf968],
    ['2025-W01', 588730997],
  ])('%j', (text, hash) => {
    expect(fnv1a32(text)).toBe(hash)
  })
})

describe('preferredFolder', () => {
  it.each([
    [['风景', '二十四节气/春', '节气'], '二十四节气/春'],
    [['风景', '城市'], '风景'],
    [[], null],
    [null, null],
  ])('%j → %j', (dirs, want) => {
    expect(preferredFolder(dirs)).toBe(want)
  })
})

describe('weekly cache', () => {
  beforeEach(() => localStorage.clear())

  it('keeps the 12 newest when a 13th week arrives, and one entry per week', () => {
    const list = Array.from({ length: 12 }, (_, i) => ({
      week: `2025-W${String(12 - i).padStart(2, '0')}`,
      dataUrl: 'x',
    }))
    const next = addWeeklyEntry(list, { week: '2025-W13', dataUrl: 'n' })
    expect(next).toHaveLength(12)
    expect(next[0].week).toBe('2025-W13')
    expect(next.map((e) => e.week)).not.toContain('2025-W01')
    expect(addWeeklyEntry(next, { week: '2025-W13', dataUrl: 'm' }).filter((e) => e.week === '2025-W13')).toEqual([
      { week: '2025-W13', dataUrl: 'm' },
    ])
  })

  it.each([
    ['not json', []],
    ['{"a":1}', []],
    [
      JSON.stringify([{ week: 'w', dataUrl: 'd' }, { week: 'x' }, null, { week: 'y', dataUrl: 3 }]),
      [{ week: 'w', dataUrl: 'd' }],
    ],
  ])('reads %j', (raw, want) => {
    localStorage.setItem(KEY_FLOAT_WEEKLY_CACHE, raw)
    expect(readWeeklyCache()).toEqual(want)
  })
})

describe('refreshWeeklyWallpaper', () => {
  const PNG = 'data:image/png;base64,QUJD'
  const NOW = new Date(2024, 11, 31, 9, 0)
  const items = ['a', 'b', 'c', 'd', 'e'].map((n) => ({ path: `节气/${n}.jpg`, name: n }))
  let server
  const readBlob = vi.fn(async () => PNG)

  function serve({ dirs = ok(['风景', '节气']), list = ok({ dirs: [], items, total: items.length }), image } = {}) {
    server = installFakeServer((req) => {
      const p = req.path.split('?')[0]
      if (p === '/vintra/tidlo/gallery/dirs') return dirs
      if (p === '/vintra/tidlo/gallery/list') return list
      if (p === '/vintra/tidlo/gallery/image')
        return image ?? { bytes: 'img', headers: { 'Content-Type': 'image/jpeg' } }
      return fail(404)
    })
  }

  beforeEach(() => {
    startPageTest({ now: NOW.getTime() })
    readBlob.mockClear()
  })
  afterEach(endPageTest)

  it('picks the entry at hash(week) mod count from the preferred folder and caches it', async () => {
    serve()
    const entry = await refreshWeeklyWallpaper({ readBlob })
    const want = items[588730997 % items.length]
    expect(entry).toMatchObject({
      week: '2025-W01',
      dir: '节气',
      path: want.path,
      name: want.name,
      dataUrl: PNG,
      at: NOW.getTime(),
    })
    expect(localStorage.getItem(KEY_FLOAT_BG)).toBe(PNG)
    expect(readWeeklyCache()).toEqual([entry])
    const listReq = server.requests.find((r) => r.path.startsWith('/vintra/tidlo/gallery/list'))
    expect(listReq.path).toContain('dir=%E8%8A%82%E6%B0%94')
    expect(listReq.path).toContain('limit=1000')
    expect(server.requests.find((r) => r.path.startsWith('/vintra/tidlo/gallery/image')).path).toContain('w=360')
  })

  it('a cached week needs no server', async () => {
    const hit = { week: '2025-W01', dir: 'd', path: 'p', name: 'n', dataUrl: PNG, at: 1 }
    localStorage.setItem(KEY_FLOAT_WEEKLY_CACHE, JSON.stringify([hit]))
    serve()
    expect(await refreshWeeklyWallpaper({ readBlob })).toEqual(hit)
    expect(server.requests).toHaveLength(0)
    expect(localStorage.getItem(KEY_FLOAT_BG)).toBe(PNG)
  })

  it('does nothing when switched off', async () => {
    localStorage.setItem(KEY_FLOAT_WEEKLY, '0')
    serve()
    expect(await refreshWeeklyWallpaper({ readBlob })).toBeNull()
    expect(server.requests).toHaveLength(0)
  })

  const OLD = [{ week: '2024-W52', dataUrl: PNG }]
  it.each([
    ['no folders', { dirs: ok([]) }, undefined],
    ['folder list fails', { dirs: fail(500, 'x') }, undefined],
    ['empty folder', { list: ok({ items: [], total: 0 }) }, undefined],
    ['thumbnail fails', { image: { status: 500, text: 'no' } }, undefined],
    [
      'unreadable blob',
      {},
      async () => {
        throw new Error('x')
      },
    ],
    ['not a picture', {}, async () => 'data:text/html;base64,PGI+'],
  ])('%s answers none and changes nothing', async (_, routes, reader) => {
    localStorage.setItem(KEY_FLOAT_WEEKLY_CACHE, JSON.stringify(OLD))
    localStorage.setItem(KEY_FLOAT_BG, 'prev')
    serve(routes)
    expect(await refreshWeeklyWallpaper({ readBlob: reader ?? readBlob })).toBeNull()
    expect(readWeeklyCache()).toEqual(OLD)
    expect(localStorage.getItem(KEY_FLOAT_BG)).toBe('prev')
  })

  it('falls back to the first folder without a 节气 one', async () => {
    serve({ dirs: ok(['城市', '风景']) })
    expect((await refreshWeeklyWallpaper({ readBlob })).dir).toBe('城市')
  })
})
