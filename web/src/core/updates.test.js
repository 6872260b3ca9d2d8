import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { check } from '../framework/updater.js'
import { resetLogger } from './logger.js'
import { appState, resetAppState } from './store.js'
import { resetToastState, toastState } from './toast.js'
import {
  checkForUpdate,
  dismissUpdate,
  installUpdate,
  isAutoUpdateEnabled,
  onAppFocusCheck,
  pendingUpdate,
  resetUpdateState,
  runUpdateCheck,
  scheduleUpdateCheck,
  setAutoUpdateEnabled,
  startUpdateInstall,
  updateDialog,
} from './updates.js'

const MIN = 60000
const REFUSED = 'plugin:updater|check is not supported on this platform'
const offer = (version, rid = 1) => ({ version, currentVersion: '0.9.8', rid })

let fake
let checkAnswer
let hidden

// A desktop whose updater answers `checkAnswer` (a value, or a function of the call).
function desktop(extra = {}) {
  fake = installFakeBridge({
    handlers: {
      updater_target: () => 'linux-x86_64',
      'plugin:updater|check': (args) => (typeof checkAnswer === 'function' ? checkAnswer(args) : checkAnswer),
      ...extra,
    },
  })
  return fake
}

const checks = () => fake.calls.filter((c) => c.cmd === 'plugin:updater|check').length
const restarts = () => fake.calls.filter((c) => c.cmd === 'plugin:process|restart').length

beforeEach(() => {
  vi.useFakeTimers({ now: new Date('2026-03-09T09:00:00Z') })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  localStorage.clear()
  sessionStorage.clear()
  resetAppState()
  resetToastState()
  resetUpdateState()
  checkAnswer = null
  hidden = false
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => (hidden ? 'hidden' : 'visible'))
})

