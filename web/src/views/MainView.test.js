import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DOMWrapper, flushPromises, mount } from '@vue/test-utils'
import { drawnLayer, setPictureTarget, TEST_PICTURE } from '../backgrounds/bgLayer.fixture.js'
import { dropBgTargetsCache, setBgTarget } from '../backgrounds/config.js'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { resetLogger } from '../core/logger.js'
import { resetSessionState } from '../core/session.js'
import { appState, resetAppState, upsertItem } from '../core/store.js'
import { syncIncremental } from '../core/sync.js'
import { resetToastState, showToast, toastState } from '../core/toast.js'
import { BELL_CLOCK_MS, frameState, resetFrameState } from './frame/frame.js'
import { DETAIL_COMPONENT, VIEW_COMPONENTS } from './frame/frameRules.js'
import LoginView from './LoginView.vue'
import MainView from './MainView.vue'

vi.mock('../core/sync.js', async (importOriginal) => ({ ...(await importOriginal()), syncIncremental: vi.fn() }))

const NOW = new Date(2026, 2, 10, 9, 0).getTime()
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)'
const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)'

let fake
let wrapper
let userAgent

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  localStorage.clear()
  resetAppState()
  resetToastState()
  userAgent = LINUX_UA
  vi.spyOn(navigator, 'userAgent', 'get').mockImplementation(() => userAgent)
  vi.spyOn(console, 'log').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  fake?.uninstall()
  fake = undefined
  resetFrameState()
  resetSessionState()
  resetLogger()
  vi.mocked(syncIncremental).mockReset()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

// Inside the app unless told otherwise; `handlers` answer the native operations.
function mountFrame({ logged = true, inApp = true, onboarded = true, handlers = {} } = {}) {
  if (onboarded) localStorage.setItem('tidlo-onboarded', '1')
  if (inApp) fake = installFakeBridge({ label: 'main', handlers })
  appState.logged = logged
  // The content views test themselves; here they only need to be there.
  wrapper = mount(MainView, { attachTo: document.body, global: { stubs: { TodosView: true } } })
  return wrapper
}

// The toast and the dialogs are drawn at the top of the page, outside the frame.
const page = () => new DOMWrapper(document.body)
const ops = (prefix = 'plugin:window|') =>
  fake.calls.filter((c) => c.cmd.startsWith(prefix) && c.cmd !== 'plugin:window|get_all_windows')
const press = (el, init = {}) => {
  const target = el.element ?? el
  target.dispatchEvent(
    new PointerEvent('pointerdown', { bubbles: true, cancelable: true, button: 0, pointerId: 1, ...init }),
  )
}

describe('signed out and signed in', () => {
  it('shows the title bar over the sign-in view, and no rail, toast or dialogs', async () => {
    mountFrame({ logged: false })
    expect(wrapper.find('.title-bar').exists()).toBe(true)
    expect(wrapper.findComponent(LoginView).exists()).toBe(true)
    expect(wrapper.find('.rail').exists()).toBe(false)
    showToast('x')
    await flushPromises()
    expect(page().find('.toast').exists()).toBe(false)
  })

  it('signed in: the rail, the content and the toast', async () => {
    mountFrame()
    expect(wrapper.findComponent(LoginView).exists()).toBe(false)
    expect(wrapper.find('.main-frame .rail').exists()).toBe(true)
    showToast('已恢复')
    await flushPromises()
    expect(page().find('.toast').text()).toBe('已恢复')
  })
})

describe('background', () => {
  const settleLayer = async () => {
    await flushPromises()
    await vi.advanceTimersByTimeAsync(0)
  }

  it.each([
    [
      'the main target',
      () => setPictureTarget('main', { blur: 6.5, dim: 40, glass: 24 }),
      { blur: 'blur(6.50px) saturate(1.05)', veil: 'opacity: 0.4', glass: 'rgba(255, 255, 255, 0.084)' },
    ],
    [
      "an earlier version's picture after the target's was removed",
      () => {
        localStorage.setItem('tidlo-bg', TEST_PICTURE)
        dropBgTargetsCache()
        setBgTarget('main', { image: null })
      },
      { blur: 'blur(2.40px) saturate(1.05)', veil: 'opacity: 0.375', glass: 'rgba(255, 255, 255, 0.052)' },
    ],
  ])('draws %s through the main layer with its blur, veil and glass', async (_name, store, look) => {
    store()
    mountFrame()
    await settleLayer()
    expect(drawnLayer(wrapper)).toEqual({
      target: 'main',
      image: expect.stringContaining(look.blur),
      veil: expect.stringContaining(look.veil),
      glass: expect.stringContaining(look.glass),
    })
  })

  it('draws no layer without a picture', async () => {
    mountFrame()
    await settleLayer()
    expect(drawnLayer(wrapper)).toBeNull()
  })
})

