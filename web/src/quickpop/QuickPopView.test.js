import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { resetPopoverLaunchers } from '../core/events.js'
import { installFakeServer, ok } from '../core/server.fixture.js'
import { endPageTest, startPageTest } from '../core/page.fixture.js'
import { appState } from '../core/store.js'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { drawnLayer, setPictureTarget } from '../backgrounds/bgLayer.fixture.js'
import QuickPopView from './QuickPopView.vue'

const START = new Date(2026, 2, 10, 10, 0).getTime()
const HOUR = 3600000
const todo = (id, fields = {}) => ({
  id,
  type: 2,
  title: `t${id}`,
  content: '',
  done: 0,
  deleted: 0,
  pinned: 0,
  sortNo: 0,
  parentId: null,
  repeatMask: 0,
  createTime: id,
  updateTime: 100 + id,
  ...fields,
})

const ITEMS = [
  todo(1, { title: '周报', endAt: START - HOUR, sortNo: 3 }),
  todo(2, { title: '买菜' }),
  todo(3, { title: '出游', dueAt: START + 30 * HOUR }),
  todo(4, { title: '交房租', endAt: START + 2 * HOUR, pinned: 1 }),
  todo(5, { title: '已交', done: 1, endAt: START - 2 * HOUR }),
]

let server
let bridge
let wrapper
let serverItems
let windows

const settle = () => vi.advanceTimersByTimeAsync(0)

function installServer(items) {
  serverItems = new Map(items.map((item) => [item.id, { ...item }]))
  return installFakeServer((req) => {
    const path = req.path.split('?')[0]
    let m
    if (req.method === 'GET' && path === '/vintra/tidlo/items') return ok([...serverItems.values()])
    if (req.method === 'GET' && path === '/vintra/tidlo/shared-items') return ok([])
    if (req.method === 'GET' && path === '/vintra/tidlo/profile')
      return ok({ username: 'demo', nickname: '小明', avatar: '' })
    if (req.method === 'POST' && path === '/vintra/tidlo/sync') return ok({ items: [], serverTime: START })
    if (req.method === 'PUT' && (m = /^\/vintra\/tidlo\/item\/(\d+)$/.exec(path))) {
      const next = { ...serverItems.get(Number(m[1])), ...req.json, updateTime: START + 1000 }
      serverItems.set(next.id, next)
      return ok(next)
    }
    return ok(null)
  })
}

// The desktop: window focus and visibility by label, as the native side answers them.
function installDesktop() {
  windows = { focused: {}, visible: {} }
  bridge = installFakeBridge({
    label: 'quickpop',
    handlers: {
      'plugin:window|get_all_windows': () => ['main', 'float', 'datepop', 'editpop', 'quickpop'],
      'plugin:window|is_focused': ({ label }) => windows.focused[label] === true,
      'plugin:window|is_visible': ({ label }) => windows.visible[label] === true,
      'plugin:window|outer_position': () => ({ x: 500, y: 40 }),
      'plugin:window|outer_size': () => ({ width: 340, height: 480 }),
      'plugin:window|scale_factor': () => 1,
    },
  })
}

const ops = (prefix) => bridge.calls.filter(({ cmd }) => cmd.startsWith(prefix))
const hides = () => ops('plugin:window|hide').filter(({ args }) => args.label === 'quickpop').length
const sent = (target, event) =>
  ops('plugin:event|emit_to').filter(({ args }) => args.target === target && args.event === event)
const pulls = () => server.requests.filter((r) => r.method === 'GET' && r.path.startsWith('/vintra/tidlo/items')).length

async function mountView() {
  wrapper = mount(QuickPopView, { attachTo: document.body })
  await settle()
  await settle()
}

// Each group's head and the titles of the rows under it, in list order.
const groupTexts = () => {
  const out = []
  for (const slot of wrapper.findAll('.qp-slot')) {
    const head = slot.find('.qp-group-head')
    if (head.exists()) out.push([head.text(), []])
    else out.at(-1)[1].push(slot.find('.qp-title').text())
  }
  return out
}

