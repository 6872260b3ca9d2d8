import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import {
  ApiError,
  apiGetBlob,
  errorText,
  apiGetManifest,
  apiRequest,
  apiUpload,
  pingServer,
  requestGalleryImage,
} from './api.js'
import { fail, installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { reloadPage } from './page.js'
import { setServerBase } from './server.js'
import { getRefreshToken, getToken, resetSessionState } from './session.js'
import { APP_VERSION } from './version.js'

vi.mock('./page.js', () => ({ reloadPage: vi.fn() }))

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

function signedIn(token = 'old-token', refresh = 'refresh-1') {
  localStorage.setItem('tidlo-token', token)
  if (refresh) localStorage.setItem('tidlo-refresh-token', refresh)
}

const isRefresh = (req) => req.path.startsWith('/system/auth/refresh-token')
const refreshedTo = (token) => ok({ accessToken: token, refreshToken: 'refresh-2', expiresTime: Date.now() + 3600_000 })

async function outcome(promise) {
  try {
    return { value: await promise }
  } catch (err) {
    return { error: err }
  }
}

describe('the text of a failure', () => {
  it.each([
    ["an error's own message", new Error('无权限'), '无权限'],
    ["a server refusal's message", new ApiError(500, '服务器忙'), '服务器忙'],
    ['the fallback for an empty message', new Error(''), '加载失败'],
    ['the fallback for a thrown string', 'boom', '加载失败'],
    ['the fallback for nothing', undefined, '加载失败'],
  ])('%s', (_name, error, text) => {
    expect(errorText(error, '加载失败')).toBe(text)
  })
})

describe('answers and errors of a JSON request', () => {
  it.each([
    ['code 0 answers data', ok({ id: 3 }), { value: { id: 3 } }],
    ['code 0 with no data', { json: { code: 0, msg: '' } }, { value: undefined }],
    ['HTTP 500', { status: 500, text: 'oops' }, { code: 500, message: 'HTTP 500' }],
    ['HTTP 404 with an envelope body', { status: 404, ...fail(0) }, { code: 404, message: 'HTTP 404' }],
    ['envelope code 7, empty msg', fail(7, ''), { code: 7, message: '错误码 7' }],
    ['envelope code 7 with msg', fail(7, '坏'), { code: 7, message: '坏' }],
    ['envelope 401 without a session to refresh', fail(401, '未登录'), { code: 401, message: '未登录' }],
    ['a JSON body that is no envelope', { json: [1, 2] }, { code: -1, message: '服务器应答格式无效' }],
  ])('%s', async (_name, answer, expected) => {
    installFakeServer(() => answer)
    const got = await outcome(apiRequest('GET', '/x'))
    if ('value' in expected) {
      expect(got).toEqual(expected)
    } else {
      expect(got.error).toBeInstanceOf(ApiError)
      expect({ code: got.error.code, message: got.error.message }).toEqual(expected)
    }
  })

  it('a body that is not JSON fails with the platform error, not ApiError', async () => {
    installFakeServer(() => ({ text: '<html>' }))
    const { error } = await outcome(apiRequest('GET', '/x'))
    expect(error).toBeInstanceOf(SyntaxError)
  })

  it('a network failure is passed on unchanged', async () => {
    const down = new TypeError('Load failed')
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(down)),
    )
    expect((await outcome(apiRequest('GET', '/x'))).error).toBe(down)
  })

  it('sends method, base address plus path, and the body as JSON text', async () => {
    const server = installFakeServer(() => ok(true))
    await apiRequest('PUT', '/vintra/tidlo/item/5', { done: 1, title: '买菜' })
    expect(server.requests[0]).toMatchObject({
      method: 'PUT',
      url: `${TEST_BASE}/vintra/tidlo/item/5`,
      body: '{"done":1,"title":"买菜"}',
    })
    await apiRequest('GET', '/vintra/tidlo/items')
    expect(server.requests[1].body).toBeUndefined()
  })
})

