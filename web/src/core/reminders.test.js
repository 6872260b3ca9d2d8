import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { fromWallClock } from './dates.js'
import * as api from './endpoints.js'
import { resetLogger } from './logger.js'
import {
  greetAnniversaries,
  greetingKey,
  nextWeeklyRemindAt,
  pollReminders,
  resetReminderState,
  showNotification,
} from './reminders.js'
import { resetSessionState } from './session.js'
import { appState, resetAppState, upsertItem } from './store.js'

vi.mock('./endpoints.js', () => ({
  fetchReminders: vi.fn(),
  markRemindSent: vi.fn(),
  remindNext: vi.fn(),
}))

// Dates are built from local wall-clock readings, so the cases hold in any zone the run pins.
const at = (y, m, d, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime()
const HOUR = 3600000
const BERLIN = 'Europe/Berlin'

function deferred() {
  let resolve
  const promise = new Promise((res) => {
    resolve = res
  })
  return { promise, resolve }
}

let fake
let lines
let notifyFails

function bridge({ label = 'main', granted = true, permission = 'granted' } = {}) {
  fake?.uninstall()
  fake = installFakeBridge({
    label,
    handlers: {
      'plugin:notification|is_permission_granted': () => granted,
      'plugin:notification|request_permission': () => permission,
      'plugin:notification|notify': ({ options }) => {
        if (notifyFails.has(options.title)) throw 'notification failed: no notification service'
        return null
      },
    },
  })
}

const notifications = () =>
  fake.calls
    .filter((c) => c.cmd === 'plugin:notification|notify')
    .map((c) => ({ title: c.args.options.title, body: c.args.options.body }))
const logged = (level) =>
  lines.filter((l) => l.includes(`[${level}]`)).map((l) => l.replace(/^\[[^\]]+\] \[\w+\] \[\w+\] /, ''))

const reminder = (id, fields = {}) => ({
  id,
  type: 2,
  title: `R${id}`,
  content: `body ${id}`,
  remindAt: at(2026, 3, 2, 8),
  ...fields,
})

