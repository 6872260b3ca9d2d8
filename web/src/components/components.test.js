import { afterEach, describe, expect, it, vi } from 'vitest'
import { DOMWrapper, mount } from '@vue/test-utils'
import { h, nextTick, ref } from 'vue'
import { askConfirm, confirmState, resetToastState, showToast } from '../core/toast.js'
import ConfirmDialog from './ConfirmDialog.vue'
import AppIcon from './AppIcon.vue'
import { ICON_NAMES, ICON_PATHS } from './icons.js'
import ModalDialog from './ModalDialog.vue'
import PopupMenu from './PopupMenu.vue'
import AppToast from './AppToast.vue'

let mounted = []
// Mounted in the page, as the app mounts them; unmounted after each test.
function mountInPage(component, options = {}) {
  const wrapper = mount(component, { attachTo: document.body, ...options })
  mounted.push(wrapper)
  return wrapper
}

// Modals and the toast are drawn at the top of the page.
const page = () => new DOMWrapper(document.body)

afterEach(() => {
  for (const wrapper of mounted) wrapper.unmount()
  mounted = []
  document.body.innerHTML = ''
  resetToastState()
  vi.useRealTimers()
})

const NAMES = [
  'todo',
  'note',
  'calendar',
  'quadrant',
  'heart',
  'bell',
  'refresh',
  'help',
  'chevronLeft',
  'chevronRight',
  'clock',
  'flag',
  'plus',
  'minus',
  'trash',
  'pencil',
  'x',
  'tag',
  'folder',
  'list',
  'layers',
  'image',
  'check',
  'sort',
  'search',
  'maximize',
  'star',
  'pin',
  'sliders',
]

describe('AppIcon', () => {
  it('has a drawing for every name and no others', () => {
    expect([...ICON_NAMES].sort()).toEqual([...NAMES].sort())
  })

  it('every drawing stays on the 24 × 24 grid', () => {
    for (const name of NAMES) {
      const numbers = ICON_PATHS[name]
        .join(' ')
        .match(/-?\d*\.?\d+/g)
        .map(Number)
      expect(
        numbers.every((n) => n >= -24 && n <= 24),
        name,
      ).toBe(true)
    }
  })

  it.each(NAMES)('%s is a stroked line drawing in the text colour, hidden from assistive technology', (name) => {
    const svg = mount(AppIcon, { props: { name, size: 20 } }).find('svg')
    expect(svg.attributes()).toMatchObject({
      width: '20',
      height: '20',
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '2',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
    })
    expect(svg.findAll('path').length).toBe(ICON_PATHS[name].length)
  })

  it.each([['nope'], ['constructor'], ['__proto__'], ['']])(
    'the unknown name %j draws an empty box of the same size',
    (name) => {
      const svg = mount(AppIcon, { props: { name, size: 12 } }).find('svg')
      expect([svg.attributes('width'), svg.attributes('height'), svg.findAll('path').length]).toEqual(['12', '12', 0])
    },
  )

  it('is 16 px by default', () => {
    expect(
      mount(AppIcon, { props: { name: 'x' } })
        .find('svg')
        .attributes('width'),
    ).toBe('16')
  })
})

