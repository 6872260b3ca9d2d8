import { afterEach, describe, expect, it } from 'vitest'
import { installFakeBridge } from './testing.js'
import { convertFileSrc, currentLabel, invoke, isAppShell, sanitizeArgs } from './core.js'
import { Window } from './window.js'
import { LogicalSize } from './dpi.js'

let fake
afterEach(() => fake?.uninstall())

describe('bridge presence', () => {
  it('outside the app shell: no label, and calls fail without throwing synchronously', async () => {
    expect(isAppShell()).toBe(false)
    expect(currentLabel()).toBeNull()
    await expect(invoke('plugin:window|show', { label: 'main' })).rejects.toMatch(/not running inside the app/)
  })

  it('inside: the label comes from the bridge', () => {
    fake = installFakeBridge({ label: 'qel2' })
    expect(isAppShell()).toBe(true)
    expect(currentLabel()).toBe('qel2')
  })
})

describe('refusals', () => {
  it.each([
    ['an ACL refusal', 'Command plugin:window|set_skip_taskbar not allowed by ACL'],
    ['an opener scope refusal', 'Not allowed to open url file:///etc/passwd'],
    ['an empty string', ''],
  ])('pass %s through unchanged, not wrapped in an Error', async (_name, text) => {
    fake = installFakeBridge({ handlers: { 'plugin:window|show': () => Promise.reject(text) } })
    const err = await new Window('main').show().then(() => 'resolved', (e) => e)
    expect(err).toBe(text)
  })

  it('a bridge that throws synchronously still yields a rejected promise', async () => {
    fake = installFakeBridge({ handlers: { boom: () => { throw 'native said no' } } })
    await expect(invoke('boom')).rejects.toBe('native said no')
  })
})

describe('lone surrogates are replaced before posting', () => {
  const hi = '\uD83D'
  const lo = '\uDE00'
  it.each([
    ['a string argument', { text: `买${hi}菜` }, { text: '买\uFFFD菜' }],
    ['a trailing high surrogate', { text: `ab${hi}` }, { text: 'ab\uFFFD' }],
    ['a leading low surrogate', { text: `${lo}ab` }, { text: '\uFFFDab' }],
    ['a valid pair is kept', { text: `ok ${hi}${lo}` }, { text: 'ok 😀' }],
    ['reversed pair', { text: `${lo}${hi}` }, { text: '\uFFFD\uFFFD' }],
    ['nested objects and arrays', { a: [{ b: `x${hi}` }, 3, null, true], c: { d: [lo] } },
      { a: [{ b: 'x\uFFFD' }, 3, null, true], c: { d: ['\uFFFD'] } }],
    ['object keys', { [`k${lo}`]: 1 }, { 'k\uFFFD': 1 }],
    ['a Date goes as its JSON text', { at: new Date(Date.UTC(2026, 2, 4, 9, 5, 3)) }, { at: '2026-03-04T09:05:03.000Z' }],
  ])('%s', async (_name, args, sent) => {
    fake = installFakeBridge()
    await invoke('append_log_lines', args)
    expect(fake.calls[0].args).toEqual(sent)
  })

  it('without String.prototype.toWellFormed the fallback gives the same result', () => {
    const own = String.prototype.toWellFormed
    try {
      delete String.prototype.toWellFormed
      expect(sanitizeArgs({ s: `a${hi}b${lo}c${hi}${lo}` })).toEqual({ s: 'a\uFFFDb\uFFFDc😀' })
    } finally {
      if (own) String.prototype.toWellFormed = own
    }
  })

  it('class instances are sent as their fields', async () => {
    fake = installFakeBridge()
    await invoke('x', { value: new LogicalSize(1, 2) })
    expect(fake.calls[0].args).toEqual({ value: { type: 'Logical', width: 1, height: 2 } })
  })

  it('raw byte payloads are passed as they are', async () => {
    fake = installFakeBridge()
    const bytes = new Uint8Array([0xd8, 0x3d])
    await invoke('upload', bytes)
    expect(fake.calls[0].args).toBe(bytes)
  })

  it('leaves the caller\'s object untouched', async () => {
    fake = installFakeBridge()
    const args = { text: `a${hi}` }
    await invoke('x', args)
    expect(args.text).toBe(`a${hi}`)
  })
})

describe('convertFileSrc', () => {
  it('uses the bridge inside the app shell', () => {
    fake = installFakeBridge()
    expect(convertFileSrc('/home/u/.local/share/cn.velqo.tidloapp/cat-pack/manifest.json'))
      .toBe('tidlo-asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fcn.velqo.tidloapp%2Fcat-pack%2Fmanifest.json')
  })

  it('encodes the whole path outside it, so no part can act as a query or fragment', () => {
    expect(convertFileSrc('/a b/c?#d.png')).toBe('tidlo-asset://localhost/%2Fa%20b%2Fc%3F%23d.png')
  })
})