beforeEach(() => {
  vi.useFakeTimers({ now: at(2026, 3, 4, 10, 30) })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  resetAppState()
  lines = []
  notifyFails = new Set()
  for (const level of ['log', 'warn', 'error']) {
    vi.spyOn(console, level).mockImplementation((...args) => lines.push(args.join(' ')))
  }
  api.fetchReminders.mockResolvedValue([])
  api.markRemindSent.mockResolvedValue(true)
  api.remindNext.mockImplementation(async (id, remindAt) => ({ ...reminder(id), remindAt, updateTime: 1 }))
  bridge()
})
afterEach(() => {
  resetReminderState()
  resetSessionState()
  resetLogger()
  fake?.uninstall()
  fake = null
  vi.clearAllMocks()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('nextWeeklyRemindAt', () => {
  it.each([
    ['Monday only, from a Monday 08:00', 1, at(2026, 3, 2, 8), at(2026, 3, 9, 8)],
    ['Saturday and Sunday, from a Saturday', 96, at(2026, 3, 7, 19, 45), at(2026, 3, 8, 19, 45)],
    ['Sunday only, from a Sunday', 64, at(2026, 3, 8, 7), at(2026, 3, 15, 7)],
    ['Friday, from a Wednesday', 16, at(2026, 3, 4, 9), at(2026, 3, 6, 9)],
    ['Monday, across a month and a year end', 1, at(2025, 12, 29, 23, 59), at(2026, 1, 5, 23, 59)],
    ['every day, from a Saturday before the spring clock change', 127, at(2026, 3, 28, 8), at(2026, 3, 29, 8)],
    ['every day, from a Saturday before the autumn clock change', 127, at(2026, 10, 24, 8), at(2026, 10, 25, 8)],
  ])('%s', (_, repeatMask, remindAt, expected) => {
    expect(nextWeeklyRemindAt({ repeatMask, remindAt }, at(2026, 3, 4))).toBe(expected)
  })

  it.each([
    ['no repeat', 0],
    ['only a bit past Sunday', 128],
    ['a negative mask', -1],
  ])('%s gives none', (_, repeatMask) => {
    expect(nextWeeklyRemindAt({ repeatMask, remindAt: at(2026, 3, 2, 8) }, at(2026, 3, 4))).toBeNull()
  })

  it('starts from now when the item has no reminder time', () => {
    expect(nextWeeklyRemindAt({ repeatMask: 1, remindAt: null }, at(2026, 3, 4, 10, 30))).toBe(at(2026, 3, 9, 10, 30))
  })

  // The same instants in a zone with daylight saving, whatever zone the run itself is in.
  it.each([
    ['spring: 23 hours later', { year: 2026, month: 3, day: 28 }, { year: 2026, month: 3, day: 29 }, 23 * HOUR],
    ['autumn: 25 hours later', { year: 2026, month: 10, day: 24 }, { year: 2026, month: 10, day: 25 }, 25 * HOUR],
  ])('keeps the clock time over a clock change in Berlin (%s)', (_, from, to, gap) => {
    const remindAt = fromWallClock({ ...from, hour: 8 }, BERLIN)
    const next = nextWeeklyRemindAt({ repeatMask: 127, remindAt }, remindAt, BERLIN)
    expect(next).toBe(fromWallClock({ ...to, hour: 8 }, BERLIN))
    expect(next - remindAt).toBe(gap)
  })
})

describe('pollReminders', () => {
  it('shows each due reminder in order, logs it and marks it sent', async () => {
    api.fetchReminders.mockResolvedValue([reminder(5), reminder(6, { title: '', content: null })])
    await pollReminders()
    expect(notifications()).toEqual([
      { title: 'R5', body: 'body 5' },
      { title: '备忘提醒', body: '' },
    ])
    expect(logged('INFO')).toEqual(['[REMIND] 触发提醒 #5 R5', '[REMIND] 触发提醒 #6 '])
    expect(api.markRemindSent.mock.calls).toEqual([[5], [6]])
    expect(api.remindNext).not.toHaveBeenCalled()
  })

  it('moves a weekly reminder on to its next day and keeps the answer', async () => {
    api.fetchReminders.mockResolvedValue([reminder(7, { repeatMask: 1 })])
    await pollReminders()
    expect(notifications()).toHaveLength(1)
    expect(api.remindNext.mock.calls).toEqual([[7, at(2026, 3, 9, 8)]])
    expect(api.markRemindSent).not.toHaveBeenCalled()
    expect(appState.items[7].remindAt).toBe(at(2026, 3, 9, 8))
  })

  it('a weekly reminder three weeks behind catches up one step per poll, one notification each', async () => {
    vi.setSystemTime(at(2026, 3, 23, 10))
    let remindAt = at(2026, 3, 2, 8)
    api.fetchReminders.mockImplementation(async () =>
      remindAt <= Date.now() ? [reminder(7, { repeatMask: 1, remindAt })] : [],
    )
    api.remindNext.mockImplementation(async (id, next) => {
      remindAt = next
      return reminder(id, { repeatMask: 1, remindAt: next })
    })
    for (let i = 0; i < 5; i += 1) await pollReminders()
    expect(api.remindNext.mock.calls.map(([, next]) => next)).toEqual([
      at(2026, 3, 9, 8),
      at(2026, 3, 16, 8),
      at(2026, 3, 23, 8),
      at(2026, 3, 30, 8),
    ])
    expect(notifications()).toHaveLength(4)
  })

  it('a weekly reminder whose move fails is marked sent, and the move is tried again later', async () => {
    upsertItem(reminder(7, { repeatMask: 1 }))
    api.fetchReminders.mockResolvedValueOnce([reminder(7, { repeatMask: 1 })])
    api.remindNext.mockRejectedValueOnce(new Error('HTTP 500'))
    await pollReminders()
    expect(api.markRemindSent.mock.calls).toEqual([[7]])
    expect(logged('WARN')).toEqual(['[REMIND] 重复提醒顺延失败 #7 | HTTP 500'])
    expect(notifications()).toHaveLength(1)

    // Not due any more (marked sent); the move goes through at the next poll, without a notification.
    await pollReminders()
    expect(api.remindNext.mock.calls).toEqual([
      [7, at(2026, 3, 9, 8)],
      [7, at(2026, 3, 9, 8)],
    ])
    expect(notifications()).toHaveLength(1)
    expect(appState.items[7].remindAt).toBe(at(2026, 3, 9, 8))
    await pollReminders()
    expect(api.remindNext).toHaveBeenCalledTimes(2)
  })

  it('a failed move is not retried once the reminder was changed elsewhere', async () => {
    upsertItem(reminder(7, { repeatMask: 1 }))
    api.fetchReminders.mockResolvedValueOnce([reminder(7, { repeatMask: 1 })])
    api.remindNext.mockRejectedValueOnce(new Error('HTTP 500'))
    await pollReminders()
    upsertItem(reminder(7, { repeatMask: 1, remindAt: at(2026, 3, 5, 9), updateTime: 5 }))
    await pollReminders()
    expect(api.remindNext).toHaveBeenCalledTimes(1)
  })

  it('a notification that fails is logged and the next reminder is still shown; both are marked', async () => {
    notifyFails.add('R5')
    api.fetchReminders.mockResolvedValue([reminder(5), reminder(6)])
    await pollReminders()
    expect(notifications()).toEqual([
      { title: 'R5', body: 'body 5' },
      { title: 'R6', body: 'body 6' },
    ])
    expect(logged('WARN')).toEqual(['[notify] 通知发送失败 | notification failed: no notification service'])
    expect(api.markRemindSent.mock.calls).toEqual([[5], [6]])
    expect(logged('INFO')).toEqual(['[REMIND] 触发提醒 #5 R5', '[REMIND] 触发提醒 #6 R6'])
  })

  it('with notifications refused nothing is shown, yet reminders are logged and marked sent', async () => {
    bridge({ granted: false, permission: 'denied' })
    api.fetchReminders.mockResolvedValue([reminder(5)])
    await pollReminders()
    expect(notifications()).toEqual([])
    expect(fake.calls.map((c) => c.cmd)).toContain('plugin:notification|request_permission')
    expect(logged('INFO')).toEqual(['[REMIND] 触发提醒 #5 R5'])
    expect(logged('WARN')).toEqual([])
    expect(api.markRemindSent.mock.calls).toEqual([[5]])
  })

  it('a permission granted on request shows the notification', async () => {
    bridge({ granted: false, permission: 'granted' })
    api.fetchReminders.mockResolvedValue([reminder(5)])
    await pollReminders()
    expect(notifications()).toEqual([{ title: 'R5', body: 'body 5' }])
  })

  it.each([
    ['the fetch fails', () => api.fetchReminders.mockRejectedValue(new Error('请求超时')), '请求超时', 0],
    ['the answer is no list', () => api.fetchReminders.mockResolvedValue({ items: [] }), '服务器应答格式无效', 0],
    [
      'marking the first fails',
      () => {
        api.fetchReminders.mockResolvedValue([reminder(5), reminder(6)])
        api.markRemindSent.mockRejectedValueOnce(new Error('HTTP 502'))
      },
      'HTTP 502',
      1,
    ],
  ])('when %s the poll ends with a warning and the greeting still runs', async (_, arrange, message, shown) => {
    vi.setSystemTime(at(2026, 3, 4, 10, 30))
    upsertItem({ id: 40, type: 4, title: '结婚纪念日', dueAt: at(2020, 3, 4), pinned: 1, remindSent: 1 })
    arrange()
    await pollReminders()
    expect(logged('WARN')).toEqual([`提醒轮询失败 | ${message}`])
    expect(notifications().filter((n) => n.title.startsWith('R'))).toHaveLength(shown)
    expect(api.markRemindSent.mock.calls.length).toBeLessThanOrEqual(1)
    expect(notifications().at(-1)).toEqual({ title: '🎉 结婚纪念日', body: '今天是 6 周年纪念日' })
  })

  it('a poll asked for while one runs joins it: no reminder is handled twice', async () => {
    const answer = deferred()
    api.fetchReminders.mockReturnValueOnce(answer.promise)
    const first = pollReminders()
    const second = pollReminders()
    answer.resolve([reminder(5)])
    await Promise.all([first, second])
    expect(api.fetchReminders).toHaveBeenCalledTimes(1)
    expect(notifications()).toHaveLength(1)
    expect(api.markRemindSent).toHaveBeenCalledTimes(1)
    // Once it has ended, the next poll runs again.
    await pollReminders()
    expect(api.fetchReminders).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['without an access token', () => localStorage.removeItem('tidlo-token')],
    ['in a window other than main', () => bridge({ label: 'float' })],
  ])('does nothing %s', async (_, arrange) => {
    arrange()
    api.fetchReminders.mockResolvedValue([reminder(5)])
    await pollReminders()
    expect(api.fetchReminders).not.toHaveBeenCalled()
  })

  it('outside the app the notification goes to the console', async () => {
    fake.uninstall()
    api.fetchReminders.mockResolvedValue([reminder(5)])
    await pollReminders()
    expect(lines).toContain('[notify] R5 body 5')
    expect(api.markRemindSent.mock.calls).toEqual([[5]])
  })
})

describe('showNotification', () => {
  it('answers whether it went out and never rejects', async () => {
    expect(await showNotification('A', 'b')).toBe(true)
    notifyFails.add('A')
    expect(await showNotification('A', 'b')).toBe(false)
    bridge({ granted: false, permission: 'denied' })
    expect(await showNotification('B', 'b')).toBe(false)
  })
})

describe('greetAnniversaries', () => {
  const anniversary = (id, dueAt, fields = {}) => ({
    id,
    type: 4,
    title: `A${id}`,
    dueAt,
    pinned: 1,
    remindSent: 1,
    ...fields,
  })

  it('greets a yearly anniversary on its day once a year, with the round in the body', async () => {
    upsertItem(anniversary(40, at(2020, 3, 4), { title: '结婚纪念日' }))
    greetAnniversaries(at(2026, 3, 4, 9))
    greetAnniversaries(at(2026, 3, 4, 23, 59))
    await vi.advanceTimersByTimeAsync(0)
    expect(notifications()).toEqual([{ title: '🎉 结婚纪念日', body: '今天是 6 周年纪念日' }])
    expect(localStorage.getItem('tidlo-anni-40-2026')).toBe('1')

    greetAnniversaries(at(2027, 3, 4, 9))
    await vi.advanceTimersByTimeAsync(0)
    expect(notifications().at(-1)).toEqual({ title: '🎉 结婚纪念日', body: '今天是 7 周年纪念日' })
  })

  it.each([
    ['its reminder was not sent', anniversary(41, at(2020, 3, 4), { remindSent: 0 }), at(2026, 3, 4, 9)],
    ['it is a one-off', anniversary(42, at(2020, 3, 4), { pinned: 0 }), at(2026, 3, 4, 9)],
    ['it is another day', anniversary(43, at(2020, 3, 4)), at(2026, 3, 5, 9)],
    ['it is dated this year (no round yet)', anniversary(44, at(2026, 3, 4)), at(2026, 3, 4, 9)],
    ['it is a to-do on that day', anniversary(45, at(2020, 3, 4), { type: 2 }), at(2026, 3, 4, 9)],
    ['it was greeted this year already', anniversary(46, at(2020, 3, 4)), at(2026, 3, 4, 9), greetingKey(46, 2026)],
  ])('does not greet when %s', async (_, item, now, key) => {
    if (key) localStorage.setItem(key, '1')
    upsertItem(item)
    greetAnniversaries(now)
    await vi.advanceTimersByTimeAsync(0)
    expect(notifications()).toEqual([])
  })

  it.each([
    ['on 1 March of a common year', at(2025, 3, 1, 9), '今天是 1 周年纪念日'],
    ['on 29 February of a leap year', at(2028, 2, 29, 9), '今天是 4 周年纪念日'],
    ['not on 28 February of a common year', at(2025, 2, 28, 9), null],
    ['not on 1 March of a leap year', at(2028, 3, 1, 9), null],
  ])('greets a 29 February anniversary %s', async (_, now, body) => {
    upsertItem(anniversary(50, at(2024, 2, 29), { title: '闰日' }))
    greetAnniversaries(now)
    await vi.advanceTimersByTimeAsync(0)
    expect(notifications()).toEqual(body ? [{ title: '🎉 闰日', body }] : [])
  })

  it("a refused or failing notification still counts as the year's greeting", async () => {
    upsertItem(anniversary(40, at(2020, 3, 4)))
    notifyFails.add('🎉 A40')
    greetAnniversaries(at(2026, 3, 4, 9))
    await vi.advanceTimersByTimeAsync(0)
    expect(localStorage.getItem('tidlo-anni-40-2026')).toBe('1')
    greetAnniversaries(at(2026, 3, 4, 10))
    await vi.advanceTimersByTimeAsync(0)
    expect(notifications()).toHaveLength(1)
  })

  it('greets once even when page storage keeps nothing', async () => {
    upsertItem(anniversary(40, at(2020, 3, 4)))
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota')
    })
    greetAnniversaries(at(2026, 3, 4, 9))
    greetAnniversaries(at(2026, 3, 4, 10))
    await vi.advanceTimersByTimeAsync(0)
    expect(notifications()).toHaveLength(1)
  })
})
