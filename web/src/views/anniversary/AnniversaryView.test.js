import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { ok } from '../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { appState, resetAppState, setForeignItems, upsertItem } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import { installTodoServer } from '../../core/todoServer.fixture.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import AnniversaryView from './AnniversaryView.vue'

const NOW = new Date(2026, 2, 10, 15, 0).getTime()
const day = (y, m, d, h = 0) => new Date(y, m - 1, d, h).getTime()
const anniv = (id, fields = {}) => ({ id, type: 4, title: `a${id}`, pinned: 0, sortNo: 0, updateTime: id, ...fields })
const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: NOW })
  server = installTodoServer([anniv(1, { dueAt: day(2019, 3, 10), pinned: 1, title: '相识' })])
  upsertItem(anniv(1, { dueAt: day(2019, 3, 10), pinned: 1, title: '相识' }))
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

// The cards are drawn once the grid knows its scrolling box, a tick after mounting.
async function mountView() {
  wrapper = mount(AnniversaryView)
  await settle()
  return wrapper
}

async function add(title, date, yearly = false) {
  await wrapper.find('.title-input').setValue(title)
  await wrapper.find('.date-input').setValue(date)
  await wrapper.find('.yearly input').setValue(yearly)
  await wrapper.find('.add-button').trigger('click')
  await settle()
}

describe('adding', () => {
  it.each([
    ['a yearly one whose day passed', '2020-03-09', true, { pinned: 1, remindAt: day(2027, 3, 9, 9) }],
    ['a one-off tomorrow', '2026-03-11', false, { pinned: 0, remindAt: day(2026, 3, 11, 9) }],
    ['a one-off today', '2026-03-10', false, { pinned: 0, remindAt: null }],
  ])('%s', async (_n, date, yearly, fields) => {
    await mountView()
    await add('  生日 ', date, yearly)
    const [post] = server.sent('POST', /\/item$/)
    const [y, m, d] = date.split('-').map(Number)
    expect(post.json).toEqual({ type: 4, title: '生日', dueAt: day(y, m, d), ...fields })
    expect(wrapper.find('.title-input').element.value).toBe('')
    expect(wrapper.find('.date-input').element.value).toBe('')
    expect(wrapper.findAll('.card')).toHaveLength(2)
  })

  it('keeps the input and names the failure when the server refuses', async () => {
    server.fault('POST', /\/item$/, ok(null))
    await mountView()
    await add('考试', '2026-06-01')
    expect(toastState.msg).toBe('添加失败：网络异常或登录已过期')
    expect(wrapper.find('.title-input').element.value).toBe('考试')
    expect(wrapper.findAll('.card')).toHaveLength(1)
  })

  it('is disabled without a title or date', async () => {
    await mountView()
    expect(wrapper.find('.add-button').attributes('disabled')).toBeDefined()
    await wrapper.find('.title-input').setValue('x')
    expect(wrapper.find('.add-button').attributes('disabled')).toBeDefined()
    await wrapper.find('.date-input').setValue('2026-06-01')
    expect(wrapper.find('.add-button').attributes('disabled')).toBeUndefined()
  })
})

it('shows the card texts of a yearly anniversary that is today', async () => {
  await mountView()
  const card = wrapper.find('[data-item-id="1"]')
  expect(card.find('.number').text()).toBe('7')
  expect(card.find('.unit').text()).toBe('周年')
  expect(card.find('.main-line').text()).toBe('今天是 7 周年 🎉')
  expect(card.find('.date-line').text()).toBe('基准日 2019-03-10')
  expect(card.find('.yearly-mark').text()).toBe('🔁 每年')
})

it('shows the owner of a shared one and offers no delete', async () => {
  setForeignItems([anniv(9, { dueAt: day(2025, 1, 1), ownerName: '小王' }), anniv(10, { dueAt: day(2025, 1, 1) })])
  await mountView()
  const shared = wrapper.find('[data-item-id="9"]')
  expect(shared.find('.shared').text()).toBe('🌐 小王')
  expect(shared.find('.shared').attributes('title')).toBe('来自 小王 的共享')
  expect(shared.find('.delete').exists()).toBe(false)
  expect(wrapper.find('[data-item-id="10"] .shared').attributes('title')).toBe('来自 其他用户 的共享')
  expect(wrapper.find('[data-item-id="10"] .shared').text()).toBe('🌐 共享')
})

