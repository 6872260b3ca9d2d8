import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import {
  BG_CACHE_DB,
  evictBgCache,
  getBgCacheEntry,
  listBgCacheEntries,
  putBgCacheEntry,
  releaseBgImageUrl,
  resetBgCacheBackend,
  resolveBgImageUrl,
  setBgCacheBackend,
} from './cache.js'
import { createFakeIdb, createFakeUrlApi } from './idb.fixture.js'

let idb
let urls
const entry = (path, at, size = 10) => ({
  path,
  name: path,
  kind: 'thumb',
  blob: new Blob(['x'.repeat(size)]),
  size,
  at,
})

beforeEach(() => {
  idb = createFakeIdb()
  urls = createFakeUrlApi()
  setBgCacheBackend({ indexedDB: idb, url: urls })
})

afterEach(() => resetBgCacheBackend())

describe('picture cache', () => {
  it('keeps one entry per path, lists newest first and closes every connection', async () => {
    await putBgCacheEntry(entry('a', 1))
    await putBgCacheEntry(entry('b', 3))
    await putBgCacheEntry({ ...entry('a', 2), name: 'again' })
    expect((await getBgCacheEntry('a')).name).toBe('again')
    expect((await listBgCacheEntries()).map((e) => e.path)).toEqual(['b', 'a'])
    expect(await getBgCacheEntry('missing')).toBeNull()
    expect(idb.openCount(BG_CACHE_DB)).toBe(0)
  })

  it('never surfaces a broken database', async () => {
    idb.faults.open = true
    await expect(putBgCacheEntry(entry('a', 1))).resolves.toBeUndefined()
    expect(await getBgCacheEntry('a')).toBeNull()
    expect(await listBgCacheEntries()).toEqual([])
    setBgCacheBackend({ indexedDB: null })
    expect(await getBgCacheEntry('a')).toBeNull()
  })

  it.each([
    ['limit 0 deletes every entry', 0, []],
    ['deletes from the oldest until under the limit', 25, ['new', 'mid']],
    ['keeps all when within the limit', 30, ['new', 'mid', 'old']],
  ])('eviction: %s', async (_n, limit, left) => {
    await putBgCacheEntry(entry('old', 1))
    await putBgCacheEntry(entry('new', 3))
    await putBgCacheEntry(entry('mid', 2))
    await evictBgCache(limit)
    expect((await listBgCacheEntries()).map((e) => e.path)).toEqual(left)
  })

  it('counts a failed delete as done', async () => {
    await putBgCacheEntry(entry('old', 1))
    await putBgCacheEntry(entry('new', 2))
    idb.faults.deletes = true
    await expect(evictBgCache(0)).resolves.toBeUndefined()
  })
})

describe('picture addresses', () => {
  it.each([
    ['none', null, ''],
    ['inline image data', { kind: 'data', value: 'data:image/png;base64,AAAA' }, 'data:image/png;base64,AAAA'],
    ['data that is not an image', { kind: 'data', value: 'data:text/html;base64,AAAA' }, ''],
    ['data breaking out of the style', { kind: 'data', value: 'data:image/png;base64,A") ;x' }, ''],
    ['a foreign address', { kind: 'data', value: 'https://evil.example/x.png' }, ''],
    ['a missing cache entry', { kind: 'cache', value: 'gone' }, ''],
    ['an unknown kind', { kind: 'http', value: 'x' }, ''],
  ])('%s', async (_n, ref, want) => {
    expect(await resolveBgImageUrl(ref)).toBe(want)
  })

  it('shares one object URL per picture and revokes it when the last user lets go', async () => {
    await putBgCacheEntry(entry('p', 1))
    const first = await resolveBgImageUrl({ kind: 'cache', value: 'p' })
    const second = await resolveBgImageUrl({ kind: 'cache', value: 'p' })
    expect(first).toMatch(/^blob:/)
    expect(second).toBe(first)
    releaseBgImageUrl(first)
    expect(urls.live.has(first)).toBe(true)
    releaseBgImageUrl(second)
    expect(urls.live.size).toBe(0)
    releaseBgImageUrl('data:image/png;base64,AA')
  })
})
