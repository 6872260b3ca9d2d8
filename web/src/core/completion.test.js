import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { toggleTodoDone, TOGGLE_FAILED } from './completion.js'
import { fail, installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { resetLogger } from './logger.js'
import { setServerBase } from './server.js'
import { resetSessionState } from './session.js'
import { appState, resetAppState, upsertItem } from './store.js'
import { resetSyncState, syncEngineState } from './sync.js'
import { answerConfirm, confirmState, resetToastState, toastState } from './toast.js'
import * as tray from './tray.js'

vi.mock('./tray.js', () => ({ pushTrayTodos: vi.fn(), listenTrayEvents: vi.fn() }))
vi.mock('./reminders.js', () => ({ pollReminders: vi.fn() }))

const todo = (id, extra = {}) => ({ id, type: 2, title: `todo ${id}`, done: 0, updateTime: 1, ...extra })

let server
let logLines
// The server flips what it is told and answers the changed item; `faults` maps an id to its answer.
function serve(faults = {}, answers = {}) {
  server = installFakeServer((req) => {
    const id = Number(/\/item\/(\d+)$/.exec(req.path)?.[1])
    if (faults[id]) return faults[id]
    if (answers[id]) return ok(answers[id])
    return ok({ ...appState.items[id], ...req.json, updateTime: 2 })
  })
}
const puts = () =>
  server.requests.filter((r) => r.method === 'PUT').map((r) => [r.path.replace('/vintra/tidlo/item/', ''), r.json])

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  setServerBase(TEST_BASE)
  resetAppState()
  logLines = []
  vi.spyOn(console, 'log').mockImplementation((line) => logLines.push(line))
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  upsertItem(todo(1, { title: '写周报' }))
  upsertItem(todo(3, { parentId: 1 }))
  upsertItem(todo(2, { parentId: 1 }))
  upsertItem(todo(4, { parentId: 1, done: 1 }))
})
afterEach(() => {
  resetSyncState()
  resetSessionState()
  resetToastState()
  resetLogger()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.clearAllMocks()
  vi.useRealTimers()
})

describe('completing a to-do with open subtasks', () => {
  // [answer, PUTs in order]
  it.each([
    [
      '全部完成',
      true,
      [
        ['2', { done: 1 }],
        ['3', { done: 1 }],
        ['1', { done: 1 }],
      ],
    ],
    ['仅主任务', false, [['1', { done: 1 }]]],
  ])('answering %s', async (_label, answer, expected) => {
    serve()
    const run = toggleTodoDone(appState.items[1])
    await flushPromises()
    expect(confirmState).toMatchObject({
      visible: true,
      title: '完成任务',
      message: '「写周报」还有 2 个未完成的子任务，是否一并完成？',
      confirmText: '全部完成',
      cancelText: '仅主任务',
    })
    answerConfirm(answer)
    await run
    expect(puts()).toEqual(expected)
    expect(appState.items[1].done).toBe(1)
    expect([appState.items[2].done, appState.items[3].done]).toEqual(answer ? [1, 1] : [0, 0])
    expect(logLines.some((l) => l.includes('[ACTION] todo-toggle-done') && l.includes('#1 完成 写周报'))).toBe(true)
    expect(tray.pushTrayTodos).toHaveBeenCalledTimes(1)
    expect(syncEngineState().lastLocalChange).toBe(Date.now())
  })

  it('an untitled to-do is named 未命名 in the question', async () => {
    appState.items[1].title = ''
    serve()
    toggleTodoDone(appState.items[1])
    await flushPromises()
    expect(confirmState.message).toBe('「未命名」还有 2 个未完成的子任务，是否一并完成？')
    answerConfirm(false)
  })
})

describe('toggling without a question', () => {
  it('reopening a done to-do asks nothing and logs 取消完成', async () => {
    upsertItem(todo(1, { title: '写周报', done: 1 }))
    serve()
    await toggleTodoDone(appState.items[1])
    expect(confirmState.visible).toBe(false)
    expect(puts()).toEqual([['1', { done: 0 }]])
    expect(appState.items[1].done).toBe(0)
    expect(logLines.some((l) => l.includes('#1 取消完成 写周报'))).toBe(true)
  })

  it('a weekly to-do the server moves on says when the next period is', async () => {
    const next = new Date(2026, 2, 11, 9, 0).getTime()
    upsertItem(todo(5, { repeatMask: 4, dueAt: new Date(2026, 2, 4, 9, 0).getTime() }))
    serve({}, { 5: todo(5, { repeatMask: 4, dueAt: next, done: 0, updateTime: 9 }) })
    await toggleTodoDone(appState.items[5])
    expect(toastState).toEqual({ msg: '已完成本期，下次 3-11 09:00', visible: true })
    expect(appState.items[5].dueAt).toBe(next)
  })

  it.each([
    ['no repeat', { repeatMask: 0, dueAt: 5_000_000, done: 0 }],
    ['answered done', { repeatMask: 4, dueAt: 5_000_000, done: 1 }],
    ['no date', { repeatMask: 4, dueAt: null, done: 0 }],
  ])('no next-period toast: %s', async (_name, answer) => {
    upsertItem(todo(5))
    serve({}, { 5: todo(5, answer) })
    await toggleTodoDone(appState.items[5])
    expect(toastState.visible).toBe(false)
  })
})

describe('a failed write', () => {
  // [fault on which id, PUTs sent, done flags of 1, 2, 3 afterwards]
  it.each([
    ['the second subtask fails: the first stays completed', { 3: { status: 500 } }, 2, [0, 1, 0]],
    ['the to-do itself fails', { 1: fail(7, '坏') }, 3, [0, 1, 1]],
    ['the to-do answers no item', { 1: ok(null) }, 3, [0, 1, 1]],
    ['the to-do answers another item', { 1: ok(todo(9, { done: 1 })) }, 3, [0, 1, 1]],
    ['the request never ends (time-out)', { 1: { hang: true } }, 3, [0, 1, 1]],
  ])('%s', async (_name, faults, sent, flags) => {
    serve(faults)
    const run = toggleTodoDone(appState.items[1])
    await flushPromises()
    answerConfirm(true)
    await vi.advanceTimersByTimeAsync(31_000)
    await run
    expect(toastState.msg).toBe(TOGGLE_FAILED)
    expect([1, 2, 3].map((id) => appState.items[id].done)).toEqual(flags)
    expect(appState.items[9]).toBeUndefined()
    expect(tray.pushTrayTodos).not.toHaveBeenCalled()
    // Nothing is queued or retried.
    await vi.advanceTimersByTimeAsync(300_000)
    expect(server.requests.filter((r) => r.method === 'PUT')).toHaveLength(sent)
  })

  it('a to-do without a usable id sends nothing', async () => {
    serve()
    await toggleTodoDone({ id: 0, done: 0 })
    await toggleTodoDone(null)
    expect(server.requests).toHaveLength(0)
  })
})
