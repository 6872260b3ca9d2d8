// The sync engine against a scripted server, through the real API client: whatever the server
// does, the store and the cursor hold either the old state or a correctly applied answer.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fail, installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { resetLogger } from './logger.js'
import { setServerBase } from './server.js'
import { resetSessionState } from './session.js'
import { appState, resetAppState, upsertItem } from './store.js'
import { pullAllItems, resetSyncState, syncEngineState, syncIncremental } from './sync.js'

vi.mock('./tray.js', () => ({ pushTrayTodos: vi.fn(), listenTrayEvents: vi.fn() }))
vi.mock('./reminders.js', () => ({ pollReminders: vi.fn() }))

const SYNC = '/vintra/tidlo/sync'
const ITEMS = '/vintra/tidlo/items'
const SHARED = '/vintra/tidlo/shared-items'

const item = (id, updateTime, extra = {}) => ({ id, type: 2, title: `#${id}@${updateTime}`, updateTime, ...extra })
const later = (ms, answer) => new Promise((resolve) => setTimeout(() => resolve(answer), ms))

let warnings
let server
function serve(routes) {
  server = installFakeServer((req, n) => {
    const route = routes[req.path.split('?')[0]]
    if (!route) return ok([])
    return typeof route === 'function' ? route(req, n) : route
  })
}

const titles = () => Object.fromEntries(Object.values(appState.items).map((i) => [i.id, i.title]))
const sent = (path) => server.requests.filter((r) => r.path === path)

