import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { fail, installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { reloadPage } from './page.js'
import { setServerBase } from './server.js'
import {
  getAccountLabel,
  getLastSync,
  getRefreshToken,
  getToken,
  getTokenExpires,
  getWindowLabel,
  logout,
  persistAuthCache,
  refreshAccessToken,
  resetSessionState,
  restoreAuthCache,
  scheduleAuthRefresh,
  scheduleBootAutoLogin,
  setAccountLabel,
  setLastSync,
  setRefreshToken,
  setToken,
  setTokenExpires,
  tryBootRefresh,
} from './session.js'

vi.mock('./page.js', () => ({ reloadPage: vi.fn() }))

const DAY = 86_400_000
let fake
beforeEach(() => {
  localStorage.clear()
  setServerBase(TEST_BASE)
})
afterEach(() => {
  resetSessionState()
  fake?.uninstall()
  fake = undefined
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.clearAllMocks()
})

const saves = () => fake.calls.filter((c) => c.cmd === 'save_auth_cache').map((c) => c.args)
const isRefresh = (req) => req.path.startsWith('/system/auth/refresh-token')

describe('session values', () => {
  it('a non-empty text is stored, an empty one removed, and each change is mirrored', () => {
    fake = installFakeBridge()
    setToken('t1')
    setAccountLabel('阿明')
    setRefreshToken('r1')
    setToken('')
    expect([getToken(), getAccountLabel(), getRefreshToken()]).toEqual(['', '阿明', 'r1'])
    expect(localStorage.getItem('tidlo-token')).toBeNull()
    expect(saves()).toEqual([
      { token: 't1', account: '', refreshToken: '' },
      { token: 't1', account: '阿明', refreshToken: '' },
      { token: 't1', account: '阿明', refreshToken: 'r1' },
      { token: '', account: '阿明', refreshToken: 'r1' },
    ])
  })

  it.each([
    [1_750_000_000_000, 1_750_000_000_000],
    [0, 0],
    [-5, 0],
    [Number.NaN, 0],
    [undefined, 0],
  ])('expiry %s reads back as %s, and is not mirrored', (value, expected) => {
    fake = installFakeBridge()
    setTokenExpires(value)
    expect(getTokenExpires()).toBe(expected)
    expect(saves()).toEqual([])
  })

  it('the sync cursor is null until set', () => {
    expect(getLastSync()).toBeNull()
    setLastSync(940000)
    expect(getLastSync()).toBe(940000)
  })

  it.each([
    [null, 'main'],
    ['float', 'float'],
    ['', 'main'],
  ])('window label with bridge label %j: %s', (label, expected) => {
    if (label !== null) fake = installFakeBridge({ label })
    expect(getWindowLabel()).toBe(expected)
  })

  it('outside the app nothing is mirrored, and persisting still resolves', async () => {
    await expect(persistAuthCache()).resolves.toBeUndefined()
  })

  it('a refused mirror is ignored', async () => {
    fake = installFakeBridge({ handlers: { save_auth_cache: () => Promise.reject('disk full') } })
    await expect(setToken('x')).resolves.toBeUndefined()
    expect(getToken()).toBe('x')
  })
})

describe('restoring from the sign-in cache', () => {
  // [page values, file record, expected page values, expected single save]
  const cases = [
    [
      'empty page takes all three',
      {},
      { token: 'T', account: 'A', refresh_token: 'R' },
      { token: 'T', account: 'A', refresh: 'R' },
      true,
    ],
    [
      'the page wins for every value it has',
      { token: 'p', account: 'pa', refresh: 'pr' },
      { token: 'T', account: 'A', refresh_token: 'R' },
      { token: 'p', account: 'pa', refresh: 'pr' },
      true,
    ],
    [
      'only the missing refresh token is taken',
      { token: 'p', account: 'pa' },
      { token: 'T', account: 'A', refresh_token: 'R' },
      { token: 'p', account: 'pa', refresh: 'R' },
      true,
    ],
    [
      'empty file values take nothing',
      {},
      { token: '', account: '', refresh_token: '' },
      { token: '', account: '', refresh: '' },
      false,
    ],
    ['no file', {}, null, { token: '', account: '', refresh: '' }, false],
    [
      'a page token is mirrored even when nothing was taken',
      { token: 'p' },
      null,
      { token: 'p', account: '', refresh: '' },
      true,
    ],
    [
      'non-text members are ignored',
      {},
      { token: 5, account: null, refresh_token: 'R' },
      { token: '', account: '', refresh: 'R' },
      true,
    ],
  ]

  it.each(cases)('%s', async (_name, page, record, expected, saved) => {
    if (page.token) localStorage.setItem('tidlo-token', page.token)
    if (page.account) localStorage.setItem('tidlo-account', page.account)
    if (page.refresh) localStorage.setItem('tidlo-refresh-token', page.refresh)
    fake = installFakeBridge({ handlers: { load_auth_cache: () => record } })
    await restoreAuthCache()
    expect({ token: getToken(), account: getAccountLabel(), refresh: getRefreshToken() }).toEqual(expected)
    expect(saves()).toEqual(
      saved ? [{ token: expected.token, account: expected.account, refreshToken: expected.refresh }] : [],
    )
  })

  it('a refused load leaves the page as it was', async () => {
    localStorage.setItem('tidlo-account', 'keep')
    fake = installFakeBridge({ handlers: { load_auth_cache: () => Promise.reject('no') } })
    await restoreAuthCache()
    expect(getAccountLabel()).toBe('keep')
    expect(saves()).toEqual([])
  })

  it('outside the app it asks nothing', async () => {
    await expect(restoreAuthCache()).resolves.toBeUndefined()
  })
})

describe('refreshAccessToken outcomes', () => {
  const tokens = { accessToken: 'A2', refreshToken: 'R2', expiresTime: 1_900_000_000_000 }
  // [case, refresh token present, answer, outcome, stored afterwards]
  const cases = [
    ['no refresh token', false, null, 'hard', { token: 'A1', refresh: '' }],
    ['HTTP 400', true, { status: 400 }, 'hard', { token: 'A1', refresh: 'R1' }],
    ['HTTP 401', true, { status: 401 }, 'hard', { token: 'A1', refresh: 'R1' }],
    ['HTTP 500', true, { status: 500 }, 'net', { token: 'A1', refresh: 'R1' }],
    ['envelope 400', true, fail(400), 'hard', { token: 'A1', refresh: 'R1' }],
    ['envelope 401', true, fail(401), 'hard', { token: 'A1', refresh: 'R1' }],
    ['envelope 5', true, fail(5, 'busy'), 'net', { token: 'A1', refresh: 'R1' }],
    ['no data', true, ok(null), 'net', { token: 'A1', refresh: 'R1' }],
    ['data without accessToken', true, ok({ refreshToken: 'R2' }), 'net', { token: 'A1', refresh: 'R1' }],
    ['not JSON', true, { text: 'nope' }, 'net', { token: 'A1', refresh: 'R1' }],
    ['ok', true, ok(tokens), 'ok', { token: 'A2', refresh: 'R2', expires: 1_900_000_000_000 }],
    [
      'ok without refreshToken removes it',
      true,
      ok({ accessToken: 'A2' }),
      'ok',
      { token: 'A2', refresh: '', expires: 0 },
    ],
  ]

  it.each(cases)('%s → %s', async (_name, hasRefresh, answer, expected, stored) => {
    fake = installFakeBridge()
    localStorage.setItem('tidlo-token', 'A1')
    if (hasRefresh) localStorage.setItem('tidlo-refresh-token', 'R1')
    const server = installFakeServer(() => answer)
    expect(await refreshAccessToken()).toBe(expected)
    expect(server.requests).toHaveLength(hasRefresh ? 1 : 0)
    expect({ token: getToken(), refresh: getRefreshToken() }).toEqual({ token: stored.token, refresh: stored.refresh })
    if ('expires' in stored) {
      expect(getTokenExpires()).toBe(stored.expires)
      expect(saves().at(-1)).toEqual({ token: stored.token, account: '', refreshToken: stored.refresh })
    }
  })

  it('a network failure is "net"', async () => {
    localStorage.setItem('tidlo-refresh-token', 'R1')
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(new TypeError('Load failed'))),
    )
    expect(await refreshAccessToken()).toBe('net')
  })
})

