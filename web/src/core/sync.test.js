import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import * as api from './endpoints.js'
import { resetLogger } from './logger.js'
import { reloadPrefs } from './prefs.js'
import * as reminders from './reminders.js'
import { resetSessionState } from './session.js'
import { appState, removeItem, replaceAllItems, resetAppState, upsertItem } from './store.js'
import {
  bootSession,
  loadCollections,
  loadDailyMood,
  loadProfile,
  migrateLegacyGroups,
  noteLocalActivity,
  onLocalChange,
  pullAllItems,
  resetSyncState,
  syncEngineState,
  syncIncremental,
} from './sync.js'
import * as tray from './tray.js'

vi.mock('./tray.js', () => ({ pushTrayTodos: vi.fn(), listenTrayEvents: vi.fn() }))
vi.mock('./reminders.js', () => ({ pollReminders: vi.fn(() => Promise.resolve()) }))
vi.mock('./endpoints.js', () => ({
  syncSince: vi.fn(),
  fetchItems: vi.fn(),
  fetchSharedItems: vi.fn(),
  fetchCollections: vi.fn(),
  fetchProfile: vi.fn(),
  fetchDaily: vi.fn(),
  createCollection: vi.fn(),
  updateItem: vi.fn(),
}))

// Answers the test hands out one by one, in any order.
function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

function scripted(fn) {
  const calls = []
  fn.mockImplementation((...args) => {
    const d = deferred()
    calls.push({ args, ...d })
    return d.promise
  })
  return calls
}

const item = (id, updateTime, extra = {}) => ({ id, type: 2, title: `#${id}@${updateTime}`, updateTime, ...extra })
const answer = (items, serverTime = 1_000_000) => ({ items, serverTime })
const settle = () => vi.advanceTimersByTimeAsync(0)