describe('headers per kind of request', () => {
  const image = () => ({ bytes: new Uint8Array([1]), headers: { 'Content-Type': 'image/png' } })
  // [kind, call, answer, expected headers with a token]
  const kinds = [
    [
      'JSON request',
      () => apiRequest('GET', '/x'),
      ok(1),
      {
        'tenant-id': '1',
        'Content-Type': 'application/json',
        'x-tidlo-version': APP_VERSION,
        Authorization: 'Bearer tok',
      },
    ],
    [
      'binary download',
      () => apiGetBlob('/x'),
      { bytes: new Uint8Array([1]) },
      { 'tenant-id': '1', 'x-tidlo-version': APP_VERSION, Authorization: 'Bearer tok' },
    ],
    [
      'pack manifest',
      () => apiGetManifest('/x'),
      ok({}),
      { 'tenant-id': '1', 'x-tidlo-version': APP_VERSION, Authorization: 'Bearer tok' },
    ],
    [
      'gallery image',
      () => requestGalleryImage('a.png', 360),
      image(),
      { 'tenant-id': '1', Authorization: 'Bearer tok' },
    ],
    [
      'multipart upload',
      () => apiUpload('/x', new FormData()),
      ok(1),
      { 'tenant-id': '1', Authorization: 'Bearer tok' },
    ],
    ['connection test', () => pingServer(), ok(1), { 'tenant-id': '1' }],
  ]

  it.each(kinds)('%s, signed in', async (_kind, call, answer, expected) => {
    signedIn('tok')
    const server = installFakeServer(() => answer)
    await call()
    expect(server.requests[0].headers).toEqual(expected)
  })

  it.each(kinds)('%s, signed out: no Authorization', async (_kind, call, answer, expected) => {
    const server = installFakeServer(() => answer)
    await call()
    const { Authorization: _none, ...rest } = expected
    expect(server.requests[0].headers).toEqual(rest)
  })
})

describe('one retry after a refresh on 401', () => {
  // [case, answers to the request in order, refresh answer, expected outcome, request count, refresh count]
  const cases = [
    [
      'HTTP 401, refresh ok: resent once with the new token',
      [{ status: 401 }, ok('done')],
      refreshedTo('new-token'),
      { value: 'done' },
      2,
      1,
    ],
    [
      'envelope 401, refresh ok',
      [fail(401, '令牌过期'), ok('done')],
      refreshedTo('new-token'),
      { value: 'done' },
      2,
      1,
    ],
    [
      '401 again after the refresh: no third send',
      [{ status: 401 }, { status: 401 }],
      refreshedTo('new-token'),
      { code: 401, message: 'HTTP 401' },
      2,
      1,
    ],
    [
      'envelope 401 twice: the envelope error',
      [fail(401, '令牌过期'), fail(401, '令牌过期')],
      refreshedTo('new-token'),
      { code: 401, message: '令牌过期' },
      2,
      1,
    ],
    [
      'refresh answers HTTP 500: the 401 error, tokens kept',
      [{ status: 401 }],
      { status: 500 },
      { code: 401, message: 'HTTP 401' },
      1,
      1,
    ],
    [
      'refresh fails with envelope 401 after an envelope 401',
      [fail(401, '令牌过期')],
      fail(401),
      { code: 401, message: '令牌过期' },
      1,
      1,
    ],
  ]

  it.each(cases)('%s', async (_name, answers, refreshAnswer, expected, sends, refreshes) => {
    signedIn()
    let n = 0
    const server = installFakeServer((req) => (isRefresh(req) ? refreshAnswer : answers[n++]))
    const got = await outcome(apiRequest('GET', '/x'))
    const sent = server.requests.filter((r) => !isRefresh(r))
    expect(sent).toHaveLength(sends)
    expect(server.requests.filter(isRefresh)).toHaveLength(refreshes)
    if ('value' in expected) {
      expect(got.value).toBe(expected.value)
      expect(sent.map((r) => r.headers.Authorization)).toEqual(['Bearer old-token', 'Bearer new-token'])
    } else {
      expect(got.error).toBeInstanceOf(ApiError)
      expect({ code: got.error.code, message: got.error.message }).toEqual(expected)
    }
  })

  it('the refresh sends the URL-encoded refresh token and tenant-id alone', async () => {
    signedIn('old-token', 'r/1+2=')
    const server = installFakeServer((req) => (isRefresh(req) ? refreshedTo('t2') : { status: 401 }))
    await outcome(apiRequest('GET', '/x'))
    const refresh = server.requests.find(isRefresh)
    expect(refresh).toMatchObject({
      method: 'POST',
      path: '/system/auth/refresh-token?refreshToken=r%2F1%2B2%3D',
      body: undefined,
    })
    expect(refresh.headers).toEqual({ 'tenant-id': '1' })
  })

  it('a 401 to a request sent without a token is not retried and refreshes nothing', async () => {
    localStorage.setItem('tidlo-refresh-token', 'refresh-1')
    const server = installFakeServer(() => ({ status: 401 }))
    const { error } = await outcome(apiRequest('POST', '/system/auth/login', { username: 'a', password: 'b' }))
    expect(error).toMatchObject({ code: 401, message: 'HTTP 401' })
    expect(server.requests).toHaveLength(1)
    expect(reloadPage).not.toHaveBeenCalled()
  })

  it('a refresh the server refuses clears the session and reloads, after the emptied cache is written', async () => {
    const order = []
    fake = installFakeBridge({
      handlers: {
        save_auth_cache: (args) =>
          new Promise((resolve) =>
            setTimeout(() => {
              order.push(`saved ${JSON.stringify(args)}`)
              resolve(true)
            }, 5),
          ),
      },
    })
    reloadPage.mockImplementation(() => order.push('reload'))
    signedIn()
    localStorage.setItem('tidlo-token-expires', String(Date.now() + 1000))
    installFakeServer((req) => (isRefresh(req) ? { status: 401 } : { status: 401 }))
    const { error } = await outcome(apiRequest('GET', '/x'))
    expect(error).toMatchObject({ code: 401 })
    expect([getToken(), getRefreshToken(), localStorage.getItem('tidlo-token-expires')]).toEqual(['', '', null])
    expect(order.at(-1)).toBe('reload')
    expect(order.at(-2)).toBe('saved {"token":"","account":"","refreshToken":""}')
  })

  it('two concurrent 401s share one refresh and both retry with the new token', async () => {
    signedIn()
    const server = installFakeServer((req) => {
      if (isRefresh(req)) return new Promise((r) => setTimeout(() => r(refreshedTo('new-token')), 20))
      return req.headers.Authorization === 'Bearer new-token' ? ok(req.path) : { status: 401 }
    })
    const [a, b] = await Promise.all([apiRequest('GET', '/a'), apiRequest('GET', '/b')])
    expect([a, b]).toEqual(['/a', '/b'])
    expect(server.requests.filter(isRefresh)).toHaveLength(1)
    expect(server.requests.filter((r) => !isRefresh(r))).toHaveLength(4)
  })

  it('a request sent with a token another request already replaced is retried without a refresh', async () => {
    signedIn()
    const server = installFakeServer((req) => {
      if (req.headers.Authorization === 'Bearer old-token') {
        localStorage.setItem('tidlo-token', 'fresh-elsewhere')
        return { status: 401 }
      }
      return ok('second')
    })
    expect(await apiRequest('GET', '/x')).toBe('second')
    expect(server.requests.filter(isRefresh)).toHaveLength(0)
    expect(server.requests[1].headers.Authorization).toBe('Bearer fresh-elsewhere')
  })

  it.each([
    ['binary download', () => apiGetBlob('/b'), { bytes: new Uint8Array([7]) }],
    [
      'gallery image',
      () => requestGalleryImage('p', 0),
      { bytes: new Uint8Array([7]), headers: { 'Content-Type': 'image/jpeg' } },
    ],
    ['pack manifest', () => apiGetManifest('/m'), ok({ version: 3 })],
  ])('%s: HTTP 401 is retried once', async (_name, call, good) => {
    signedIn()
    const server = installFakeServer((req) => {
      if (isRefresh(req)) return refreshedTo('new-token')
      return req.headers.Authorization === 'Bearer new-token' ? good : { status: 401 }
    })
    await call()
    expect(server.requests.filter((r) => !isRefresh(r))).toHaveLength(2)
  })

  it('an upload is never retried', async () => {
    signedIn()
    const server = installFakeServer(() => ({ status: 401 }))
    const { error } = await outcome(apiUpload('/u', new FormData()))
    expect(error).toMatchObject({ code: 401, message: 'HTTP 401' })
    expect(server.requests).toHaveLength(1)
  })
})

