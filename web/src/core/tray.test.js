import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import * as api from './endpoints.js'
import fixture from './fixtures/todo-order.json'
import * as reminders from './reminders.js'
import { normalizeItem } from './items.js'
import { manyItems } from './manyItems.fixture.js'
import { todoOrder } from './order.js'
import { appState, replaceAllItems, resetAppState, setForeignItems, upsertItem } from './store.js'
import { firstInTodoOrder, listenTrayEvents, pushTrayTodos, resetTrayState, trayLabel, trayTodos } from './tray.js'

vi.mock('./endpoints.js', () => ({ updateItem: vi.fn() }))
vi.mock('./reminders.js', async (importOriginal) => ({
  ...(await importOriginal()),
  pollReminders: vi.fn(() => Promise.resolve()),
}))

// The sync engine's sync, as it hands it in.
const syncIncremental = vi.fn(() => Promise.resolve())

const todo = (id, fields = {}) => ({ id, type: 2, title: `T${id}`, sortNo: 1, updateTime: 100, ...fields })

let fake
function bridge(label = 'main', handlers = {}) {
  fake?.uninstall()
  fake = installFakeBridge({ label, handlers })
}
const pushes = () => fake.calls.filter((c) => c.cmd === 'set_tray_todos').map((c) => c.args.todos)
const settle = () => new Promise((r) => setTimeout(r, 0))

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  resetAppState()
  resetTrayState()
  bridge()
})
afterEach(() => {
  fake?.uninstall()
  fake = null
  vi.clearAllMocks()
})

describe('the tray list', () => {
  it('holds the ten most urgent open top-level to-dos in the to-do order, shared ones included', () => {
    const [first, ...rest] = fixture.items
    for (const item of rest) upsertItem(item)
    setForeignItems([first])
    // An eleventh open one that sorts last, and what never goes to the tray even if it would sort first.
    upsertItem(todo(30, { sortNo: 0, updateTime: 1 }))
    upsertItem(todo(31, { pinned: 1, sortNo: 3, done: 1 }))
    upsertItem(todo(32, { pinned: 1, sortNo: 3, parentId: 19 }))
    upsertItem({ id: 33, type: 1, title: 'a pinned note', pinned: 1 })
    upsertItem({ id: 34, type: 3, title: 'a schedule', sortNo: 3 })
    expect(trayTodos().map((t) => t.id)).toEqual(fixture.order)
    expect(trayTodos().map((t) => t.label)).toEqual([
      '🔴 pinned very urgent',
      'pinned low',
      '🔴 very urgent, earlier deadline',
      '🔴 very urgent, deadline wins over start',
      '🟠 normal dated',
      '🟠 undated normal',
      '🟠 normal undated, older',
      'urgency 1 dated, same deadline as 12, newer',
      'urgency 0 dated',
      'urgency 1 undated',
    ])
  })

  it.each([
    [3, 'Pay rent', '🔴 Pay rent'],
    [5, 'Pay rent', '🔴 Pay rent'],
    [2, 'Pay rent', '🟠 Pay rent'],
    [1, 'Pay rent', 'Pay rent'],
    [0, 'Pay rent', 'Pay rent'],
    [3, '', '🔴 未命名'],
    [1, '', '未命名'],
    [2, 'a: b\u0001c', '🟠 a: b\u0001c'],
  ])('sortNo %i and title %j label as %j', (sortNo, title, label) => {
    expect(trayLabel({ sortNo, title })).toBe(label)
  })

  it('is pushed to the shell as `todos`, also when empty', async () => {
    upsertItem(todo(7, { title: 'A' }))
    pushTrayTodos()
    delete appState.items[7]
    pushTrayTodos()
    expect(pushes()).toEqual([[{ id: 7, label: 'A' }], []])
  })

  it('swallows a refusal of the shell, and does nothing outside the app', async () => {
    bridge('main', {
      set_tray_todos: () => {
        throw 'todos: expected a list'
      },
    })
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    expect(() => pushTrayTodos()).not.toThrow()
    await settle()
    process.off('unhandledRejection', unhandled)
    expect(unhandled).not.toHaveBeenCalled()
    fake.uninstall()
    expect(() => pushTrayTodos()).not.toThrow()
  })
})