describe('title bar', () => {
  it.each([
    [
      'elsewhere in the app: three buttons at the right',
      LINUX_UA,
      true,
      '.win-buttons',
      [
        ['最小化', 'minimize'],
        ['最大化 / 还原', 'toggle_maximize'],
        ['关闭（驻留托盘）', 'close'],
      ],
    ],
    [
      'in the app on the other system: round buttons at the left',
      MAC_UA,
      true,
      '.lights',
      [
        ['关闭（驻留托盘）', 'close'],
        ['最小化', 'minimize'],
        ['最大化 / 还原', 'toggle_maximize'],
      ],
    ],
  ])('%s', async (_name, ua, inApp, box, expected) => {
    userAgent = ua
    mountFrame({ inApp })
    const buttons = wrapper.findAll(`.title-bar ${box} button`)
    expect(buttons.map((b) => b.attributes('title'))).toEqual(expected.map(([title]) => title))
    for (const b of buttons) await b.trigger('click')
    await flushPromises()
    expect(ops().map((c) => [c.cmd, c.args])).toEqual(
      expected.map(([, op]) => [`plugin:window|${op}`, { label: 'main' }]),
    )
  })

  it('outside the app the bar has no buttons', () => {
    mountFrame({ inApp: false })
    expect(wrapper.findAll('.title-bar button')).toHaveLength(0)
  })

  it('a refused window operation changes nothing and throws nothing', async () => {
    const refuse = () => Promise.reject('Command plugin:window|minimize not allowed by ACL')
    mountFrame({ handlers: { 'plugin:window|minimize': refuse, 'plugin:window|close': refuse } })
    await wrapper.find('[data-action="minimize"]').trigger('click')
    await wrapper.find('[data-action="close"]').trigger('click')
    await flushPromises()
    expect(ops().map((c) => c.cmd)).toEqual(['plugin:window|minimize', 'plugin:window|close'])
  })
})

describe('window dragging', () => {
  it.each([
    ['the title bar', (w) => w.find('.title-bar'), {}, 1],
    ['the rail between the entries and the bell', (w) => w.find('.rail-stretch'), {}, 1],
    ['a title-bar button', (w) => w.find('[data-action="minimize"]'), {}, 0],
    ['a rail entry', (w) => w.find('[data-view="notes"]'), {}, 0],
    ['an icon inside a rail entry', (w) => w.find('[data-view="notes"] svg'), {}, 0],
    ['the title bar with the secondary button', (w) => w.find('.title-bar'), { button: 2 }, 0],
  ])('a press on %s', async (_name, pick, init, n) => {
    mountFrame()
    press(pick(wrapper), init)
    await flushPromises()
    expect(ops().filter((c) => c.cmd === 'plugin:window|start_dragging')).toHaveLength(n)
  })

  it('the reminder panel is no drag region', async () => {
    mountFrame()
    await wrapper.find('[data-bell-button]').trigger('click')
    press(wrapper.find('.bell-head span'))
    await flushPromises()
    expect(ops().filter((c) => c.cmd === 'plugin:window|start_dragging')).toHaveLength(0)
  })
})

