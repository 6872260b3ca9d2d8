import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { ok } from '../../core/server.fixture.js'
import { appState, resetAppState, setCollections, upsertItem } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { installTodoServer } from '../../core/todoServer.fixture.js'
import { manyItems } from '../../core/manyItems.fixture.js'
import NotesView from './NotesView.vue'

const START = new Date(2026, 2, 10, 10, 0).getTime()
const note = (id, fields = {}) => ({
  id,
  type: 1,
  title: `n${id}`,
  content: '',
  done: 0,
  pinned: 0,
  sortNo: 0,
  parentId: null,
  groupId: null,
  createTime: id,
  updateTime: START - id * 60000,
  ...fields,
})
const NOTES = [
  note(1, { title: '旧的', updateTime: new Date(2026, 0, 5, 9, 7).getTime() }),
  note(2, { title: '置顶', pinned: 1, groupId: 7 }),
  note(3, { title: '', content: '**粗** 正文', updateTime: START }),
]

const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: START })
  server = installTodoServer(NOTES)
  for (const item of NOTES) upsertItem(item)
  setCollections({
    groups: [
      { id: 7, name: '工作' },
      { id: 8, name: '生活' },
    ],
  })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function mountView() {
  wrapper = mount(NotesView, { attachTo: document.body })
  await settle()
  return wrapper
}

const cardIds = () => wrapper.findAll('.note-card').map((c) => Number(c.attributes('data-note-id')))
const card = (id) => wrapper.find(`.note-card[data-note-id="${id}"]`)
const button = (root, label) => root.findAll('button').find((b) => b.text() === label)

describe('cards', () => {
  it('lists pinned first, then newest change first, with the card texts', async () => {
    await mountView()
    expect(cardIds()).toEqual([2, 3, 1])
    expect(card(2).find('.card-head').text()).toContain('★')
    expect(card(2).find('.group-chip').text()).toBe('📁 工作')
    expect(card(3).find('.card-title').text()).toBe('（无标题）')
    expect(card(3).find('.card-body').text()).toBe('粗 正文')
    expect(card(1).find('.card-time').text()).toBe('1-05 09:07')
    expect(card(1).find('.group-chip').exists()).toBe(false)
  })

  it.each(['.card-head', '.card-body'])('a click on %s opens the detail page', async (part) => {
    await mountView()
    await card(3).find(part).trigger('click')
    expect(appState.detailId).toBe(3)
  })

  it('shows the empty state only when there are no notes and the editor is closed', async () => {
    server = installTodoServer([])
    resetAppState()
    await mountView()
    expect(wrapper.find('.notes-empty').text()).toBe('还没有随笔，点「写一条」开始记录')
    await button(wrapper, '写一条').trigger('click')
    expect(wrapper.find('.notes-empty').exists()).toBe(false)
  })
})

describe('editor', () => {
  it('saves a new empty note, closes the editor and shows its card', async () => {
    await mountView()
    await button(wrapper, '写一条').trigger('click')
    await button(wrapper.find('.note-editor'), '保存').trigger('click')
    await settle()
    const [post] = server.sent('POST', /\/item$/)
    expect(post.json).toEqual({ type: 1, title: '', content: '', groupId: 0 })
    expect(wrapper.find('.note-editor').exists()).toBe(false)
    expect(card(500).find('.card-title').text()).toBe('（无标题）')
    expect(card(500).find('.card-body').text()).toBe('')
  })

  it('edits a note with its fields and moves it to no group', async () => {
    await mountView()
    await button(card(2), '编辑').trigger('click')
    const editor = wrapper.find('.note-editor')
    expect(editor.find('.editor-title').element.value).toBe('置顶')
    expect(editor.find('.editor-group').element.value).toBe('7')
    await editor.find('.editor-title').setValue('  新标题 ')
    await editor.find('.editor-group').setValue('')
    await editor.find('textarea').setValue('新内容')
    await button(editor, '保存').trigger('click')
    await settle()
    const [put] = server.sent('PUT', /\/item\/2$/)
    expect(put.json).toEqual({ title: '新标题', content: '新内容', groupId: 0 })
    expect(appState.items[2].title).toBe('新标题')
    expect(card(2).find('.group-chip').exists()).toBe(false)
  })

  it('keeps the editor and its text when the save fails', async () => {
    server.fault('POST', /\/item$/, { status: 500, text: 'down' })
    await mountView()
    await button(wrapper, '写一条').trigger('click')
    await wrapper.find('.editor-title').setValue('草稿')
    await button(wrapper.find('.note-editor'), '保存').trigger('click')
    await settle()
    expect(toastState.msg).toBe('保存失败：网络异常或登录已过期')
    expect(wrapper.find('.editor-title').element.value).toBe('草稿')
    expect(Object.keys(appState.items)).toHaveLength(3)
  })

  it('取消 closes without a request; 写一条 replaces an open edit', async () => {
    await mountView()
    await button(card(1), '编辑').trigger('click')
    await button(wrapper, '写一条').trigger('click')
    expect(wrapper.find('.editor-title').element.value).toBe('')
    await button(wrapper.find('.note-editor'), '取消').trigger('click')
    expect(wrapper.find('.note-editor').exists()).toBe(false)
    expect(server.requests).toHaveLength(0)
  })
})

