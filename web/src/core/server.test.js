import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { apiGetBlob, pingServer } from './api.js'
import * as api from './endpoints.js'
import { installFakeServer, ok } from './server.fixture.js'
import { defaultServerBase, getServerBase, mayCarrySecret, serverUrl, setServerBase } from './server.js'
import { getRefreshToken, getToken, refreshAccessToken, resetSessionState } from './session.js'

vi.mock('./page.js', () => ({ reloadPage: vi.fn() }))

beforeEach(() => localStorage.clear())
afterEach(() => {
  setServerBase(null)
  resetSessionState()
  vi.unstubAllGlobals()
})

describe('server base address', () => {
  it('defaults to the build setting', () => {
    expect(getServerBase()).toBe(defaultServerBase().replace(/\/+$/, ''))
    expect(defaultServerBase()).toMatch(/^https:\/\/.+:8443\/admin-api$/)
  })

  it.each([
    ['https://h.example:8443/admin-api/', 'https://h.example:8443/admin-api'],
    ['HTTPS://H.EXAMPLE/admin-api', 'https://h.example/admin-api'],
    ['http://127.0.0.1:8443/admin-api', 'http://127.0.0.1:8443/admin-api'],
  ])('%s is kept as %s', (given, kept) => {
    setServerBase(given)
    expect(getServerBase()).toBe(kept)
    expect(serverUrl('/system/auth/login')).toBe(`${kept}/system/auth/login`)
  })

  it.each([
    ['not an address', 'tidlo server'],
    ['another scheme', 'ftp://h.example/admin-api'],
    ['a page address', 'javascript:alert(1)'],
    ['user information', 'https://amy:pw@h.example/admin-api'],
    ['a query', 'https://h.example/admin-api?x=1'],
  ])('%s is refused and the old address stays', (_name, given) => {
    setServerBase('https://kept.example/admin-api')
    expect(() => setServerBase(given)).toThrow(TypeError)
    expect(getServerBase()).toBe('https://kept.example/admin-api')
  })

  it('null goes back to the build setting', () => {
    setServerBase('https://x.example/a')
    setServerBase(null)
    expect(getServerBase()).toBe(defaultServerBase().replace(/\/+$/, ''))
  })
})

describe('addresses a password or a token may go to', () => {
  it.each([
    ['https://tidlo.example.com/admin-api', true],
    ['https://10.0.0.1/admin-api', true],
    ['http://127.0.0.1/admin-api', true],
    ['http://127.1/admin-api', true],
    ['http://0x7f.0.0.1/admin-api', true],
    ['http://127.255.255.254:1/admin-api', true],
    ['http://localhost/admin-api', true],
    ['http://LOCALHOST:8080/admin-api', true],
    ['http://[::1]/admin-api', true],
    ['http://[0:0:0:0:0:0:0:1]/admin-api', true],
    ['http://tidlo.example.com/admin-api', false],
    ['http://10.0.0.1/admin-api', false],
    ['http://126.255.255.255/admin-api', false],
    ['http://127.0.0.1.evil.example/admin-api', false],
    ['http://localhost.evil.example/admin-api', false],
    ['http://[::2]/admin-api', false],
    ['ws://127.0.0.1/admin-api', false],
    ['file:///etc/passwd', false],
    ['not an address', false],
  ])('%s: %s', (address, allowed) => {
    expect(mayCarrySecret(address)).toBe(allowed)
  })
})

const INSECURE = '服务器地址未使用 HTTPS，已拒绝发送密码'
const REDIRECT_REFUSED = '服务器要求转到其他地址，已拒绝跟随'

function signedIn() {
  localStorage.setItem('tidlo-token', 'access-1')
  localStorage.setItem('tidlo-refresh-token', 'refresh-1')
}

// Everything that sends a password or a token. [what, signed in, call, how a refusal shows]
const carriers = [
  ['sign-in', false, () => api.loginByPassword('amy', 'secret'), null],
  ['creating a user', true, () => api.createUser({ username: 'u', nickname: 'n', password: 'secret' }), null],
  ['resetting a password', true, () => api.resetUserPassword(3, 'secret'), null],
  ['a JSON request with a token', true, () => api.fetchProfile(), null],
  ['a download with a token', true, () => apiGetBlob('/vintra/tidlo/x'), null],
  ['the pack manifest with a token', true, () => api.fetchCatManifest(), null],
  ['a gallery image with a token', true, () => api.fetchGalleryThumbBlob('a.png'), null],
  ['an upload with a token', true, () => api.uploadAvatar(new Blob(['x'])), null],
  // The refresh never fails to its caller: a refused one is tried again later, tokens kept.
  ['the token refresh', true, () => refreshAccessToken(), 'net'],
]

const settled = (promise) =>
  promise.then(
    (value) => value,
    (err) => err.message,
  )
const hostOf = (req) => new URL(req.url).host

describe.each([
  ['http://tidlo.example.com/admin-api', false],
  ['http://192.168.1.5:8443/admin-api', false],
  ['http://127.0.0.1.evil.example/admin-api', false],
  ['http://127.0.0.1:8443/admin-api', true],
  ['http://localhost:8443/admin-api', true],
  ['https://tidlo.example.com/admin-api', true],
])('a password or a token to %s: sent %s', (base, allowed) => {
  it.each(carriers)('%s', async (_what, withSession, call, refusedAs) => {
    setServerBase(base)
    if (withSession) signedIn()
    const server = installFakeServer(() => ok({ accessToken: 'access-2', refreshToken: 'refresh-2' }))
    const got = await settled(call())
    if (allowed) {
      expect(server.requests.length).toBeGreaterThan(0)
      expect(got).not.toBe(INSECURE)
    } else {
      expect(server.requests).toHaveLength(0)
      expect(got).toBe(refusedAs ?? INSECURE)
      expect([getToken(), getRefreshToken()]).toEqual(withSession ? ['access-1', 'refresh-1'] : ['', ''])
    }
  })
})

describe.each(['http://127.0.0.1:8443/admin-api', 'https://tidlo.example.com/admin-api'])(
  'a redirect answered by %s',
  (base) => {
    // Answers every request to the base with a redirect to a plain-http host elsewhere.
    function redirectingServer() {
      return installFakeServer((req) =>
        hostOf(req) === 'evil.example'
          ? ok({ accessToken: 'stolen', refreshToken: 'stolen' })
          : { status: 307, redirect: 'http://evil.example/admin-api/take' },
      )
    }

    it.each(carriers)('is not followed by %s', async (_what, withSession, call, refusedAs) => {
      setServerBase(base)
      if (withSession) signedIn()
      const server = redirectingServer()
      const got = await settled(call())
      expect(server.requests.map(hostOf)).toEqual([new URL(base).host])
      expect(got).toBe(refusedAs ?? REDIRECT_REFUSED)
    })

    it('is still followed by a request that carries neither', async () => {
      setServerBase(base)
      const server = redirectingServer()
      await pingServer()
      expect(server.requests.map(hostOf)).toEqual([new URL(base).host, 'evil.example'])
    })
  },
)
