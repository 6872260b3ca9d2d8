import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, ok } from '../../core/server.fixture.js'
import { appState, setCollections, upsertItem } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import TodoEditor from './TodoEditor.vue'
import { installTodoServer } from '../../core/todoServer.fixture.js'

const START = new Date(2026, 2, 10, 10, 0).getTime()
const ITEM = {
  id: 7,
  type: 2,
  title: '写周报',
  content: '正文',
  done: 0,
  pinned: 0,
  sortNo: 0,
  updateTime: 100,
  createTime: 50,
  dueAt: START + 3600000,
}

const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: START })
  server = installTodoServer([ITEM])
  upsertItem(ITEM)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

function mountEditor(item = appState.items[ITEM.id]) {
  wrapper = mount(TodoEditor, { props: { item }, attachTo: document.body })
  return wrapper
}

const title = () => wrapper.find('.title-field')
const content = () => wrapper.find('.md-input')
const puts = () => server.sent('PUT', /\/item\/7$/)

async function typeTitle(text) {
  title().element.focus()
  await title().setValue(text)
}

describe('title and content autosave', () => {
  it('saves the title 1200 ms after the last input, and only the title', async () => {
    mountEditor()
    await typeTitle('写周报 v2')
    await vi.advanceTimersByTimeAsync(1000)
    await typeTitle('写周报 v3')
    await vi.advanceTimersByTimeAsync(1199)
    expect(puts()).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(puts().map((r) => r.json)).toEqual([{ title: '写周报 v3' }])
    await settle()
    expect(appState.items[7].title).toBe('写周报 v3')
  })

  it('saves only the content when only the content changed', async () => {
    mountEditor()
    content().element.focus()
    await content().setValue('新的正文')
    await vi.advanceTimersByTimeAsync(1200)
    expect(puts().map((r) => r.json)).toEqual([{ content: '新的正文' }])
  })

  it('sends one save for Enter followed by leaving the field', async () => {
    mountEditor()
    await typeTitle('改过的标题')
    await title().trigger('keydown', { key: 'Enter' })
    await title().trigger('blur')
    await settle()
    await title().trigger('blur')
    await vi.advanceTimersByTimeAsync(5000)
    expect(puts().map((r) => r.json)).toEqual([{ title: '改过的标题' }])
  })

  it('sends what was typed during the save once it is in', async () => {
    mountEditor()
    await typeTitle('第一版')
    await title().trigger('keydown', { key: 'Enter' })
    await typeTitle('第二版')
    await title().trigger('keydown', { key: 'Enter' })
    await vi.advanceTimersByTimeAsync(5000)
    expect(puts().map((r) => r.json)).toEqual([{ title: '第一版' }, { title: '第二版' }])
  })

  it('sends nothing when leaving the field without a change', async () => {
    mountEditor()
    title().element.focus()
    await title().trigger('blur')
    await vi.advanceTimersByTimeAsync(5000)
    expect(puts()).toHaveLength(0)
  })

  it('saves pending edits to its item when unmounted', async () => {
    mountEditor()
    await typeTitle('关掉前改的')
    wrapper.unmount()
    wrapper = undefined
    await settle()
    expect(puts().map((r) => r.json)).toEqual([{ title: '关掉前改的' }])
  })

  it('saves pending edits to the old item before it loads another', async () => {
    const other = { ...ITEM, id: 8, title: '另一个', content: '' }
    server.items.set(8, other)
    upsertItem(other)
    mountEditor()
    await typeTitle('旧的改了')
    await wrapper.setProps({ item: appState.items[8] })
    await settle()
    expect(puts().map((r) => r.json)).toEqual([{ title: '旧的改了' }])
    expect(server.sent('PUT', /\/item\/8$/)).toHaveLength(0)
    expect(title().element.value).toBe('另一个')
    expect(appState.items[7].title).toBe('旧的改了')
  })

  it('sends the saved title again for a cleared one and shows it once nothing has focus', async () => {
    mountEditor()
    await typeTitle('   ')
    title().element.blur()
    await title().trigger('blur')
    await vi.advanceTimersByTimeAsync(10)
    expect(puts().map((r) => r.json)).toEqual([{ title: '写周报' }])
    expect(title().element.value).toBe('写周报')
  })

  it('keeps the text and baseline on a failed save and retries on the next trigger', async () => {
    server.fault('PUT', /\/item\/7$/, fail(500, 'boom'))
    mountEditor()
    await typeTitle('失败的标题')
    await vi.advanceTimersByTimeAsync(1200)
    await settle()
    expect(toastState.msg).toBe('保存失败：网络异常或登录已过期')
    expect(title().element.value).toBe('失败的标题')
    expect(appState.items[7].title).toBe('写周报')
    server.clearFaults()
    await title().trigger('blur')
    await settle()
    expect(puts().map((r) => r.json)).toEqual([{ title: '失败的标题' }, { title: '失败的标题' }])
    expect(appState.items[7].title).toBe('失败的标题')
  })
})

