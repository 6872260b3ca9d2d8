import { afterEach, beforeEach, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { dimensionPrefs, reloadPrefs, smartLists } from '../../../core/prefs.js'
import { toastState } from '../../../core/toast.js'
import TodoMenuCard from './TodoMenuCard.vue'

let wrapper
beforeEach(() => {
  startPageTest()
  reloadPrefs()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

const open = () => {
  wrapper = mount(TodoMenuCard)
}

it('lists the smart lists in their order and toggles them', async () => {
  smartLists.order = ['week', 'today', 'all', 'trash', 'done']
  open()
  const rows = () => wrapper.findAll('.smart-row')
  expect(rows().map((r) => r.find('.row-label').text())).toEqual(['最近7天', '今天', '全部', '垃圾箱', '已完成'])
  await rows()[0].find('button').trigger('click')
  expect(smartLists.hidden).toEqual(['week'])
  expect(rows()[0].find('button').attributes('aria-checked')).toBe('false')
  expect(JSON.parse(localStorage.getItem('tidlo-smart-hidden'))).toEqual(['week'])
})

it('refuses to hide the last visible list', async () => {
  smartLists.hidden = ['today', 'week', 'all', 'trash']
  open()
  const last = wrapper.find('.smart-row[data-key="done"] button')
  await last.trigger('click')
  expect(toastState.msg).toBe('至少保留一个菜单项')
  expect(smartLists.hidden).not.toContain('done')
  expect(last.attributes('aria-checked')).toBe('true')
})

it('flips the urgency tab', async () => {
  open()
  const urgent = wrapper.find('.urgent-row button')
  expect(urgent.attributes('aria-checked')).toBe('true')
  await urgent.trigger('click')
  expect(dimensionPrefs.hideUrgent).toBe(true)
  expect(urgent.attributes('aria-checked')).toBe('false')
  expect(localStorage.getItem('tidlo-dim-urgent-hidden')).toBe('1')
})
