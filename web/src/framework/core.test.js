import { afterEach, describe, expect, it } from 'vitest'
import { installFakeBridge } from './bridge.fixture.js'
import { convertFileSrc, currentLabel, invoke, isAppShell, isWellFormedText, toWellFormedText } from './core.js'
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
    const err = await new Window('main').show().then(
      () => 'resolved',
      (e) => e,
    )
    expect(err).toBe(text)
  })

  it('a bridge that throws synchronously still yields a rejected promise', async () => {
    fake = installFakeBridge({
      handlers: {
        boom: () => {
          throw 'native said no'
        },
      },
    })
    await expect(invoke('boom')).rejects.toBe('native said no')
  })
})

const hi = '\uD83D'
const lo = '\uDE00'

function nested(levels, make = (inner) => ({ a: inner })) {
  let value = 1
  for (let i = 0; i < levels; i++) value = make(value)
  return value
}

describe('arguments the page does not post', () => {
  const cyclic = { a: {} }
  cyclic.a.back = cyclic

  it.each([
    ['a lone high surrogate in a string', { text: `买${hi}菜` }, 'text'],
    ['a trailing high surrogate', { text: `ab${hi}` }, 'text'],
    ['a leading low surrogate', { text: `${lo}ab` }, 'text'],
    ['a reversed pair', { text: `${lo}${hi}` }, 'text'],
    ['a bad string deep in arrays and objects', { a: [{ b: 'ok' }, 3, null, true], c: { d: [`x${lo}`] } }, 'text'],
    ['a bad object key', { [`k${lo}`]: 1 }, 'text'],
    ['a bad text answered by toJSON', { v: { toJSON: () => `t${hi}` } }, 'text'],
    ['65 levels of objects', nested(65), 'depth'],
    ['65 levels of arrays', nested(65, (inner) => [inner]), 'depth'],
    ['30000 levels', nested(30000), 'depth'],
    ['30000 levels of arrays', nested(30000, (inner) => [inner]), 'depth'],
    ['an object that refers to itself', cyclic, 'depth'],
  ])('%s: refused naming the command, nothing posted', async (_name, args, why) => {
    fake = installFakeBridge()
    const refusal = await invoke('save_daily', args).then(
      () => 'posted',
      (e) => e,
    )
    expect(refusal).toBe(
      why === 'text'
        ? 'save_daily: argument text is not valid Unicode'
        : 'save_daily: arguments nested deeper than 64 levels',
    )
    expect(fake.calls).toEqual([])
  })

  it('64 levels, the arguments object among them, are posted as they are', async () => {
    fake = installFakeBridge()
    const args = nested(64)
    await invoke('x', args)
    expect(fake.calls[0].args).toEqual(args)
  })

  it("the helpers give the same answers without the engine's own string methods", () => {
    const own = [String.prototype.isWellFormed, String.prototype.toWellFormed]
    const cases = [`a${hi}b${lo}c${hi}${lo}`, `${lo}${hi}`, 'plain 😀']
    const answers = () => cases.map((c) => [isWellFormedText(c), toWellFormedText(c)])
    const expected = [
      [false, 'a\uFFFDb\uFFFDc😀'],
      [false, '\uFFFD\uFFFD'],
      [true, 'plain 😀'],
    ]
    try {
      expect(answers()).toEqual(expected)
      delete String.prototype.isWellFormed
      delete String.prototype.toWellFormed
      expect(answers()).toEqual(expected)
    } finally {
      if (own[0]) String.prototype.isWellFormed = own[0]
      if (own[1]) String.prototype.toWellFormed = own[1]
    }
  })
})

describe('what is posted', () => {
  it.each([
    ['a valid surrogate pair', { text: `ok ${hi}${lo}` }, { text: 'ok 😀' }],
    ['a Date as its JSON text', { at: new Date(Date.UTC(2026, 2, 4, 9, 5, 3)) }, { at: '2026-03-04T09:05:03.000Z' }],
    [
      'a class instance as its fields',
      { value: new LogicalSize(1, 2) },
      { value: { type: 'Logical', width: 1, height: 2 } },
    ],
  ])('%s', async (_name, args, sent) => {
    fake = installFakeBridge()
    await invoke('x', args)
    expect(fake.calls[0].args).toEqual(sent)
  })

  it('raw byte payloads are passed as they are', async () => {
    fake = installFakeBridge()
    const bytes = new Uint8Array([0xd8, 0x3d])
    await invoke('upload', bytes)
    expect(fake.calls[0].args).toBe(bytes)
  })

  it("leaves the caller's object untouched", async () => {
    fake = installFakeBridge()
    const at = new Date(0)
    const args = { at }
    await invoke('x', args)
    expect(args.at).toBe(at)
  })
})

describe('convertFileSrc', () => {
  it('uses the bridge inside the app shell', () => {
    fake = installFakeBridge()
    expect(convertFileSrc('/home/u/.local/share/cn.velqo.tidloapp/cat-pack/manifest.json')).toBe(
      'tidlo-asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fcn.velqo.tidloapp%2Fcat-pack%2Fmanifest.json',
    )
  })

  it('encodes the whole path outside it, so no part can act as a query or fragment', () => {
    expect(convertFileSrc('/a b/c?#d.png')).toBe('tidlo-asset://localhost/%2Fa%20b%2Fc%3F%23d.png')
  })
})
