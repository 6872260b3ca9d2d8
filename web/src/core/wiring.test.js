// The main window's start with the real store, cache, sync engine and events behind it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { startApp, stopApp } from './bootstrap.js'
import { KEY_ITEMS_CACHE, resetCacheState } from './cache.js'
import { installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { resetLogger } from './logger.js'
import { setServerBase } from './server.js'
import { resetSessionState } from './session.js'
import { appState, resetAppState } from './store.js'
import { resetSyncState } from './sync.js'
import { resetToastState, toastState } from './toast.js'

vi.mock('./page.js', () => ({ reloadPage: vi.fn() }))

const item = (id, updateTime, extra = {}) => ({ id, type: 2, title: `#${id}@${updateTime}`, updateTime, ...extra })

let fake
let server
beforeEach(() => {
  vi.useFakeTimers({ now: 80_000_000 })
  localStorage.clear()
  sessionStorage.clear()
  resetAppState()
  setServerBase(TEST_BASE)
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  localStorage.setItem('tidlo-token', 'T')
  localStorage.setItem('tidlo-token-expires', String(Date.now() + 3600e3))
  localStorage.setItem(KEY_ITEMS_CACHE, JSON.stringify([item(1, 1, { title: 'cached' })]))
  server = installFakeServer((req) => {
    const path = req.path.split('?')[0]
    if (path === '/vintra/tidlo/items') return ok([item(1, 5, { title: 'server' }), item(2, 5)])
    if (path === '/vintra/tidlo/sync') return ok({ items: [item(3, 7)], serverTime: 90_000_000 })
    if (path === '/vintra/tidlo/collections') return ok({ lists: [], groups: [], tags: [] })
    return ok([])
  })
  fake = installFakeBridge({ label: 'main', handlers: { load_auth_cache: () => null } })
})
afterEach(() => {
  stopApp()
  resetSyncState()
  resetSessionState()
  resetCacheState()
  resetToastState()
  resetLogger()
  fake?.uninstall()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

const sent = (path) => server.requests.filter((r) => r.path.split('?')[0] === path)

describe('a signed-in main window', () => {
  it('shows the cache, replaces it with the server items and saves them back', async () => {
    startApp()
    await vi.advanceTimersByTimeAsync(0)
    expect(sent('/vintra/tidlo/items')).toHaveLength(1)
    expect(appState.items[1].title).toBe('server')
    await vi.advanceTimersByTimeAsync(500)
    expect(JSON.parse(localStorage.getItem(KEY_ITEMS_CACHE)).map((i) => i.id)).toEqual([1, 2])
  })

  it('answers the other windows: refresh syncs quietly, saved items are upserted, bad payloads dropped, remote toasts shown', async () => {
    startApp()
    await vi.advanceTimersByTimeAsync(0)
    fake.fire('tidlo-refresh')
    expect(appState.syncing).toBe(false)
    await vi.advanceTimersByTimeAsync(0)
    expect(sent('/vintra/tidlo/sync')).toHaveLength(1)
    expect(appState.items[3]).toBeDefined()

    fake.fire('tidlo-editpop-saved', item(2, 9, { title: 'from editpop' }))
    fake.fire('tidlo-datepop-saved', { id: 'x' })
    fake.fire('tidlo-datepop-saved', 'junk')
    expect(appState.items[2].title).toBe('from editpop')
    expect(Object.keys(appState.items)).toEqual(['1', '2', '3'])

    fake.fire('tidlo-remote-toast', '日期保存失败：HTTP 500')
    expect(toastState).toEqual({ msg: '日期保存失败：HTTP 500', visible: true })
  })
})
