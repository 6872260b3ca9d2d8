import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import {
  announcePopoverReady,
  broadcast,
  checkPayload,
  isPopoverReady,
  listenDatepopReady,
  notifyPopoverClosed,
  notifyPopoverSaved,
  onPageEvent,
  openPopover,
  PAGE_EVENTS,
  resetPopoverLaunchers,
  sendRemoteToast,
  sendTo,
  waitDatepopReady,
} from './events.js'

let fake
afterEach(() => {
  fake?.uninstall()
  fake = undefined
  resetPopoverLaunchers()
  vi.useRealTimers()
})

describe('the register', () => {
  it('names every page-to-page event with its route and payload', () => {
    expect(Object.fromEntries(Object.entries(PAGE_EVENTS).map(([name, e]) => [name, `${e.to}:${e.payload}`]))).toEqual({
      'tidlo-refresh': 'broadcast:none',
      'tidlo-auth-refresh-request': 'main:none',
      'tidlo-login': 'float:none',
      'tidlo-logout': 'float:none',
      'datepop-ready': 'broadcast:none',
      'datepop-ping': 'datepop:none',
      'tidlo-datepop-open': 'datepop:record',
      'tidlo-datepop-saved': 'broadcast:item',
      'tidlo-datepop-closed': 'origin:none',
      'tidlo-remote-toast': 'origin:text',
      'editpop-ready': 'broadcast:none',
      'editpop-ping': 'editpop:none',
      'tidlo-editpop-open': 'editpop:record',
      'tidlo-editpop-saved': 'broadcast:item',
      'tidlo-editpop-closed': 'origin:none',
      'tidlo-item-created': 'broadcast:item',
      'tidlo-open-settings': 'main:none',
      'float-visibility': 'main:boolean',
      'float-bg-changed': 'broadcast:none',
      'tidlo-bg-targets-changed': 'broadcast:none',
      'tidlo-cat-skin-changed': 'broadcast:boolean',
      'tidlo-cat-typing-changed': 'broadcast:boolean',
      'tidlo-cat-pack-updated': 'broadcast:none',
      'tidlo-key': 'broadcast:record',
      'cat-menu-action': 'broadcast:text',
      'tidlo-qel-home': 'qel1,qel2:record',
      'tidlo-qel-pounce': 'qel1,qel2:record',
      'tidlo-qel-hide': 'qel1,qel2,qel3:none',
    })
  })

  // [event, payload, accepted]
  it.each([
    ['tidlo-editpop-saved', { id: 3, type: 2, title: 'x' }, true],
    ['tidlo-editpop-saved', { id: 0, type: 2, title: 'draft' }, false],
    ['tidlo-datepop-saved', 'not an item', false],
    ['tidlo-datepop-saved', null, false],
    ['tidlo-remote-toast', '日期保存失败：x', true],
    ['tidlo-remote-toast', { html: '<b>' }, false],
    ['float-visibility', false, true],
    ['float-visibility', 'false', false],
    ['tidlo-datepop-open', { item: {} }, true],
    ['tidlo-datepop-open', [1], false],
    ['tidlo-refresh', { anything: 1 }, true],
    ['tidlo-qel-home', { x: 1, y: 2, roam: true, idx: 1 }, true],
    ['tidlo-qel-pounce', null, false],
    ['tidlo-qel-hide', undefined, true],
    ['someone-elses-event', 42, true],
  ])('%s with %j: accepted %j', (event, payload, accepted) => {
    expect(checkPayload(event, payload).ok).toBe(accepted)
  })

  it('an item payload reaches the receiver read through the item rules', () => {
    expect(checkPayload('tidlo-item-created', { id: '5', type: 2, color: 'javascript:x' }).value).toMatchObject({
      id: 5,
      color: null,
    })
  })
})