describe('rail and view switching', () => {
  const entries = [
    ['todos', '待办', 'TodosView'],
    ['notes', '随笔', 'NotesView'],
    ['calendar', '日历', 'CalendarView'],
    ['quadrant', '四象限', 'QuadrantView'],
    ['anniversaries', '纪念日', 'AnniversaryView'],
    ['search', '搜索', 'SearchView'],
  ]

  it('lists the six views in order with their labels as tooltips', () => {
    mountFrame()
    const buttons = wrapper.findAll('.rail-btn[data-view]')
    expect(
      buttons.map((b) => [b.attributes('data-view'), b.attributes('data-tip'), b.attributes('aria-label')]),
    ).toEqual(entries.map(([k, l]) => [k, l, l]))
  })

  // A system tooltip is a window of its own over the next button; the rail draws its own.
  it('gives no rail button a system tooltip, each its own tooltip text', () => {
    mountFrame()
    const buttons = wrapper.findAll('.rail button')
    expect(buttons.map((b) => [b.attributes('title'), b.attributes('data-tip')])).toEqual(
      ['个人设置', ...entries.map(([, l]) => l), '通知', '立即同步', '帮助'].map((tip) => [undefined, tip]),
    )
  })

  it.each(entries)('%s (%s) switches the content to %s and closes a detail', async (key, _label, component) => {
    mountFrame()
    appState.view = key === 'todos' ? 'notes' : 'todos'
    appState.detailId = 12
    await flushPromises()
    expect(wrapper.find('.main-content').attributes('data-content')).toBe('DetailView')
    expect(wrapper.findAll('.rail .active')).toHaveLength(0)
    await wrapper.find(`[data-view="${key}"]`).trigger('click')
    expect([appState.view, appState.detailId]).toEqual([key, null])
    expect(wrapper.find('.main-content').attributes('data-content')).toBe(component)
    expect(wrapper.findAll('.rail .active').map((b) => b.attributes('data-view'))).toEqual([key])
  })

  it.each([
    ['mood', 'MoodView'],
    ['settings', 'SettingsView'],
    ['useradmin', 'UserAdminView'],
    ['petcenter', 'PetCenterView'],
    ['bgstudio', 'BackgroundStudio'],
    ['whatever', ''],
  ])('view %s shows %j', async (view, component) => {
    mountFrame()
    appState.view = view
    await flushPromises()
    expect(wrapper.find('.main-content').attributes('data-content')).toBe(component)
  })

  it.each(Object.entries(VIEW_COMPONENTS).concat([['a detail', DETAIL_COMPONENT]]))(
    'view %s mounts the component %s',
    async (view, component) => {
      const names = [...Object.values(VIEW_COMPONENTS), DETAIL_COMPONENT]
      if (view === 'a detail') appState.detailId = 7
      else appState.view = view
      localStorage.setItem('tidlo-onboarded', '1')
      fake = installFakeBridge({ label: 'main' })
      appState.logged = true
      wrapper = mount(MainView, { global: { stubs: Object.fromEntries(names.map((n) => [n, true])) } })
      // A view other than the to-dos loads its code the first time it is chosen.
      await vi.waitFor(() => expect(wrapper.findComponent({ name: component }).exists()).toBe(true), {
        timeout: 15000,
      })
      expect(names.filter((n) => wrapper.findComponent({ name: n }).exists())).toEqual([component])
    },
  )

  it('the default view is the to-dos view, mounted afresh after a switch', async () => {
    mountFrame()
    const first = wrapper.findComponent({ name: 'TodosView' })
    expect(first.exists()).toBe(true)
    appState.view = 'notes'
    await flushPromises()
    expect(wrapper.findComponent({ name: 'TodosView' }).exists()).toBe(false)
    appState.view = 'todos'
    await flushPromises()
    expect(wrapper.findComponent({ name: 'TodosView' }).vm).not.toBe(first.vm)
  })

  it('an empty content area until a view exists', async () => {
    mountFrame()
    appState.view = 'whatever'
    await flushPromises()
    expect(wrapper.find('.main-content').element.children).toHaveLength(0)
  })

  it('the profile button opens the settings and is highlighted there', async () => {
    mountFrame()
    appState.detailId = 3
    await wrapper.find('.rail-profile').trigger('click')
    expect([appState.view, appState.detailId]).toEqual(['settings', null])
    expect(wrapper.find('.rail-profile').classes()).toContain('active')
    expect(wrapper.find('.rail-profile').attributes('data-tip')).toBe('个人设置')
  })

  it.each([
    [{ nickname: '阿明', avatar: '' }, '', '阿明', '阿'],
    [{ nickname: '', avatar: '' }, 'amy', 'amy', 'A'],
    [null, '', '我的', '我'],
  ])('profile %j with account %j shows %s and the initial %s', async (profile, account, name, initial) => {
    if (account) localStorage.setItem('tidlo-account', account)
    appState.profile = profile
    mountFrame()
    expect(wrapper.find('.profile-name').text()).toBe(name)
    expect(wrapper.find('.avatar-initial').text()).toBe(initial)
  })

  it('shows the avatar until it fails to load, and tries a new address again', async () => {
    appState.profile = { nickname: 'n', avatar: 'https://cdn.test/a.png' }
    appState.dailyMood = '😊'
    mountFrame()
    expect(wrapper.find('.avatar img').attributes('src')).toBe('https://cdn.test/a.png')
    expect(wrapper.find('.mood-badge').text()).toBe('😊')
    await wrapper.find('.avatar img').trigger('error')
    expect(wrapper.find('.avatar img').exists()).toBe(false)
    expect(wrapper.find('.avatar-initial').text()).toBe('N')
    appState.profile = { nickname: 'n', avatar: 'https://cdn.test/b.png' }
    await flushPromises()
    expect(wrapper.find('.avatar img').attributes('src')).toBe('https://cdn.test/b.png')
  })
})

