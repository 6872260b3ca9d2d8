import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { afterFirstFrame, deferredViews, FIRST_FRAME_TIMEOUT_MS } from './viewLoading.js'

const named = (name) => defineComponent({ name, render: () => h('p', name) })
// What import() answers for a component's module.
const moduleOf = (name) => ({ [Symbol.toStringTag]: 'Module', default: named(name) })
// Shown the way a window shows a content view: inside a parent.
const show = (view) => mount(defineComponent({ render: () => h(view) }))

describe('afterFirstFrame', () => {
  let frames
  beforeEach(() => {
    vi.useFakeTimers()
    frames = []
    vi.stubGlobal('requestAnimationFrame', (cb) => frames.push(cb))
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  it('runs in the task after the next frame, and only once', () => {
    const fn = vi.fn()
    afterFirstFrame(fn)
    vi.advanceTimersByTime(FIRST_FRAME_TIMEOUT_MS - 1)
    expect(fn).not.toHaveBeenCalled()
    frames.shift()()
    expect(fn).not.toHaveBeenCalled()
    vi.advanceTimersByTime(0)
    expect(fn).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(FIRST_FRAME_TIMEOUT_MS)
    expect(fn).toHaveBeenCalledTimes(1)
  })

  it('runs without a frame once the wait is over (a hidden window draws none)', () => {
    const fn = vi.fn()
    afterFirstFrame(fn)
    vi.advanceTimersByTime(FIRST_FRAME_TIMEOUT_MS)
    expect(fn).toHaveBeenCalledTimes(1)
    frames.shift()()
    vi.advanceTimersByTime(0)
    expect(fn).toHaveBeenCalledTimes(1)
  })
})

describe('deferredViews', () => {
  function views() {
    const loaders = { A: vi.fn(async () => moduleOf('A')), B: vi.fn(async () => moduleOf('B')) }
    return { loaders, ...deferredViews(loaders) }
  }

  it('loads nothing until a view is shown, then only that view', async () => {
    const { loaders, components } = views()
    expect(loaders.A).not.toHaveBeenCalled()
    expect(loaders.B).not.toHaveBeenCalled()
    const wrapper = show(components.B)
    await vi.waitFor(() => expect(wrapper.text()).toBe('B'))
    expect(loaders.A).not.toHaveBeenCalled()
    expect(loaders.B).toHaveBeenCalledTimes(1)
  })

  it('preload loads every view once; showing one later loads nothing more', async () => {
    const { loaders, components, preload } = views()
    await preload()
    await preload()
    const wrapper = show(components.A)
    await vi.waitFor(() => expect(wrapper.text()).toBe('A'))
    expect([loaders.A.mock.calls.length, loaders.B.mock.calls.length]).toEqual([1, 1])
  })

  it('a load that failed is tried again when the view is chosen', async () => {
    const loaders = {
      A: vi.fn().mockRejectedValueOnce(new Error('chunk missing')).mockResolvedValue(moduleOf('A')),
    }
    const { components, preload } = deferredViews(loaders)
    const [outcome] = await preload()
    expect(outcome.status).toBe('rejected')
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    const wrapper = show(components.A)
    await vi.waitFor(() => expect(wrapper.text()).toBe('A'))
    await flushPromises()
    expect(loaders.A).toHaveBeenCalledTimes(2)
  })
})
