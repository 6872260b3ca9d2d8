import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createRefreshGate } from './refreshGate.js'

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(100000)
})
afterEach(() => vi.useRealTimers())

function gate({ busy = () => false } = {}) {
  const pulls = []
  const g = createRefreshGate({ pull: () => pulls.push(Date.now()), isBusy: busy })
  return { g, pulls }
}

// Notices at these offsets (ms), then time runs on to 20 s; the offsets of the pulls.
function pullsFor(offsets, options) {
  const { g, pulls } = gate(options)
  let t = 0
  for (const at of offsets) {
    vi.advanceTimersByTime(at - t)
    t = at
    g.notify()
  }
  vi.advanceTimersByTime(20000 - t)
  return pulls.map((p) => p - 100000)
}

describe('refresh notices', () => {
  it.each([
    ['one notice: one pull at once', [0], [0]],
    ['three within 2 s: one pull at once and one when the 3 s are over', [0, 500, 1900], [0, 3000]],
    ['notices 3 s apart each pull at once', [0, 3000, 6000], [0, 3000, 6000]],
    ['a notice after the trailing pull starts a new 3 s', [0, 1000, 4000], [0, 3000, 6000]],
  ])('%s', (_case, offsets, expected) => {
    expect(pullsFor(offsets)).toEqual(expected)
  })

  it('never pulls twice within 3 s, however many notices come', () => {
    const offsets = Array.from({ length: 40 }, (_, i) => i * 250)
    const pulls = pullsFor(offsets)
    for (let i = 1; i < pulls.length; i++) expect(pulls[i] - pulls[i - 1]).toBeGreaterThanOrEqual(3000)
    expect(pulls.at(-1)).toBeGreaterThanOrEqual(offsets.at(-1))
  })

  it('a notice that finds the engine busy pulls once it is free, 3 s later', () => {
    let busyUntil = 100000 + 1000
    expect(pullsFor([0], { busy: () => Date.now() < busyUntil })).toEqual([3000])
  })

  it('a late timer (a hidden window runs them about once a second) does not pull twice', () => {
    const timers = []
    let now = 0
    const pulls = []
    const g = createRefreshGate({
      pull: () => pulls.push(now),
      now: () => now,
      setTimer: (fn) => timers.push(fn) - 1,
      clearTimer: (id) => {
        timers[id] = null
      },
    })
    g.notify()
    now = 1000
    g.notify()
    now = 3500
    g.notify()
    for (const fn of timers) fn?.()
    expect(pulls).toEqual([0, 3500])
  })

  it('stop drops a pending pull', () => {
    const { g, pulls } = gate()
    g.notify()
    g.notify()
    g.stop()
    vi.advanceTimersByTime(10000)
    expect(pulls).toHaveLength(1)
  })
})
