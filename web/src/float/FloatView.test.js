import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { installFakeServer, ok, TEST_BASE } from '../core/server.fixture.js'
import { resetLogger } from '../core/logger.js'
import { setServerBase } from '../core/server.js'
import { resetSessionState } from '../core/session.js'
import { appState, resetAppState } from '../core/store.js'
import { resetSyncState } from '../core/sync.js'
import { resetToastState } from '../core/toast.js'
import { resetPopoverLaunchers } from '../core/events.js'
import { drawnLayer, setPictureTarget, TEST_PICTURE } from '../backgrounds/bgLayer.fixture.js'
import FloatView from './FloatView.vue'
import FloatBall from './FloatBall.vue'
import { installDesktop } from '../framework/desktop.fixture.js'
import { resetPackLoader } from '../pet/packLoader.js'

const START = new Date(2026, 2, 10, 10, 0).getTime()
const HOUR = 3600000
const todo = (id, fields = {}) => ({
  id,
  type: 2,
  title: `t${id}`,
  content: '',
  done: 0,
  pinned: 0,
  sortNo: 0,
  parentId: null,
  createTime: id,
  updateTime: 100 + id,
  ...fields,
})

let desktop
let server
let wrapper
let logs
let serverItems

function installServer(items) {
  serverItems = new Map(items.map((item) => [item.id, { ...item }]))
  let clock = START
  return installFakeServer((req) => {
    const path = req.path.split('?')[0]
    let m
    if (req.method === 'GET' && path === '/vintra/tidlo/items') return ok([...serverItems.values()])
    if (req.method === 'GET' && path === '/vintra/tidlo/shared-items') return ok([])
    if (req.method === 'GET' && path === '/vintra/tidlo/profile')
      return ok({ username: 'demo', nickname: '小明', avatar: '' })
    if (req.method === 'POST' && path === '/vintra/tidlo/sync') return ok({ items: [], serverTime: START })
    if (req.method === 'PUT' && (m = /^\/vintra\/tidlo\/item\/(\d+)$/.exec(path))) {
      clock += 1000
      const next = { ...serverItems.get(Number(m[1])), ...req.json, updateTime: clock }
      serverItems.set(next.id, next)
      return ok(next)
    }
    if (req.method === 'DELETE' && (m = /^\/vintra\/tidlo\/item\/(\d+)$/.exec(path))) {
      serverItems.delete(Number(m[1]))
      return ok(true)
    }
    return ok(null)
  })
}

const ITEMS = [
  todo(1, { title: '周报', endAt: START + 2 * HOUR, sortNo: 3 }),
  todo(2, { title: '买菜' }),
  todo(3, { title: '出游', dueAt: START + 30 * HOUR }),
  todo(4, { title: '交房租', endAt: START - 20 * HOUR }),
]

