import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { ok } from '../../core/server.fixture.js'
import { appState, replaceAllItems, upsertItem } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { installTodoServer } from '../../core/todoServer.fixture.js'
import CalendarView from './CalendarView.vue'

// Local dates, so the cases hold in whatever zone the tests run in.
const at = (d, h = 0, mi = 0) => new Date(2026, 2, d, h, mi).getTime()
const START = at(10, 10)
const item = (id, fields = {}) => ({
  id,
  type: 2,
  title: `i${id}`,
  content: '',
  done: 0,
  pinned: 0,
  sortNo: 0,
  parentId: null,
  createTime: id,
  updateTime: id,
  ...fields,
})
const ITEMS = [
  item(2, { title: '开会', type: 3, dueAt: at(12, 9), endAt: at(12, 11) }),
  item(4, { title: '买菜', dueAt: at(12, 18, 5) }),
  item(6, { title: '生日', type: 4, pinned: 1, dueAt: new Date(1990, 2, 12).getTime() }),
  item(8, { title: '随笔', type: 1, dueAt: at(12, 7) }),
  item(1, { title: '旅行', type: 3, dueAt: at(12, 6), endAt: at(13, 20) }),
]

const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: START })
  server = installTodoServer(ITEMS)
  for (const it_ of ITEMS) upsertItem(it_)
  appState.view = 'calendar'
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function mountView() {
  wrapper = mount(CalendarView, { attachTo: document.body })
  await settle()
  return wrapper
}

const cell = (date) => wrapper.find(`.day-cell[data-date="${date}"]`)
const barIds = (date) =>
  cell(date)
    .findAll('.day-bar')
    .map((b) => Number(b.attributes('data-item-id')))
const rowIds = () => wrapper.findAll('.day-row').map((r) => Number(r.attributes('data-item-id')))
const row = (id) => wrapper.find(`.day-row[data-item-id="${id}"]`)
const button = (root, label) => root.findAll('button').find((b) => b.text() === label)