describe('reminder bell', () => {
  const remind = (id, at, fields = {}) =>
    upsertItem({ id, type: 2, title: `提醒${id}`, remindAt: at, updateTime: 1, ...fields })
  const bell = () => wrapper.find('[data-bell-button]')
  const panel = () => wrapper.find('[data-bell-panel]')

  it('counts upcoming reminders on its badge and lists them soonest first', async () => {
    remind(1, NOW + 2 * 3_600_000)
    remind(2, NOW + 60_000, { title: '' })
    remind(3, NOW - 1)
    mountFrame()
    expect(bell().attributes('data-tip')).toBe('通知')
    expect(bell().find('.bell-badge').text()).toBe('2')
    await bell().trigger('click')
    expect(panel().find('.bell-head span').text()).toBe('通知（2）')
    expect(
      panel()
        .findAll('.bell-entry')
        .map((e) => [e.find('.bell-title').text(), e.find('.bell-time').text()]),
    ).toEqual([
      ['（无标题）', '3-10 09:01'],
      ['提醒1', '3-10 11:00'],
    ])
  })

  it('with none: no badge and the empty text', async () => {
    mountFrame()
    expect(bell().find('.bell-badge').exists()).toBe(false)
    await bell().trigger('click')
    expect(panel().find('.bell-empty').text()).toBe('暂无待提醒事项')
  })

  it('31 reminders show 30 and the badge 30', async () => {
    for (let i = 1; i <= 31; i += 1) remind(i, NOW + i * 1000)
    mountFrame()
    expect(bell().find('.bell-badge').text()).toBe('30')
    await bell().trigger('click')
    expect(panel().findAll('.bell-entry')).toHaveLength(30)
  })

  it('a reminder that passed leaves the list at the next 60-s tick', async () => {
    remind(1, NOW + 30_000)
    mountFrame()
    expect(bell().find('.bell-badge').text()).toBe('1')
    vi.advanceTimersByTime(BELL_CLOCK_MS)
    await flushPromises()
    expect(bell().find('.bell-badge').exists()).toBe(false)
  })

  it('an entry opens the detail over the current view and closes the panel', async () => {
    remind(4, NOW + 60_000)
    mountFrame()
    appState.view = 'calendar'
    await flushPromises()
    await bell().trigger('click')
    await panel().find('.bell-entry').trigger('click')
    expect([appState.view, appState.detailId, frameState.bellOpen]).toEqual(['calendar', 4, false])
    expect(wrapper.find('.main-content').attributes('data-content')).toBe('DetailView')
  })

  it.each([
    ['its close button', async () => wrapper.find('.bell-close').trigger('click'), false],
    ['Escape', async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })), false],
    ['a press outside', async () => press(wrapper.find('.main-content')), false],
    ['a press inside the panel', async () => press(panel().find('.bell-head')), true],
    [
      'a press and click on the bell',
      async () => {
        press(bell().find('svg'))
        await bell().trigger('click')
      },
      false,
    ],
    ['another key', async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' })), true],
    [
      'a change of view',
      async () => {
        appState.view = 'notes'
      },
      false,
    ],
    [
      'a change of detail',
      async () => {
        appState.detailId = 9
      },
      false,
    ],
  ])('the panel after %s', async (_name, act, open) => {
    mountFrame()
    await bell().trigger('click')
    expect(panel().exists()).toBe(true)
    await act()
    await flushPromises()
    expect(panel().exists()).toBe(open)
    expect(bell().classes().includes('active')).toBe(open)
  })
})