describe('input-method composition in the title', () => {
  async function compose(text) {
    const el = title()
    el.element.focus()
    await el.trigger('compositionstart')
    el.element.value = text
    await el.trigger('input', { isComposing: true })
  }

  it('saves nothing while the candidate window is open, then 1200 ms after it closes', async () => {
    mountEditor()
    await compose('xie zhou bao')
    await vi.advanceTimersByTimeAsync(5000)
    expect(puts()).toHaveLength(0)
    title().element.value = '写周报草稿'
    await title().trigger('compositionend')
    await vi.advanceTimersByTimeAsync(1199)
    expect(puts()).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(puts().map((r) => r.json)).toEqual([{ title: '写周报草稿' }])
  })

  // [case, steps, saved, line break prevented]
  it.each([
    ['Enter while composing', [['compositionstart'], ['keydown', { key: 'Enter', isComposing: true }]], false, false],
    [
      "the engine's 229 Enter after the composition ended",
      [['compositionstart'], ['compositionend'], ['keydown', { key: 'Enter', keyCode: 229 }]],
      false,
      false,
    ],
    [
      'an Enter within 150 ms of the composition end',
      [['compositionstart'], ['compositionend'], ['wait', 100], ['keydown', { key: 'Enter' }]],
      false,
      true,
    ],
    [
      'an Enter 151 ms after the composition end',
      [['compositionstart'], ['compositionend'], ['wait', 151], ['keydown', { key: 'Enter' }]],
      true,
      true,
    ],
  ])('%s', async (_name, steps, saved, prevented) => {
    mountEditor()
    title().element.focus()
    title().element.value = '周报'
    let lastKey = null
    for (const [type, arg] of steps) {
      if (type === 'wait') {
        vi.setSystemTime(Date.now() + arg)
        continue
      }
      if (type === 'keydown') {
        lastKey = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...arg })
        if (arg.keyCode) Object.defineProperty(lastKey, 'keyCode', { value: arg.keyCode })
        title().element.dispatchEvent(lastKey)
      } else {
        await title().trigger(type)
      }
    }
    // Nothing but the Enter itself may save: the composition end's own timer is cancelled.
    await settle()
    const sentByEnter = puts().length
    expect(sentByEnter > 0).toBe(saved)
    expect(lastKey.defaultPrevented).toBe(prevented)
  })
})

describe('adopting text from elsewhere', () => {
  it('keeps the title field while the user types content, and never writes the other title back', async () => {
    mountEditor()
    content().element.focus()
    await content().setValue('我在写正文')
    upsertItem(server.editElsewhere(7, { title: '别处改的标题' }))
    await settle()
    expect(title().element.value).toBe('写周报')
    await vi.advanceTimersByTimeAsync(1200)
    expect(puts().map((r) => r.json)).toEqual([{ content: '我在写正文' }])
    await settle()
    content().element.blur()
    await title().trigger('focusout')
    await title().trigger('blur')
    await vi.advanceTimersByTimeAsync(3000)
    expect(puts()).toHaveLength(1)
    expect(server.items.get(7).title).toBe('别处改的标题')
  })

  it('takes a title changed elsewhere when nothing in the editor has focus', async () => {
    mountEditor()
    upsertItem(server.editElsewhere(7, { title: '新标题' }))
    await settle()
    expect(title().element.value).toBe('新标题')
  })
})

