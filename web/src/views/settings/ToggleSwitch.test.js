import { expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import ToggleSwitch from '../../components/ToggleSwitch.vue'

it.each([
  [true, false, 'true', '点击关闭'],
  [false, false, 'false', '点击开启'],
  [true, true, 'true', '点击关闭'],
  [false, true, 'false', '点击开启'],
])('on=%s disabled=%s: reports its state and always emits toggle', async (on, disabled, checked, title) => {
  const wrapper = mount(ToggleSwitch, { props: { on, disabled } })
  const button = wrapper.get('button')
  expect(button.attributes('role')).toBe('switch')
  expect(button.attributes('aria-checked')).toBe(checked)
  expect(button.attributes('title')).toBe(title)
  expect(button.attributes('disabled')).toBeUndefined()
  expect(button.classes('disabled')).toBe(disabled)
  await button.trigger('click')
  expect(wrapper.emitted('toggle')).toHaveLength(1)
  wrapper.unmount()
})
