import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { h } from 'vue'
import { useArming } from '../core/useArming.js'
import ArmedButton from './ArmedButton.vue'

let wrappers = []
beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  for (const w of wrappers) w.unmount()
  wrappers = []
  vi.useRealTimers()
})

// An action the test ends: resolve(value) or reject(error).
function pendingAction() {
  const calls = []
  const action = vi.fn(() => new Promise((resolve, reject) => calls.push({ resolve, reject })))
  return { action, calls }
}

function mountButton(props) {
  const wrapper = mount(ArmedButton, { props: { label: '删除', armedLabel: '确认删除？', ...props } })
  wrappers.push(wrapper)
  return wrapper
}

const look = (w) => ({
  text: w.text(),
  armed: w.classes().includes('armed'),
  disabled: w.attributes('disabled') !== undefined,
})
const IDLE = { text: '删除', armed: false, disabled: false }
const ARMED = { text: '确认删除？', armed: true, disabled: false }

describe('the two clicks', () => {
  it('arms on the first click, for 3 s, without acting', async () => {
    const { action } = pendingAction()
    const w = mountButton({ action })
    await w.trigger('click')
    expect(look(w)).toEqual(ARMED)
    await vi.advanceTimersByTimeAsync(2999)
    expect(look(w)).toEqual(ARMED)
    await vi.advanceTimersByTimeAsync(1)
    expect(look(w)).toEqual(IDLE)
    expect(action).not.toHaveBeenCalled()
  })

  it('acts once on a second click within 3 s, waits while acting, then is idle again', async () => {
    const { action, calls } = pendingAction()
    const w = mountButton({ action })
    await w.trigger('click')
    await vi.advanceTimersByTimeAsync(2900)
    await w.trigger('click')
    expect(look(w)).toEqual({ ...ARMED, disabled: true })
    await w.trigger('click')
    expect(action).toHaveBeenCalledTimes(1)
    calls[0].resolve()
    await vi.advanceTimersByTimeAsync(0)
    expect(look(w)).toEqual(IDLE)
  })

  it('a click after the 3 s arms again instead of acting', async () => {
    const { action } = pendingAction()
    const w = mountButton({ action })
    await w.trigger('click')
    await vi.advanceTimersByTimeAsync(3100)
    await w.trigger('click')
    expect(look(w)).toEqual(ARMED)
    expect(action).not.toHaveBeenCalled()
  })

  // [case, hold, look while the action runs past the 3 s]
  it.each([
    ['goes back to its label when the 3 s run out while acting', false, { ...IDLE, disabled: true }],
    ['keeps its armed look while acting when it holds', true, { ...ARMED, disabled: true }],
  ])('%s', async (_name, hold, during) => {
    const { action, calls } = pendingAction()
    const w = mountButton({ action, hold })
    await w.trigger('click')
    await w.trigger('click')
    await vi.advanceTimersByTimeAsync(5000)
    expect(look(w)).toEqual(during)
    calls[0].resolve(false)
    await vi.advanceTimersByTimeAsync(0)
    expect(look(w)).toEqual(IDLE)
  })

  it('does nothing while something else it waits for is busy', async () => {
    const { action } = pendingAction()
    const w = mountButton({ action, busy: true })
    await w.trigger('click')
    expect(look(w)).toEqual({ ...IDLE, disabled: true })
  })
})

describe('after a failed action', () => {
  // [case, retry, answer, look afterwards]
  it.each([
    ['stays armed with no time limit when it may retry', true, false, ARMED],
    ['is idle when it may not', false, false, IDLE],
    ['is idle after a success, also when it may retry', true, true, IDLE],
  ])('%s', async (_name, retry, answer, after) => {
    const { action, calls } = pendingAction()
    const w = mountButton({ action, retry })
    await w.trigger('click')
    await w.trigger('click')
    calls[0].resolve(answer)
    await vi.advanceTimersByTimeAsync(10000)
    expect(look(w)).toEqual(after)
  })

  it('retries at once on the next click', async () => {
    const { action, calls } = pendingAction()
    const w = mountButton({ action, retry: true })
    await w.trigger('click')
    await w.trigger('click')
    calls[0].resolve(false)
    await vi.advanceTimersByTimeAsync(0)
    await w.trigger('click')
    expect(action).toHaveBeenCalledTimes(2)
  })
})

describe('buttons that share an arming', () => {
  function mountPair() {
    const { action } = pendingAction()
    let arming
    const wrapper = mount({
      setup() {
        arming = useArming()
        return () => [1, 2].map((key) => h(ArmedButton, { class: `b${key}`, arming, armKey: key, action }))
      },
    })
    wrappers.push(wrapper)
    return { wrapper, action, arming: () => arming }
  }

  it('are armed one at a time', async () => {
    const { wrapper, action } = mountPair()
    await wrapper.find('.b1').trigger('click')
    await wrapper.find('.b2').trigger('click')
    expect([look(wrapper.find('.b1')), look(wrapper.find('.b2'))]).toEqual([IDLE, ARMED])
    await wrapper.find('.b1').trigger('click')
    expect(action).not.toHaveBeenCalled()
  })

  it('follow the arming they share', async () => {
    const { wrapper, arming } = mountPair()
    await wrapper.find('.b2').trigger('click')
    arming().disarm()
    await vi.advanceTimersByTimeAsync(0)
    expect(look(wrapper.find('.b2'))).toEqual(IDLE)
  })
})

it('can be disarmed by its owner', async () => {
  const { action } = pendingAction()
  const w = mountButton({ action })
  await w.trigger('click')
  w.vm.disarm()
  await vi.advanceTimersByTimeAsync(0)
  expect(look(w)).toEqual(IDLE)
})
