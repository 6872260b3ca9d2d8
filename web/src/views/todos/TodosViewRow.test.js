import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { setCollections } from '../../core/store.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { ICON_PATHS } from '../../components/icons.js'
import TodosViewRow from './TodosViewRow.vue'
import { HOUR, ROW_ITEM, ROW_NOW } from '../../core/rowItem.fixture.js'

const START = ROW_NOW
const ITEM = Object.freeze({ ...ROW_ITEM, id: 7, repeatMask: 2, parentId: null, listId: 3, groupId: 4, tagIds: [8] })
const PROPS = { item: ITEM, viewKey: 'all', clock: START, subs: { done: 1, total: 3 }, first: true, last: false }

let wrapper
let rowClicks
beforeEach(() => {
  startPageTest({ now: START })
  setCollections({
    lists: [{ id: 3, name: '工作' }],
    groups: [{ id: 4, name: '家' }],
    tags: [{ id: 8, name: '急' }],
  })
  rowClicks = vi.fn()
  wrapper = mount(TodosViewRow, { props: PROPS, attrs: { onClick: rowClicks }, attachTo: document.body })
})
afterEach(() => {
  wrapper.unmount()
  endPageTest()
})

const text = (sel) => wrapper.find(sel).text()
const drawing = (sel) => wrapper.findAll(`${sel} svg path`).map((p) => p.attributes('d'))
const chips = () =>
  wrapper
    .findAll('.row-chip')
    .map((c) => [c.text(), c.find('svg').exists() ? c.findAll('path').map((p) => p.attributes('d')) : null])

describe('a row shows each of its parts', () => {
  it.each([
    ['the check', () => [text('.row-check'), wrapper.find('.row-check').attributes('title')], ['', '标记完成']],
    [
      'the type icon of a dated to-do',
      () => [wrapper.find('.row-type').attributes('title'), drawing('.row-type')],
      ['待办', ICON_PATHS.calendar],
    ],
    [
      'the title in its colour',
      () => [text('.row-title-text'), wrapper.find('.row-title-text').attributes('style')],
      ['周报', 'color: rgb(255, 0, 0);'],
    ],
    [
      'the star, subtask count and repeat mark',
      () => [text('.row-star'), text('.row-subs'), text('.row-repeat')],
      ['★', '1/3', '🔁'],
    ],
    [
      'the urgency flag',
      () => [wrapper.find('.row-flag').classes(), wrapper.find('.row-flag').attributes('title'), drawing('.row-flag')],
      [['row-flag', 'urgent'], '非常紧急', ICON_PATHS.flag],
    ],
    ['the content', () => text('.row-content'), '写完再发'],
    [
      'two collection chips and the count of the rest',
      chips,
      [
        ['工作', ICON_PATHS.list],
        ['家', ICON_PATHS.folder],
        ['+1', null],
      ],
    ],
    ['the due chip', () => [text('.row-due'), wrapper.find('.row-due').classes()], ['今天', ['row-due']]],
    [
      'the arrows, the first one off in the first row',
      () => wrapper.findAll('.row-arrows button').map((b) => [b.text(), b.element.disabled]),
      [
        ['▲', true],
        ['▼', false],
      ],
    ],
    ['the grip', () => text('.row-grip'), '⠿'],
  ])('%s', (_, read, expected) => {
    expect(read()).toEqual(expected)
  })
})

describe('a row is drawn again when what it shows changes', () => {
  it.each([
    ['a new title', { item: { ...ITEM, title: '月报' } }, () => text('.row-title-text'), '月报'],
    [
      'done',
      { item: { ...ITEM, done: 1 } },
      () => [text('.row-check'), wrapper.find('.row-meta').exists(), wrapper.classes('done')],
      ['✓', false, true],
    ],
    [
      'undated',
      { item: { ...ITEM, dueAt: null } },
      () => [drawing('.row-type'), text('.row-due'), wrapper.find('.row-due').classes('undated')],
      [ICON_PATHS.todo, '设置', true],
    ],
    [
      'less urgent',
      { item: { ...ITEM, sortNo: 2 } },
      () => wrapper.find('.row-flag').classes(),
      ['row-flag', 'normal'],
    ],
    ['not urgent', { item: { ...ITEM, sortNo: 1 } }, () => wrapper.find('.row-flag').exists(), false],
    ['the subtask count', { subs: { done: 2, total: 3 } }, () => text('.row-subs'), '2/3'],
    ['no subtasks', { subs: null }, () => wrapper.find('.row-subs').exists(), false],
    [
      'its place',
      { first: false, last: true },
      () => wrapper.findAll('.row-arrows button').map((b) => b.element.disabled),
      [false, true],
    ],
    [
      'the clock past the due time',
      { clock: START + 2 * HOUR },
      () => wrapper.find('.row-due').classes('overdue'),
      true,
    ],
    ['the view of its list', { viewKey: 'list:3' }, () => chips().map(([name]) => name), ['家', '急']],
  ])('%s', async (_, props, read, expected) => {
    await wrapper.setProps(props)
    expect(read()).toEqual(expected)
  })

  it('a collection renamed', async () => {
    setCollections({ lists: [{ id: 3, name: '公司' }] })
    await wrapper.vm.$nextTick()
    expect(chips()[0][0]).toBe('公司')
  })

  it('the selection the list sets on it', async () => {
    await wrapper.setProps({ class: { selected: true } })
    expect(wrapper.classes()).toContain('selected')
  })
})

describe('rename in place', () => {
  it('a double click opens the field with the title; typing shows; Enter saves it once', async () => {
    await wrapper.find('.row-title').trigger('dblclick')
    const input = wrapper.find('.rename-input')
    expect([input.element.value, wrapper.find('.row-meta').exists()]).toEqual(['周报', false])
    await input.setValue('月报')
    expect(wrapper.find('.rename-input').element.value).toBe('月报')
    await input.trigger('keydown', { key: 'Enter' })
    expect([wrapper.emitted('rename'), wrapper.find('.rename-input').exists(), text('.row-title-text')]).toEqual([
      [['月报']],
      false,
      '周报',
    ])
  })

  it('Escape closes the field without saving', async () => {
    await wrapper.find('.row-title').trigger('dblclick')
    await wrapper.find('.rename-input').trigger('keydown', { key: 'Escape' })
    expect([wrapper.emitted('rename'), wrapper.find('.rename-input').exists()]).toEqual([undefined, false])
  })
})

describe('the row controls keep their clicks from the row', () => {
  it.each([['.row-arrows button:last-child'], ['.row-grip'], ['.row-title']])('%s', async (sel) => {
    await wrapper.find(sel).trigger(sel === '.row-title' ? 'dblclick' : 'click')
    expect(rowClicks).not.toHaveBeenCalled()
  })

  it('the down arrow moves the row one place', async () => {
    await wrapper.find('.row-arrows button:last-child').trigger('click')
    expect(wrapper.emitted('move')).toEqual([[1]])
  })

  it('a click elsewhere on the row reaches the list', async () => {
    await wrapper.find('.row-main').trigger('click')
    expect(rowClicks).toHaveBeenCalledTimes(1)
  })
})
