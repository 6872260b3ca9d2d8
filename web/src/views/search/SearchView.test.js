import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, installFakeServer, ok } from '../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { appState, upsertItem } from '../../core/store.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import SearchView from './SearchView.vue'
import { searchItems } from './searchRules.js'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const T1 = new Date(2026, 2, 1, 8, 5).getTime()
const T2 = new Date(2026, 2, 9, 21, 30).getTime()
const SERVER_ITEMS = [
  { id: 1, type: 2, title: '买牛奶', content: '', done: 1, createTime: T1, updateTime: T1 },
  {
    id: 2,
    type: 1,
    title: '',
    content: '今天   去超市\n买了牛奶和面包',
    createTime: T1,
    updateTime: T2,
    color: '#e5484d',
  },
  { id: 3, type: 4, title: '生日', content: '', createTime: T1, updateTime: T1 },
]
const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: NOW })
  upsertItem({ id: 3, type: 4, title: '生日', createTime: T1, updateTime: T1 })
  server = installFakeServer((req) => {
    if (req.path === '/vintra/tidlo/items') return ok(SERVER_ITEMS)
    if (req.path === '/vintra/tidlo/shared-items') return ok([])
    return fail(500, 'unexpected')
  })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function mountView() {
  wrapper = mount(SearchView, { attachTo: document.body })
  await settle()
}

it('pulls all items on opening, focuses the input and invites a query', async () => {
  await mountView()
  expect(server.requests.map((r) => r.path)).toContain('/vintra/tidlo/items')
  expect(document.activeElement).toBe(wrapper.find('.search-input').element)
  expect(wrapper.text()).toContain('输入关键词搜索全部内容')
  expect(wrapper.find('.clear').exists()).toBe(false)
})

it('lists title hits before content hits with their snippet and dates', async () => {
  await mountView()
  await wrapper.find('.search-input').setValue(' 牛奶 ')
  expect(wrapper.find('.count').text()).toBe('共 2 条结果')
  const cards = wrapper.findAll('.result')
  expect(cards.map((c) => Number(c.attributes('data-item-id')))).toEqual([1, 2])
  expect(cards[0].find('.done').text()).toBe('已完成')
  expect(cards[0].find('.snippet').exists()).toBe(false)
  expect(cards[0].find('.meta').text()).toBe('待办 创建 2026-03-01 08:05')
  expect(cards[1].find('.title').text()).toBe('（无标题）')
  expect(cards[1].find('.title').attributes('style')).toContain('color')
  expect(cards[1].find('.snippet').text()).toBe('今天 去超市 买了牛奶和面包')
  expect(cards[1].find('.meta').text()).toBe('随笔 创建 2026-03-01 08:05 更新 2026-03-09 21:30')
  await cards[1].trigger('click')
  expect(appState.detailId).toBe(2)
})

it('shows the query as text when nothing matches, and clears it', async () => {
  await mountView()
  await wrapper.find('.search-input').setValue('<b>x</b>')
  expect(wrapper.find('.none').text()).toBe('没有找到「<b>x</b>」相关内容')
  expect(wrapper.find('.none b').exists()).toBe(false)
  await wrapper.find('.clear').trigger('click')
  expect(wrapper.find('.search-input').element.value).toBe('')
  expect(wrapper.text()).toContain('输入关键词搜索全部内容')
})

it('draws a window of a long result list and opens the last result once scrolled to it', async () => {
  server = installFakeServer((req) => {
    if (req.path === '/vintra/tidlo/items') return ok(manyItems(10_000))
    if (req.path === '/vintra/tidlo/shared-items') return ok([])
    return fail(500, 'unexpected')
  })
  await mountView()
  await settle()
  expect(Object.keys(appState.items)).toHaveLength(10_000)
  await wrapper.find('.search-input').setValue('事项')
  await settle()
  expect(wrapper.find('.count').text()).toBe('共 100 条结果')
  const drawn = () => wrapper.findAll('.result').map((c) => Number(c.attributes('data-item-id')))
  expect(drawn().length).toBeGreaterThan(3)
  expect(drawn().length).toBeLessThan(40)
  const view = wrapper.find('.search-view').element
  view.scrollTop = 100 * 78
  view.dispatchEvent(new Event('scroll'))
  await settle()
  const last = searchItems(Object.values(appState.items), '事项').at(-1).id
  expect(drawn()).toContain(last)
  expect(drawn().length).toBeLessThan(40)
  await wrapper.find(`.result[data-item-id="${last}"]`).trigger('click')
  expect(appState.detailId).toBe(last)
})
