import { afterEach, describe, expect, it } from 'vitest'
import { defaultServerBase, getServerBase, mayCarryPassword, serverUrl, setServerBase } from './server.js'

afterEach(() => setServerBase(null))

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

describe('addresses a password may go to', () => {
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
    expect(mayCarryPassword(address)).toBe(allowed)
  })
})