beforeEach(() => {
  vi.useFakeTimers({ now: 50_000_000 })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  localStorage.setItem('tidlo-last-sync', '1000')
  setServerBase(TEST_BASE)
  resetAppState()
  warnings = []
  vi.spyOn(console, 'warn').mockImplementation((...args) => warnings.push(args.join(' ')))
  vi.spyOn(console, 'log').mockImplementation(() => {})
  upsertItem(item(1, 100, { title: 'mine' }))
  upsertItem(item(2, 100, { title: 'other' }))
})
afterEach(() => {
  resetSyncState()
  resetSessionState()
  resetLogger()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('incremental sync against a faulty server', () => {
  const untouched = { 1: 'mine', 2: 'other' }
  // [fault, sync route answer, store afterwards, cursor afterwards, warning expected]
  it.each([
    [
      'a good answer',
      ok({ items: [item(1, 200, { title: 'server' }), { id: 2, deleted: 1 }], serverTime: 2_000_000 }),
      { 1: 'server' },
      '1940000',
      null,
    ],
    ['HTTP 500', { status: 500 }, untouched, '1000', 'HTTP 500'],
    ['an envelope error', fail(7, '坏'), untouched, '1000', '坏'],
    ['a body that is no JSON', { text: '<html>busy</html>' }, untouched, '1000', '增量同步失败'],
    [
      'an envelope without code',
      { json: { data: { items: [], serverTime: 5 } } },
      untouched,
      '1000',
      '服务器应答格式无效',
    ],
    ['data that is null', ok(null), untouched, '1000', '服务器应答格式无效'],
    ['items missing', ok({ serverTime: 2_000_000 }), untouched, '1000', '服务器应答格式无效'],
    ['serverTime missing', ok({ items: [item(1, 999)] }), untouched, '1000', '服务器应答格式无效'],
    [
      'entries with missing fields',
      ok({ items: [{ id: 1 }, { type: 2 }, { id: 3, type: 2, title: 'new' }], serverTime: 2_000_000 }),
      { 1: 'mine', 2: 'other', 3: 'new' },
      '1940000',
      null,
    ],
    [
      'entries out of order (older version last)',
      ok({ items: [item(1, 300, { title: 'v3' }), item(1, 200, { title: 'v2' })], serverTime: 2_000_000 }),
      { 1: 'v3', 2: 'other' },
      '1940000',
      null,
    ],
    [
      'duplicated entries',
      ok({ items: [item(3, 5, { title: 'dup' }), item(3, 5, { title: 'dup' })], serverTime: 2_000_000 }),
      { 1: 'mine', 2: 'other', 3: 'dup' },
      '1940000',
      null,
    ],
    [
      'an older server copy than ours',
      ok({ items: [item(1, 99, { title: 'stale' })], serverTime: 2_000_000 }),
      untouched,
      '1940000',
      null,
    ],
  ])('%s', async (_name, reply, expected, cursor, warning) => {
    serve({ [SYNC]: reply })
    await syncIncremental()
    expect(titles()).toEqual(expected)
    expect(localStorage.getItem('tidlo-last-sync')).toBe(cursor)
    expect(appState.syncFailed).toBe(warning !== null)
    if (warning) expect(warnings.some((w) => w.includes('增量同步失败') && w.includes(warning))).toBe(true)
    expect(syncEngineState().busy).toBe(false)
  })

  it('a dropped request fails at the client time-out and frees the engine before the watchdog', async () => {
    serve({ [SYNC]: { hang: true } })
    syncIncremental()
    await vi.advanceTimersByTimeAsync(29_999)
    expect(syncEngineState().busy).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(syncEngineState().busy).toBe(false)
    expect(titles()).toEqual({ 1: 'mine', 2: 'other' })
    expect(warnings.some((w) => w.includes('请求超时'))).toBe(true)
    expect(warnings.some((w) => w.includes('同步超时'))).toBe(false)
  })

  it('a slow answer: requests meanwhile collapse into one rerun that sends the new cursor', async () => {
    let runs = 0
    serve({
      [SYNC]: () => {
        runs += 1
        return later(
          runs === 1 ? 20_000 : 10,
          ok({ items: [item(4, 1, { title: `run ${runs}` })], serverTime: 3_000_000 + runs }),
        )
      },
    })
    syncIncremental({ quiet: true })
    for (let i = 0; i < 5; i++) syncIncremental({ quiet: true })
    await vi.advanceTimersByTimeAsync(20_100)
    expect(sent(SYNC).map((r) => r.json)).toEqual([{ since: 1000 }, { since: 2_940_001 }])
    expect(titles()[4]).toBe('run 2')
    expect(localStorage.getItem('tidlo-last-sync')).toBe('2940002')
  })

  it('the same answer twice changes nothing the second time', async () => {
    const reply = ok({ items: [item(1, 200, { title: 'server' })], serverTime: 2_000_000 })
    serve({ [SYNC]: reply })
    await syncIncremental()
    const once = JSON.stringify(appState.items)
    await syncIncremental()
    expect(JSON.stringify(appState.items)).toBe(once)
  })
})

describe('full pull against a faulty server', () => {
  it.each([
    ['HTTP 500', { status: 500 }],
    ['an envelope error', fail(500, 'down')],
    ['data that is no list', ok({ list: [] })],
    ['a body that is no JSON', { text: 'oops' }],
  ])('%s leaves the store as it was', async (_name, reply) => {
    serve({ [ITEMS]: reply })
    expect(await pullAllItems()).toBe(false)
    expect(titles()).toEqual({ 1: 'mine', 2: 'other' })
    expect(appState.syncFailed).toBe(true)
    expect(sent(SHARED)).toHaveLength(0)
  })

  it('shared items that fail keep the old ones; shared items that are malformed too', async () => {
    serve({ [ITEMS]: ok([item(1, 1)]), [SHARED]: ok([item(50, 1, { title: 'shared' })]) })
    await pullAllItems()
    for (const bad of [{ status: 500 }, ok('nope'), { text: '{' }]) {
      serve({ [ITEMS]: ok([item(1, 2)]), [SHARED]: bad })
      expect(await pullAllItems()).toBe(true)
      expect(titles()[50]).toBe('shared')
      expect(appState.foreignIds.has(50)).toBe(true)
    }
  })
})