afterEach(() => {
  resetUpdateState()
  resetLogger()
  fake?.uninstall()
  fake = undefined
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('check', () => {
  it.each([
    [
      'passes the platform as target',
      { updater_target: () => 'linux-x86_64' },
      () => offer('0.9.9'),
      { target: 'linux-x86_64' },
      '0.9.9',
      false,
    ],
    [
      'checks without a target when the platform query fails',
      { updater_target: () => Promise.reject('no') },
      () => offer('0.9.9'),
      {},
      '0.9.9',
      false,
    ],
    ['nothing newer', {}, () => null, { target: 'linux-x86_64' }, null, false],
    ['a build without an updater', {}, () => Promise.reject(REFUSED), { target: 'linux-x86_64' }, null, true],
    [
      'answers a failed check',
      {},
      () => {
        throw 'network'
      },
      { target: 'linux-x86_64' },
      null,
      true,
    ],
  ])('%s', async (_name, extra, answer, args, version, failed) => {
    checkAnswer = answer
    desktop(extra)
    const result = await checkForUpdate()
    expect([result.update?.version ?? null, result.failed]).toEqual([version, failed])
    expect(fake.calls.find((c) => c.cmd === 'plugin:updater|check').args).toEqual(args)
  })

  it('shares a check that is under way', async () => {
    let answer
    checkAnswer = () =>
      new Promise((resolve) => {
        answer = resolve
      })
    desktop()
    const first = checkForUpdate()
    const second = checkForUpdate()
    await vi.advanceTimersByTimeAsync(0)
    answer(offer('0.9.9'))
    expect(await first).toBe(await second)
    expect(checks()).toBe(1)
    checkAnswer = null
    await checkForUpdate()
    expect(checks()).toBe(2)
  })
})

describe('the automatic-check switch', () => {
  it.each([
    [null, true],
    ['1', true],
    ['yes', true],
    ['0', false],
  ])('automatic checks with stored %j: %s', (stored, on) => {
    if (stored !== null) localStorage.setItem('tidlo-auto-update', stored)
    expect(isAutoUpdateEnabled()).toBe(on)
  })

  it('stores the switch as 1 or 0', () => {
    setAutoUpdateEnabled(false)
    expect(localStorage.getItem('tidlo-auto-update')).toBe('0')
    setAutoUpdateEnabled(true)
    expect(localStorage.getItem('tidlo-auto-update')).toBe('1')
  })
})

describe('timers', () => {
  // Times (ms after start) at which the updater was asked, over the first `span` ms.
  async function checkTimes(span) {
    const times = []
    const start = Date.now()
    const answer = checkAnswer
    checkAnswer = (args) => {
      times.push(Date.now() - start)
      return typeof answer === 'function' ? answer(args) : answer
    }
    scheduleUpdateCheck(2000)
    await vi.advanceTimersByTimeAsync(span)
    return times
  }

  it.each([
    ['a successful check is repeated 15 minutes later', () => null, [2000, 2000 + 15 * MIN, 2000 + 30 * MIN]],
    [
      'a failed check is repeated 5 minutes later',
      () => Promise.reject(REFUSED),
      [2000, 2000 + 5 * MIN, 2000 + 10 * MIN, 2000 + 15 * MIN, 2000 + 20 * MIN, 2000 + 25 * MIN, 2000 + 30 * MIN],
    ],
  ])('%s', async (_name, answer, expected) => {
    checkAnswer = answer
    desktop()
    expect(await checkTimes(30 * MIN + 2000)).toEqual(expected)
    expect(appState.showUpdate).toBe(false)
  })

  it('a refused check shows nothing and writes one log line per cause', async () => {
    checkAnswer = () => Promise.reject(REFUSED)
    desktop()
    await checkTimes(20 * MIN)
    expect(appState.showUpdate).toBe(false)
    expect(toastState.visible).toBe(false)
    expect(console.warn.mock.calls.filter((c) => String(c[0]).includes(REFUSED))).toHaveLength(1)
  })

  it('with automatic checks off asks nothing, and switching them on counts from the next tick', async () => {
    localStorage.setItem('tidlo-auto-update', '0')
    checkAnswer = () => offer('0.9.9')
    desktop()
    scheduleUpdateCheck(2000)
    await vi.advanceTimersByTimeAsync(10 * MIN)
    expect(fake.calls).toEqual([])
    localStorage.setItem('tidlo-auto-update', '1')
    await vi.advanceTimersByTimeAsync(5 * MIN + 1999)
    expect(checks()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(checks()).toBe(1)
    expect(appState.showUpdate).toBe(true)
  })

  it('outside the app shell only re-arms itself', async () => {
    scheduleUpdateCheck(2000)
    await vi.advanceTimersByTimeAsync(2000)
    expect(vi.getTimerCount()).toBe(1)
    await vi.advanceTimersByTimeAsync(15 * MIN)
    expect(vi.getTimerCount()).toBe(1)
  })

  it('a new schedule replaces the pending one', async () => {
    desktop()
    scheduleUpdateCheck(2000)
    scheduleUpdateCheck(10000)
    await vi.advanceTimersByTimeAsync(9999)
    expect(checks()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(checks()).toBe(1)
  })
})

describe('focus checks', () => {
  it.each([
    ['two events 30 s apart check once', [0, 30000], [], 1],
    ['events 2 minutes apart check twice', [0, 2 * MIN], [], 2],
    ['a hidden page does not check, and does not use up the gap', [0, 1000], [0], 1],
  ])('%s', async (_name, at, hiddenAt, expected) => {
    desktop()
    let elapsed = 0
    for (const [i, t] of at.entries()) {
      await vi.advanceTimersByTimeAsync(t - elapsed)
      elapsed = t
      hidden = hiddenAt.includes(i)
      onAppFocusCheck()
    }
    await vi.advanceTimersByTimeAsync(0)
    expect(checks()).toBe(expected)
  })

  it('a focus during a running check joins it, and the next regular check counts from its end', async () => {
    let answer
    checkAnswer = () =>
      new Promise((resolve) => {
        answer = resolve
      })
    desktop()
    scheduleUpdateCheck(2000)
    await vi.advanceTimersByTimeAsync(2000)
    onAppFocusCheck()
    await vi.advanceTimersByTimeAsync(10000)
    expect(checks()).toBe(1)
    answer(null)
    await vi.advanceTimersByTimeAsync(15 * MIN - 1)
    expect(checks()).toBe(1)
    checkAnswer = null
    await vi.advanceTimersByTimeAsync(1)
    expect(checks()).toBe(2)
  })
})

describe('offers and declining', () => {
  it('declining 1.2.0 keeps the checks silent about it this session; 1.2.1 is offered again', async () => {
    desktop()
    checkAnswer = () => offer('1.2.0')
    await runUpdateCheck()
    expect([appState.showUpdate, pendingUpdate.value.version]).toEqual([true, '1.2.0'])
    dismissUpdate()
    expect(appState.showUpdate).toBe(false)
    expect(sessionStorage.getItem('tidlo-upd-dismissed')).toBe('1.2.0')
    await runUpdateCheck()
    expect(appState.showUpdate).toBe(false)
    checkAnswer = () => offer('1.2.1')
    await runUpdateCheck()
    expect([appState.showUpdate, pendingUpdate.value.version]).toEqual([true, '1.2.1'])
  })

  it('an open dialog shows the newest offer', async () => {
    desktop()
    checkAnswer = () => offer('1.2.0')
    await runUpdateCheck()
    checkAnswer = () => offer('1.3.0')
    await runUpdateCheck()
    expect(pendingUpdate.value.version).toBe('1.3.0')
  })
})

const progressOf = (rid) => `tidlo://updater-progress/${rid}`

// An install handler that sends `events` on the update's progress channel, then answers `result`.
function installer(events, result = () => null) {
  return (args) => {
    for (const e of events) fake.fire(progressOf(args.rid), e)
    return result()
  }
}

const started = (contentLength) => ({ event: 'Started', data: contentLength === undefined ? {} : { contentLength } })
const chunk = (chunkLength) => ({ event: 'Progress', data: { chunkLength } })
const FINISHED = { event: 'Finished', data: {} }

describe('install', () => {
  it.each([
    [
      'a known size',
      [started(300), chunk(100), chunk(200), FINISHED],
      [
        ['downloading', 0, 300],
        ['downloading', 100, 300],
        ['downloading', 300, 300],
        ['finished', 300, 300],
      ],
    ],
    [
      'an unknown size',
      [started(), chunk(100), FINISHED],
      [
        ['downloading', 0, 0],
        ['downloading', 100, 0],
        ['finished', 0, 0],
      ],
    ],
    [
      'a second start restarts the count',
      [started(10), chunk(10), started(20), chunk(5), FINISHED],
      [
        ['downloading', 0, 10],
        ['downloading', 10, 10],
        ['downloading', 0, 20],
        ['downloading', 5, 20],
        ['finished', 20, 20],
      ],
    ],
  ])('reports progress for %s, then restarts', async (_name, events, expected) => {
    const seen = []
    desktop({ 'plugin:updater|download_and_install': installer(events) })
    checkAnswer = offer('0.9.9', 5)
    const update = await check()
    await installUpdate(update, (p) => seen.push([p.status, p.downloaded, p.total]))
    expect(seen).toEqual(expected)
    expect(fake.calls.at(-1).cmd).toBe('plugin:process|restart')
  })

  it('does not restart when the install is refused', async () => {
    desktop({ 'plugin:updater|download_and_install': () => Promise.reject('The signature verification failed') })
    checkAnswer = offer('0.9.9')
    await expect(installUpdate(await check(), () => {})).rejects.toBe('The signature verification failed')
    expect(restarts()).toBe(0)
  })
})

describe('dialog actions', () => {
  async function offered(events, result) {
    desktop({ 'plugin:updater|download_and_install': installer(events, result) })
    checkAnswer = offer('0.9.9', 3)
    await runUpdateCheck()
  }

  it('sets the percent from the progress and restarts', async () => {
    const percents = []
    await offered([started(3), chunk(1)], () => {
      percents.push(updateDialog.percent)
      fake.fire(progressOf(3), chunk(2))
      percents.push(updateDialog.percent)
      fake.fire(progressOf(3), FINISHED)
      return null
    })
    await startUpdateInstall()
    expect(percents).toEqual([33, 100])
    expect([updateDialog.installing, restarts()]).toEqual([true, 1])
  })

  it('keeps the percent at 100 when the server sent more than it announced', async () => {
    await offered([started(100), chunk(150)])
    await startUpdateInstall()
    expect(updateDialog.percent).toBe(100)
  })

  it('a failed install shows the toast and lets both buttons work again', async () => {
    await offered([started(100), chunk(50)], () => Promise.reject('download failed'))
    await startUpdateInstall()
    expect([updateDialog.installing, appState.showUpdate, toastState.visible, toastState.msg]).toEqual([
      false,
      true,
      true,
      '更新失败，请稍后重试',
    ])
    expect(restarts()).toBe(0)
  })

  it('while installing: one install, no declining, and the offer stays', async () => {
    let finish
    await offered(
      [],
      () =>
        new Promise((resolve) => {
          finish = resolve
        }),
    )
    const first = startUpdateInstall()
    await vi.advanceTimersByTimeAsync(0)
    startUpdateInstall()
    dismissUpdate()
    checkAnswer = () => offer('1.0.0')
    await runUpdateCheck()
    expect(fake.calls.filter((c) => c.cmd === 'plugin:updater|download_and_install')).toHaveLength(1)
    expect([appState.showUpdate, pendingUpdate.value.version, sessionStorage.getItem('tidlo-upd-dismissed')]).toEqual([
      true,
      '0.9.9',
      null,
    ])
    finish(null)
    await first
    expect(restarts()).toBe(1)
  })

  it('without an offer nothing is installed', async () => {
    desktop()
    await startUpdateInstall()
    dismissUpdate()
    expect([updateDialog.installing, fake.calls, sessionStorage.getItem('tidlo-upd-dismissed')]).toEqual([
      false,
      [],
      null,
    ])
  })
})