describe('refresh before expiry', () => {
  function timedServer() {
    return installFakeServer((req) =>
      isRefresh(req) ? ok({ accessToken: `A${req.at}`, refreshToken: 'R', expiresTime: req.at + 3600_000 }) : ok(null),
    )
  }

  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 2, 4, 9, 0, 0))
    localStorage.setItem('tidlo-token', 'A0')
    localStorage.setItem('tidlo-refresh-token', 'R0')
  })

  // [expiry relative to now, the refresh is sent at (ms after scheduling)]
  it.each([
    ['already past', -5_000, 0],
    ['exactly 60 s ahead', 60_000, 0],
    ['90 s ahead', 90_000, 30_000],
    ['an hour ahead', 3600_000, 3540_000],
    ['40 days ahead, beyond the timer range', 40 * DAY, 40 * DAY - 60_000],
  ])('expiry %s', async (_name, ahead, at) => {
    const server = timedServer()
    const start = Date.now()
    localStorage.setItem('tidlo-token-expires', String(start + ahead))
    scheduleAuthRefresh()
    if (at > 0) {
      await vi.advanceTimersByTimeAsync(at - 1)
      expect(server.requests).toHaveLength(0)
    }
    await vi.advanceTimersByTimeAsync(1)
    expect(server.requests.filter(isRefresh).map((r) => r.at - start)).toEqual([at])
  })

  it('nothing is scheduled without an expiry or without a token', async () => {
    const server = timedServer()
    scheduleAuthRefresh()
    localStorage.setItem('tidlo-token-expires', String(Date.now() - 1))
    localStorage.removeItem('tidlo-token')
    scheduleAuthRefresh()
    await vi.advanceTimersByTimeAsync(DAY)
    expect(server.requests).toHaveLength(0)
  })

  it('scheduling again replaces the pending refresh', async () => {
    const server = timedServer()
    localStorage.setItem('tidlo-token-expires', String(Date.now() + 120_000))
    scheduleAuthRefresh()
    localStorage.setItem('tidlo-token-expires', String(Date.now() + 600_000))
    scheduleAuthRefresh()
    await vi.advanceTimersByTimeAsync(540_000)
    expect(server.requests.map((r) => r.at - (Date.now() - 540_000))).toEqual([540_000])
  })

  it('a successful refresh schedules the next one from the new expiry', async () => {
    const server = timedServer()
    localStorage.setItem('tidlo-token-expires', String(Date.now() + 60_000))
    scheduleAuthRefresh()
    await vi.advanceTimersByTimeAsync(0)
    await vi.advanceTimersByTimeAsync(3540_000)
    expect(server.requests.filter(isRefresh)).toHaveLength(2)
  })

  it('a server that hands out already-expired tokens is asked at most every 30 s, not in a loop', async () => {
    const server = installFakeServer((req) =>
      isRefresh(req) ? ok({ accessToken: `A${req.at}`, refreshToken: 'R', expiresTime: req.at - 1000 }) : ok(null),
    )
    localStorage.setItem('tidlo-token-expires', String(Date.now() - 1))
    scheduleAuthRefresh()
    await vi.advanceTimersByTimeAsync(90_000)
    expect(server.requests.filter(isRefresh)).toHaveLength(4)
  })
})

