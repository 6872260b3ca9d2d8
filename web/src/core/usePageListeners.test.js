import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent } from 'vue'

const registrations = []
vi.mock('./events.js', () => ({
  // Each registration waits until the test lets it finish with its own stop.
  onPageEvent: vi.fn(() => new Promise((resolve) => registrations.push(resolve))),
}))

const { usePageListeners } = await import('./usePageListeners.js')

let listeners
function mountView() {
  return mount(
    defineComponent({
      setup() {
        listeners = usePageListeners()
        return () => null
      },
    }),
  )
}

afterEach(() => {
  registrations.length = 0
})

describe('the listeners of a view', () => {
  it('are all stopped when the view goes, a failing stop not keeping the others', async () => {
    const wrapper = mountView()
    const stops = [
      vi.fn(() => {
        throw new Error('gone')
      }),
      vi.fn(),
      vi.fn(() => Promise.reject(new Error('gone'))),
    ]
    const pending = ['a', 'b'].map((e) => listeners.listen(e, () => {}))
    registrations.forEach((resolve, i) => resolve(stops[i]))
    await Promise.all(pending)
    listeners.keep(stops[2])
    expect(stops.map((s) => s.mock.calls.length)).toEqual([0, 0, 0])
    wrapper.unmount()
    expect(stops.map((s) => s.mock.calls.length)).toEqual([1, 1, 1])
    expect(listeners.alive()).toBe(false)
  })

  it('stop at once one whose registration finishes after the view went', async () => {
    const wrapper = mountView()
    const late = vi.fn()
    const pending = listeners.listen('a', () => {})
    wrapper.unmount()
    registrations[0](late)
    await pending
    expect(late).toHaveBeenCalledTimes(1)
  })
})