const settle = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => {
  vi.useFakeTimers({ now: START })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  localStorage.setItem('tidlo-token-expires', String(START + 3600e3))
  setServerBase(TEST_BASE)
  resetAppState()
  resetToastState()
  resetPopoverLaunchers()
  logs = []
  vi.spyOn(console, 'log').mockImplementation((line) => logs.push(line))
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  server = installServer(ITEMS)
  delete document.documentElement.dataset.catWalking
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  desktop?.fake.uninstall()
  desktop = undefined
  resetSyncState()
  resetSessionState()
  resetLogger()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

async function mountFloat(options = {}) {
  desktop = installDesktop(options)
  wrapper = mount(FloatView, { attachTo: document.body })
  await settle()
  await settle()
  return wrapper
}

const rowTitles = () => wrapper.findAll('.todo-row .row-title').map((r) => r.text())
const row = (id) => wrapper.find(`.todo-row[data-id="${id}"]`)
const sent = (method, pattern) => server.requests.filter((r) => r.method === method && pattern.test(r.path))
const eventsSent = () => desktop.fake.calls.filter((c) => c.cmd.startsWith('plugin:event|emit'))

describe('the float window at mount', () => {
  it('sets itself up, then shows and focuses itself, pulls, and titles itself after the profile', async () => {
    await mountFloat()
    const ops = desktop.ops()
    expect(ops[0]).toBe('set_always_on_top true')
    expect(ops.indexOf('load_float_ball')).toBeLessThan(ops.indexOf('show'))
    expect(ops.indexOf('show')).toBe(ops.indexOf('set_focus') - 1)
    expect(ops).toContain('set_title')
    expect(desktop.fake.calls.find((c) => c.cmd === 'plugin:window|set_title').args.value).toBe('小明的清单')
    expect(sent('GET', /\/items$/)).toHaveLength(1)
    expect(wrapper.find('.panel-title').text()).toBe('小明的清单')
    expect(logs.join('\n')).toMatch(/\[float\] 启动形态 \| \{"collapsed":false,"ball":"-1,-1","panel":"-1,-1"\}/)
  })

  it("lists today's to-dos in the panel order, overdue marked, with the count in the group head", async () => {
    await mountFloat()
    expect(rowTitles()).toEqual(['周报', '交房租', '买菜'])
    expect(row(4).classes()).toContain('overdue')
    expect(row(4).find('.row-time').text()).toMatch(/^逾期 截止 3-09 /)
    expect(wrapper.find('.todo-group .group-count').text()).toBe('3')
    expect(wrapper.find('.panel-footer').text()).toMatch(/^已同步 10:00$/)
  })

  it('switches tabs and shows their empty texts', async () => {
    await mountFloat()
    await wrapper.find('[data-tab="upcoming"]').trigger('click')
    expect(rowTitles()).toEqual(['出游'])
    expect(row(3).find('.row-time').text()).toBe('开始 3-11 16:00')
    await wrapper.find('[data-tab="done"]').trigger('click')
    expect(rowTitles()).toEqual([])
    expect(wrapper.find('.empty').text()).toBe('还没有完成的待办')
  })

  it('a collapsed to-do group stays collapsed at the next start', async () => {
    await mountFloat()
    await wrapper.find('.todo-group .group-head').trigger('click')
    expect(localStorage.getItem('tidlo-float-todo-collapsed')).toBe('1')
    expect(rowTitles()).toEqual([])
    wrapper.unmount()
    desktop.fake.uninstall()
    await mountFloat()
    expect(wrapper.find('.todo-group .group-arrow').text()).toBe('▸')
  })

  it('signed out, it shows itself but pulls nothing', async () => {
    localStorage.removeItem('tidlo-token')
    await mountFloat()
    expect(desktop.ops()).toContain('show')
    expect(server.requests).toHaveLength(0)
    expect(wrapper.find('.empty').text()).toBe('今天没有到期事项 🎉')
    expect(wrapper.find('.panel-footer').text()).toBe('未同步')
  })
})

describe('a long tab draws only the rows in sight', () => {
  const LONG = Array.from({ length: 2000 }, (_, i) => todo(10 + i, { title: `长 ${i}`, updateTime: 100 - i }))

  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function () {
      return this.classList.contains('panel-body') ? 400 : 0
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(36)
    server = installServer([...ITEMS, ...LONG])
  })

  it('counts every to-do of the "全部" tab and draws a screenful of them', async () => {
    await mountFloat()
    await wrapper.find('[data-tab="all"]').trigger('click')
    expect(wrapper.find('.todo-group .group-count').text()).toBe('2004')
    const drawn = wrapper.findAll('.todo-row').length
    expect(drawn).toBeGreaterThanOrEqual(400 / 36)
    expect(drawn).toBeLessThan(40)
    expect(rowTitles().slice(0, 2)).toEqual(['周报', '交房租'])
    expect(row(2009).exists()).toBe(false)
  })
})