describe('sending and listening', () => {
  it('outside the app nothing is sent and nothing listens', async () => {
    await expect(broadcast('tidlo-refresh')).resolves.toBeUndefined()
    await expect(sendTo('main', 'tidlo-open-settings')).resolves.toBeUndefined()
    const off = await onPageEvent('tidlo-refresh', () => {})
    expect(typeof off).toBe('function')
  })

  it('a refused send never fails its caller', async () => {
    fake = installFakeBridge({
      handlers: {
        'plugin:event|emit': () => Promise.reject('Command plugin:event|emit not allowed by ACL'),
        'plugin:event|emit_to': () => {
          throw new Error('boom')
        },
      },
    })
    await expect(broadcast('tidlo-refresh')).resolves.toBeUndefined()
    await expect(sendTo('float', 'tidlo-login')).resolves.toBeUndefined()
  })

  it('a malformed payload is dropped and a failing handler stays inside', async () => {
    fake = installFakeBridge({ label: 'main' })
    const seen = []
    await onPageEvent('tidlo-remote-toast', (text) => seen.push(text))
    await onPageEvent('tidlo-remote-toast', () => {
      throw new Error('receiver fault')
    })
    await onPageEvent('tidlo-remote-toast', () => Promise.reject(new Error('async fault')))
    expect(() => fake.fire('tidlo-remote-toast', { not: 'text' })).not.toThrow()
    expect(() => fake.fire('tidlo-remote-toast', '保存失败')).not.toThrow()
    expect(seen).toEqual(['保存失败'])
  })

  it('a refused listen resolves with a harmless stop function', async () => {
    fake = installFakeBridge({ handlers: { 'plugin:event|listen': () => Promise.reject('not allowed') } })
    const off = await onPageEvent('tidlo-refresh', () => {})
    expect(() => off()).not.toThrow()
  })

  it('the popover side: saved is broadcast, closed and the failure toast go to the origin', async () => {
    fake = installFakeBridge({ label: 'datepop' })
    await notifyPopoverSaved('datepop', { id: 1 })
    await notifyPopoverClosed('datepop', 'quickpop')
    await sendRemoteToast('main', '日期保存失败：x')
    expect(fake.calls.map((c) => [c.cmd, c.args.target ?? '*', c.args.event, c.args.payload])).toEqual([
      ['plugin:event|emit', '*', 'tidlo-datepop-saved', { id: 1 }],
      ['plugin:event|emit_to', 'quickpop', 'tidlo-datepop-closed', undefined],
      ['plugin:event|emit_to', 'main', 'tidlo-remote-toast', '日期保存失败：x'],
    ])
  })
})

describe('the popover handshake', () => {
  // Another window's popover: it answers a ping after `answerAfter` ms (null: never).
  function launcherWindow({ popoverExists = true, readyAtStart = false, answerAfter = null } = {}) {
    const sent = []
    fake = installFakeBridge({
      label: 'main',
      handlers: {
        'plugin:window|get_all_windows': () => (popoverExists ? ['main', 'datepop'] : ['main']),
        'plugin:event|emit_to': (args) => {
          sent.push({ at: Date.now(), event: args.event, target: args.target, payload: args.payload })
          if (args.event === 'datepop-ping' && answerAfter !== null) {
            setTimeout(() => fake.fire('datepop-ready'), answerAfter)
          }
        },
      },
    })
    return { sent, readyAtStart }
  }

  beforeEach(() => {
    vi.useFakeTimers({ now: 0 })
  })

  // [popover state, open sent at (ms, null: never), pings]
  it.each([
    ['ready', { readyAtStart: true }, 0, 0],
    ['answers the ping at 100 ms', { answerAfter: 100 }, 100, 1],
    ['answers the ping at 110 ms', { answerAfter: 110 }, 125, 1],
    ['silent', {}, 525, 1],
    ['window missing', { popoverExists: false }, null, 0],
  ])('%s', async (_name, setup, openAt, pings) => {
    const { sent, readyAtStart } = launcherWindow(setup)
    await listenDatepopReady()
    if (readyAtStart) fake.fire('datepop-ready')
    const request = { item: { id: 1 }, origin: 'main' }
    const opened = openPopover('datepop', request)
    await vi.advanceTimersByTimeAsync(1000)
    expect(await opened).toBe(openAt !== null)
    expect(sent.filter((s) => s.event === 'datepop-ping')).toHaveLength(pings)
    const open = sent.filter((s) => s.event === 'tidlo-datepop-open')
    if (openAt === null) {
      expect(open).toHaveLength(0)
    } else {
      expect(open).toEqual([{ at: openAt, event: 'tidlo-datepop-open', target: 'datepop', payload: request }])
    }
  })

  it('waitDatepopReady answers at once when ready, and the flag is never reset', async () => {
    launcherWindow({ answerAfter: 50 })
    await listenDatepopReady()
    await listenDatepopReady()
    expect(fake.listenerCount('datepop-ready')).toBe(1)
    const first = waitDatepopReady(500)
    await vi.advanceTimersByTimeAsync(50)
    expect(await first).toBe(true)
    expect(isPopoverReady('datepop')).toBe(true)
    expect(await waitDatepopReady(500)).toBe(true)
  })

  it('outside the app nothing opens', async () => {
    expect(await openPopover('datepop', {})).toBe(false)
  })

  it('the popover announces itself once its listeners are in, and again on every ping', async () => {
    fake = installFakeBridge({ label: 'editpop' })
    await announcePopoverReady('editpop')
    fake.fire('editpop-ping')
    fake.fire('editpop-ping')
    await vi.advanceTimersByTimeAsync(0)
    const readies = fake.calls.filter((c) => c.cmd === 'plugin:event|emit' && c.args.event === 'editpop-ready')
    expect(readies).toHaveLength(3)
    const listenAt = fake.calls.findIndex((c) => c.cmd === 'plugin:event|listen' && c.args.event === 'editpop-ping')
    const firstReady = fake.calls.findIndex((c) => c.args.event === 'editpop-ready')
    expect(listenAt).toBeLessThan(firstReady)
  })
})