let warnings
let fake
beforeEach(() => {
  vi.useFakeTimers({ now: 10_000_000 })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  resetAppState()
  reloadPrefs()
  warnings = []
  vi.spyOn(console, 'warn').mockImplementation((...args) => warnings.push(args.join(' ')))
  vi.spyOn(console, 'log').mockImplementation(() => {})
  api.fetchSharedItems.mockResolvedValue([])
  api.fetchCollections.mockResolvedValue({ lists: [], groups: [], tags: [] })
  api.fetchProfile.mockResolvedValue({ username: 'u', nickname: 'n', avatar: '' })
  api.fetchDaily.mockResolvedValue([])
  api.fetchItems.mockResolvedValue([])
  api.syncSince.mockResolvedValue(answer([]))
  fake = installFakeBridge({ label: 'main' })
})
afterEach(() => {
  resetSyncState()
  resetSessionState()
  resetLogger()
  fake?.uninstall()
  vi.clearAllMocks()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

const floatPokes = () => fake.calls.filter((c) => c.cmd === 'plugin:event|emit_to' && c.args.target === 'float')

describe('requests while a sync runs collapse into one visible rerun', () => {
  // [first call quiet, calls while busy (quiet flags), syncing while busy, reruns]
  it.each([
    ['three quiet calls', true, [true, true, true], false, 1],
    ['a quiet call leaves syncing alone', true, [true], false, 1],
    ['a visible call sets syncing', true, [false], true, 1],
    ['a visible first call', false, [true], true, 1],
    ['no call while busy', false, [], true, 0],
  ])('%s', async (_name, firstQuiet, during, syncingWhileBusy, reruns) => {
    const calls = scripted(api.syncSince)
    syncIncremental({ quiet: firstQuiet })
    for (const quiet of during) syncIncremental({ quiet })
    expect(calls).toHaveLength(1)
    expect(appState.syncing).toBe(syncingWhileBusy)
    calls[0].resolve(answer([]))
    await settle()
    expect(calls).toHaveLength(1 + reruns)
    if (reruns) {
      expect(appState.syncing).toBe(true)
      calls[1].resolve(answer([]))
      await settle()
    }
    expect(calls).toHaveLength(1 + reruns)
    expect(appState.syncing).toBe(false)
    expect(syncEngineState().busy).toBe(false)
  })

  it('without a token nothing is sent', async () => {
    localStorage.removeItem('tidlo-token')
    await syncIncremental()
    expect(api.syncSince).not.toHaveBeenCalled()
  })
})

describe('the shared cursor', () => {
  // [server answer or failure, cursor before, cursor after]
  it.each([
    ['serverTime 30000', answer([], 30000), '500', '0'],
    ['serverTime 1000000', answer([], 1_000_000), null, '940000'],
    ['a failure', new Error('net'), '500', '500'],
    ['an answer without serverTime', { items: [] }, '500', '500'],
    ['serverTime as text', { items: [], serverTime: '1000000' }, '500', '500'],
    ['items that are no list', { items: {}, serverTime: 1_000_000 }, '500', '500'],
    ['no answer at all', null, '500', '500'],
  ])('%s', async (_name, reply, before, after) => {
    if (before !== null) localStorage.setItem('tidlo-last-sync', before)
    if (reply instanceof Error) api.syncSince.mockRejectedValue(reply)
    else api.syncSince.mockResolvedValue(reply)
    await syncIncremental()
    expect(api.syncSince).toHaveBeenCalledWith(before === null ? null : Number(before))
    expect(localStorage.getItem('tidlo-last-sync')).toBe(after)
  })
})

describe('a failed or malformed sync leaves the store as it was', () => {
  it.each([
    ['HTTP 500', () => Promise.reject(new Error('HTTP 500'))],
    ['a time-out', () => Promise.reject(new Error('请求超时'))],
    ['null data', () => Promise.resolve(null)],
    ['a bare array', () => Promise.resolve([item(1, 999)])],
    ['a string', () => Promise.resolve('ok')],
  ])('%s', async (_name, reply) => {
    upsertItem(item(1, 5, { title: 'keep' }))
    api.syncSince.mockImplementation(reply)
    await syncIncremental()
    expect(appState.items[1].title).toBe('keep')
    expect(Object.keys(appState.items)).toEqual(['1'])
    expect(appState.syncFailed).toBe(true)
    expect(warnings.some((w) => w.includes('增量同步失败'))).toBe(true)
    expect(tray.pushTrayTodos).toHaveBeenCalledTimes(1)
    expect(appState.syncTime).toBeNull()
  })

  it('the next success clears syncFailed', async () => {
    api.syncSince.mockRejectedValueOnce(new Error('x'))
    await syncIncremental()
    await syncIncremental()
    expect(appState.syncFailed).toBe(false)
    expect(appState.syncTime).toBe(1_000_000)
  })
})

describe('telling the floating window', () => {
  // [window, records in the store, the answer's items, pokes]
  it.each([
    ['main', [], [], 0],
    ['main', [], [item(1, 1)], 1],
    ['main', [item(1, 1)], [item(1, 2)], 1],
    ['main', [item(1, 1)], [{ ...item(1, 1) }], 0],
    ['main', [item(2, 5)], [item(2, 4)], 0],
    ['main', [item(1, 1)], [{ id: 1, type: 2, deleted: 1, updateTime: 2 }], 1],
    ['main', [], [{ id: 9, type: 2, deleted: 1, updateTime: 2 }], 1],
    ['float', [], [item(1, 1)], 0],
  ])('in %s holding %j, an answer with %j pokes float %i times', async (label, held, items, pokes) => {
    fake.uninstall()
    fake = installFakeBridge({ label })
    replaceAllItems(held)
    api.syncSince.mockResolvedValue(answer(items))
    await syncIncremental()
    expect(floatPokes()).toHaveLength(pokes)
    if (pokes) expect(floatPokes()[0].args.event).toBe('tidlo-refresh')
  })
})

describe('an edit made while the sync is on its way is not undone by its answer', () => {
  // [case, the edit, what the answer holds for #1, expected title of #1 (undefined: not in the store)]
  it.each([
    ['a delete stays deleted', () => removeItem(1), [item(1, 100, { title: 'stale' })], undefined],
    [
      'a record changed on the server after the delete comes back',
      () => removeItem(1),
      [item(1, 300, { title: 'changed later' })],
      'changed later',
    ],
    [
      'a restore over a stale deletion stays',
      () => upsertItem(item(1, 200, { title: 'restored' })),
      [{ id: 1, deleted: 1, updateTime: 150 }],
      'restored',
    ],
    [
      'a deletion newer than the restore still wins',
      () => upsertItem(item(1, 200, { title: 'restored' })),
      [{ id: 1, deleted: 1, updateTime: 250 }],
      undefined,
    ],
  ])('%s', async (_name, edit, items, expected) => {
    upsertItem(item(1, 100, { title: 'before' }))
    const calls = scripted(api.syncSince)
    syncIncremental()
    edit()
    calls[0].resolve(answer(items))
    await settle()
    expect(appState.items[1]?.title).toBe(expected)
    expect(syncEngineState().busy).toBe(false)
  })
})

describe('the watchdog', () => {
  it('frees the engine after 60 s; the late answer still merges and clears syncFailed', async () => {
    const calls = scripted(api.syncSince)
    syncIncremental({ quiet: false })
    await vi.advanceTimersByTimeAsync(59_999)
    expect(syncEngineState().busy).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(syncEngineState().busy).toBe(false)
    expect(appState).toMatchObject({ syncing: false, syncFailed: true })
    expect(warnings.some((w) => w.includes('同步超时') && w.includes('看门狗解除 syncing'))).toBe(true)
    calls[0].resolve(answer([item(1, 1)]))
    await settle()
    expect(appState.items[1]).toBeDefined()
    expect(appState.syncFailed).toBe(false)
    expect(localStorage.getItem('tidlo-last-sync')).toBe('940000')
  })

  it('a late answer does not free the newer run, nor cancel its watchdog', async () => {
    const calls = scripted(api.syncSince)
    syncIncremental()
    await vi.advanceTimersByTimeAsync(60_000)
    syncIncremental()
    syncIncremental({ quiet: true })
    expect(calls).toHaveLength(2)
    calls[0].resolve(answer([item(1, 1)]))
    await settle()
    expect(syncEngineState()).toMatchObject({ busy: true, pending: true })
    expect(appState.syncing).toBe(true)
    expect(calls).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(syncEngineState().busy).toBe(false)
    expect(warnings.filter((w) => w.includes('同步超时'))).toHaveLength(2)
  })

  it('an older answer that arrives after a newer one was applied is dropped', async () => {
    const calls = scripted(api.syncSince)
    syncIncremental()
    await vi.advanceTimersByTimeAsync(60_000)
    syncIncremental()
    calls[1].resolve(answer([item(1, 20, { title: 'new' })], 2_000_000))
    await settle()
    calls[0].resolve(answer([item(1, 10, { title: 'old' }), item(2, 10, { title: 'ghost' })], 1_000_000))
    await settle()
    expect(appState.items[1].title).toBe('new')
    expect(appState.items[2]).toBeUndefined()
    expect(localStorage.getItem('tidlo-last-sync')).toBe('1940000')
    expect(appState.syncTime).toBe(2_000_000)
  })

  it('a late failure after a newer success does not mark the store failed', async () => {
    const calls = scripted(api.syncSince)
    syncIncremental()
    await vi.advanceTimersByTimeAsync(60_000)
    syncIncremental()
    calls[1].resolve(answer([]))
    await settle()
    calls[0].reject(new Error('late'))
    await settle()
    expect(appState.syncFailed).toBe(false)
  })
})

describe('full pull', () => {
  it('replaces the store, keeps shared items apart, stamps the page clock and pushes the tray list', async () => {
    upsertItem(item(9, 1))
    api.fetchItems.mockResolvedValue([item(1, 1), item(2, 1)])
    api.fetchSharedItems.mockResolvedValue([item(50, 1, { ownerName: 'amy' })])
    appState.syncing = false
    localStorage.setItem('tidlo-last-sync', '77')
    expect(await pullAllItems()).toBe(true)
    expect(Object.keys(appState.items).map(Number)).toEqual([1, 2, 50])
    expect([...appState.foreignIds]).toEqual([50])
    expect(appState.syncTime).toBe(Date.now())
    expect(appState.syncing).toBe(false)
    expect(localStorage.getItem('tidlo-last-sync')).toBe('77')
    expect(tray.pushTrayTodos).toHaveBeenCalledTimes(1)
  })

  it('a failing shared-items request keeps the shared items the store had', async () => {
    api.fetchItems.mockResolvedValue([item(1, 1)])
    api.fetchSharedItems.mockResolvedValue([item(50, 1)])
    await pullAllItems()
    api.fetchSharedItems.mockRejectedValue(new Error('down'))
    api.fetchItems.mockResolvedValue([item(1, 2)])
    await pullAllItems()
    expect(Object.keys(appState.items).map(Number)).toEqual([1, 50])
    expect(appState.foreignIds.has(50)).toBe(true)
    expect(warnings.some((w) => w.includes('shared items failed'))).toBe(true)
  })

  it.each([
    ['HTTP 500', () => Promise.reject(new Error('HTTP 500'))],
    ['null data', () => Promise.resolve(null)],
    ['an object', () => Promise.resolve({ items: [] })],
  ])('%s leaves the store as it was', async (_name, reply) => {
    upsertItem(item(1, 1, { title: 'keep' }))
    api.fetchItems.mockImplementation(reply)
    expect(await pullAllItems()).toBe(false)
    expect(appState.items[1].title).toBe('keep')
    expect(appState.syncFailed).toBe(true)
    expect(warnings.some((w) => w.includes('全量拉取失败'))).toBe(true)
  })

  it('does nothing while a sync runs; a sync asked for during a pull runs after it', async () => {
    const syncs = scripted(api.syncSince)
    syncIncremental()
    expect(await pullAllItems()).toBe(false)
    expect(api.fetchItems).not.toHaveBeenCalled()
    syncs[0].resolve(answer([]))
    await settle()
    const pulls = scripted(api.fetchItems)
    pullAllItems()
    syncIncremental()
    expect(appState.syncing).toBe(true)
    expect(syncs).toHaveLength(1)
    pulls[0].resolve([])
    await settle()
    expect(syncs).toHaveLength(2)
    syncs[1].resolve(answer([]))
    await settle()
    expect(appState.syncing).toBe(false)
  })

  it('an edit made while the pull was on its way survives it', async () => {
    const pulls = scripted(api.fetchItems)
    pullAllItems()
    upsertItem(item(3, 500, { title: 'just created' }))
    pulls[0].resolve([item(1, 1)])
    await settle()
    expect(appState.items[3].title).toBe('just created')
  })
})

describe('timers', () => {
  it('after bootSession no idle sync comes before 60 s', async () => {
    bootSession()
    await settle()
    await vi.advanceTimersByTimeAsync(59_999)
    expect(api.syncSince).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(api.syncSince).toHaveBeenCalledTimes(1)
    expect(api.syncSince.mock.calls[0]).toEqual([null])
  })

  it('an edit at 0 syncs at 15 s when the last sync lies 15 s back', async () => {
    onLocalChange()
    expect(tray.pushTrayTodos).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(14_999)
    expect(api.syncSince).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(api.syncSince).toHaveBeenCalledTimes(1)
    expect(appState.syncing).toBe(false)
  })

  it('an edit 5 s after a sync: the quiet check at 15 s still finds the sync recent enough to wait', async () => {
    await syncIncremental()
    await vi.advanceTimersByTimeAsync(5_000)
    noteLocalActivity()
    await vi.advanceTimersByTimeAsync(15_000)
    expect(api.syncSince).toHaveBeenCalledTimes(2)
  })

  it('activity every 10 s keeps every quiet sync away', async () => {
    bootSession()
    await settle()
    for (let t = 0; t < 300_000; t += 10_000) {
      noteLocalActivity()
      await vi.advanceTimersByTimeAsync(10_000)
    }
    expect(api.syncSince).not.toHaveBeenCalled()
  })

  it('idle syncs come once a minute', async () => {
    bootSession()
    await settle()
    await vi.advanceTimersByTimeAsync(180_000)
    expect(api.syncSince).toHaveBeenCalledTimes(3)
  })

  it('bootSession twice starts one set of timers', async () => {
    bootSession()
    bootSession()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(reminders.pollReminders).toHaveBeenCalledTimes(2 + 1)
  })

  it("bootSession listens for the tray's actions, handing in its own sync", () => {
    bootSession()
    expect(tray.listenTrayEvents.mock.calls).toEqual([[syncIncremental]])
  })
})

describe('loaders keep their values on failure', () => {
  it.each([
    ['profile', loadProfile, api.fetchProfile, 'profile failed', () => appState.profile],
    ['collections', loadCollections, api.fetchCollections, 'collections failed', () => appState.collections],
    ['daily mood', loadDailyMood, api.fetchDaily, 'daily failed', () => appState.dailyMood],
  ])('%s', async (_name, load, endpoint, warning, read) => {
    endpoint.mockResolvedValueOnce(
      _name === 'profile'
        ? { username: 'a', nickname: 'A' }
        : _name === 'collections'
          ? { lists: [{ id: 1, name: 'L' }], groups: [], tags: [] }
          : [{ day: [2026, 3, 4], mood: '🙂', note: 'n' }],
    )
    await load()
    const before = JSON.stringify(read())
    for (const bad of [Promise.reject(new Error('x')), Promise.resolve(null), Promise.resolve('text')]) {
      endpoint.mockReturnValueOnce(bad)
      await load()
      expect(JSON.stringify(read())).toBe(before)
    }
    expect(warnings.filter((w) => w.includes(warning))).toHaveLength(3)
  })

  it('the daily mood takes the first record and merges the history', async () => {
    api.fetchDaily.mockResolvedValue([
      { day: [2026, 3, 4], mood: '🙂' },
      { day: [2026, 3, 3], mood: '😐', note: 'x' },
    ])
    await loadDailyMood()
    expect([appState.dailyMood, appState.dailyNote]).toEqual(['🙂', ''])
    expect(JSON.parse(localStorage.getItem('tidlo-mood-history')).map((e) => e.day)).toEqual([
      '2026-03-04',
      '2026-03-03',
    ])
  })

  it('an older profile answer that comes last is dropped', async () => {
    const calls = scripted(api.fetchProfile)
    loadProfile()
    loadProfile()
    calls[1].resolve({ username: 'new' })
    await settle()
    calls[0].resolve({ username: 'old' })
    await settle()
    expect(appState.profile.username).toBe('new')
  })
})

describe('legacy group migration', () => {
  beforeEach(() => {
    localStorage.setItem('tidlo-account', 'amy')
    localStorage.setItem('tidlo-groups:amy', JSON.stringify(['工作', '生活', '工作', '  ']))
    reloadPrefs()
    api.fetchCollections.mockResolvedValue({ lists: [], groups: [{ id: 1, name: '生活' }], tags: [] })
    api.createCollection.mockResolvedValue({ id: 2, name: '工作' })
  })

  it('creates each missing name once, then assigns own items by name and syncs', async () => {
    api.fetchItems.mockResolvedValue([
      item(10, 1, { groupName: '生活' }),
      item(11, 1, { groupName: '工作', groupId: 5 }),
    ])
    api.fetchSharedItems.mockResolvedValue([item(20, 1, { groupName: '生活' })])
    api.updateItem.mockImplementation(async (id, fields) => item(id, 2, { groupName: '生活', ...fields }))
    bootSession()
    await settle()
    expect(api.createCollection.mock.calls).toEqual([['group', '工作']])
    expect(api.updateItem.mock.calls).toEqual([[10, { groupId: 1 }]])
    expect(appState.items[10].groupId).toBe(1)
    expect(localStorage.getItem('tidlo-groups:amy')).toBeNull()
    expect(api.syncSince).toHaveBeenCalledTimes(1)
  })

  // [case, set up the failure, groups created, the migration began]
  it.each([
    ['the group list could not be loaded', () => api.fetchCollections.mockRejectedValue(new Error('x')), 0, false],
    ['the items could not be pulled', () => api.fetchItems.mockRejectedValue(new Error('x')), 0, true],
    ['creating a group fails', () => api.createCollection.mockRejectedValue(new Error('x')), 1, true],
  ])('%s: names stay for the next start', async (_name, breakIt, created, began) => {
    breakIt()
    bootSession()
    await settle()
    expect(api.createCollection).toHaveBeenCalledTimes(created)
    expect(api.updateItem).not.toHaveBeenCalled()
    expect(JSON.parse(localStorage.getItem('tidlo-groups:amy'))).toContain('工作')
    expect(warnings.some((w) => w.includes('migrate groups failed'))).toBe(began)
    if (!began) return
    // Not tried again in this page.
    api.fetchCollections.mockResolvedValue({ lists: [], groups: [], tags: [] })
    api.createCollection.mockResolvedValue({ id: 3, name: 'x' })
    await migrateLegacyGroups()
    expect(api.createCollection).toHaveBeenCalledTimes(created)
  })
})