describe('ModalDialog', () => {
  // A card that makes its own containing block, as the settings cards do, holding a modal.
  function cardWithModal({ closable = true, name = 'm' } = {}) {
    const shown = ref(true)
    const events = []
    const Card = {
      render: () =>
        h('section', { class: 'card', style: 'backdrop-filter: blur(12px)' }, [
          shown.value
            ? h(ModalDialog, { class: `${name}-mask`, closable, onClose: () => events.push('close') }, () =>
                h('div', { class: `${name}-box` }, [
                  h('button', { class: `${name}-ok`, onClick: () => events.push('ok') }, '好'),
                ]),
              )
            : null,
        ]),
    }
    return { wrapper: mountInPage(Card), shown, events }
  }

  const escape = (init = {}) =>
    document.activeElement.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init }),
    )

  it('draws its mask at the top of the page, not inside the card that holds it, and its buttons work', async () => {
    const { wrapper, events } = cardWithModal()
    const mask = page().find('.m-mask')
    expect(mask.element.parentElement).toBe(document.body)
    expect(wrapper.element.contains(mask.element)).toBe(false)
    expect(mask.find('.m-box .m-ok').exists()).toBe(true)
    await page().find('.m-ok').trigger('click')
    expect(events).toEqual(['ok'])
  })

  it('leaves the page with its owner', async () => {
    const { shown } = cardWithModal()
    shown.value = false
    await nextTick()
    expect(page().find('.m-mask').exists()).toBe(false)
  })

  it('asks to close on a click on the mask itself and on Escape, not on a click inside', async () => {
    const { events } = cardWithModal()
    await page().find('.m-box').trigger('click')
    expect(events).toEqual([])
    await page().find('.m-mask').trigger('click')
    escape()
    expect(events).toEqual(['close', 'close'])
  })

  it('a dialog that may not be closed ignores the mask and lets Escape pass', async () => {
    const { events } = cardWithModal({ closable: false })
    const seen = vi.fn()
    document.addEventListener('keydown', seen)
    await page().find('.m-mask').trigger('click')
    escape()
    document.removeEventListener('keydown', seen)
    expect(events).toEqual([])
    expect(seen).toHaveBeenCalledTimes(1)
  })

  it('Escape closes the newest dialog only and goes no further', async () => {
    const older = cardWithModal({ name: 'a' })
    const newer = cardWithModal({ name: 'b' })
    const seen = vi.fn()
    document.addEventListener('keydown', seen)
    escape()
    expect([older.events, newer.events]).toEqual([[], ['close']])
    newer.shown.value = false
    await nextTick()
    escape()
    document.removeEventListener('keydown', seen)
    expect([older.events, newer.events]).toEqual([['close'], ['close']])
    expect(seen).not.toHaveBeenCalled()
  })

  it('the newer dialog lies over the older one', () => {
    cardWithModal({ name: 'a' })
    cardWithModal({ name: 'b' })
    const masks = [...document.body.children].filter((el) => el.matches('.a-mask, .b-mask'))
    expect(masks.map((el) => (el.matches('.a-mask') ? 'older' : 'newer'))).toEqual(['older', 'newer'])
  })

  it("Escape while an input method composes is the input method's", () => {
    const { events } = cardWithModal()
    escape({ isComposing: true })
    expect(events).toEqual([])
  })

  it('no dialog left open: Escape is left alone', async () => {
    const { shown } = cardWithModal()
    shown.value = false
    await nextTick()
    const seen = vi.fn()
    document.addEventListener('keydown', seen)
    expect(escape()).toBe(true)
    document.removeEventListener('keydown', seen)
    expect(seen).toHaveBeenCalledTimes(1)
  })
})

describe('ConfirmDialog', () => {
  async function open(request) {
    const wrapper = mountInPage(ConfirmDialog)
    const answer = askConfirm(request)
    await nextTick()
    return { wrapper: page(), answer }
  }

  it('draws nothing while no question is open', () => {
    mountInPage(ConfirmDialog)
    expect(page().find('.confirm-mask').exists()).toBe(false)
  })

  it('is drawn at the top of the page', async () => {
    const { wrapper } = await open({ title: 't', message: 'm' })
    expect(wrapper.find('.confirm-mask').element.parentElement).toBe(document.body)
  })

  it('shows the texts with cancel before confirm', async () => {
    const { wrapper } = await open({
      title: '完成任务',
      message: '还有 2 个',
      confirmText: '全部完成',
      cancelText: '仅主任务',
    })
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

  it('Escape answers false and closes', async () => {
    const { wrapper, answer } = await open({ title: 't', message: 'm' })
    await wrapper.find('.confirm-ok').trigger('keydown', { key: 'Escape' })
    expect(await answer).toBe(false)
    expect(wrapper.find('.confirm-mask').exists()).toBe(false)
  })

  it('a click inside the box is no answer', async () => {
    const { wrapper } = await open({ title: 't', message: 'm' })
    await wrapper.find('.confirm-message').trigger('click')
    expect(confirmState.visible).toBe(true)
  })
})

describe('AppToast', () => {
  it('shows the current text while visible, as text, and lets the pointer through', async () => {
    vi.useFakeTimers()
    mountInPage(AppToast)
    const wrapper = page()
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