describe('sync button', () => {
  it('starts one visible sync and ignores clicks while it runs', async () => {
    let finish
    vi.mocked(syncIncremental).mockImplementation(
      () =>
        new Promise((r) => {
          finish = r
        }),
    )
    mountFrame()
    const btn = wrapper.find('[data-action="sync"]')
    expect(btn.attributes('data-tip')).toBe('立即同步')
    await btn.trigger('click')
    await btn.trigger('click')
    expect(syncIncremental).toHaveBeenCalledTimes(1)
    expect(syncIncremental).toHaveBeenCalledWith({ quiet: false })
    expect(btn.classes()).toContain('spinning')
    finish()
    await flushPromises()
    expect(btn.classes()).not.toContain('spinning')
    await btn.trigger('click')
    expect(syncIncremental).toHaveBeenCalledTimes(2)
  })

  it('a failed sync stops the spinning', async () => {
    vi.mocked(syncIncremental).mockRejectedValue(new Error('x'))
    mountFrame()
    await wrapper.find('[data-action="sync"]').trigger('click')
    await flushPromises()
    expect(wrapper.find('[data-action="sync"]').classes()).not.toContain('spinning')
  })
})

describe('help', () => {
  it('shows the seven entries and closes on its button, the mask or Escape, not on the card', async () => {
    mountFrame()
    await wrapper.find('[data-action="help"]').trigger('click')
    expect(page().find('.help-heading').text()).toBe('使用帮助')
    const leads = page()
      .findAll('.help-list li b')
      .map((b) => b.text())
    expect(leads).toEqual(['待办', '集合管理', '详情编辑', '子任务', '垃圾箱', '四象限', '同步'])
    expect(page().findAll('.help-list li')[6].text()).toBe('同步：数据每分钟自动增量同步，也可点底部「同步」立即同步。')
    await page().find('.help-card').trigger('click')
    expect(page().find('.help-mask').exists()).toBe(true)
    await page().find('.help-mask').trigger('click')
    expect(page().find('.help-mask').exists()).toBe(false)
    await wrapper.find('[data-action="help"]').trigger('click')
    await page().find('.help-ok').trigger('click')
    expect(page().find('.help-mask').exists()).toBe(false)
    await wrapper.find('[data-action="help"]').trigger('click')
    expect(page().find('.help-mask').element.parentElement).toBe(document.body)
    await page().find('.help-ok').trigger('keydown', { key: 'Escape' })
    expect(page().find('.help-mask').exists()).toBe(false)
  })
})

