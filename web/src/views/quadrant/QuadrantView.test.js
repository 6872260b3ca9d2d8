import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { normalizeItem } from '../../core/items.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import { appState, replaceAllItems, upsertItem } from '../../core/store.js'
import { endOfDay, QUADRANTS, quadrantsOf } from './quadrantRules.js'
import QuadrantView from './QuadrantView.vue'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const todo = (id, fields = {}) => ({
  id,
  type: 2,
  title: `t${id}`,
  done: 0,
  pinned: 0,
  sortNo: 0,
  updateTime: id,
  ...fields,
})

let wrapper
beforeEach(() => startPageTest({ now: NOW }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

// The panels draw their entries once their scrolling boxes are in the page.
async function mountView() {
  wrapper = mount(QuadrantView, { attachTo: document.body })
  await nextTick()
}

const entries = (key) =>
  wrapper.findAll(`[data-quadrant="${key}"] .entry`).map((e) => Number(e.attributes('data-item-id')))

it('places open top-level to-dos and opens the detail on a click', async () => {
  for (const item of [
    todo(1, { sortNo: 3, endAt: NOW - 3600000, title: 'late' }),
    todo(2, { sortNo: 2, pinned: 1 }),
    todo(3, { sortNo: 1, dueAt: NOW + 3600000 }),
    todo(4),
    todo(5, { done: 1 }),
    todo(6, { parentId: 1 }),
    { id: 7, type: 3, title: 'schedule', dueAt: NOW },
  ])
    upsertItem(item)
  await mountView()
  expect([entries('q1'), entries('q2'), entries('q3'), entries('q4')]).toEqual([[1], [2], [3], [4]])
  const late = wrapper.find('[data-item-id="1"]')
  expect(late.find('.dot').attributes('title')).toBe('已过期')
  expect(late.find('.due').classes()).toContain('overdue')
  expect(wrapper.find('[data-item-id="2"] .entry-title').text()).toBe('★t2')
  expect(wrapper.find('[data-item-id="3"] .due').exists()).toBe(false)
  expect(wrapper.find('[data-quadrant="q1"] .count').text()).toBe('1')
  await wrapper.find('[data-item-id="3"]').trigger('click')
  expect(appState.detailId).toBe(3)
  expect(wrapper.text()).not.toContain('还没有待办')
})

it('moves a to-do into the urgent row when the day turns', async () => {
  upsertItem(todo(1, { sortNo: 2, endAt: new Date(2026, 2, 11, 12, 0).getTime() }))
  await mountView()
  expect(entries('q2')).toEqual([1])
  await vi.advanceTimersByTimeAsync(24 * 3600000)
  expect(entries('q1')).toEqual([1])
})

it('says so when there is no open to-do', async () => {
  upsertItem(todo(1, { done: 1 }))
  await mountView()
  expect(wrapper.findAll('.none')).toHaveLength(4)
  expect(wrapper.find('.empty').text()).toBe('还没有待办，去「待办」添加吧')
})

describe('at 10,000 to-dos', () => {
  const many = () => manyItems(10_000, { now: NOW }).map(normalizeItem)
  const open = (store) => store.filter((i) => i.type === 2 && i.parentId === null && i.done === 0)

  async function scrollPanel(key, top) {
    const body = wrapper.find(`[data-quadrant="${key}"] .panel-body`).element
    body.scrollTop = top
    body.dispatchEvent(new Event('scroll'))
    await vi.advanceTimersByTimeAsync(0)
  }

  it('each panel counts all its entries, draws a window of them, and its last one opens when scrolled to', async () => {
    const store = many()
    replaceAllItems(store)
    await mountView()
    const counts = QUADRANTS.map((q) => Number(wrapper.find(`[data-quadrant="${q.key}"] .count`).text()))
    expect(counts.reduce((a, b) => a + b)).toBe(open(store).length)
    for (const q of QUADRANTS) {
      expect(entries(q.key).length).toBeGreaterThan(5)
      expect(entries(q.key).length).toBeLessThan(80)
    }
    const q4 = Number(wrapper.find('[data-quadrant="q4"] .count').text())
    await scrollPanel('q4', q4 * 30)
    const drawn = entries('q4')
    expect(drawn.length).toBeLessThan(80)
    const last = drawn.at(-1)
    const expected = quadrantsOf(open(store), endOfDay(NOW)).q4.at(-1).id
    expect(last).toBe(expected)
    await wrapper.find(`[data-quadrant="q4"] [data-item-id="${last}"]`).trigger('click')
    expect(appState.detailId).toBe(last)
  })

  it('keeps the focused entry drawn while its panel scrolls away, so the key press reaches it', async () => {
    replaceAllItems(many())
    await mountView()
    const first = entries('q2')[0]
    const entry = wrapper.find(`[data-quadrant="q2"] [data-item-id="${first}"]`)
    entry.element.focus()
    await entry.trigger('focusin')
    await scrollPanel('q2', 2000 * 30)
    expect(entries('q2')[0]).toBe(first)
    expect(entries('q2').length).toBeLessThan(80)
    expect(document.activeElement).toBe(entry.element)
    await wrapper.find(`[data-quadrant="q2"] [data-item-id="${first}"]`).trigger('click')
    expect(appState.detailId).toBe(first)
  })
})