describe('delete and pin', () => {
  it('the card button deletes at once', async () => {
    await mountView()
    await button(card(1), '删除').trigger('click')
    await settle()
    expect(server.sent('DELETE', /\/item\/1$/)).toHaveLength(1)
    expect(cardIds()).toEqual([2, 3])
  })

  it('keeps a note the server refused to delete and says so', async () => {
    server.fault('DELETE', /\/item\/1$/, ok(false))
    await mountView()
    await button(card(1), '删除').trigger('click')
    await settle()
    expect(toastState.msg).toBe('删除失败：网络异常或登录已过期')
    expect(cardIds()).toEqual([2, 3, 1])
  })

  it('the row menu pins at the pointer and closes on Escape', async () => {
    await mountView()
    await card(1).trigger('contextmenu', { clientX: 30, clientY: 50 })
    const menu = wrapper.find('.row-menu')
    expect(menu.attributes('style')).toContain('left: 30px')
    await button(menu, '置顶').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/1$/)[0].json).toEqual({ pinned: 1 })
    expect(cardIds()).toEqual([1, 2, 3])
    await card(2).trigger('contextmenu', { clientX: 30, clientY: 50 })
    expect(button(wrapper.find('.row-menu'), '取消置顶')).toBeTruthy()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(wrapper.find('.row-menu').exists()).toBe(false)
  })

  it('a failed pin names the operation', async () => {
    server.fault('PUT', /\/item\/1$/, { status: 500, text: 'down' })
    await mountView()
    await card(1).trigger('contextmenu', { clientX: 1, clientY: 1 })
    await button(wrapper.find('.row-menu'), '置顶').trigger('click')
    await settle()
    expect(toastState.msg).toBe('置顶失败：网络异常或登录已过期')
    expect(appState.items[1].pinned).toBe(0)
  })

  it('a delete from the row menu closes the detail showing that note', async () => {
    await mountView()
    appState.detailId = 3
    await card(3).trigger('contextmenu', { clientX: 1, clientY: 1 })
    await button(wrapper.find('.row-menu'), '删除').trigger('click')
    await settle()
    expect(appState.detailId).toBe(null)
    expect(appState.items[3]).toBeUndefined()
  })
})

describe('10,000 notes', () => {
  const BODY = 600
  const MANY = manyItems(10_000, { type: 1, now: START })
  // The order of the notes by its plain definition (equal keys keep the store's id order).
  const PLAIN = [...MANY]
    .sort((a, b) => b.pinned - a.pinned || a.sortNo - b.sortNo || b.updateTime - a.updateTime || a.id - b.id)
    .map((n) => n.id)

  beforeEach(() => {
    resetAppState()
    server = installTodoServer(MANY)
    for (const item of MANY) upsertItem(item)
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function () {
      return this.classList.contains('notes-body') ? BODY : 0
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(112)
  })

  async function scrollBody(where) {
    const body = wrapper.find('.notes-body').element
    body.scrollTop = where === 'end' ? 10_000 * 112 : 0
    body.dispatchEvent(new Event('scroll'))
    await settle()
  }

  it('draws a screenful of cards, in the list order, from the top and at the end', async () => {
    await mountView()
    const top = cardIds()
    expect(top.length).toBeGreaterThanOrEqual(BODY / 112)
    expect(top.length).toBeLessThan(40)
    expect(top).toEqual(PLAIN.slice(0, top.length))
    await scrollBody('end')
    const end = cardIds()
    expect(end.length).toBeLessThan(40)
    expect(end).toEqual(PLAIN.slice(-end.length))
  })

  it('the last note edits through to the server, and the list comes back to where it was', async () => {
    const last = MANY.find((n) => n.id === PLAIN.at(-1))
    await mountView()
    await scrollBody('end')
    await button(card(last.id), '编辑').trigger('click')
    await settle()
    const body = wrapper.find('.notes-body').element
    expect(body.scrollTop).toBe(0)
    const editor = wrapper.find('.note-editor')
    expect(editor.find('.editor-title').element.value).toBe(last.title)
    await editor.find('.editor-title').setValue('改过的末条')
    await button(editor, '保存').trigger('click')
    await settle()
    expect(server.sent('PUT', new RegExp(`/item/${last.id}$`))[0].json).toMatchObject({ title: '改过的末条' })
    expect(body.scrollTop).toBe(10_000 * 112)
  })

  it('the row menu of a card far down pins that note', async () => {
    const target = PLAIN.at(-3)
    await mountView()
    await scrollBody('end')
    await card(target).trigger('contextmenu', { clientX: 5, clientY: 5 })
    await button(wrapper.find('.row-menu'), '置顶').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/\d+$/).map((r) => [r.path.split('/').at(-1), r.json])).toEqual([
      [String(target), { pinned: 1 }],
    ])
  })
})