describe('controls that save at once', () => {
  beforeEach(() => {
    setCollections({
      lists: [{ id: 3, name: '工作' }],
      groups: [{ id: 4, name: '家' }],
      tags: [
        { id: 8, name: '急' },
        { id: 9, name: '慢' },
      ],
    })
  })

  // [case, action, body]
  it.each([
    [
      'urgency',
      async () => {
        await wrapper.find('.urgency-button').trigger('click')
        await wrapper.findAll('.urgency-menu .pop-item')[2].trigger('click')
      },
      { sortNo: 3 },
    ],
    [
      'colour',
      async () => {
        await wrapper.find('.color-button').trigger('click')
        await wrapper.find('.color-dot[title="#30a46c"]').trigger('click')
      },
      { color: '#30a46c' },
    ],
    ['star', () => wrapper.find('.star-button').trigger('click'), { pinned: 1 }],
    ['list', () => wrapper.find('.list-select').setValue('3'), { listId: 3 }],
    [
      'group back to none',
      async () => {
        upsertItem({ ...appState.items[7], groupId: 4 })
        await settle()
        await wrapper.find('.group-select').setValue('0')
      },
      { groupId: 0 },
    ],
    [
      'a tag',
      async () => {
        await wrapper.find('.tag-button').trigger('click')
        await settle()
        document.querySelectorAll('.tag-option')[1].click()
      },
      { tagIds: [9] },
    ],
  ])('%s sends its one field', async (_name, act, body) => {
    mountEditor()
    await act()
    await settle()
    expect(puts().map((r) => r.json)).toEqual([body])
  })

  it('choosing the current urgency sends nothing', async () => {
    mountEditor()
    await wrapper.find('.urgency-button').trigger('click')
    await wrapper.findAll('.urgency-menu .pop-item')[0].trigger('click')
    await settle()
    expect(puts()).toHaveLength(0)
    expect(wrapper.find('.urgency-menu').exists()).toBe(false)
  })

  it('works the star out from the latest record, not the one it was opened with', async () => {
    mountEditor()
    upsertItem(server.editElsewhere(7, { pinned: 1 }))
    await settle()
    await wrapper.find('.star-button').trigger('click')
    await settle()
    expect(puts().map((r) => r.json)).toEqual([{ pinned: 0 }])
  })

  it('creates a tag on Enter and adds it; an empty name or a composing Enter creates nothing', async () => {
    mountEditor()
    await wrapper.find('.tag-button').trigger('click')
    await settle()
    const input = document.querySelector('.tag-new')
    const keyup = (init) => input.dispatchEvent(new KeyboardEvent('keyup', { key: 'Enter', bubbles: true, ...init }))
    input.value = '   '
    input.dispatchEvent(new Event('input'))
    keyup()
    input.value = '新标签'
    input.dispatchEvent(new Event('input'))
    keyup({ isComposing: true })
    await settle()
    expect(server.sent('POST', /\/collection/)).toHaveLength(0)
    keyup()
    await settle()
    expect(server.sent('POST', /\/collection/).map((r) => r.json)).toEqual([{ name: '新标签', sortNo: 0 }])
    expect(puts().map((r) => r.json)).toEqual([{ tagIds: [500] }])
    expect(appState.collections.tags.map((t) => t.name)).toContain('新标签')
  })
})

