import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  claimAccountData,
  KEY_CACHE_OWNER,
  KEY_ITEMS_CACHE,
  loadItemsCache,
  resetCacheState,
  scheduleItemsCacheSave,
} from './cache.js'
import { installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { setServerBase } from './server.js'
import { resetSessionState } from './session.js'
import { signIn } from './signin.js'
import { normalizeItem } from './items.js'
import { manyItems } from './manyItems.fixture.js'
import { appState, replaceAllItems, resetAppState, upsertItem } from './store.js'

vi.mock('./sync.js', () => ({ bootSession: vi.fn() }))
vi.mock('./prefs.js', async (importOriginal) => ({ ...(await importOriginal()), reloadLegacyGroups: vi.fn() }))

const item = (id, extra = {}) => ({ id, type: 2, title: `#${id}`, updateTime: 1, ...extra })
const cached = () => JSON.parse(localStorage.getItem(KEY_ITEMS_CACHE))

beforeEach(() => {
  localStorage.clear()
  resetAppState()
  setServerBase(TEST_BASE)
})
afterEach(() => {
  resetCacheState()
  resetSessionState()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('loadItemsCache', () => {
  // [stored text (null = absent), answered count, ids in the store afterwards]
  it.each([
    ['absent', null, 0, [99]],
    ['bad JSON', '[{"id":1', 0, [99]],
    ['not an array', '{"1":{"id":1}}', 0, [99]],
    ['null', 'null', 0, [99]],
    ['an empty array', '[]', 0, []],
    [
      'a mixed array counts its invalid elements too',
      JSON.stringify([item(1), 'x', null, { id: 'two' }, { id: 3, type: 99 }, item(4)]),
      6,
      [1, 4],
    ],
    ['a trashed entry is not restored', JSON.stringify([item(1, { deleted: 1 }), item(2)]), 2, [2]],
  ])('%s', (_name, raw, count, ids) => {
    upsertItem(item(99))
    if (raw !== null) localStorage.setItem(KEY_ITEMS_CACHE, raw)
    expect(loadItemsCache()).toBe(count)
    expect(Object.keys(appState.items).map(Number)).toEqual(ids)
  })

  it('cached items are read through the item rules', () => {
    localStorage.setItem(KEY_ITEMS_CACHE, JSON.stringify([item(1, { color: 'url(javascript:x)', done: 'true' })]))
    loadItemsCache()
    expect(appState.items[1]).toMatchObject({ color: null, done: 0 })
  })
})

describe('scheduleItemsCacheSave', () => {
  it('changes within 500 ms join one save of the store at that moment; the next change arms a new one', () => {
    vi.useFakeTimers()
    const writes = vi.spyOn(Storage.prototype, 'setItem')
    upsertItem(item(1))
    scheduleItemsCacheSave()
    vi.advanceTimersByTime(300)
    upsertItem(item(2))
    scheduleItemsCacheSave()
    vi.advanceTimersByTime(199)
    expect(writes).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(writes).toHaveBeenCalledTimes(1)
    expect(cached().map((i) => i.id)).toEqual([1, 2])
    upsertItem(item(3))
    scheduleItemsCacheSave()
    vi.advanceTimersByTime(500)
    expect(cached().map((i) => i.id)).toEqual([1, 2, 3])
  })

  it('a full storage is ignored', () => {
    vi.useFakeTimers()
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    upsertItem(item(1))
    scheduleItemsCacheSave()
    expect(() => vi.advanceTimersByTime(500)).not.toThrow()
  })
})

describe('the copy of 10,000 items', () => {
  // Page storage's quota: 5 MiB, two bytes a character for text that is not all Latin-1.
  const QUOTA_BYTES = 5 * 1024 * 1024
  const store = manyItems(10_000, { now: Date.UTC(2026, 5, 15, 4) })

  it('fits page storage and reads back as the same records', () => {
    vi.useFakeTimers()
    replaceAllItems(store)
    const records = { ...appState.items }
    scheduleItemsCacheSave()
    vi.advanceTimersByTime(500)
    const text = localStorage.getItem(KEY_ITEMS_CACHE)
    expect(2 * text.length).toBeLessThan(QUOTA_BYTES)
    resetAppState()
    expect(loadItemsCache()).toBe(Object.keys(records).length)
    expect(appState.items).toEqual(records)
  })

  // [field, a value that is not what a missing field reads as]
  it.each([
    ['tagIds', []],
    ['parentId', 7],
    ['done', 1],
    ['title', '批量'],
    ['createTime', 5],
  ])('a record whose %s is %j keeps it', (field, value) => {
    vi.useFakeTimers()
    const record = normalizeItem({ ...item(1), [field]: value })
    replaceAllItems([record])
    scheduleItemsCacheSave()
    vi.advanceTimersByTime(500)
    resetAppState()
    loadItemsCache()
    expect(appState.items[1]).toEqual(record)
  })
})

describe('the cache belongs to one account', () => {
  function seedAccount(owner) {
    localStorage.setItem(KEY_CACHE_OWNER, owner)
    localStorage.setItem(KEY_ITEMS_CACHE, JSON.stringify([item(1, { title: `${owner}'s` })]))
    localStorage.setItem('tidlo-mood-history', '[{"day":"2026-03-01","mood":"x"}]')
    localStorage.setItem('tidlo-last-sync', '123')
    loadItemsCache()
    appState.collections = { lists: [{ id: 1, name: `${owner}'s list` }], groups: [], tags: [] }
    appState.profile = { username: owner, nickname: '', avatar: '' }
  }

  // [owner of the cache (null: none recorded), who signs in, cache kept]
  it.each([
    ['amy', 'amy', true],
    ['amy', ' amy ', true],
    ['amy', 'bob', false],
    [null, 'bob', false],
  ])('cache of %j, %j signs in: kept %j', (owner, account, kept) => {
    if (owner === null) {
      localStorage.setItem(KEY_ITEMS_CACHE, JSON.stringify([item(1)]))
      loadItemsCache()
    } else {
      seedAccount(owner)
    }
    expect(claimAccountData(account)).toBe(!kept)
    expect(Object.keys(appState.items)).toHaveLength(kept ? 1 : 0)
    expect(localStorage.getItem(KEY_ITEMS_CACHE) !== null).toBe(kept)
    expect(localStorage.getItem(KEY_CACHE_OWNER)).toBe(account.trim())
    if (owner !== null) {
      expect(localStorage.getItem('tidlo-mood-history') !== null).toBe(kept)
      expect(localStorage.getItem('tidlo-last-sync') !== null).toBe(kept)
      expect(appState.collections.lists).toHaveLength(kept ? 1 : 0)
      expect(appState.profile === null).toBe(!kept)
    }
  })

  it('an empty account claims nothing', () => {
    seedAccount('amy')
    expect(claimAccountData('  ')).toBe(false)
    expect(Object.keys(appState.items)).toHaveLength(1)
  })

  it('a pending save of the old account is dropped', () => {
    vi.useFakeTimers()
    seedAccount('amy')
    scheduleItemsCacheSave()
    claimAccountData('bob')
    vi.advanceTimersByTime(1000)
    expect(localStorage.getItem(KEY_ITEMS_CACHE)).toBeNull()
  })

  it('signing in as another account empties the store before the session starts', async () => {
    seedAccount('amy')
    installFakeServer((req) => {
      if (req.path === '/system/auth/login')
        return ok({ accessToken: 'T', refreshToken: 'R', expiresTime: Date.now() + 3600e3 })
      return ok({ username: 'bob', nickname: '' })
    })
    await signIn('bob', 'pw')
    expect(appState.items).toEqual({})
    expect(localStorage.getItem(KEY_ITEMS_CACHE)).toBeNull()
    expect(localStorage.getItem(KEY_CACHE_OWNER)).toBe('bob')
  })

  it('a failed sign-in leaves the cache alone', async () => {
    seedAccount('amy')
    installFakeServer(() => ({ status: 500 }))
    await expect(signIn('bob', 'pw')).rejects.toThrow()
    expect(Object.keys(appState.items)).toHaveLength(1)
    expect(localStorage.getItem(KEY_CACHE_OWNER)).toBe('amy')
  })
})