async function chooseTab(key) {
  await wrapper.find('.qp-filter').setValue(key)
}

const focus = async (on) => {
  bridge.fire(on ? 'tidlo://focus' : 'tidlo://blur', null)
  await settle()
}

beforeEach(() => {
  startPageTest({ now: START })
  resetPopoverLaunchers()
  server = installServer(ITEMS)
  installDesktop()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  bridge?.uninstall()
  endPageTest()
})

describe('the list', () => {
  it('pulls on its own at mount and shows today grouped by due time', async () => {
    await mountView()
    expect(pulls()).toBe(1)
    expect(appState.profile?.nickname).toBe('小明')
    expect(wrapper.find('.qp-head-text').text()).toBe('今天清单 · 4')
    expect(groupTexts()).toEqual([
      ['已逾期（1）', ['周报']],
      ['今天（1）', ['交房租']],
      ['无日期（1）', ['买菜']],
      ['已完成（1）', ['已交']],
    ])
    expect(wrapper.find('.qp-foot').text()).toContain('已同步 10:00')
  })

  it('switches tabs through the filter; "全部" shows its done items last', async () => {
    await mountView()
    await chooseTab('all')
    expect(wrapper.find('.qp-head-text').text()).toBe('全部清单 · 5')
    expect(groupTexts().at(-1)).toEqual(['已完成（1）', ['已交']])
    await chooseTab('upcoming')
    expect(groupTexts()).toEqual([['明天（1）', ['出游']]])
  })

  it('shows the empty text when a list has nothing', async () => {
    server = installServer([])
    await mountView()
    expect(wrapper.find('.qp-empty').text()).toBe('这里没有待办 🎉')
  })

  it('renders the row marks and the time labels', async () => {
    await mountView()
    await chooseTab('all')
    const row = (id) => wrapper.find(`.qp-row[data-id="${id}"]`)
    expect(row(4).find('.qp-star').exists()).toBe(true)
    expect(row(1).find('.qp-dot.u3').exists()).toBe(true)
    expect(row(1).find('.qp-time').classes()).toContain('overdue')
    expect(row(1).find('.qp-time').text()).toBe('09:00')
    expect(row(3).find('.qp-time').text()).toBe('3-11 16:00')
    expect(row(2).find('.qp-time').text()).toBe('')
    expect(row(5).find('.qp-check').attributes('title')).toBe('标记未完成')
    expect(row(2).find('.qp-check').attributes('title')).toBe('标记完成')
  })

  it('reports a failed pull in the foot', async () => {
    server = installFakeServer(() => ({ status: 500, json: {} }))
    await mountView()
    expect(wrapper.find('.qp-sync').text()).toBe('同步失败')
  })
})

describe('a long list', () => {
  it('draws a screenful of heads and rows, and counts every to-do in the head', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function () {
      return this.classList.contains('qp-list') ? 360 : 0
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(34)
    server = installServer([...ITEMS, ...Array.from({ length: 2000 }, (_, i) => todo(100 + i, { title: `长 ${i}` }))])
    await mountView()
    expect(wrapper.find('.qp-head-text').text()).toBe('今天清单 · 2004')
    const drawn = wrapper.findAll('.qp-slot').length
    expect(drawn).toBeGreaterThanOrEqual(360 / 34)
    expect(drawn).toBeLessThan(40)
    expect(groupTexts()[0]).toEqual(['已逾期（1）', ['周报']])
  })
})