describe('the tray actions', () => {
  beforeEach(async () => {
    api.updateItem.mockImplementation(async (id, fields) => ({ ...appState.items[id], ...fields, updateTime: 999 }))
    await listenTrayEvents(syncIncremental)
  })

  it.each([
    ['ticks an open to-do', 0, 1],
    ['reopens a done one', 1, 0],
  ])('a click on an entry %s on the server, keeps the answer, pushes and syncs visibly', async (_, done, expected) => {
    upsertItem(todo(7, { done }))
    upsertItem(todo(8))
    fake.fire('tray-todo-click', 7)
    await settle()
    expect(api.updateItem.mock.calls).toEqual([[7, { done: expected }]])
    expect(appState.items[7].done).toBe(expected)
    expect(
      pushes()
        .at(-1)
        .map((t) => t.id),
    ).toEqual(expected ? [8] : [7, 8])
    expect(syncIncremental.mock.calls).toEqual([[{ quiet: false }]])
  })

  it.each([
    ['an id not in the store', 99, () => {}],
    ['an id that is no number', 'x', () => {}],
    ['a failing request', 7, () => api.updateItem.mockRejectedValue(new Error('HTTP 500'))],
    ['an answer that is no item', 7, () => api.updateItem.mockResolvedValue(true)],
    ['an answer for another item', 7, () => api.updateItem.mockResolvedValue(todo(8, { done: 1 }))],
  ])('a click changes nothing for %s', async (_, id, arrange) => {
    upsertItem(todo(7))
    arrange()
    fake.fire('tray-todo-click', id)
    await settle()
    expect(appState.items[7].done).toBe(0)
    expect(appState.items[8]).toBeUndefined()
    expect(pushes()).toEqual([])
    expect(syncIncremental).not.toHaveBeenCalled()
  })

  it('"立即同步" syncs visibly and polls reminders', async () => {
    fake.fire('tray-sync', null)
    await settle()
    expect(syncIncremental.mock.calls).toEqual([[{ quiet: false }]])
    expect(reminders.pollReminders).toHaveBeenCalledTimes(1)
  })

  it('listens once per page, however often the session starts', async () => {
    await listenTrayEvents(syncIncremental)
    expect(fake.listenerCount('tray-todo-click')).toBe(1)
    expect(fake.listenerCount('tray-sync')).toBe(1)
  })
})

describe('listening for the tray', () => {
  it.each([['float'], ['quickpop'], ['qel1']])('does not happen in %s', async (label) => {
    bridge(label)
    await listenTrayEvents(syncIncremental)
    expect(fake.listenerCount('tray-todo-click') + fake.listenerCount('tray-sync')).toBe(0)
  })
})

describe('the tray list at 10,000 items', () => {
  const store = manyItems(10_000, { now: Date.UTC(2026, 5, 15, 4) }).map(normalizeItem)
  const plain = (items, n) => [...items].sort(todoOrder).slice(0, n)

  // [which items, how many]
  it.each([
    ['every item', store, 10],
    ['every item', store, 1],
    ['every item', store, 250],
    [
      'all with the same keys',
      store.map((i) => ({ ...i, pinned: 0, sortNo: 0, dueAt: null, endAt: null, updateTime: 1 })),
      10,
    ],
    ['fewer than asked for', store.slice(0, 6), 10],
  ])('%s, first %i: as the whole list sorted', (what, items, n) => {
    expect(firstInTodoOrder(items, n).map((i) => i.id)).toEqual(plain(items, n).map((i) => i.id))
  })

  it('the tray shows the first ten open top-level to-dos of the store', () => {
    replaceAllItems(store)
    const open = store.filter((i) => i.type === 2 && i.done === 0 && i.parentId === null)
    expect(trayTodos().map((t) => t.id)).toEqual(plain(open, 10).map((i) => i.id))
  })
})