describe("long lists of today's schedules and notes draw only the rows in sight", () => {
  const MANY = 5000
  const SCHEDULES_AT = 3600
  const NOTES_AT = SCHEDULES_AT + MANY * 36 + 60
  const END = 10_000_000
  const schedules = Array.from({ length: MANY }, (_, i) =>
    todo(10_000 + i, { type: 3, title: `日程 ${i}`, dueAt: START + (i % 997) * 1000 }),
  )
  const notes = Array.from({ length: MANY }, (_, i) =>
    todo(20_000 + i, { type: 1, title: `随笔 ${i}`, content: i % 2 ? `第 ${i} 条` : '', updateTime: START - i * 1000 }),
  )
  // Their orders by the plain definitions: schedules by start, notes newest first.
  const plainSchedules = [...schedules].sort((a, b) => a.dueAt - b.dueAt || a.id - b.id).map((i) => i.id)
  const plainNotes = [...notes].sort((a, b) => b.updateTime - a.updateTime).map((i) => i.id)
  const drawnIds = (kind) => wrapper.findAll(`.${kind}-row`).map((r) => Number(r.attributes('data-id')))

  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function () {
      return this.classList.contains('panel-body') ? 400 : 0
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(36)
    // Where each list starts in the body: the schedules under the to-dos, the notes under them.
    vi.spyOn(HTMLElement.prototype, 'offsetTop', 'get').mockImplementation(function () {
      if (!this.classList.contains('virtual-rows')) return 0
      if (this.closest('.schedule-group')) return SCHEDULES_AT
      return this.closest('.note-group') ? NOTES_AT : 0
    })
    server = installServer([...ITEMS, ...schedules, ...notes])
  })

  async function scrollBody(top) {
    const body = wrapper.find('.panel-body').element
    body.scrollTop = top
    body.dispatchEvent(new Event('scroll'))
    await settle()
  }

  it('counts them all, and draws each list only where the body shows it', async () => {
    await mountFloat()
    expect(wrapper.find('.schedule-group .group-line').text()).toBe(`今日日程（${MANY}）`)
    expect(wrapper.find('.note-group .group-line').text()).toBe(`今日随笔（${MANY}）`)
    const first = drawnIds('schedule')
    expect(first.length).toBeGreaterThan(0)
    expect(first.length).toBeLessThan(40)
    expect(first).toEqual(plainSchedules.slice(0, first.length))
    // A list out of sight keeps no more than a screenful of its nearest rows.
    const below = drawnIds('note')
    expect(below.length).toBeLessThan(40)
    expect(below).toEqual(plainNotes.slice(0, below.length))
    // Halfway down the schedules the body shows the 2,500th and the 11 after it.
    await scrollBody(SCHEDULES_AT + 2500 * 36)
    expect(drawnIds('schedule')).toEqual(expect.arrayContaining([plainSchedules[2500], plainSchedules[2511]]))
    await scrollBody(END)
    const above = drawnIds('schedule')
    expect(above.length).toBeLessThan(40)
    expect(above).toEqual(plainSchedules.slice(-above.length))
    const last = drawnIds('note')
    expect(last.length).toBeGreaterThan(0)
    expect(last.length).toBeLessThan(40)
    expect(last).toEqual(plainNotes.slice(-last.length))
  })

  it('the note clicked at the end is the one marked, and stays drawn while scrolled away', async () => {
    await mountFloat()
    await scrollBody(END)
    const id = plainNotes.at(-1)
    await wrapper.find(`.note-row[data-id="${id}"] .row-main`).trigger('click')
    expect(wrapper.findAll('.float-row.editing').map((r) => Number(r.attributes('data-id')))).toEqual([id])
    await scrollBody(0)
    expect(wrapper.find(`.note-row[data-id="${id}"]`).classes()).toContain('editing')
    expect(drawnIds('note')).toContain(id)
    expect(drawnIds('note').length).toBeLessThan(40)
  })
})

describe("the panel's background", () => {
  it.each([
    [
      'the float target',
      () => setPictureTarget('float', { blur: 6, dim: 30, glass: 20 }),
      { blur: 'blur(6px) saturate(1.02)', veil: 'rgba(246, 247, 249, 0.3)', glass: 'rgba(255, 255, 255, 0.07)' },
    ],
    [
      'the float keys',
      () => {
        localStorage.setItem('tidlo-float-bg', TEST_PICTURE)
        localStorage.setItem('tidlo-float-bgblur', '4')
        localStorage.setItem('tidlo-float-bgdim', '45')
      },
      { blur: 'blur(4px) saturate(1.02)', veil: 'rgba(246, 247, 249, 0.45)', glass: 'rgba(255, 255, 255, 0.052)' },
    ],
  ])('draws the picture of %s through the float layer with its blur, veil and glass', async (_name, store, look) => {
    store()
    await mountFloat()
    expect(drawnLayer(wrapper)).toEqual({
      target: 'float',
      image: expect.stringContaining(look.blur),
      veil: expect.stringContaining(look.veil),
      glass: expect.stringContaining(look.glass),
    })
  })

  it('draws no layer without a picture', async () => {
    await mountFloat()
    expect(drawnLayer(wrapper)).toBeNull()
  })
})

describe('ticking a to-do in the panel', () => {
  it('updates it on the server, pushes the tray list from this store and syncs quietly 15 s later', async () => {
    await mountFloat()
    desktop.clearCalls()
    await row(2).find('.row-check').trigger('click')
    await settle()
    expect(sent('PUT', /\/item\/2$/).map((r) => r.json)).toEqual([{ done: 1 }])
    expect(appState.items[2].done).toBe(1)
    const tray = desktop.fake.calls.find((c) => c.cmd === 'set_tray_todos')
    expect(tray.args.todos.map((t) => t.id)).toEqual([1, 4, 3])
    expect(sent('POST', /\/sync$/)).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(15000)
    expect(sent('POST', /\/sync$/)).toHaveLength(1)
    // Done and undated: no longer a to-do of today.
    expect(rowTitles()).not.toContain('买菜')
  })
})