describe('the background', () => {
  it('draws the tray picture with its blur, veil and glass and drops the solid panel', async () => {
    setPictureTarget('tray', { blur: 5, dim: 70, glass: 20 })
    await mountView()
    expect(drawnLayer(wrapper)).toEqual({
      target: 'tray',
      image: expect.stringContaining('blur(5px) saturate(1.03)'),
      veil: expect.stringContaining('rgba(246, 247, 249, 0.7)'),
      glass: expect.stringContaining('rgba(255, 255, 255, 0.07)'),
    })
    expect(wrapper.find('.qp-panel').classes()).toContain('has-bg')
  })

  it('keeps its solid panel without a tray picture', async () => {
    setPictureTarget('detail')
    await mountView()
    expect(drawnLayer(wrapper)).toBeNull()
    expect(wrapper.find('.qp-panel').classes()).not.toContain('has-bg')
  })
})

describe('actions', () => {
  it('ticks a to-do on the server, moves it to the done group, pushes the tray list and syncs quietly 15 s later', async () => {
    await mountView()
    await chooseTab('all')
    await wrapper.find('.qp-row[data-id="2"] .qp-check').trigger('click')
    await settle()
    const put = server.requests.find((r) => r.method === 'PUT')
    expect(put.path).toBe('/vintra/tidlo/item/2')
    expect(put.json).toEqual({ done: 1 })
    expect(groupTexts().at(-1)).toEqual(['已完成（2）', ['已交', '买菜']])
    const tray = ops('set_tray_todos').at(-1)
    expect(tray.args.todos.map((t) => t.id)).not.toContain(2)
    const syncs = () =>
      server.requests.filter((r) => r.method === 'POST' && r.path.startsWith('/vintra/tidlo/sync')).length
    expect(syncs()).toBe(0)
    await vi.advanceTimersByTimeAsync(15000)
    expect(syncs()).toBe(1)
    expect(appState.syncing).toBe(false)
  })

  it('opens the editor for a row and the date popover from its time label only', async () => {
    await mountView()
    await wrapper.find('.qp-row[data-id="4"] .qp-main').trigger('click')
    await vi.advanceTimersByTimeAsync(600)
    expect(sent('editpop', 'tidlo-editpop-open')).toHaveLength(1)
    expect(sent('editpop', 'tidlo-editpop-open')[0].args.payload.origin).toBe('quickpop')
    expect(wrapper.find('.qp-row[data-id="4"]').classes()).toContain('editing')

    await wrapper.find('.qp-row[data-id="1"] .qp-time').trigger('click')
    await vi.advanceTimersByTimeAsync(600)
    expect(sent('datepop', 'tidlo-datepop-open')).toHaveLength(1)
    expect(sent('datepop', 'tidlo-datepop-open')[0].args.payload.id).toBe(1)
    expect(sent('editpop', 'tidlo-editpop-open')).toHaveLength(1)
  })

  it('takes saved items from the popovers into its store', async () => {
    await mountView()
    bridge.fire('tidlo-editpop-saved', { ...ITEMS[1], title: '买水果', updateTime: START + 5 })
    await settle()
    expect(wrapper.find('.qp-row[data-id="2"] .qp-title').text()).toBe('买水果')
  })

  it('"设置" shows the main window on its settings page', async () => {
    await mountView()
    await wrapper.find('.qp-settings').trigger('click')
    await wrapper.find('[data-action="settings"]').trigger('click')
    await settle()
    expect(sent('main', 'tidlo-open-settings')).toHaveLength(1)
    const mainOps = bridge.calls
      .filter(({ cmd, args }) => cmd.startsWith('plugin:window|') && args.label === 'main')
      .map((c) => c.cmd)
    expect(mainOps).toEqual(['plugin:window|show', 'plugin:window|unminimize', 'plugin:window|set_focus'])
    expect(wrapper.find('.qp-menu').exists()).toBe(false)
  })

  it('"打开主窗口" shows main without an event; "立即同步" pulls again', async () => {
    await mountView()
    await wrapper.find('.qp-settings').trigger('click')
    await wrapper.find('[data-action="main"]').trigger('click')
    await settle()
    expect(ops('plugin:event|emit_to').filter(({ args }) => args.target === 'main')).toHaveLength(0)
    expect(ops('plugin:window|show').some(({ args }) => args.label === 'main')).toBe(true)
    await wrapper.find('.qp-settings').trigger('click')
    await wrapper.find('[data-action="sync"]').trigger('click')
    await settle()
    expect(pulls()).toBe(2)
  })

  it('closes the menu on a press outside it', async () => {
    await mountView()
    await wrapper.find('.qp-settings').trigger('mousedown')
    await wrapper.find('.qp-settings').trigger('click')
    expect(wrapper.find('.qp-menu').exists()).toBe(true)
    await wrapper.find('.qp-head').trigger('mousedown')
    expect(wrapper.find('.qp-menu').exists()).toBe(false)
  })

  it('Escape with the menu open only closes the menu; a second Escape hides the window', async () => {
    await mountView()
    await wrapper.find('.qp-settings').trigger('click')
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(wrapper.find('.qp-menu').exists()).toBe(false)
    expect(hides()).toBe(0)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(hides()).toBe(1)
  })
})