describe('a window other than main asks main for the refresh', () => {
  it.each([
    ['main refreshes after 1 s: retried', 1000, 'done', 1],
    ['main never answers: the 401 error after about 6 s', null, 401, 1],
  ])('%s', async (_name, changeAt, expected, emits) => {
    vi.useFakeTimers()
    fake = installFakeBridge({ label: 'float' })
    signedIn()
    const server = installFakeServer((req) =>
      req.headers.Authorization === 'Bearer by-main' ? ok('done') : { status: 401 },
    )
    if (changeAt !== null) setTimeout(() => localStorage.setItem('tidlo-token', 'by-main'), changeAt)
    const pending = outcome(apiRequest('GET', '/x'))
    await vi.advanceTimersByTimeAsync(5_999)
    const settledEarly = await Promise.race([pending.then(() => true), Promise.resolve(false)])
    if (changeAt === null) expect(settledEarly).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    const got = await pending
    if (expected === 'done') expect(got.value).toBe('done')
    else expect(got.error).toMatchObject({ code: 401, message: 'HTTP 401' })
    expect(fake.calls.filter((c) => c.cmd === 'plugin:event|emit_to')).toEqual(
      Array(emits).fill({ cmd: 'plugin:event|emit_to', args: { target: 'main', event: 'tidlo-auth-refresh-request' } }),
    )
    expect(server.requests.filter(isRefresh)).toHaveLength(0)
  })

  it('without a refresh token it gives up at once', async () => {
    fake = installFakeBridge({ label: 'quickpop' })
    signedIn('old-token', null)
    installFakeServer(() => ({ status: 401 }))
    expect((await outcome(apiRequest('GET', '/x'))).error).toMatchObject({ code: 401 })
    expect(fake.calls.filter((c) => c.cmd === 'plugin:event|emit_to')).toHaveLength(0)
  })
})

