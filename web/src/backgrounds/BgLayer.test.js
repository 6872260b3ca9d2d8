import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import BgLayer from './BgLayer.vue'
import { putBgCacheEntry, resetBgCacheBackend, setBgCacheBackend } from './cache.js'
import { dropBgTargetsCache, notifyBgTargetsChanged, setBgTarget } from './config.js'
import { createFakeIdb, createFakeUrlApi } from './idb.fixture.js'
import { useBgTarget, useMainBackground } from './useBgTarget.js'

const IMG = 'data:image/png;base64,AAAA'
let urls

// Lets the cache's promise chains run out.
async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve()
  await nextTick()
}

beforeEach(async () => {
  localStorage.clear()
  dropBgTargetsCache()
  urls = createFakeUrlApi()
  setBgCacheBackend({ indexedDB: createFakeIdb(), url: urls })
})

afterEach(() => {
  resetBgCacheBackend()
  document.body.innerHTML = ''
})

describe('BgLayer', () => {
  it('draws nothing without a picture', async () => {
    const w = mount(BgLayer, { props: { target: 'float' } })
    await settle()
    expect(w.find('.bg-layer').exists()).toBe(false)
  })

  it('draws the target picture with its blur, veil and glass, and follows changes', async () => {
    setBgTarget('detail', { image: { kind: 'data', value: IMG } })
    const w = mount(BgLayer, { props: { target: 'detail' } })
    await settle()
    const image = w.find('.bg-layer-image').attributes('style')
    expect(image).toContain(IMG)
    expect(image).toContain('blur(4px) saturate(1.03)')
    expect(w.find('.bg-layer-veil').element.style.background).toContain('0.62')
    setBgTarget('detail', { image: null })
    await notifyBgTargetsChanged()
    await settle()
    expect(w.find('.bg-layer').exists()).toBe(false)
  })

  it('draws a cached picture from one object URL and gives it back on unmount', async () => {
    await putBgCacheEntry({
      path: 'g/a.jpg#original',
      name: 'a',
      kind: 'original',
      blob: new Blob(['x']),
      size: 1,
      at: 1,
    })
    setBgTarget('tray', { image: { kind: 'cache', value: 'g/a.jpg#original' } })
    const a = mount(BgLayer, { props: { target: 'tray' } })
    const b = mount(BgLayer, { props: { target: 'tray' } })
    await settle()
    for (let i = 0; i < 3; i++) {
      await notifyBgTargetsChanged()
      await settle()
    }
    expect(urls.live.size).toBe(1)
    const [url] = urls.live
    expect(a.find('.bg-layer-image').element.style.backgroundImage).toContain(url)
    a.unmount()
    expect(urls.live.size).toBe(1)
    b.unmount()
    expect(urls.live.size).toBe(0)
  })

  it('tells its window whether a picture is drawn: at once, on each change, and no more once gone', async () => {
    setBgTarget('detail', { image: { kind: 'data', value: IMG } })
    const seen = []
    const w = mount(BgLayer, { props: { target: 'detail', onShown: (shown) => seen.push(shown) } })
    await settle()
    setBgTarget('detail', { image: null })
    await notifyBgTargetsChanged()
    await settle()
    setBgTarget('detail', { image: { kind: 'data', value: IMG } })
    await notifyBgTargetsChanged()
    await settle()
    w.unmount()
    expect(seen).toEqual([false, true, false, true, false])
  })

  it('draws the layers a window hands in, under the target it names', async () => {
    setBgTarget('main', { image: { kind: 'data', value: IMG } })
    const layers = { image: { filter: 'blur(1.00px)' }, veil: { opacity: '0.5' }, glass: {} }
    const w = mount(BgLayer, { props: { target: 'main', layers } })
    await settle()
    expect(w.find('.bg-layer').attributes('data-bg-target')).toBe('main')
    expect(w.find('.bg-layer-image').attributes('style')).toContain('blur(1.00px)')
    expect(w.find('.bg-layer-veil').attributes('style')).toBe('opacity: 0.5;')
    await w.setProps({ layers: null })
    expect(w.find('.bg-layer').exists()).toBe(false)
  })

  it('draws nothing for a cached picture that has gone', async () => {
    setBgTarget('main', { image: { kind: 'cache', value: 'gone' } })
    const w = mount(BgLayer, { props: { target: 'main' } })
    await settle()
    expect(w.find('.bg-layer').exists()).toBe(false)
  })
})

describe('useBgTarget', () => {
  function host(setup) {
    let out
    const C = defineComponent({
      setup() {
        out = setup()
        return () => h('div')
      },
    })
    return { wrapper: mount(C), value: () => out }
  }

  it('has the configuration at once and the address after mount', async () => {
    setBgTarget('float', { image: { kind: 'data', value: IMG }, blur: 6 })
    const { value } = host(() => useBgTarget('float'))
    expect(value().cfg.value.blur).toBe(6)
    expect(value().url.value).toBe('')
    await settle()
    expect(value().url.value).toBe(IMG)
  })

  it('gives the main frame its target with the picture address', async () => {
    const { value } = host(() => useMainBackground())
    await settle()
    expect(value().value).toBeNull()
    setBgTarget('main', { image: { kind: 'data', value: IMG } })
    await notifyBgTargetsChanged()
    await settle()
    expect(value().value).toEqual({ image: IMG, blur: 3, dim: 55, glass: 15 })
  })
})
