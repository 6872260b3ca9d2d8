import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, installFakeServer, ok, TEST_BASE } from '../core/server.fixture.js'
import { resetPopoverLaunchers } from '../core/events.js'
import { resetLogger } from '../core/logger.js'
import { setServerBase } from '../core/server.js'
import { resetSessionState } from '../core/session.js'
import { drawnLayer, setPictureTarget } from '../backgrounds/bgLayer.fixture.js'
import { installDesktop, monitor } from '../framework/desktop.fixture.js'
import DatePopView from './DatePopView.vue'

const at = (y, mo, d, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi).getTime()
const NOW = at(2025, 5, 6, 10, 0)
let desktop
let server
let wrapper
let answer

const request = (fields = {}) => ({
  origin: 'main',
  id: 42,
  dueAt: null,
  endAt: at(2025, 5, 5, 10),
  remindAt: null,
  repeatMask: 0,
  ax: 500,
  ay: 300,
  scale: 1,
  ...fields,
})
const settle = async () => {
  for (let i = 0; i < 4; i += 1) await vi.advanceTimersByTimeAsync(0)
}
const events = (event) =>
  desktop.fake.calls.filter((c) => c.cmd.startsWith('plugin:event|emit') && c.args.event === event)

async function mountView(options = {}) {
  desktop = installDesktop({
    label: 'datepop',
    window: { x: 0, y: 0, width: 324, height: 500 },
    monitors: [monitor(0, 0, 1920, 1080)],
    ...options,
  })
  wrapper = mount(DatePopView, { attachTo: document.body })
  await settle()
}
async function open(fields) {
  desktop.fake.fire('tidlo-datepop-open', request(fields))
  await settle()
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  localStorage.setItem('tidlo-token-expires', String(NOW + 3600e3))
  setServerBase(TEST_BASE)
  resetPopoverLaunchers()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'log').mockImplementation(() => {})
  answer = (req) => ok({ id: 42, type: 2, title: 't', ...req.json })
  server = installFakeServer((req) => answer(req))
})
afterEach(() => {
  wrapper?.unmount()
  desktop?.fake.uninstall()
  resetSessionState()
  resetLogger()
  vi.restoreAllMocks()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('the date popover window', () => {
  it('says it is ready at mount and again on every ping', async () => {
    await mountView()
    expect(events('datepop-ready')).toHaveLength(1)
    desktop.fake.fire('datepop-ping')
    await settle()
    expect(events('datepop-ready')).toHaveLength(2)
  })

  it('places itself under the anchor, then shows and focuses itself', async () => {
    await mountView()
    await open()
    const ops = desktop.ops()
    expect(ops).toEqual(expect.arrayContaining(['set_size 324x498', 'set_position 338,296']))
    expect(ops.indexOf('show')).toBe(ops.indexOf('set_focus') - 1)
    expect(ops.lastIndexOf('set_position 338,296')).toBeLessThan(ops.indexOf('show'))
    expect(wrapper.find('.month-title').text()).toBe('2025年5月')
  })

  it('places itself again with the measured height', async () => {
    await mountView()
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      height: 400,
      width: 296,
      top: 0,
      left: 0,
      right: 296,
      bottom: 400,
    })
    await open({ ay: 1070 })
    expect(desktop.ops()).toContain('set_size 324x428')
    expect(desktop.win).toMatchObject({ y: 1070 - 400 - 16 })
    expect(wrapper.find('.arrow').classes()).toContain('at-bottom')
  })

  it('saves the changed fields, tells every window, and tells the origin it closed', async () => {
    await mountView()
    await open()
    await wrapper.findAll('.lead').at(4).trigger('click')
    await wrapper.find('.confirm').trigger('click')
    await settle()
    expect(server.requests.map((r) => [r.method, r.path, r.json])).toEqual([
      ['PUT', '/vintra/tidlo/item/42', { remindAt: at(2025, 5, 4, 10) }],
    ])
    expect(events('tidlo-datepop-closed').map((c) => c.args.target)).toEqual(['main'])
    expect(events('tidlo-datepop-saved').map((c) => c.args.payload.remindAt)).toEqual([at(2025, 5, 4, 10)])
    expect(desktop.ops()).toContain('hide')
  })

  it.each([
    [
      'the range tab start',
      async () => {
        await wrapper.find('[data-tab="range"]').trigger('click')
        await wrapper.find('.start').setValue('2025-05-01T08:00')
      },
      { dueAt: at(2025, 5, 1, 8) },
    ],
    ['the deadline time', () => wrapper.find('.deadline-time').setValue('07:30'), { endAt: at(2025, 5, 5, 7, 30) }],
    [
      'a day of the next month',
      async () => {
        await wrapper.find('.next').trigger('click')
        await wrapper
          .findAll('.cell')
          .find((c) => c.text() === '2' && !c.classes('dimmed'))
          .trigger('click')
      },
      { endAt: at(2025, 6, 2, 10) },
    ],
  ])('saves %s', async (_name, act, body) => {
    await mountView()
    await open()
    await act()
    await wrapper.find('.confirm').trigger('click')
    await settle()
    expect(server.requests.map((r) => r.json)).toEqual([body])
  })

  it('keeps the popover open with a hint for a deadline before the start', async () => {
    await mountView()
    await open({ dueAt: at(2025, 5, 10, 9) })
    await wrapper
      .findAll('.cell')
      .find((c) => c.text() === '1' && !c.classes('dimmed'))
      .trigger('click')
    await wrapper.find('.confirm').trigger('click')
    await settle()
    expect(wrapper.find('.hint').text()).toBe('截止不能早于开始')
    expect(server.requests).toHaveLength(0)
    expect(desktop.ops()).not.toContain('hide')
  })

  it('on a failed save notifies the system and sends the reason to the origin', async () => {
    answer = () => fail(500, '服务器开小差')
    await mountView({ handlers: { 'plugin:notification|is_permission_granted': () => true } })
    await open({ origin: 'float' })
    await wrapper.findAll('.weekday').at(0).trigger('click')
    await wrapper.find('.confirm').trigger('click')
    await settle()
    const notify = desktop.fake.calls.find((c) => c.cmd === 'plugin:notification|notify')
    expect(notify?.args).toMatchObject({ options: { title: 'tidlo', body: '日期保存失败，请检查网络后重试' } })
    expect(events('tidlo-remote-toast').map((c) => [c.args.target, c.args.payload])).toEqual([
      ['float', '日期保存失败：服务器开小差'],
    ])
    expect(events('tidlo-datepop-saved')).toHaveLength(0)
  })

  it('answers the origin of the request it saved, not of a later one', async () => {
    let release
    answer = () =>
      new Promise((resolve) => {
        release = () => resolve(fail(500, ''))
      })
    await mountView()
    await open({ origin: 'float', id: 5 })
    await wrapper.findAll('.weekday').at(1).trigger('click')
    await wrapper.find('.confirm').trigger('click')
    await open({ origin: 'main', id: 6 })
    release()
    await settle()
    expect(server.requests[0].path).toBe('/vintra/tidlo/item/5')
    expect(events('tidlo-remote-toast').map((c) => c.args.target)).toEqual(['float'])
  })

  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['losing the focus', () => desktop.fake.fire('tidlo://blur')],
    [
      'a press outside the popover',
      () => document.querySelector('.date-pop-view').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })),
    ],
  ])('closes on %s without saving', async (_name, act) => {
    await mountView()
    await open()
    act()
    await settle()
    expect(events('tidlo-datepop-closed')).toHaveLength(1)
    expect(desktop.ops()).toContain('hide')
    expect(server.requests).toHaveLength(0)
  })

  it.each([
    ['an id that is not an integer', { id: '1/../../system' }],
    ['an unknown origin', { origin: 'qel1' }],
  ])('ignores a request with %s', async (_name, fields) => {
    await mountView()
    await open(fields)
    expect(desktop.ops()).not.toContain('show')
  })

  it('draws the detail background with its blur, veil and glass, the popover seen through it', async () => {
    setPictureTarget('detail', { blur: 7, dim: 40, glass: 30 })
    await mountView()
    await open()
    expect(drawnLayer(wrapper)).toEqual({
      target: 'detail',
      image: expect.stringContaining('blur(7px) saturate(1.03)'),
      veil: expect.stringContaining('rgba(246, 247, 249, 0.4)'),
      glass: expect.stringContaining('rgba(255, 255, 255, 0.105)'),
    })
    expect(wrapper.find('.date-remind-popover').classes()).toContain('see-through')
  })

  it('keeps the popover solid without a detail picture', async () => {
    await mountView()
    await open()
    expect(drawnLayer(wrapper)).toBeNull()
    expect(wrapper.find('.date-remind-popover').classes()).not.toContain('see-through')
  })
})