describe('sign-in at start from a refresh token', () => {
  it.each([
    ['ok', ok({ accessToken: 'A', refreshToken: 'R2', expiresTime: 0 }), true, { token: 'A', refresh: 'R2' }],
    ['net', { status: 502 }, false, { token: '', refresh: 'R1', expires: '123' }],
    ['hard', { status: 401 }, false, { token: '', refresh: '', expires: null }],
  ])('tryBootRefresh: %s', async (_name, answer, expected, after) => {
    localStorage.setItem('tidlo-refresh-token', 'R1')
    localStorage.setItem('tidlo-token-expires', '123')
    installFakeServer(() => answer)
    expect(await tryBootRefresh()).toBe(expected)
    expect({ token: getToken(), refresh: getRefreshToken() }).toEqual({ token: after.token, refresh: after.refresh })
    if ('expires' in after) expect(localStorage.getItem('tidlo-token-expires')).toBe(after.expires)
    expect(reloadPage).not.toHaveBeenCalled()
  })

  it.each([
    ['a token already exists', { token: 'A', refresh: 'R' }, 'main'],
    ['no refresh token', {}, 'main'],
    ['not the main window', { refresh: 'R' }, 'float'],
  ])('tryBootRefresh does nothing when %s', async (_name, stored, label) => {
    if (stored.token) localStorage.setItem('tidlo-token', stored.token)
    if (stored.refresh) localStorage.setItem('tidlo-refresh-token', stored.refresh)
    fake = installFakeBridge({ label })
    const server = installFakeServer(() => ok({ accessToken: 'X' }))
    expect(await tryBootRefresh()).toBe(false)
    expect(server.requests).toHaveLength(0)
  })

  it('the auto-login tries every 60 s until a refresh succeeds, then completes once', async () => {
    vi.useFakeTimers()
    localStorage.setItem('tidlo-refresh-token', 'R1')
    const answers = [{ status: 503 }, ok({ accessToken: 'A', refreshToken: 'R2', expiresTime: Date.now() + 3600_000 })]
    const server = installFakeServer((req) => (isRefresh(req) ? (answers.shift() ?? ok(null)) : ok(null)))
    const completion = vi.fn()
    scheduleBootAutoLogin(completion)
    scheduleBootAutoLogin(completion)
    await vi.advanceTimersByTimeAsync(59_999)
    expect(server.requests).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(server.requests).toHaveLength(1)
    expect(completion).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(server.requests).toHaveLength(2)
    expect(completion).toHaveBeenCalledTimes(1)
    expect(getToken()).toBe('A')
    await vi.advanceTimersByTimeAsync(180_000)
    expect(server.requests).toHaveLength(2)
  })

  it('the auto-login stops on "hard" and forgets the refresh token', async () => {
    vi.useFakeTimers()
    localStorage.setItem('tidlo-refresh-token', 'R1')
    const server = installFakeServer(() => ({ status: 400 }))
    const completion = vi.fn()
    scheduleBootAutoLogin(completion)
    await vi.advanceTimersByTimeAsync(180_000)
    expect(server.requests).toHaveLength(1)
    expect(getRefreshToken()).toBe('')
    expect(completion).not.toHaveBeenCalled()
  })

  it('the auto-login stops without asking when a token appeared meanwhile', async () => {
    vi.useFakeTimers()
    localStorage.setItem('tidlo-refresh-token', 'R1')
    const server = installFakeServer(() => ok(null))
    const completion = vi.fn()
    scheduleBootAutoLogin(completion)
    localStorage.setItem('tidlo-token', 'from another window')
    await vi.advanceTimersByTimeAsync(120_000)
    expect(server.requests).toHaveLength(0)
    expect(completion).not.toHaveBeenCalled()
  })

  it('the auto-login is not armed when there is nothing to recover', async () => {
    vi.useFakeTimers()
    const server = installFakeServer(() => ok(null))
    scheduleBootAutoLogin(vi.fn())
    await vi.advanceTimersByTimeAsync(120_000)
    expect(server.requests).toHaveLength(0)
  })
})

describe('sign-out', () => {
  it('tells the float window, clears the session and the cursor, and reloads after the empty cache is written', async () => {
    const order = []
    fake = installFakeBridge({
      handlers: {
        save_auth_cache: (args) =>
          new Promise((resolve) =>
            setTimeout(() => {
              order.push(['save', args])
              resolve(true)
            }, 5),
          ),
      },
    })
    reloadPage.mockImplementation(() => order.push(['reload']))
    for (const [k, v] of [
      ['tidlo-token', 'A'],
      ['tidlo-refresh-token', 'R'],
      ['tidlo-token-expires', '99'],
      ['tidlo-account', '阿明'],
      ['tidlo-last-sync', '5'],
      ['tidlo-items-cache-v1', '[]'],
    ])
      localStorage.setItem(k, v)
    await logout()
    expect(fake.calls[0]).toEqual({ cmd: 'plugin:event|emit_to', args: { target: 'float', event: 'tidlo-logout' } })
    expect(Object.keys(localStorage)).toEqual(['tidlo-items-cache-v1'])
    expect(order).toEqual([['save', { token: '', account: '', refreshToken: '' }], ['reload']])
  })
})
