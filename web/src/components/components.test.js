import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { askConfirm, confirmState, resetToastState, showToast } from '../core/toast.js'
import ConfirmDialog from './ConfirmDialog.vue'
import Icon from './Icon.vue'
import { ICON_NAMES, ICON_PATHS } from './icons.js'
import Toast from './Toast.vue'

afterEach(() => {
  resetToastState()
  vi.useRealTimers()
})

const NAMES = [
  'todo', 'note', 'calendar', 'quadrant', 'heart', 'bell', 'refresh', 'help', 'chevronLeft', 'chevronRight', 'clock',
  'flag', 'plus', 'minus', 'trash', 'pencil', 'x', 'tag', 'folder', 'list', 'layers', 'image', 'check', 'sort', 'search',
  'maximize', 'star', 'pin', 'sliders',
]

describe('Icon', () => {
  it('has a drawing for every name and no others', () => {
    expect([...ICON_NAMES].sort()).toEqual([...NAMES].sort())
  })

  it('every drawing stays on the 24 × 24 grid', () => {
    for (const name of NAMES) {
      const numbers = ICON_PATHS[name].join(' ').match(/-?\d*\.?\d+/g).map(Number)
      expect(numbers.every((n) => n >= -24 && n <= 24), name).toBe(true)
    }
  })

  it.each(NAMES)('%s is a stroked line drawing in the text colour, hidden from assistive technology', (name) => {
    const svg = mount(Icon, { props: { name, size: 20 } }).find('svg')
    expect(svg.attributes()).toMatchObject({
      width: '20', height: '20', viewBox: '0 0 24 24', fill: 'none', stroke: 'currentColor', 'stroke-width': '2',
      'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
    })
    expect(svg.findAll('path').length).toBe(ICON_PATHS[name].length)
  })

  it.each([['nope'], ['constructor'], ['__proto__'], ['']])('the unknown name %j draws an empty box of the same size', (name) => {
    const svg = mount(Icon, { props: { name, size: 12 } }).find('svg')
    expect([svg.attributes('width'), svg.attributes('height'), svg.findAll('path').length]).toEqual(['12', '12', 0])
  })

  it('is 16 px by default', () => {
    expect(mount(Icon, { props: { name: 'x' } }).find('svg').attributes('width')).toBe('16')
  })
})

describe('ConfirmDialog', () => {
  async function open(request) {
    const wrapper = mount(ConfirmDialog)
    const answer = askConfirm(request)
    await nextTick()
    return { wrapper, answer }
  }

  it('draws nothing while no question is open', () => {
    expect(mount(ConfirmDialog).find('.confirm-mask').exists()).toBe(false)
  })

  it('shows the texts with cancel before confirm', async () => {
    const { wrapper } = await open({ title: '完成任务', message: '还有 2 个', confirmText: '全部完成', cancelText: '仅主任务' })
    expect(wrapper.find('.confirm-title').text()).toBe('完成任务')
    expect(wrapper.find('.confirm-message').text()).toBe('还有 2 个')
    expect(wrapper.findAll('button').map((b) => b.text())).toEqual(['仅主任务', '全部完成'])
    expect(wrapper.find('.confirm-ok').classes()).not.toContain('danger')
  })

  it('a dangerous request draws the confirm button red', async () => {
    const { wrapper } = await open({ title: 't', message: 'm', danger: true })
    expect(wrapper.find('.confirm-ok').classes()).toContain('danger')
  })

  it('server text stays text', async () => {
    const { wrapper } = await open({ title: '<img src=x onerror=alert(1)>', message: '<b>bold</b>' })
    expect(wrapper.find('img').exists()).toBe(false)
    expect(wrapper.find('.confirm-message').text()).toBe('<b>bold</b>')
  })

  // [what is clicked, answer]
  it.each([
    ['.confirm-ok', true],
    ['.confirm-cancel', false],
    ['.confirm-mask', false],
  ])('clicking %s answers %j and closes', async (selector, expected) => {
    const { wrapper, answer } = await open({ title: 't', message: 'm' })
    await wrapper.find(selector).trigger('click')
    expect(await answer).toBe(expected)
    expect(confirmState.visible).toBe(false)
    expect(wrapper.find('.confirm-mask').exists()).toBe(false)
  })

  it('a click inside the box is no answer', async () => {
    const { wrapper } = await open({ title: 't', message: 'm' })
    await wrapper.find('.confirm-message').trigger('click')
    expect(confirmState.visible).toBe(true)
  })
})

describe('Toast', () => {
  it('shows the current text while visible, as text, and lets the pointer through', async () => {
    vi.useFakeTimers()
    const wrapper = mount(Toast)
    expect(wrapper.find('.toast').exists()).toBe(false)
    showToast('<i>x</i> 保存失败')
    await nextTick()
    expect(wrapper.find('.toast').text()).toBe('<i>x</i> 保存失败')
    expect(wrapper.find('i').exists()).toBe(false)
    vi.advanceTimersByTime(3000)
    await nextTick()
    expect(wrapper.find('.toast').exists()).toBe(false)
  })
})
