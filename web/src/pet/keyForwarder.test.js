import { afterEach, describe, expect, it, vi } from 'vitest'
import { onPageEvent } from '../core/events.js'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { keyIdFromEvent, startKeyForwarder } from './keyForwarder.js'

describe('keyIdFromEvent', () => {
  // [event, id]
  it.each([
    [{ code: 'KeyA', key: 'a' }, 'A'],
    [{ code: 'KeyZ', key: 'Z', shiftKey: true }, 'Z'],
    [{ code: 'KeyQ', key: 'a' }, 'Q'],
    [{ code: 'Digit1', key: '!', shiftKey: true }, '1'],
    [{ code: 'Digit0', key: '0' }, '0'],
    [{ code: 'Space', key: ' ' }, 'Space'],
    [{ code: 'Enter', key: 'Enter' }, 'Enter'],
    [{ code: 'Backspace', key: 'Backspace' }, 'Backspace'],
    [{ code: 'Tab', key: 'Tab' }, 'Tab'],
    [{ code: 'Semicolon', key: ':', shiftKey: true }, ';'],
    [{ code: 'Equal', key: '=' }, '='],
    [{ code: 'Comma', key: ',' }, ','],
    [{ code: 'Minus', key: '-' }, '-'],
    [{ code: 'Period', key: '.' }, '.'],
    [{ code: 'Slash', key: '/' }, '/'],
    [{ code: 'Backquote', key: '`' }, '`'],
    [{ code: 'BracketLeft', key: '[' }, '['],
    [{ code: 'Backslash', key: '\\' }, '\\'],
    [{ code: 'BracketRight', key: ']' }, ']'],
    [{ code: 'Quote', key: "'" }, "'"],
    [{ code: 'KeyA', key: 'a', ctrlKey: true }, null],
    [{ code: 'KeyA', key: 'a', metaKey: true }, null],
    [{ code: 'KeyA', key: 'a', altKey: true }, null],
    [{ code: 'Escape', key: 'Escape' }, null],
    [{ code: 'Numpad1', key: '1' }, null],
    [{ code: 'NumpadEnter', key: 'Enter' }, null],
    [{ code: 'ArrowLeft', key: 'ArrowLeft' }, null],
    [{ code: 'F5', key: 'F5' }, null],
    [{ code: 'ShiftLeft', key: 'Shift', shiftKey: true }, null],
    [{ code: 'toString', key: 'x' }, null],
    [{ key: 'a' }, null],
  ])('%j → %j', (event, id) => {
    expect(keyIdFromEvent(event)).toBe(id)
  })
})

describe('the main window forwarding its keys', () => {
  let stop = () => {}
  let sent
  let typingOn

  function start(options = {}) {
    sent = []
    typingOn = true
    stop = startKeyForwarder({
      inShell: true,
      isTypingOn: () => typingOn,
      send: (payload) => sent.push(payload),
      ...options,
    })
  }

  function field(html) {
    document.body.innerHTML = html
    const el = document.body.querySelector('input, textarea, [contenteditable]')
    el.focus()
    return el
  }

  const type = (el, type, init) =>
    el.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }))

  afterEach(() => {
    stop()
    document.body.innerHTML = ''
  })

  it('sends a press and its release with shift, caps lock and where it came from', () => {
    start()
    const el = field('<input type="text">')
    type(el, 'keydown', { code: 'Digit1', key: '!', shiftKey: true, modifierCapsLock: true })
    type(el, 'keyup', { code: 'Digit1', key: '!', shiftKey: true })
    expect(sent).toEqual([
      { id: '1', down: true, shift: true, caps: true, source: 'page' },
      { id: '1', down: false, shift: true, caps: false, source: 'page' },
    ])
  })

  // [field, event init, sent]
  it.each([
    ['<textarea></textarea>', { code: 'KeyA', key: 'a' }, 1],
    ['<input type="password">', { code: 'KeyA', key: 'a' }, 0],
    ['<input type="PASSWORD">', { code: 'KeyA', key: 'a' }, 0],
    ['<div data-sensitive><input type="text"></div>', { code: 'KeyA', key: 'a' }, 0],
    ['<input type="text" data-sensitive>', { code: 'KeyA', key: 'a' }, 0],
    ['<input type="text">', { code: 'KeyA', key: 'a', isComposing: true }, 0],
    ['<input type="text">', { code: 'KeyA', key: 'Process', keyCode: 229 }, 0],
    ['<input type="text">', { code: 'KeyA', key: 'a', ctrlKey: true }, 0],
    ['<input type="text">', { code: 'KeyA', key: 'a', metaKey: true }, 0],
    ['<input type="text">', { code: 'KeyA', key: 'a', altKey: true }, 0],
    ['<input type="text">', { code: 'Escape', key: 'Escape' }, 0],
  ])('in %s, %j: %i of press and release sent', (html, init, count) => {
    start()
    const el = field(html)
    type(el, 'keydown', init)
    type(el, 'keyup', init)
    expect(sent).toHaveLength(count * 2)
  })

  it('never sends automatic repeats of a held key', () => {
    start()
    const el = field('<input type="text">')
    type(el, 'keydown', { code: 'KeyA', key: 'a' })
    type(el, 'keydown', { code: 'KeyA', key: 'a', repeat: true })
    type(el, 'keydown', { code: 'KeyA', key: 'a', repeat: true })
    type(el, 'keyup', { code: 'KeyA', key: 'a' })
    expect(sent.map((p) => p.down)).toEqual([true, false])
  })

  it('sends nothing while typing along is off, presses nor releases', () => {
    start()
    typingOn = false
    const el = field('<input type="text">')
    type(el, 'keydown', { code: 'KeyA', key: 'a' })
    type(el, 'keyup', { code: 'KeyA', key: 'a' })
    expect(sent).toEqual([])
  })

  it('a key a view stops still goes out', () => {
    start()
    const el = field('<input type="text">')
    el.addEventListener('keydown', (e) => e.stopPropagation())
    type(el, 'keydown', { code: 'KeyA', key: 'a' })
    expect(sent).toHaveLength(1)
  })

  it('a send that fails is ignored', () => {
    start({
      send: () => {
        throw new Error('no bridge')
      },
    })
    const el = field('<input type="text">')
    expect(() => type(el, 'keydown', { code: 'KeyA', key: 'a' })).not.toThrow()
  })

  it('stops listening when asked, and outside the app never starts', () => {
    start()
    stop()
    const el = field('<input type="text">')
    type(el, 'keydown', { code: 'KeyA', key: 'a' })
    expect(sent).toEqual([])
    start({ inShell: false })
    type(el, 'keydown', { code: 'KeyB', key: 'b' })
    expect(sent).toEqual([])
  })
})

describe('the forwarder in the app', () => {
  it('reaches the windows listening for keys, its marker and all, once typing along is on', async () => {
    const fake = installFakeBridge({ label: 'main' })
    localStorage.setItem('tidlo-cat-typing', '1')
    const got = []
    const unlisten = await onPageEvent('tidlo-key', (payload) => got.push(payload))
    const stop = startKeyForwarder()
    try {
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyK', key: 'k' }))
      localStorage.setItem('tidlo-cat-typing', '0')
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyL', key: 'l' }))
      await vi.waitFor(() => expect(got).toHaveLength(1))
      await new Promise((resolve) => setTimeout(resolve, 20))
      expect(got).toEqual([{ id: 'K', down: true, shift: false, caps: false, source: 'page' }])
    } finally {
      stop()
      unlisten()
      localStorage.clear()
      fake.uninstall()
    }
  })
})