describe('month grid', () => {
  it('shows the current month with today marked and selected, and steps between months', async () => {
    await mountView()
    expect(wrapper.find('.cal-title').text()).toBe('2026 年 3 月')
    expect(wrapper.findAll('.weekday').map((w) => w.text())).toEqual(['日', '一', '二', '三', '四', '五', '六'])
    expect(wrapper.findAll('.day-cell')).toHaveLength(35)
    expect(cell(10).classes()).toEqual(expect.arrayContaining(['today', 'selected']))
    await wrapper.find('.nav-button.prev').trigger('click')
    expect(wrapper.find('.cal-title').text()).toBe('2026 年 2 月')
    expect(wrapper.findAll('.day-cell')).toHaveLength(28)
    await wrapper.find('.nav-button.next').trigger('click')
    await wrapper.find('.nav-button.next').trigger('click')
    expect(wrapper.find('.cal-title').text()).toBe('2026 年 4 月')
    expect(wrapper.findAll('.day-cell.blank')).toHaveLength(5)
  })

  it('draws the first three items by id and counts the rest', async () => {
    await mountView()
    expect(barIds(12)).toEqual([1, 2, 4])
    expect(cell(12).find('.day-more').text()).toBe('+2')
    expect(cell(13).find('.day-more').exists()).toBe(false)
    const bar = cell(12).find('.day-bar')
    expect(bar.attributes('title')).toBe('旅行')
    expect(bar.classes()).toContain('cont-r')
    expect(cell(13).find('.day-bar').classes()).toContain('cont-l')
  })

  it("dims a done item's bar and colours it from the palette without its own colour", async () => {
    upsertItem(item(9, { dueAt: at(20, 9), done: 1 }))
    upsertItem(item(10, { dueAt: at(20, 10), color: '#123456' }))
    await mountView()
    const [done, coloured] = cell(20).findAll('.day-bar')
    expect(done.attributes('style')).toMatch(/opacity: 0\.3/)
    expect(done.attributes('style')).toMatch(/background: (#e7925c|rgb\(231, 146, 92\))/)
    expect(coloured.attributes('style')).toMatch(/opacity: 0\.82/)
    expect(coloured.attributes('style')).toMatch(/background: (#123456|rgb\(18, 52, 86\))/)
  })

  it.each([
    ['a to-do opens in the to-dos view', 4, { view: 'todos', detailId: null, todoSelId: 4, todoJumpAt: START }],
    ['a schedule opens its detail', 2, { view: 'calendar', detailId: 2, todoSelId: null }],
  ])('a bar click: %s, without selecting the day', async (_, id, state) => {
    appState.detailId = null
    await mountView()
    await cell(12).find(`.day-bar[data-item-id="${id}"]`).trigger('click')
    expect(appState).toMatchObject(state)
    expect(cell(12).classes()).not.toContain('selected')
  })
})

describe('day panel', () => {
  it("lists the selected day's items in id order with their marks and times", async () => {
    await mountView()
    expect(wrapper.find('.panel-empty').text()).toBe('这一天没有安排')
    await cell(12).trigger('click')
    expect(wrapper.find('.panel-head').text()).toBe('3 月 12 日')
    expect(rowIds()).toEqual([1, 2, 4, 6, 8])
    expect(row(2).find('.row-time').text()).toBe('📅 09:00')
    expect(row(2).find('.row-end').text()).toBe('至 11:00')
    expect(row(6).find('.row-time').text()).toBe('❤️ 00:00')
    expect(row(8).find('.row-time').text()).toBe('📝 07:00')
    expect(row(4).find('.row-end').exists()).toBe(false)
    expect(wrapper.findAll('.row-check')).toHaveLength(1)
    await row(6).find('.row-title').trigger('click')
    expect(appState.detailId).toBe(6)
  })

  it('a click on a blank cell keeps the selection', async () => {
    await mountView()
    await wrapper.find('.nav-button.next').trigger('click')
    await wrapper.find('.day-cell.blank').trigger('click')
    expect(wrapper.find('.panel-head').text()).toBe('3 月 10 日')
  })

  it('ticks a to-do with a plain update and strikes it through', async () => {
    await mountView()
    await cell(12).trigger('click')
    await row(4).find('.row-check').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/4$/)[0].json).toEqual({ done: 1 })
    expect(row(4).classes()).toContain('done')
  })

  it('a failed tick names the operation and changes nothing', async () => {
    server.fault('PUT', /\/item\/4$/, { status: 500, text: 'down' })
    await mountView()
    await cell(12).trigger('click')
    await row(4).find('.row-check').trigger('click')
    await settle()
    expect(toastState.msg).toBe('操作失败：网络异常或登录已过期')
    expect(appState.items[4].done).toBe(0)
  })

  it('✕ deletes at once', async () => {
    await mountView()
    await cell(12).trigger('click')
    await row(8).find('.row-delete').trigger('click')
    await settle()
    expect(server.sent('DELETE', /\/item\/8$/)).toHaveLength(1)
    expect(rowIds()).toEqual([1, 2, 4, 6])
  })

  it('keeps an item the server refused to delete and says so', async () => {
    server.fault('DELETE', /\/item\/8$/, ok(false))
    await mountView()
    await cell(12).trigger('click')
    await row(8).find('.row-delete').trigger('click')
    await settle()
    expect(toastState.msg).toBe('删除失败：网络异常或登录已过期')
    expect(rowIds()).toEqual([1, 2, 4, 6, 8])
  })
})

describe('new-item form', () => {
  async function openForm(date) {
    await cell(date).trigger('click')
    await button(wrapper, '新建日程').trigger('click')
    return wrapper.find('.new-form')
  }

  it('presets the start to the selected day at 08:00 and saves a schedule on Enter', async () => {
    await mountView()
    const form = await openForm(20)
    expect(form.find('.form-start').element.value).toBe('2026-03-20T08:00')
    expect(button(form, '保存待办')).toBeTruthy()
    await button(form, '📅 日程').trigger('click')
    await form.find('.form-end').setValue('2026-03-20T07:00')
    await form.find('.form-title').setValue('  复诊 ')
    await form.find('.form-title').trigger('keydown', { key: 'Enter' })
    await settle()
    const [post] = server.sent('POST', /\/item$/)
    expect(post.json).toEqual({ type: 3, title: '复诊', dueAt: at(20, 8), endAt: at(20, 7), remindAt: null })
    expect(wrapper.find('.new-form').exists()).toBe(false)
    expect(rowIds()).toEqual([500])
  })

  it('an empty title saves nothing and says nothing', async () => {
    await mountView()
    const form = await openForm(20)
    await form.find('.form-title').setValue('   ')
    await button(form, '保存待办').trigger('click')
    await settle()
    expect(server.requests).toHaveLength(0)
    expect(toastState.visible).toBe(false)
    expect(wrapper.find('.new-form').exists()).toBe(true)
  })

  it('an Enter that picks an input-method candidate does not save', async () => {
    await mountView()
    const form = await openForm(20)
    await form.find('.form-title').setValue('fu')
    await form.find('.form-title').trigger('keydown', { key: 'Enter', keyCode: 229 })
    await settle()
    expect(server.requests).toHaveLength(0)
  })

  it('keeps the form when the add fails, and reopening resets it', async () => {
    server.fault('POST', /\/item$/, { status: 500, text: 'down' })
    await mountView()
    let form = await openForm(20)
    await form.find('.form-title').setValue('x')
    await form.find('.form-start').setValue('')
    await button(form, '保存待办').trigger('click')
    await settle()
    expect(server.sent('POST', /\/item$/)[0].json).toEqual({
      type: 2,
      title: 'x',
      dueAt: null,
      endAt: null,
      remindAt: null,
    })
    expect(toastState.msg).toBe('添加失败：网络异常或登录已过期')
    expect(wrapper.find('.form-title').element.value).toBe('x')
    await button(wrapper.find('.new-form'), '取消').trigger('click')
    form = await openForm(21)
    expect(form.find('.form-title').element.value).toBe('')
    expect(form.find('.form-start').element.value).toBe('2026-03-21T08:00')
  })
})

describe('view clock', () => {
  it('moves the today mark after midnight', async () => {
    await mountView()
    await vi.advanceTimersByTimeAsync(14 * 3600000 + 60000)
    expect(cell(11).classes()).toContain('today')
    expect(cell(10).classes()).not.toContain('today')
  })
})

describe('at 10,000 items', () => {
  const MANY = Array.from({ length: 10_000 }, (_, i) =>
    item(1000 + i, { title: `多 ${i}`, dueAt: at(18, 8) + i * 1000, done: i % 3 === 0 ? 1 : 0 }),
  )

  async function scrollBody(top) {
    const body = wrapper.find('.cal-body').element
    body.scrollTop = top
    body.dispatchEvent(new Event('scroll'))
    await settle()
  }

  it('a crowded day draws three bars and a count, and its panel a window of rows that still act', async () => {
    server = installTodoServer([...ITEMS, ...MANY])
    replaceAllItems([...ITEMS, ...MANY])
    await mountView()
    expect(barIds(18)).toEqual([1000, 1001, 1002])
    expect(cell(18).find('.day-more').text()).toBe('+9997')
    expect(wrapper.findAll('.day-bar').length).toBeLessThan(40)
    await cell(18).trigger('click')
    const first = rowIds()
    expect(first[0]).toBe(1000)
    expect(first.length).toBeGreaterThan(5)
    expect(first.length).toBeLessThan(80)
    await scrollBody(10_000 * 26)
    const last = rowIds()
    expect(last).toContain(10_999)
    expect(last).not.toContain(1000)
    expect(last.length).toBeLessThan(80)
    expect(last).toEqual([...last].sort((a, b) => a - b))
    await row(10_997).find('.row-check').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/\d+$/).map((r) => [r.path.split('/').pop(), r.json])).toEqual([
      ['10997', { done: 1 }],
    ])
    expect(row(10_997).classes()).toContain('done')
  })
})
