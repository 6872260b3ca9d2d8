import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { installDesktop } from '../framework/desktop.fixture.js'
import { resetLogger } from '../core/logger.js'
import { fakeManifest } from './petEngine.fixture.js'
import CatBall from './CatBall.vue'

const pack = { current: null }
vi.mock('./packLoader.js', () => ({
  loadPack: vi.fn(async () => pack.current),
  loadSheet: vi.fn(async (file) => ({ file })),
  loadImage: vi.fn(async (url) => ({ url })),
}))

let desktop
let wrapper

const settle = () => vi.advanceTimersByTimeAsync(0)

async function mountCat(props = {}) {
  desktop = installDesktop({ window: { x: 1000, y: 800, width: 196, height: 186 } })
  wrapper = mount(CatBall, { props, attachTo: document.body })
  await settle()
  await settle()
  return wrapper
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_700_000_000_000 })
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
    setTransform() {},
    clearRect() {},
    save() {},
    restore() {},
    drawImage() {},
  })
  pack.current = { manifest: fakeManifest(), images: {} }
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  desktop?.fake.uninstall()
  resetLogger()
  vi.restoreAllMocks()
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('CatBall', () => {
  it('reports itself unavailable when there is no usable pack', async () => {
    pack.current = null
    await mountCat()
    expect(wrapper.emitted('unavailable')).toHaveLength(1)
  })

  it.each([
    [0, '今日无待办，单击展开'],
    [3, '今日待办 3 项，单击展开'],
  ])('with %s open to-dos the tooltip reads %s', async (count, text) => {
    await mountCat({ count })
    expect(wrapper.find('.cat-ball').attributes('title')).toBe(text)
  })

  it('marks its state on the root and expands on a click', async () => {
    await mountCat()
    const root = wrapper.find('.cat-ball')
    expect(root.attributes('data-cat-state')).toBe('sit')
    await root.trigger('pointerdown', { button: 0, clientX: 90, clientY: 90 })
    await root.trigger('pointerup', { button: 0, clientX: 92, clientY: 91 })
    expect(wrapper.emitted('expand')).toHaveLength(1)
  })

  it('opens its own menu on the context-menu gesture, pages through it and closes it', async () => {
    await mountCat()
    const root = wrapper.find('.cat-ball')
    await root.trigger('contextmenu')
    await settle()
    expect(wrapper.find('.pet-menu-title').text()).toBe('Mochet')
    expect(wrapper.findAll('button.pet-menu-item')).toHaveLength(9)
    expect(wrapper.find('.cat-canvas').isVisible()).toBe(false)
    expect(desktop.win).toMatchObject({ width: 208, height: 448, x: 1000, y: 538 })

    await wrapper.find('button.pet-menu-item[data-id="clips"]').trigger('click')
    expect(wrapper.find('.pet-menu-title').text()).toBe('更多动作')
    expect(wrapper.findAll('button.pet-menu-item')).toHaveLength(36)
    await wrapper.find('.pet-menu-back').trigger('click')
    expect(wrapper.find('.pet-menu-title').text()).toBe('Mochet')

    await wrapper.find('.pet-menu-close').trigger('click')
    await settle()
    expect(wrapper.find('.pet-menu').exists()).toBe(false)
    expect(wrapper.find('.cat-canvas').isVisible()).toBe(true)
    expect(desktop.win).toMatchObject({ width: 196, height: 186, x: 1000, y: 800 })
  })

  it('a press inside the menu does not reach the cat', async () => {
    await mountCat()
    await wrapper.find('.cat-ball').trigger('contextmenu')
    await settle()
    const item = wrapper.find('button.pet-menu-item[data-id="sleep"]')
    await item.trigger('pointerdown', { button: 0, clientX: 10, clientY: 10 })
    await item.trigger('pointerup', { button: 0, clientX: 10, clientY: 10 })
    expect(wrapper.emitted('expand')).toBeUndefined()
  })
})
