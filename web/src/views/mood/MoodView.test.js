import { afterEach, beforeEach, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { saveMoodHistory } from '../../core/prefs.js'
import { appState } from '../../core/store.js'
import MoodView from './MoodView.vue'

let wrapper
beforeEach(() => startPageTest())
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

it('groups the history by month, newest first', () => {
  saveMoodHistory([
    { day: '2024-03-02', mood: '😀', note: '晴', ts: 1 },
    { day: '2024-02-28', mood: '😢', note: '', ts: 1 },
    { day: '2024-03-01', mood: '', note: '', ts: 1 },
  ])
  wrapper = mount(MoodView)
  expect(wrapper.find('.days').text()).toBe('共 2 天')
  const months = wrapper.findAll('.month')
  expect(months.map((m) => m.find('h3').text())).toEqual(['2024-03', '2024-02'])
  expect(months[0].findAll('.entry').map((e) => e.attributes('data-day'))).toEqual(['2024-03-02', '2024-03-01'])
  const [first, second] = months[0].findAll('.entry')
  expect(first.find('.day').text()).toBe('2024-03-02 周六')
  expect(first.find('.note').text()).toBe('晴')
  expect(second.find('.emoji').text()).toBe('·')
  expect(second.find('.note').text()).toBe('（没有一句话）')
})

it('invites a first entry and goes back to the settings', async () => {
  wrapper = mount(MoodView)
  expect(wrapper.find('.empty').text()).toContain('还没有记录，去设置页点一个心情吧')
  expect(wrapper.find('.days').text()).toBe('共 0 天')
  await wrapper.find('.back').trigger('click')
  expect(appState.view).toBe('settings')
})
