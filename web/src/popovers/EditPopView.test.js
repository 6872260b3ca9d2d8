import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, installFakeServer, ok, TEST_BASE } from '../core/server.fixture.js'
import { resetPopoverLaunchers } from '../core/events.js'
import { resetLogger } from '../core/logger.js'
import { setServerBase } from '../core/server.js'
import { resetSessionState } from '../core/session.js'
import { drawnLayer, setPictureTarget } from '../backgrounds/bgLayer.fixture.js'
import { installDesktop, monitor } from '../framework/desktop.fixture.js'
import EditPopView from './EditPopView.vue'

const at = (y, mo, d, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime()
const NOW = at(2025, 3, 1, 10, 0)
let desktop
let server
let wrapper
let answer

const item = (id, fields = {}) => ({
  id,
  type: 2,
  title: `t${id}`,
  content: '',
  done: 0,
  pinned: 0,
  sortNo: 0,
  ...fields,
})
const request = (fields = {}) => ({
  origin: 'float',
  item: item(1),
  rect: { left: 110, top: 200, right: 390, bottom: 230 },
  panel: { left: 100, top: 100, right: 400, bottom: 660 },
  scale: 1,
  ...fields,
})
const settle = async () => {
  for (let i = 0; i < 4; i += 1) await vi.advanceTimersByTimeAsync(0)
}
const events = (event) =>
  desktop.fake.calls.filter((c) => c.cmd.startsWith('plugin:event|emit') && c.args.event === event)
const puts = () => server.requests.filter((r) => r.method === 'PUT').map((r) => [r.path, r.json])

async function mountView(options = {}) {
  desktop = installDesktop({
    label: 'editpop',
    window: { x: 0, y: 0, width: 324, height: 520 },
    monitors: [monitor(0, 0, 1920, 1080)],
    ...options,
  })
  wrapper = mount(EditPopView, { attachTo: document.body })
  await settle()
}
async function open(fields) {
  desktop.fake.fire('tidlo-editpop-open', request(fields))
  await settle()
}
async function type(selector, value) {
  const el = wrapper.find(selector)
  await el.setValue(value)
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  localStorage.setItem('tidlo-token-expires', String(NOW + 3600e3))
  setServerBase(TEST_BASE)
  resetPopoverLaunchers()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  answer = (req) => {
    if (req.method === 'POST') return ok({ ...req.json, id: 99, updateTime: 5 })
    const id = Number(req.path.split('/').pop())
    return ok({ ...item(id), ...req.json, updateTime: 5 })
  }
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

describe('opening', () => {
  it('announces itself, and on a request places itself right of the asking window and shows', async () => {
    await mountView()
    expect(events('editpop-ready')).toHaveLength(1)
    await open()
    const ops = desktop.ops()
    expect(ops).toContain('set_position 410,190')
    expect(ops.indexOf('show')).toBe(ops.indexOf('set_focus') - 1)
    expect(wrapper.find('.title').element.value).toBe('t1')
    expect(document.activeElement).toBe(wrapper.find('.title').element)
  })

  it('goes left of a panel at the right edge of the monitor, 10 px away', async () => {
    await mountView()
    await open({
      panel: { left: 1600, top: 100, right: 1900, bottom: 660 },
      rect: { left: 1610, top: 200, right: 1890, bottom: 230 },
    })
    expect(desktop.ops()).toContain('set_position 1266,190')
  })

  it('draws the detail background with its blur, veil and glass under a see-through panel', async () => {
    setPictureTarget('detail', { blur: 9, dim: 25, glass: 60 })
    await mountView()
    await open()
    expect(drawnLayer(wrapper)).toEqual({
      target: 'detail',
      image: expect.stringContaining('blur(9px) saturate(1.03)'),
      veil: expect.stringContaining('rgba(246, 247, 249, 0.25)'),
      glass: expect.stringContaining('rgba(255, 255, 255, 0.21)'),
    })
    expect(wrapper.find('.panel').classes()).toContain('see-through')
  })

  it('keeps its solid panel without a detail picture', async () => {
    await mountView()
    await open()
    expect(drawnLayer(wrapper)).toBeNull()
    expect(wrapper.find('.panel').classes()).not.toContain('see-through')
  })
})

describe('autosave', () => {
  it('sends one update 800 ms after the last keystroke, local copy first', async () => {
    await mountView()
    await open()
    await type('.title', 't1a')
    await vi.advanceTimersByTimeAsync(500)
    await type('.title', 't1ab')
    await vi.advanceTimersByTimeAsync(500)
    expect(puts()).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(300)
    await settle()
    expect(puts()).toEqual([['/vintra/tidlo/item/1', { title: 't1ab', content: '' }]])
    expect(events('tidlo-editpop-saved').map((c) => c.args.payload.updateTime)).toEqual([0, 5])
  })

  it('sends nothing while an input method composes, and an Enter that confirms it keeps the focus', async () => {
    await mountView()
    await open()
    const title = wrapper.find('.title')
    await title.trigger('compositionstart')
    await type('.title', 'ni')
    await vi.advanceTimersByTimeAsync(2000)
    expect(puts()).toHaveLength(0)
    await title.trigger('compositionend')
    await title.trigger('keyup', { key: 'Enter' })
    expect(document.activeElement).toBe(title.element)
    await vi.advanceTimersByTimeAsync(800)
    await settle()
    expect(puts()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(200)
    await title.trigger('keyup', { key: 'Enter' })
    expect(document.activeElement).not.toBe(title.element)
  })

  it('keeps the old title when the title is cleared, saving it with the content, once', async () => {
    await mountView()
    await open()
    await type('.title', '  ')
    await vi.advanceTimersByTimeAsync(800)
    await settle()
    await wrapper.vm.pop.flushEditPop()
    await settle()
    expect(puts()).toEqual([['/vintra/tidlo/item/1', { title: 't1', content: '' }]])
  })

  it("saves the first item's pending text under its own id when another item opens", async () => {
    await mountView()
    await open()
    await type('.content', 'note for 1')
    await open({ item: item(2) })
    expect(puts()).toEqual([['/vintra/tidlo/item/1', { title: 't1', content: 'note for 1' }]])
    expect(wrapper.find('.title').element.value).toBe('t2')
  })

  it('on a failed save shows the error, puts the other windows back, and tries again at the next flush', async () => {
    let n = 0
    answer = (req) => (++n === 1 ? fail(500, 'x') : ok({ ...item(1), ...req.json }))
    await mountView()
    await open()
    await type('.content', 'abc')
    await vi.advanceTimersByTimeAsync(800)
    await settle()
    expect(wrapper.find('.error').text()).toBe('保存失败：网络异常或登录已过期')
    expect(events('tidlo-editpop-saved').map((c) => c.args.payload.content)).toEqual(['abc', ''])
    await wrapper.vm.pop.closeEditPop()
    await settle()
    expect(puts().map(([, body]) => body.content)).toEqual(['abc', 'abc'])
  })

  it('sends overlapping saves one after the other', async () => {
    const pending = []
    answer = (req) => new Promise((resolve) => pending.push(() => resolve(ok({ ...item(1), ...req.json }))))
    await mountView()
    await open()
    await wrapper.find('.star').trigger('click')
    await wrapper.find('.done').trigger('click')
    await settle()
    expect(puts()).toEqual([['/vintra/tidlo/item/1', { pinned: 1 }]])
    pending.shift()()
    await settle()
    expect(puts()).toEqual([
      ['/vintra/tidlo/item/1', { pinned: 1 }],
      ['/vintra/tidlo/item/1', { done: 1 }],
    ])
  })
})

describe('the toolbar', () => {
  it.each([
    ['"下周" on 1 March', '[data-chip="week"]', { endAt: at(2025, 3, 8, 23, 59, 59) }],
    ['"今天"', '[data-chip="today"]', { dueAt: NOW, endAt: at(2025, 3, 1, 23, 59, 59) }],
    ['the star', '.star', { pinned: 1 }],
    ['done', '.done', { done: 1 }],
  ])('%s saves only its fields', async (_name, selector, body) => {
    await mountView()
    await open()
    await wrapper.find(selector).trigger('click')
    await settle()
    expect(puts()).toEqual([['/vintra/tidlo/item/1', body]])
  })

  it('sets the urgency only when it changes', async () => {
    await mountView()
    await open({ item: item(1, { sortNo: 0 }) })
    await wrapper.find('.urgency-btn').trigger('click')
    await wrapper.find('.urgency-item[data-level="1"]').trigger('click')
    await wrapper.find('.urgency-btn').trigger('click')
    await wrapper.find('.urgency-item[data-level="3"]').trigger('click')
    await settle()
    expect(puts()).toEqual([['/vintra/tidlo/item/1', { sortNo: 3 }]])
    expect(wrapper.find('.urgency-btn').classes()).toContain('u3')
  })

  it('saves what the date panel changed', async () => {
    await mountView()
    await open()
    await wrapper.find('.date-btn').trigger('click')
    const days = wrapper.findAll('.date-remind-popover .cell').filter((c) => !c.classes('dimmed'))
    await days[4].trigger('click')
    await wrapper.find('.date-remind-popover .confirm').trigger('click')
    await settle()
    expect(puts()).toEqual([['/vintra/tidlo/item/1', { endAt: at(2025, 3, 5, 23, 59) }]])
    expect(wrapper.find('.date-remind-popover').exists()).toBe(false)
    expect(wrapper.find('.date-btn').text()).toBe('3月5日')
  })

  it('Escape closes an open menu first, then the editor', async () => {
    await mountView()
    await open()
    await wrapper.find('.urgency-btn').trigger('click')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(wrapper.find('.urgency-menu').exists()).toBe(false)
    expect(desktop.ops()).not.toContain('hide')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(desktop.ops()).toContain('hide')
    expect(events('tidlo-editpop-closed').map((c) => c.args.target)).toEqual(['float'])
  })
})

describe('losing the focus', () => {
  it('closes the editor and tells the origin', async () => {
    await mountView()
    await open()
    desktop.fake.fire('tidlo://blur')
    await settle()
    expect(events('tidlo-editpop-closed')).toHaveLength(1)
    expect(desktop.ops()).toContain('hide')
  })

  it('does nothing with the stay pin on, which is remembered', async () => {
    await mountView()
    await open()
    await wrapper.find('.stay').trigger('click')
    expect(localStorage.getItem('tidlo-editpop-stay')).toBe('1')
    desktop.fake.fire('tidlo://blur')
    await settle()
    expect(desktop.ops()).not.toContain('hide')
  })
})

describe('draft mode', () => {
  const draft = (fields = {}) => ({
    item: { id: 0, type: 2, title: '', content: '' },
    draft: true,
    extras: { listId: 4, memberId: 7 },
    origin: 'main',
    ...fields,
  })

  it('creates the to-do with the first sentence as its title and the collection extras', async () => {
    await mountView()
    await open(draft())
    await type('.content', '明天交报告。记得带U盘')
    await wrapper.find('.add').trigger('click')
    await settle()
    const post = server.requests.find((r) => r.method === 'POST')
    expect(post.json).toEqual({
      type: 2,
      title: '明天交报告。',
      content: '明天交报告。记得带U盘',
      dueAt: NOW,
      endAt: null,
      remindAt: null,
      sortNo: 0,
      pinned: 0,
      done: 0,
      repeatMask: 0,
      listId: 4,
    })
    expect(events('tidlo-item-created').map((c) => c.args.payload.id)).toEqual([99])
    expect(events('tidlo-editpop-closed').map((c) => c.args.target)).toEqual(['main'])
    expect(puts()).toHaveLength(0)
  })

  it('changes only the working copy from the toolbar', async () => {
    await mountView()
    await open(draft())
    await wrapper.find('[data-chip="tomorrow"]').trigger('click')
    await wrapper.find('.star').trigger('click')
    await settle()
    expect(puts()).toHaveLength(0)
    expect(wrapper.find('.date-btn').text()).toBe('明天 3月2日')
  })

  it('keeps the draft with an error when the create fails', async () => {
    answer = () => fail(500, 'x')
    await mountView()
    await open(draft())
    await type('.title', '买菜')
    await wrapper.find('.add').trigger('click')
    await settle()
    expect(wrapper.find('.actions .error').text()).toBe('添加失败：网络异常或登录已过期')
    expect(desktop.ops()).not.toContain('hide')
  })

  it.each([
    ['a blank draft closes the editor', '', 0],
    ['a draft with text creates the to-do', '买菜', 1],
  ])('losing the focus: %s', async (_name, title, created) => {
    await mountView()
    await open(draft())
    await type('.title', title)
    desktop.fake.fire('tidlo://blur')
    await settle()
    expect(server.requests.filter((r) => r.method === 'POST')).toHaveLength(created)
    expect(events('tidlo-editpop-closed')).toHaveLength(1)
  })
})
