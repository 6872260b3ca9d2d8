import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from './bridge.fixture.js'
import { emit, listen, once } from './event.js'
import { PhysicalPosition, PhysicalSize } from './dpi.js'
import { getCurrentWindow } from './window.js'

let fake
afterEach(() => fake?.uninstall())

describe('listening', () => {
  it('delivers each event to its listener until unlistened; unlistening twice is harmless', async () => {
    fake = installFakeBridge()
    const seen = vi.fn()
    const unlisten = await listen('tidlo-refresh', seen)
    fake.fire('tidlo-refresh', 1)
    fake.fire('tidlo-login', 2)
    await unlisten()
    await unlisten()
    fake.fire('tidlo-refresh', 3)
    expect(seen.mock.calls.map((c) => c[0].payload)).toEqual([1])
    expect(fake.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(1)
  })

  it('once: only the first event reaches the handler and the listener is removed', async () => {
    fake = installFakeBridge()
    const seen = vi.fn()
    await once('datepop-ready', seen)
    fake.fire('datepop-ready', 'a')
    fake.fire('datepop-ready', 'b')
    await Promise.resolve()
    expect(seen).toHaveBeenCalledTimes(1)
    expect(seen.mock.calls[0][0]).toMatchObject({ event: 'datepop-ready', payload: 'a' })
    expect(fake.listenerCount('datepop-ready')).toBe(0)
  })

  it("a broadcast also reaches the sender's own listeners", async () => {
    fake = installFakeBridge()
    const seen = vi.fn()
    await listen('tidlo-refresh', seen)
    await emit('tidlo-refresh', null)
    expect(seen).toHaveBeenCalledTimes(1)
  })

  it('passes a refused listen through unchanged', async () => {
    const refusal = 'Command plugin:event|listen not allowed by ACL'
    fake = installFakeBridge({ handlers: { 'plugin:event|listen': () => Promise.reject(refusal) } })
    await expect(listen('x', () => {})).rejects.toBe(refusal)
  })

  it('onFocusChanged removes its focus listener again when the blur listener is refused', async () => {
    const refusal = 'Command plugin:event|listen not allowed by ACL'
    fake = installFakeBridge({
      handlers: { 'plugin:event|listen': ({ event }) => (event === 'tidlo://blur' ? Promise.reject(refusal) : null) },
    })
    await expect(getCurrentWindow().onFocusChanged(() => {})).rejects.toBe(refusal)
    expect(fake.listenerCount('tidlo://focus')).toBe(0)
  })
})

describe('window events', () => {
  it.each([
    ['onMoved', 'tidlo://move', { x: -5, y: 7 }, new PhysicalPosition(-5, 7)],
    ['onResized', 'tidlo://resize', { width: 600, height: 920 }, new PhysicalSize(600, 920)],
    ['onCloseRequested', 'tidlo://close-requested', null, null],
  ])('%s delivers %s', async (method, event, payload, expected) => {
    fake = installFakeBridge({ label: 'float' })
    const seen = vi.fn()
    const unlisten = await getCurrentWindow()[method](seen)
    fake.fire(event, payload)
    expect(seen).toHaveBeenCalledTimes(1)
    expect(seen.mock.calls[0][0].payload).toEqual(expected)
    await unlisten()
    expect(fake.listenerCount(event)).toBe(0)
  })

  it('onFocusChanged turns focus and blur into true and false, and one call removes both', async () => {
    fake = installFakeBridge({ label: 'quickpop' })
    const seen = vi.fn()
    const unlisten = await getCurrentWindow().onFocusChanged(seen)
    fake.fire('tidlo://focus')
    fake.fire('tidlo://blur')
    expect(seen.mock.calls.map((c) => c[0].payload)).toEqual([true, false])
    await unlisten()
    expect(fake.listenerCount('tidlo://focus') + fake.listenerCount('tidlo://blur')).toBe(0)
  })
})