describe('onboarding', () => {
  const base = (overrides = {}) => ({
    'plugin:window|get_all_windows': () => ['main', 'float'],
    'plugin:autostart|is_enabled': () => false,
    'plugin:window|is_visible': () => false,
    'plugin:notification|is_permission_granted': () => false,
    ...overrides,
  })
  const row = (key) => page().find(`[data-row="${key}"]`)
  const rowState = (key) =>
    row(key).find('.onboard-done').exists() ? row(key).find('.onboard-done').text() : row(key).find('button').text()

  async function open(handlers = base()) {
    mountFrame({ onboarded: false, handlers })
    await flushPromises()
  }

  it('reads the three states when it shows', async () => {
    await open(
      base({ 'plugin:autostart|is_enabled': () => true, 'plugin:notification|is_permission_granted': () => true }),
    )
    expect(page().find('.onboard-heading').text()).toBe('欢迎使用 tidlo 👋')
    expect(page().find('.onboard-sub').text()).toBe('建议开启以下三项获得完整体验（也可稍后在「设置」中调整）：')
    expect(['autostart', 'float', 'notify'].map(rowState)).toEqual(['✓ 已开启', '显示', '✓ 已开启'])
  })

  it('a read that fails leaves its state off', async () => {
    await open(
      base({ 'plugin:autostart|is_enabled': () => Promise.reject('no'), 'plugin:window|is_visible': () => true }),
    )
    expect(['autostart', 'float', 'notify'].map(rowState)).toEqual(['开启', '✓ 已显示', '开启'])
  })

  it.each([
    ['already completed', { onboarded: true, inApp: true }],
    ['outside the app', { onboarded: false, inApp: false }],
    ['not signed in', { onboarded: false, inApp: true, logged: false }],
  ])('not shown when %s', async (_name, opts) => {
    mountFrame({ handlers: base(), ...opts })
    await flushPromises()
    expect(page().find('.onboard-card').exists()).toBe(false)
  })

  it.each([
    ['succeeds', () => null, '✓ 已开启', false],
    ['fails', () => Promise.reject('denied'), '开启', true],
  ])('开机自启 when enabling %s', async (_name, enable, state, toast) => {
    await open(base({ 'plugin:autostart|enable': enable }))
    await row('autostart').find('button').trigger('click')
    await flushPromises()
    expect(rowState('autostart')).toBe(state)
    expect(toastState.visible && toastState.msg === '开启失败').toBe(toast)
  })

  it.each([
    ['the window shows', () => null, () => true, '✓ 已显示'],
    ['the show is refused', () => Promise.reject('no'), () => false, '显示'],
    ['the show seems to work but the window stays hidden', () => null, () => false, '显示'],
  ])('悬浮窗常显示 when %s', async (_name, show, visibleAfter, state) => {
    let shown = false
    await open(
      base({
        'plugin:window|show': () => {
          const r = show()
          shown = true
          return r
        },
        'plugin:window|is_visible': () => (shown ? visibleAfter() : false),
      }),
    )
    await row('float').find('button').trigger('click')
    await flushPromises()
    expect(rowState('float')).toBe(state)
    const calls = ops().map((c) => [c.cmd, c.args.label])
    expect(calls).toEqual(
      expect.arrayContaining([
        ['plugin:window|set_size', 'float'],
        ['plugin:window|show', 'float'],
        ['plugin:window|set_focus', 'float'],
      ]),
    )
  })

  it.each([
    ['granted', 'granted', '✓ 已开启', false],
    ['denied', 'denied', '开启', true],
    ['failing', Promise.reject.bind(Promise, 'x'), '开启', true],
  ])('通知权限 answered %s', async (_name, answer, state, refused) => {
    await open(base({ 'plugin:notification|request_permission': typeof answer === 'function' ? answer : () => answer }))
    await row('notify').find('button').trigger('click')
    await flushPromises()
    expect(rowState('notify')).toBe(state)
    expect(page().find('.onboard-denied').exists()).toBe(refused)
    if (refused) {
      expect(page().find('.onboard-denied span').text()).toBe('通知权限被拒绝，请到系统设置开启')
      await page().find('.onboard-link').trigger('click')
      await flushPromises()
      // This system has no notification settings page to open.
      expect(ops('plugin:opener|')).toHaveLength(0)
    }
  })

  it('neither the mask nor Escape closes it; 完成 stores the mark and closes it for good', async () => {
    await open()
    expect(page().find('.onboard-mask').element.parentElement).toBe(document.body)
    await page().find('.onboard-mask').trigger('click')
    await page().find('.onboard-finish').trigger('keydown', { key: 'Escape' })
    expect(page().find('.onboard-card').exists()).toBe(true)
    await page().find('.onboard-finish').trigger('click')
    expect(page().find('.onboard-card').exists()).toBe(false)
    expect(localStorage.getItem('tidlo-onboarded')).toBe('1')
  })

  it('is offered once however often the start sequence asks', async () => {
    await open()
    const { maybeShowOnboarding } = await import('./frame/frame.js')
    await maybeShowOnboarding()
    await maybeShowOnboarding()
    expect(fake.calls.filter((c) => c.cmd === 'plugin:autostart|is_enabled')).toHaveLength(1)
  })
})