describe('focus and refresh', () => {
  it('hides 60 ms after losing focus to another program', async () => {
    await mountView()
    await focus(true)
    await focus(false)
    await vi.advanceTimersByTimeAsync(59)
    expect(hides()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(hides()).toBe(1)
  })

  it('stays while the editor has focus, then hides 150 ms after the editor closes elsewhere', async () => {
    await mountView()
    await focus(true)
    await wrapper.find('.qp-row[data-id="4"] .qp-main').trigger('click')
    windows.focused.editpop = true
    windows.visible.editpop = true
    await focus(false)
    await vi.advanceTimersByTimeAsync(100)
    expect(hides()).toBe(0)

    windows.focused.editpop = false
    windows.visible.editpop = false
    bridge.fire('tidlo-editpop-closed', null)
    await settle()
    expect(wrapper.find('.qp-row.editing').exists()).toBe(false)
    await vi.advanceTimersByTimeAsync(149)
    expect(hides()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(hides()).toBe(1)
  })

  it('stays when the focus comes back within 60 ms, or after the editor closes into it', async () => {
    await mountView()
    await focus(false)
    windows.focused.quickpop = true
    await vi.advanceTimersByTimeAsync(60)
    bridge.fire('tidlo-datepop-closed', null)
    await vi.advanceTimersByTimeAsync(200)
    expect(hides()).toBe(0)
  })

  it('pulls on focus gain, and on tidlo-refresh only while focused', async () => {
    await mountView()
    expect(pulls()).toBe(1)
    bridge.fire('tidlo-refresh', null)
    await settle()
    expect(pulls()).toBe(1)
    await focus(true)
    expect(pulls()).toBe(2)
    bridge.fire('tidlo-refresh', null)
    await settle()
    expect(pulls()).toBe(3)
  })

  it('moves its clock on focus gain', async () => {
    await mountView()
    expect(groupTexts()[1]).toEqual(['今天（1）', ['交房租']])
    vi.setSystemTime(START + 3 * HOUR)
    await focus(true)
    expect(groupTexts()[0]).toEqual(['已逾期（2）', ['交房租', '周报']])
  })

  it('signed out: neither pulls nor fails', async () => {
    localStorage.removeItem('tidlo-token')
    await mountView()
    await focus(true)
    expect(pulls()).toBe(0)
    expect(wrapper.find('.qp-sync').text()).toBe('未同步')
  })

  it('removes its listeners when unmounted', async () => {
    await mountView()
    wrapper.unmount()
    wrapper = undefined
    await settle()
    for (const event of [
      'tidlo://focus',
      'tidlo://blur',
      'tidlo-refresh',
      'tidlo-editpop-saved',
      'tidlo-editpop-closed',
    ]) {
      expect([event, bridge.listenerCount(event)]).toEqual([event, 0])
    }
  })
})