describe('deleting', () => {
  it('removes the card once the server confirms', async () => {
    await mountView()
    await wrapper.find('[data-item-id="1"] .delete').trigger('click')
    await settle()
    expect(appState.items[1]).toBeUndefined()
    expect(wrapper.find('.empty').exists()).toBe(true)
  })

  it('keeps the card when the server answers false', async () => {
    server.fault('DELETE', /\/item\/1$/, ok(false))
    await mountView()
    await wrapper.find('[data-item-id="1"] .delete').trigger('click')
    await settle()
    expect(toastState.msg).toBe('删除失败：网络异常或登录已过期')
    expect(wrapper.find('[data-item-id="1"]').exists()).toBe(true)
  })
})

it('opens the detail from the title', async () => {
  await mountView()
  await wrapper.find('.card-title').trigger('click')
  expect(appState.detailId).toBe(1)
})

describe('Enter in the title field', () => {
  it('adds, but not while an input method is picking a candidate', async () => {
    await mountView()
    await wrapper.find('.title-input').setValue('kaoshi')
    await wrapper.find('.date-input').setValue('2026-06-01')
    await wrapper.find('.title-input').trigger('keydown', { key: 'Enter', keyCode: 229 })
    await settle()
    expect(server.sent('POST', /\/item$/)).toHaveLength(0)
    await wrapper.find('.title-input').trigger('keydown', { key: 'Enter' })
    await settle()
    expect(server.sent('POST', /\/item$/)).toHaveLength(1)
  })

  it('asks for a date when none is chosen', async () => {
    await mountView()
    await wrapper.find('.title-input').setValue('考试')
    await wrapper.find('.title-input').trigger('keydown', { key: 'Enter' })
    await settle()
    expect(toastState.msg).toBe('请选择一个日期')
    expect(server.sent('POST', /./)).toHaveLength(0)
  })
})

describe('10,000 anniversaries', () => {
  const VIEW = 600
  const MANY = manyItems(10_000, { type: 4, now: NOW })
  // Their order by its plain definition (equal keys keep the store's id order).
  const PLAIN = [...MANY]
    .sort((a, b) => b.pinned - a.pinned || a.sortNo - b.sortNo || b.updateTime - a.updateTime || a.id - b.id)
    .map((n) => n.id)
  const cardIds = () => wrapper.findAll('.card').map((c) => Number(c.attributes('data-item-id')))

  beforeEach(() => {
    resetAppState()
    server = installTodoServer(MANY)
    for (const item of MANY) upsertItem(item)
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function () {
      return this.classList.contains('anniversary-view') ? VIEW : 0
    })
    // Three columns of cards fit.
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function () {
      return this.classList.contains('cards') ? 700 : 0
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(160)
  })

  async function scrollView() {
    const view = wrapper.find('.anniversary-view').element
    view.scrollTop = 10_000_000
    view.dispatchEvent(new Event('scroll'))
    await settle()
  }

  it('draws a screenful of rows of three cards, in the list order, from the top and at the end', async () => {
    await mountView()
    await settle()
    const top = cardIds()
    expect(top.length).toBeGreaterThanOrEqual(3 * (VIEW / 160))
    expect(top.length).toBeLessThan(90)
    expect(top).toEqual(PLAIN.slice(0, top.length))
    expect(wrapper.findAll('.card-row').every((r) => r.findAll('.card').length === 3)).toBe(true)
    await scrollView()
    const end = cardIds()
    expect(end.length).toBeLessThan(90)
    expect(end).toEqual(PLAIN.slice(-end.length))
  })

  it('the last card deletes that anniversary', async () => {
    await mountView()
    await scrollView()
    const last = PLAIN.at(-1)
    await wrapper.find(`[data-item-id="${last}"] .delete`).trigger('click')
    await settle()
    expect(server.sent('DELETE', /\/item\/\d+$/).map((r) => r.path.split('/').at(-1))).toEqual([String(last)])
    expect(appState.items[last]).toBeUndefined()
  })
})
