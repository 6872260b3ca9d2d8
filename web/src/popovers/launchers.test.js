import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { listenDatepopReady, listenEditpopReady, resetPopoverLaunchers } from '../core/events.js'
import { installDesktop } from '../framework/desktop.fixture.js'
import { openDatePop, openEditPop, openEditPopDraft } from './launchers.js'

let desktop
const element = (left, top, width, height) => ({
  getBoundingClientRect: () => ({ left, top, width, height, right: left + width, bottom: top + height }),
})
const sentTo = (label, event) =>
  desktop.fake.calls.filter(
    (c) => c.cmd === 'plugin:event|emit_to' && c.args.target === label && c.args.event === event,
  )

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 })
  resetPopoverLaunchers()
})
afterEach(() => {
  desktop?.fake.uninstall()
  vi.useRealTimers()
})

describe('openDatePop', () => {
  it('sends the item and the anchor in desktop px once the popover said it is ready', async () => {
    desktop = installDesktop({ label: 'float', window: { x: 100, y: 200, width: 300, height: 560 }, scale: 2 })
    await listenDatepopReady()
    desktop.fake.fire('datepop-ready')
    await openDatePop({ id: 7, dueAt: 5, endAt: null, remindAt: 9, repeatMask: 3 }, element(10, 20, 40, 16))
    expect(sentTo('datepop', 'datepop-ping')).toHaveLength(0)
    expect(sentTo('datepop', 'tidlo-datepop-open').map((c) => c.args.payload)).toEqual([
      {
        origin: 'float',
        id: 7,
        dueAt: 5,
        endAt: null,
        remindAt: 9,
        repeatMask: 3,
        ax: 100 + 30 * 2,
        ay: 200 + 36 * 2,
        scale: 2,
      },
    ])
  })

  it('pings once and sends after 500 ms when the popover never answers', async () => {
    desktop = installDesktop({ label: 'main' })
    const done = openDatePop({ id: 7 }, element(0, 0, 10, 10))
    await vi.advanceTimersByTimeAsync(450)
    expect(sentTo('datepop', 'tidlo-datepop-open')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(100)
    await done
    expect(sentTo('datepop', 'datepop-ping')).toHaveLength(1)
    expect(sentTo('datepop', 'tidlo-datepop-open')).toHaveLength(1)
  })

  it('sends as soon as a ping is answered', async () => {
    desktop = installDesktop({ label: 'main' })
    await listenDatepopReady()
    const done = openDatePop({ id: 7 }, element(0, 0, 10, 10))
    await vi.advanceTimersByTimeAsync(30)
    desktop.fake.fire('datepop-ready')
    await vi.advanceTimersByTimeAsync(30)
    await done
    expect(sentTo('datepop', 'tidlo-datepop-open')).toHaveLength(1)
  })

  it.each([
    ['no datepop window', { 'plugin:window|get_all_windows': () => ['main'] }, { id: 7 }],
    ['an item without a usable id', {}, { id: 'x/../1' }],
  ])('does nothing with %s', async (_name, handlers, item) => {
    desktop = installDesktop({ label: 'main', handlers })
    const done = openDatePop(item, element(0, 0, 1, 1))
    await vi.advanceTimersByTimeAsync(600)
    await done
    expect(sentTo('datepop', 'tidlo-datepop-open')).toHaveLength(0)
  })
})

describe('the edit launchers', () => {
  it('sends the element and the own window as desktop rectangles', async () => {
    desktop = installDesktop({ label: 'float', window: { x: 1000, y: 100, width: 300, height: 560 }, scale: 1 })
    await listenEditpopReady()
    desktop.fake.fire('editpop-ready')
    await openEditPop({ id: 3, type: 2, title: 'a' }, element(10, 50, 280, 30))
    const [req] = sentTo('editpop', 'tidlo-editpop-open').map((c) => c.args.payload)
    expect(req).toEqual({
      origin: 'float',
      item: { id: 3, type: 2, title: 'a' },
      rect: { left: 1010, top: 150, right: 1290, bottom: 180 },
      panel: { left: 1000, top: 100, right: 1300, bottom: 660 },
      scale: 1,
    })
  })

  it('marks a draft and carries its extras', async () => {
    desktop = installDesktop({ label: 'quickpop' })
    await listenEditpopReady()
    desktop.fake.fire('editpop-ready')
    await openEditPopDraft({ type: 2, title: '' }, { listId: 4 }, null)
    const [req] = sentTo('editpop', 'tidlo-editpop-open').map((c) => c.args.payload)
    expect(req).toMatchObject({ origin: 'quickpop', draft: true, extras: { listId: 4 }, item: { id: 0 } })
    expect(req.rect).toEqual(req.panel)
  })
})
