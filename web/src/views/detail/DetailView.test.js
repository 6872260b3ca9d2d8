import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { ok } from '../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { appState, removeItem, setForeignItems, upsertItem } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import { installTodoServer } from '../../core/todoServer.fixture.js'
import DetailView from './DetailView.vue'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const day = (y, m, d, h = 0, mi = 0) => new Date(y, m - 1, d, h, mi).getTime()
const NOTE = {
  id: 1,
  type: 1,
  title: '读书',
  content: '**粗** [站点](https://example.com) <img src=x onerror=alert(1)>',
  groupName: '旧分组',
  updateTime: day(2026, 3, 9, 21, 30),
}
const SCHEDULE = {
  id: 2,
  type: 3,
  title: '开会',
  content: '带电脑\n带本子',
  dueAt: day(2026, 3, 11, 9),
  endAt: day(2026, 3, 11, 10),
  updateTime: 1,
}
const ANNIV = { id: 3, type: 4, title: '相识', dueAt: day(2019, 3, 10), pinned: 1, updateTime: 1 }
const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: NOW })
  server = installTodoServer([NOTE, SCHEDULE, ANNIV])
  for (const item of [NOTE, SCHEDULE, ANNIV]) upsertItem(item)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

function open(id) {
  appState.detailId = id
  wrapper = mount(DetailView)
}

it('says the item is gone when another window deleted it', async () => {
  open(1)
  removeItem(1)
  await settle()
  expect(wrapper.find('.missing').text()).toBe('条目不存在或已删除')
  await wrapper.find('.back').trigger('click')
  expect(appState.detailId).toBe(null)
})

describe('a note', () => {
  it('renders its Markdown without raw HTML and keeps link clicks in the page', async () => {
    open(1)
    expect(wrapper.find('.group').text()).toBe('📁 旧分组')
    expect(wrapper.find('.time').text()).toBe('3-09 21:30')
    const body = wrapper.find('.markdown')
    expect(body.find('strong').text()).toBe('粗')
    expect(body.find('img').exists()).toBe(false)
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    body.find('a').element.dispatchEvent(click)
    expect(click.defaultPrevented).toBe(true)
  })

  it('saves the trimmed title and the content as typed', async () => {
    open(1)
    await wrapper.find('.edit').trigger('click')
    await wrapper.find('.edit-title').setValue('  新标题 ')
    await wrapper.find('.edit-content').setValue(' 正文 ')
    await wrapper.find('.save').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/1$/)[0].json).toEqual({ title: '新标题', content: ' 正文 ' })
    expect(wrapper.find('.title').text()).toBe('新标题')
  })

  it('stays in edit mode when the save fails', async () => {
    server.fault('PUT', /\/item\/1$/, { status: 500, text: 'down' })
    open(1)
    await wrapper.find('.edit').trigger('click')
    await wrapper.find('.save').trigger('click')
    await settle()
    expect(toastState.msg).toBe('保存失败：网络异常或登录已过期')
    expect(wrapper.find('.edit-title').exists()).toBe(true)
  })
})

describe('delete', () => {
  it('arms on the first click, deletes on the second and closes', async () => {
    open(2)
    const button = () => wrapper.find('.delete')
    await button().trigger('click')
    expect(button().text()).toBe('确认删除？')
    expect(server.sent('DELETE', /./)).toHaveLength(0)
    await button().trigger('click')
    await settle()
    expect(server.sent('DELETE', /\/item\/2$/)).toHaveLength(1)
    expect(appState.items[2]).toBeUndefined()
    expect(appState.detailId).toBe(null)
  })

  it('disarms after 3 s', async () => {
    open(2)
    await wrapper.find('.delete').trigger('click')
    await vi.advanceTimersByTimeAsync(3000)
    expect(wrapper.find('.delete').text()).toBe('删除')
  })

  it('keeps the item when the server answers false', async () => {
    server.fault('DELETE', /\/item\/2$/, ok(false))
    open(2)
    await wrapper.find('.delete').trigger('click')
    await wrapper.find('.delete').trigger('click')
    await settle()
    expect(toastState.msg).toBe('删除失败：网络异常或登录已过期')
    expect(appState.items[2]).toBeDefined()
    expect(appState.detailId).toBe(2)
    expect(wrapper.find('.delete').text()).toBe('删除')
  })

  it('is not offered for a shared item', () => {
    setForeignItems([{ id: 9, type: 3, title: 'x', dueAt: NOW, updateTime: 1 }])
    open(9)
    expect(wrapper.find('.delete').exists()).toBe(false)
  })
})

it('shows a schedule with its times and plain content', () => {
  open(2)
  expect(wrapper.find('.title').text()).toBe('📅 开会')
  expect(wrapper.findAll('.when').map((w) => w.text())).toEqual(['开始 3-11 09:00', '结束 3-11 10:00'])
  expect(wrapper.find('.plain').text()).toBe('带电脑\n带本子')
})

it('shows an anniversary that is today', () => {
  open(3)
  expect(wrapper.find('.number').text()).toBe('7')
  expect(wrapper.find('.unit').text()).toBe('周年')
  expect(wrapper.find('.main-line').text()).toBe('今天是 7 周年 🎉')
  expect(wrapper.find('.date-line').text()).toBe('基准日 3-10 00:00 🔁 每年')
})

it('names the owner of a shared anniversary', () => {
  setForeignItems([{ id: 9, type: 4, title: '他的', dueAt: day(2026, 3, 20), ownerName: '小王', updateTime: 1 }])
  open(9)
  expect(wrapper.find('.shared').text()).toBe('🌐 来自 小王 的共享纪念日')
  expect(wrapper.find('.main-line').text()).toBe('还有 10 天')
  expect(wrapper.find('.delete').exists()).toBe(false)
})

it('embeds the to-do editor for a to-do', () => {
  upsertItem({ id: 5, type: 2, title: '待办一', updateTime: 1 })
  open(5)
  expect(wrapper.find('.todo').exists()).toBe(true)
  expect(wrapper.find('.missing').exists()).toBe(false)
})