describe('change notices', () => {
  it('three notices within 2 s pull once at once and once more 3 s after the first', async () => {
    await mountFloat()
    await vi.advanceTimersByTimeAsync(5000)
    const before = sent('GET', /\/items$/).length
    desktop.fake.fire('tidlo-refresh')
    await vi.advanceTimersByTimeAsync(700)
    desktop.fake.fire('tidlo-refresh')
    await vi.advanceTimersByTimeAsync(700)
    desktop.fake.fire('tidlo-refresh')
    await settle()
    expect(sent('GET', /\/items$/).length - before).toBe(1)
    await vi.advanceTimersByTimeAsync(1600)
    expect(sent('GET', /\/items$/).length - before).toBe(2)
    await vi.advanceTimersByTimeAsync(10000)
    expect(sent('GET', /\/items$/).length - before).toBe(2)
  })

  it('sign-out empties the panel and stops its pulls; sign-in pulls again', async () => {
    await mountFloat()
    desktop.fake.fire('tidlo-logout')
    await settle()
    expect(rowTitles()).toEqual([])
    expect(appState.profile).toBeNull()
    const before = sent('GET', /\/items$/).length
    await vi.advanceTimersByTimeAsync(300000)
    expect(sent('GET', /\/items$/).length).toBe(before)
    desktop.fake.fire('tidlo-login')
    await settle()
    expect(sent('GET', /\/items$/).length).toBe(before + 1)
    expect(rowTitles()).toEqual(['周报', '交房租', '买菜'])
    await vi.advanceTimersByTimeAsync(300000)
    expect(sent('GET', /\/items$/).length).toBe(before + 2)
  })

  it('saved items from the popovers are upserted; the edit mark ends when the edit popover closes', async () => {
    await mountFloat()
    await row(2).find('.row-main').trigger('click')
    expect(row(2).classes()).toContain('editing')
    desktop.fake.fire('tidlo-editpop-saved', todo(2, { title: '买菜和水果', updateTime: 9999 }))
    await settle()
    expect(rowTitles()).toContain('买菜和水果')
    desktop.fake.fire('tidlo-editpop-closed')
    await settle()
    expect(row(2).classes()).not.toContain('editing')
  })
})

describe('the row menu', () => {
  async function openMenu(id) {
    await row(id).trigger('contextmenu', { clientX: 40, clientY: 60 })
    return wrapper.find('.row-menu')
  }

  it('pins through the server and closes; Escape and an outside press close it too', async () => {
    await mountFloat()
    let menu = await openMenu(2)
    expect(menu.text()).toContain('置顶')
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(wrapper.find('.row-menu').exists()).toBe(false)
    await openMenu(2)
    document.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await settle()
    expect(wrapper.find('.row-menu').exists()).toBe(false)
    menu = await openMenu(2)
    await menu.findAll('.menu-item')[0].trigger('click')
    await settle()
    expect(wrapper.find('.row-menu').exists()).toBe(false)
    expect(sent('PUT', /\/item\/2$/).map((r) => r.json)).toEqual([{ pinned: 1 }])
    expect(rowTitles()[0]).toBe('买菜')
    expect((await openMenu(2)).text()).toContain('取消置顶')
  })

  it('deletes without a question and drops the row', async () => {
    await mountFloat()
    const menu = await openMenu(1)
    await menu.findAll('.menu-item')[1].trigger('click')
    await settle()
    expect(sent('DELETE', /\/item\/1$/)).toHaveLength(1)
    expect(rowTitles()).not.toContain('周报')
  })
})