describe('delete', () => {
  it('takes two clicks within 3 s', async () => {
    mountEditor()
    const button = () => wrapper.find('.delete-button')
    await button().trigger('click')
    expect(button().text()).toBe('确认删除？')
    await vi.advanceTimersByTimeAsync(3000)
    expect(button().text()).toBe('删除')
    await button().trigger('click')
    await button().trigger('click')
    await settle()
    expect(server.sent('DELETE', /\/item\/7$/)).toHaveLength(1)
    expect(appState.items[7]).toBeUndefined()
    expect(wrapper.emitted('deleted')).toEqual([[7]])
  })

  // [case, answer]
  it.each([
    ['a refused delete (false answer)', ok(false)],
    ['a failed request', fail(500, 'x')],
  ])('%s is not shown as done', async (_name, answer) => {
    server.fault('DELETE', /\/item\/7$/, answer)
    mountEditor()
    await wrapper.find('.delete-button').trigger('click')
    await wrapper.find('.delete-button').trigger('click')
    await settle()
    expect(toastState.msg).toBe('删除失败：网络异常或登录已过期')
    expect(appState.items[7]).toBeDefined()
    expect(wrapper.emitted('deleted')).toBeUndefined()
    expect(wrapper.find('.delete-button').text()).toBe('删除')
  })

  it('saves nothing more to an item it deleted', async () => {
    mountEditor()
    await typeTitle('删之前打的字')
    await wrapper.find('.delete-button').trigger('click')
    await wrapper.find('.delete-button').trigger('click')
    await settle()
    wrapper.unmount()
    wrapper = undefined
    await vi.advanceTimersByTimeAsync(5000)
    expect(puts()).toHaveLength(0)
  })
})

describe('subtasks', () => {
  it('adds one with the current time when the to-do has no date', async () => {
    upsertItem({ ...ITEM, dueAt: null })
    mountEditor()
    await wrapper.find('.add-sub').trigger('click')
    const input = wrapper.find('.sub-add-input')
    await input.setValue('子任务一')
    await input.trigger('keydown', { key: 'Enter' })
    await settle()
    expect(server.sent('POST', /\/item$/).map((r) => r.json)).toEqual([
      { type: 2, title: '子任务一', parentId: 7, dueAt: START },
    ])
    expect(wrapper.find('.sub-add').exists()).toBe(false)
    expect(wrapper.find('.sub-summary').text()).toBe('子任务 0/1')
  })

  it('opens the add row with Tab in the title, after saving it', async () => {
    mountEditor()
    await typeTitle('Tab 之前')
    await title().trigger('keydown', { key: 'Tab' })
    await settle()
    expect(puts().map((r) => r.json)).toEqual([{ title: 'Tab 之前' }])
    expect(wrapper.find('.sub-add-input').exists()).toBe(true)
  })

  describe('inline titles', () => {
    const SUB = { id: 70, type: 2, title: '旧子任务', parentId: 7, done: 0, updateTime: 1 }
    beforeEach(() => {
      server.items.set(70, { ...SUB })
      upsertItem(SUB)
    })
    const subPuts = () => server.sent('PUT', /\/item\/70$/)

    // [case, steps, bodies]
    it.each([
      ['Enter then leaving saves once', ['edit', 'enter', 'blur'], [{ title: '新子任务' }]],
      ['Escape saves nothing', ['edit', 'escape', 'blur'], []],
      ['leaving saves', ['edit', 'blur'], [{ title: '新子任务' }]],
      ['a composing Enter saves nothing', ['edit', 'composingEnter'], []],
    ])('%s', async (_name, steps, bodies) => {
      mountEditor()
      const input = wrapper.find('.sub-title')
      for (const step of steps) {
        if (step === 'edit') {
          await input.trigger('focus')
          await input.setValue('新子任务')
        } else if (step === 'enter') await input.trigger('keydown', { key: 'Enter' })
        else if (step === 'escape') await input.trigger('keydown', { key: 'Escape' })
        else if (step === 'blur') await input.trigger('blur')
        else if (step === 'composingEnter') await input.trigger('keydown', { key: 'Enter', isComposing: true })
      }
      await settle()
      expect(subPuts().map((r) => r.json)).toEqual(bodies)
    })
  })
})

describe('the date button', () => {
  it.each([
    [START - 86400000, '超期1天 3月9日', 'tone-overdue'],
    [START + 3 * 86400000, '周五 3月13日', 'tone-due'],
    [null, '日期与提醒', 'tone-none'],
  ])('due %s reads %s', async (dueAt, text, tone) => {
    upsertItem({ ...ITEM, dueAt })
    mountEditor()
    expect(wrapper.find('.date-button').text()).toBe(text)
    expect(wrapper.find('.date-button').classes()).toContain(tone)
  })
})