describe('time-outs', () => {
  beforeEach(() => vi.useFakeTimers())

  it.each([
    ['no answer at all', { hang: true }],
    ['headers, then a body that never ends', { stall: true }],
  ])('a JSON request with %s fails with code 0 at 30 s', async (_name, answer) => {
    installFakeServer(() => answer)
    const pending = outcome(apiRequest('GET', '/x'))
    await vi.advanceTimersByTimeAsync(29_999)
    expect(await Promise.race([pending, Promise.resolve('open')])).toBe('open')
    await vi.advanceTimersByTimeAsync(1)
    const { error } = await pending
    expect(error).toBeInstanceOf(ApiError)
    expect([error.code, error.message]).toEqual([0, '请求超时'])
  })

  it('the request is aborted, not just abandoned', async () => {
    let signal
    vi.stubGlobal(
      'fetch',
      vi.fn((_url, init) => {
        signal = init.signal
        return new Promise(() => {})
      }),
    )
    const pending = outcome(apiRequest('GET', '/x'))
    await vi.advanceTimersByTimeAsync(30_000)
    await pending
    expect(signal.aborted).toBe(true)
  })

  it('the retry after a refresh has its own 30 s', async () => {
    signedIn()
    let n = 0
    installFakeServer((req) => {
      if (isRefresh(req)) return new Promise((r) => setTimeout(() => r(refreshedTo('t2')), 20_000))
      n++
      return n === 1
        ? new Promise((r) => setTimeout(() => r({ status: 401 }), 20_000))
        : new Promise((r) => setTimeout(() => r(ok('late')), 25_000))
    })
    const pending = outcome(apiRequest('GET', '/x'))
    await vi.advanceTimersByTimeAsync(65_100)
    expect(await pending).toEqual({ value: 'late' })
  })

  it('a refresh that hangs is abandoned after 30 s as a network failure, and the next 401 refreshes again', async () => {
    signedIn()
    let refreshes = 0
    installFakeServer((req) => {
      if (isRefresh(req)) {
        refreshes++
        return refreshes === 1 ? { hang: true } : refreshedTo('t2')
      }
      return req.headers.Authorization === 'Bearer t2' ? ok('ok') : { status: 401 }
    })
    const first = outcome(apiRequest('GET', '/x'))
    await vi.advanceTimersByTimeAsync(30_000)
    expect((await first).error).toMatchObject({ code: 401 })
    expect(getToken()).toBe('old-token')
    const second = outcome(apiRequest('GET', '/x'))
    await vi.advanceTimersByTimeAsync(10)
    expect(await second).toEqual({ value: 'ok' })
  })

  it('binary downloads have no time-out', async () => {
    installFakeServer(() => new Promise((r) => setTimeout(() => r({ bytes: new Uint8Array([1, 2]) }), 120_000)))
    const pending = apiGetBlob('/x')
    await vi.advanceTimersByTimeAsync(120_000)
    expect((await pending).size).toBe(2)
  })
})

describe('gallery images', () => {
  it.each([
    ['an image', 200, 'image/webp', { ok: true }],
    ['not an image', 200, 'application/json', { code: 200 }],
    ['HTTP 404', 404, 'image/png', { code: 404 }],
  ])('%s', async (_name, status, type, expected) => {
    const server = installFakeServer(() => ({ status, bytes: new Uint8Array([1]), headers: { 'Content-Type': type } }))
    const got = await outcome(requestGalleryImage('风景/a b.png', 360))
    expect(server.requests[0].path).toBe('/vintra/tidlo/gallery/image?path=%E9%A3%8E%E6%99%AF%2Fa+b.png&w=360')
    if (expected.ok) expect(got.value).toMatchObject({ size: 1, type: type })
    else expect(got.error).toMatchObject({ code: expected.code, message: '图库图片读取失败' })
  })
})

describe('connection test', () => {
  it('reports the round trip for any status, 401 included', async () => {
    vi.useFakeTimers()
    installFakeServer(() => new Promise((r) => setTimeout(() => r({ status: 401 }), 42)))
    const pending = pingServer()
    await vi.advanceTimersByTimeAsync(42)
    expect(await pending).toBe(42)
  })

  it('fails with the platform abort error after 10 s', async () => {
    vi.useFakeTimers()
    installFakeServer(() => ({ hang: true }))
    const pending = outcome(pingServer())
    await vi.advanceTimersByTimeAsync(10_000)
    const { error } = await pending
    expect(error).not.toBeInstanceOf(ApiError)
    expect(error.name).toBe('AbortError')
  })
})