describe('collapsing and expanding through the view', () => {
  it('the ● button makes the window the ball with its flags, and a click on the ball expands it again', async () => {
    await mountFloat({ storedBall: [1500, 700] })
    desktop.clearCalls()
    await wrapper.find('.ball-btn').trigger('click')
    await settle()
    expect(desktop.ops()).toEqual([
      'set_resizable false',
      'set_always_on_top true',
      'set_float_glass false',
      'set_shadow false',
      'set_size 64x64',
      'set_position 1500,700',
    ])
    const ball = wrapper.findComponent(FloatBall)
    expect(ball.exists()).toBe(true)
    expect(ball.text()).toBe('3')
    expect(ball.attributes('title')).toBe('今日待办 3 项，单击展开')
    expect(ball.find('.ball').classes()).toContain('alert')
    expect(wrapper.find('.float-panel').isVisible()).toBe(false)

    desktop.clearCalls()
    await ball.trigger('mousedown', { button: 0, clientX: 30, clientY: 30 })
    await ball.trigger('mousemove', { clientX: 33, clientY: 30 })
    await ball.trigger('mouseup', { clientX: 33, clientY: 30 })
    await settle()
    const ops = desktop.ops()
    expect(ops.slice(0, 6)).toEqual([
      'set_resizable true',
      'outer_position',
      'save_float_ball 1500,700',
      'set_always_on_top true',
      'set_float_glass true',
      'set_shadow true',
    ])
    expect(ops[6]).toMatch(/^set_size 300x\d+$/)
    expect(wrapper.findComponent(FloatBall).exists()).toBe(false)
    expect(wrapper.find('.float-panel').isVisible()).toBe(true)
  })

  it('a 4 px move on the ball starts a window drag instead', async () => {
    localStorage.setItem('tidlo-float-ball', '1')
    await mountFloat()
    const ball = wrapper.findComponent(FloatBall)
    desktop.clearCalls()
    await ball.trigger('mousedown', { button: 0, clientX: 30, clientY: 30 })
    await ball.trigger('mousemove', { clientX: 34, clientY: 30 })
    await ball.trigger('mouseup', { clientX: 34, clientY: 30 })
    await settle()
    expect(desktop.ops()).toEqual(['start_dragging'])
  })

  it('starting as the ball: set up at the ball size and on top once more after showing', async () => {
    localStorage.setItem('tidlo-float-ball', '1')
    await mountFloat({ storedBall: [100, 200] })
    const ops = desktop.ops()
    expect(ops).toContain('set_size 64x64')
    expect(ops.slice(ops.indexOf('show'), ops.indexOf('show') + 3)).toEqual([
      'show',
      'set_focus',
      'set_always_on_top true',
    ])
    expect(desktop.win).toMatchObject({ x: 100, y: 200, width: 64, height: 64 })
  })

  it('the cat form without a usable pet falls back to the plain ball, keeping the setting', async () => {
    localStorage.setItem('tidlo-float-ball', '1')
    localStorage.setItem('tidlo-cat-skin', '1')
    await mountFloat()
    expect(wrapper.findComponent(FloatBall).exists()).toBe(true)
    expect(desktop.win).toMatchObject({ width: 64, height: 64 })
    expect(localStorage.getItem('tidlo-cat-skin')).toBe('1')
    expect(logs.join('\n')).toMatch(/\[cat\] 资源包不可用，回退渐变球/)
  })

  it('an updated pack is loaded afresh for the new cat', async () => {
    resetPackLoader()
    localStorage.setItem('tidlo-float-ball', '1')
    localStorage.setItem('tidlo-cat-skin', '1')
    await mountFloat()
    const packReads = () => desktop.fake.calls.filter((c) => c.cmd === 'cat_pack_base').length
    expect(packReads()).toBe(1)
    desktop.fake.fire('tidlo-cat-pack-updated')
    await settle()
    await settle()
    expect(packReads()).toBe(2)
  })

  it('turning the cat form on in ball mode resizes the window for the cat', async () => {
    localStorage.setItem('tidlo-float-ball', '1')
    await mountFloat()
    desktop.clearCalls()
    desktop.fake.fire('tidlo-cat-skin-changed', true)
    await settle()
    expect(desktop.ops()[0]).toBe('set_size 196x186')
  })
})

describe('hiding', () => {
  it('tells main before the window hides', async () => {
    await mountFloat()
    desktop.clearCalls()
    await wrapper.find('.hide-btn').trigger('click')
    await settle()
    const calls = desktop.fake.calls.map((c) => c.cmd)
    const told = calls.indexOf('plugin:event|emit_to')
    expect(desktop.fake.calls[told].args).toEqual({ target: 'main', event: 'float-visibility', payload: false })
    expect(told).toBeLessThan(calls.indexOf('plugin:window|hide'))
  })

  it('the pin button flips always-on-top and remembers it', async () => {
    await mountFloat()
    desktop.clearCalls()
    await wrapper.find('.top-btn').trigger('click')
    expect(localStorage.getItem('tidlo-float-top')).toBe('0')
    expect(desktop.ops()).toEqual(['set_always_on_top false'])
    expect(wrapper.find('.top-btn').attributes('title')).toBe('置顶（始终前排）')
  })
})

describe('outside the app', () => {
  it('renders from the store and touches no window', async () => {
    const { upsertItem } = await import('../core/store.js')
    upsertItem(todo(7, { title: '浏览器里' }))
    localStorage.removeItem('tidlo-token')
    wrapper = mount(FloatView, { attachTo: document.body })
    await settle()
    expect(rowTitles()).toEqual(['浏览器里'])
    await wrapper.find('.ball-btn').trigger('click')
    expect(localStorage.getItem('tidlo-float-ball')).toBe('1')
  })
})
