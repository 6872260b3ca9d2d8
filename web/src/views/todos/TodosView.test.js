import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { isProxy } from 'vue'
import { fail, ok } from '../../core/server.fixture.js'
import { installFakeBridge } from '../../framework/bridge.fixture.js'
import { appState, replaceAllItems, setCollections, upsertItem } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import TodosView from './TodosView.vue'
import { installTodoServer } from '../../core/todoServer.fixture.js'

const START = new Date(2026, 2, 10, 10, 0).getTime()
const HOUR = 3600000
const todo = (id, fields = {}) => ({
  id,
  type: 2,
  title: `t${id}`,
  content: '',
  done: 0,
  pinned: 0,
  sortNo: 0,
  parentId: null,
  createTime: id,
  updateTime: 100 + id,
  ...fields,
})
const ITEMS = [
  todo(1, { title: '周报', dueAt: START + HOUR }),
  todo(2, { title: '买菜' }),
  todo(3, { title: '交房租', dueAt: START + 2 * HOUR }),
]

const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: START })
  localStorage.setItem('tidlo-todo-sort-hint', '1')
  server = installTodoServer(ITEMS)
  for (const item of ITEMS) upsertItem(item)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function mountView() {
  wrapper = mount(TodosView, { attachTo: document.body, global: { stubs: { TodoSidebar: true } } })
  await settle()
  return wrapper
}

const rowIds = () => wrapper.findAll('.todo-row').map((r) => Number(r.attributes('data-row-id')))
const row = (id) => wrapper.find(`.todo-row[data-row-id="${id}"]`)
const sidebar = () => wrapper.findComponent({ name: 'TodoSidebar' })

async function showView(key) {
  sidebar().vm.$emit('update:viewKey', key)
  await settle()
}

async function openMenu(id) {
  await row(id).trigger('contextmenu', { clientX: 40, clientY: 60 })
}

describe('rows', () => {
  it("lists today's to-dos by due time, with the header title and count", async () => {
    await mountView()
    expect(rowIds()).toEqual([1, 3, 2])
    expect(wrapper.find('.list-title').text()).toBe('今天')
    expect(wrapper.find('.list-count').text()).toBe('3')
  })

  it('shows server text as text and colours only as a colour', async () => {
    upsertItem(
      todo(4, {
        title: '<img src=x onerror="alert(1)">',
        color: 'red;background:url(//evil.test/x)',
        content: '<b>正文</b>',
      }),
    )
    await mountView()
    expect(row(4).find('img').exists()).toBe(false)
    expect(row(4).find('.row-title-text').text()).toBe('<img src=x onerror="alert(1)">')
    expect(row(4).find('.row-title-text').attributes('style')).toBeUndefined()
    expect(row(4).find('.row-content').text()).toBe('<b>正文</b>')
  })

  it('hands the sidebar its counts, clock and trash list', async () => {
    await mountView()
    expect(sidebar().props()).toMatchObject({
      viewKey: 'today',
      dimension: 'group',
      counts: { today: 3, all: 3, trash: 0 },
      clock: START,
    })
  })

  it('shows the reorder hint once', async () => {
    localStorage.removeItem('tidlo-todo-sort-hint')
    await mountView()
    expect(toastState.msg).toBe('按住任务行上下拖动可排序；也可用行尾 ▲▼')
    expect(localStorage.getItem('tidlo-todo-sort-hint')).toBe('1')
  })

  it('moves a row across midnight once the 60-s clock ticks', async () => {
    upsertItem(todo(4, { dueAt: new Date(2026, 2, 11, 9, 0).getTime() }))
    await mountView()
    expect(rowIds()).not.toContain(4)
    vi.setSystemTime(new Date(2026, 2, 11, 0, 0, 30).getTime())
    await vi.advanceTimersByTimeAsync(60000)
    expect(rowIds()).toContain(4)
  })
})

describe('tick, pin and delete against the server', () => {
  it('ticks a row done through the server and keeps it after the open rows', async () => {
    await mountView()
    await row(1).find('.row-check').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/1$/).map((r) => r.json)).toEqual([{ done: 1 }])
    expect(appState.items[1].done).toBe(1)
    expect(rowIds()).toEqual([3, 2, 1])
  })

  it('keeps the row open when the tick fails', async () => {
    server.fault('PUT', /\/item\/1$/, fail(500, 'x'))
    await mountView()
    await row(1).find('.row-check').trigger('click')
    await settle()
    expect(toastState.msg).toBe('操作失败：网络异常或登录已过期')
    expect(appState.items[1].done).toBe(0)
  })

  it.each([
    ['success', null, 1, ''],
    ['failure', fail(500, 'x'), 0, '置顶失败：网络异常或登录已过期'],
    ['an answer that is no item', ok(null), 0, '置顶失败：网络异常或登录已过期'],
  ])('pins from the row menu: %s', async (_name, fault, pinned, toast) => {
    if (fault) server.fault('PUT', /\/item\/3$/, fault)
    await mountView()
    await openMenu(3)
    expect(wrapper.find('.row-menu').text()).toContain('置顶')
    await wrapper.findAll('.menu-item')[0].trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/3$/).map((r) => r.json)).toEqual([{ pinned: 1 }])
    expect(appState.items[3].pinned).toBe(pinned)
    expect(toastState.msg).toBe(toast)
    expect(wrapper.find('.row-menu').exists()).toBe(false)
  })

  it('deletes from the row menu: the row goes, the selection clears, the trash reloads at once', async () => {
    await mountView()
    await row(3).trigger('click')
    expect(appState.todoSelId).toBe(3)
    const trashLoads = server.sent('GET', /\/trash$/).length
    await openMenu(3)
    await wrapper.find('.menu-item.danger').trigger('click')
    await settle()
    expect(appState.items[3]).toBeUndefined()
    expect(rowIds()).toEqual([1, 2])
    expect(appState.todoSelId).toBeNull()
    expect(localStorage.getItem('tidlo-todo-sel')).toBeNull()
    expect(server.sent('GET', /\/trash$/).length).toBe(trashLoads + 1)
    expect(wrapper.vm.$.setupState.trashList.map((t) => t.id)).toEqual([3])
  })

  it.each([
    ['refused by the server (false answer)', ok(false)],
    ['failed', fail(500, 'x')],
  ])('a delete %s is not shown as done', async (_name, answer) => {
    server.fault('DELETE', /\/item\/3$/, answer)
    await mountView()
    await row(3).trigger('click')
    await openMenu(3)
    await wrapper.find('.menu-item.danger').trigger('click')
    await settle()
    expect(toastState.msg).toBe('删除失败：网络异常或登录已过期')
    expect(appState.items[3]).toBeDefined()
    expect(rowIds()).toEqual([1, 3, 2])
    expect(appState.todoSelId).toBe(3)
    expect(wrapper.find('.todo-editor').exists()).toBe(true)
  })

  it('closes the row menu on Escape and on a press outside it', async () => {
    await mountView()
    await openMenu(1)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await settle()
    expect(wrapper.find('.row-menu').exists()).toBe(false)
    await openMenu(1)
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await settle()
    expect(wrapper.find('.row-menu').exists()).toBe(false)
  })
})

describe('rename', () => {
  // [case, steps, bodies]
  it.each([
    ['Enter then leaving the field sends one save', ['type', 'enter', 'blur'], [{ title: '新名字' }]],
    ['Escape saves nothing, also when the field then loses focus', ['type', 'escape', 'blur'], []],
    ['leaving the field commits', ['type', 'blur'], [{ title: '新名字' }]],
    ['the Enter that picks a candidate does not commit', ['type', 'composingEnter', 'blur'], [{ title: '新名字' }]],
    ['only spaces send nothing', ['spaces', 'enter'], []],
    ['the same title sends nothing', ['same', 'enter'], []],
  ])('%s', async (_name, steps, bodies) => {
    await mountView()
    await row(1).find('.row-title').trigger('dblclick')
    const input = row(1).find('.rename-input')
    expect(input.element.value).toBe('周报')
    for (const step of steps) {
      if (step === 'type') await input.setValue('  新名字 ')
      else if (step === 'spaces') await input.setValue('   ')
      else if (step === 'same') await input.setValue(' 周报 ')
      else if (step === 'enter') await input.trigger('keydown', { key: 'Enter' })
      else if (step === 'composingEnter') await input.trigger('keydown', { key: 'Enter', isComposing: true })
      else if (step === 'escape') await input.trigger('keydown', { key: 'Escape' })
      else if (step === 'blur') await input.trigger('blur')
    }
    await settle()
    expect(server.sent('PUT', /\/item\/1$/).map((r) => r.json)).toEqual(bodies)
  })

  it('shows the failure and keeps the old title', async () => {
    server.fault('PUT', /\/item\/1$/, fail(500, 'x'))
    await mountView()
    await row(1).find('.row-title').trigger('dblclick')
    await row(1).find('.rename-input').setValue('新名字')
    await row(1).find('.rename-input').trigger('keydown', { key: 'Enter' })
    await settle()
    expect(toastState.msg).toBe('保存失败：网络异常或登录已过期')
    expect(row(1).find('.row-title-text').text()).toBe('周报')
  })
})

describe('manual order', () => {
  function dataTransfer() {
    const data = {}
    return {
      setData: (t, v) => {
        data[t] = v
      },
      getData: (t) => data[t],
      effectAllowed: '',
      dropEffect: '',
    }
  }

  it('stores the dragged order for the view key and mutes clicks for 250 ms', async () => {
    await mountView()
    const dt = dataTransfer()
    await row(1).trigger('dragstart', { dataTransfer: dt })
    expect(document.body.style.userSelect).toBe('none')
    await row(2).trigger('dragover', { dataTransfer: dt })
    expect(row(2).classes()).toContain('drop-target')
    await row(2).trigger('drop', { dataTransfer: dt })
    await row(1).trigger('dragend')
    expect(rowIds()).toEqual([3, 2, 1])
    expect(JSON.parse(localStorage.getItem('tidlo-todo-manual-order'))).toEqual({ today: [3, 2, 1] })
    expect(document.body.style.userSelect).toBe('')
    await row(3).trigger('click')
    expect(appState.todoSelId).not.toBe(3)
    await vi.advanceTimersByTimeAsync(250)
    await row(3).trigger('click')
    expect(appState.todoSelId).toBe(3)
  })

  it('ignores a drop of text dragged in from elsewhere', async () => {
    await mountView()
    const dt = dataTransfer()
    dt.setData('text/plain', 'junk')
    await row(2).trigger('dragover', { dataTransfer: dt })
    await row(2).trigger('drop', { dataTransfer: dt })
    expect(rowIds()).toEqual([1, 3, 2])
    expect(localStorage.getItem('tidlo-todo-manual-order')).toBeNull()
  })

  it('moves rows with the arrows, disabled at the ends', async () => {
    await mountView()
    expect(row(1).find('[title="上移一位"]').attributes('disabled')).toBeDefined()
    expect(row(2).find('[title="下移一位"]').attributes('disabled')).toBeDefined()
    await row(2).find('[title="上移一位"]').trigger('click')
    expect(rowIds()).toEqual([1, 2, 3])
    expect(appState.todoSelId).toBeNull()
    await showView('all')
    expect(rowIds()).toEqual([1, 3, 2])
  })

  it('keeps the sort menu choice and the pin-first switch in storage', async () => {
    await mountView()
    await wrapper.find('.sort-button').trigger('click')
    await wrapper.find('.pin-first').trigger('click')
    expect(localStorage.getItem('tidlo-todo-pin-first')).toBe('0')
    expect(wrapper.find('.sort-menu').exists()).toBe(true)
    await wrapper.findAll('.sort-option')[3].trigger('click')
    expect(localStorage.getItem('tidlo-todo-sort')).toBe('title')
    expect(wrapper.find('.sort-menu').exists()).toBe(false)
    expect(rowIds()).toEqual([3, 2, 1])
  })
})

describe('trash', () => {
  beforeEach(() => {
    server.trash.set(9, todo(9, { title: '旧事', deleted: 1, updateTime: new Date(2026, 2, 5, 8, 7).getTime() }))
  })

  it("lists the server's trash", async () => {
    await mountView()
    await showView('trash')
    expect(wrapper.find('.trash-title').text()).toBe('旧事')
    expect(wrapper.find('.trash-time').text()).toBe('删除于 3-05 08:07')
    expect(wrapper.find('.list-count').text()).toBe('1')
  })

  it.each([
    ['success', null, true, '已恢复'],
    ['failure', fail(500, 'x'), false, '恢复失败：网络异常或登录已过期'],
  ])('restores: %s', async (_name, fault, restored, toast) => {
    if (fault) server.fault('PUT', /\/item\/restore\/9$/, fault)
    await mountView()
    await showView('trash')
    await wrapper.find('.trash-restore').trigger('click')
    await settle()
    expect(Boolean(appState.items[9])).toBe(restored)
    expect(wrapper.findAll('.trash-row')).toHaveLength(restored ? 0 : 1)
    expect(toastState.msg).toBe(toast)
  })

  it('purges on a second click within 3 s; clicks 3.1 s apart purge nothing', async () => {
    await mountView()
    await showView('trash')
    const purge = () => wrapper.find('.trash-purge')
    await purge().trigger('click')
    expect(purge().text()).toBe('确认彻底删？')
    await vi.advanceTimersByTimeAsync(3100)
    expect(purge().text()).toBe('彻底删除')
    await purge().trigger('click')
    await vi.advanceTimersByTimeAsync(3100)
    expect(server.sent('DELETE', /purge/)).toHaveLength(0)
    await purge().trigger('click')
    await vi.advanceTimersByTimeAsync(2900)
    await purge().trigger('click')
    await settle()
    expect(server.sent('DELETE', /purge\/9$/)).toHaveLength(1)
    expect(wrapper.findAll('.trash-row')).toHaveLength(0)
  })

  it('stays armed after a failed purge, so the next click retries at once', async () => {
    server.fault('DELETE', /purge\/9$/, fail(500, 'x'))
    await mountView()
    await showView('trash')
    const purge = () => wrapper.find('.trash-purge')
    await purge().trigger('click')
    await purge().trigger('click')
    await settle()
    expect(toastState.msg).toBe('彻底删除失败：网络异常或登录已过期')
    await vi.advanceTimersByTimeAsync(10000)
    expect(purge().text()).toBe('确认彻底删？')
    server.clearFaults()
    await purge().trigger('click')
    await settle()
    expect(server.sent('DELETE', /purge\/9$/)).toHaveLength(2)
    expect(wrapper.findAll('.trash-row')).toHaveLength(0)
  })

  it('reloads 350 ms after the last of several syncs', async () => {
    await mountView()
    const loads = () => server.sent('GET', /\/trash$/).length
    expect(loads()).toBe(1)
    for (const t of [1, 2, 3]) {
      appState.syncTime = t
      await vi.advanceTimersByTimeAsync(200)
    }
    expect(loads()).toBe(1)
    await vi.advanceTimersByTimeAsync(150)
    expect(loads()).toBe(2)
  })

  it('draws a window of a 10,000-row trash; the row found at its end restores and purges itself', async () => {
    for (let id = 10_000; id < 20_000; id += 1) server.trash.set(id, todo(id, { title: `旧 ${id}`, deleted: 1 }))
    await mountView()
    await showView('trash')
    const drawn = () => wrapper.findAll('.trash-row .trash-title').map((t) => t.text())
    expect(wrapper.find('.list-count').text()).toBe('10001')
    // Read-only records: neither the list nor its rows are wrapped for change tracking.
    const list = wrapper.vm.$.setupState.trashList
    expect([isProxy(list), isProxy(list[0])]).toEqual([false, false])
    expect(drawn().length).toBeGreaterThan(5)
    expect(drawn().length).toBeLessThan(80)
    const body = wrapper.find('.list-body').element
    body.scrollTop = 10_001 * 48
    body.dispatchEvent(new Event('scroll'))
    await settle()
    expect(drawn()).toContain('旧 19999')
    expect(drawn()).not.toContain('旧事')
    expect(drawn().length).toBeLessThan(80)
    const rowOf = (title) => wrapper.findAll('.trash-row').find((r) => r.find('.trash-title').text() === title)
    await rowOf('旧 19999').find('.trash-restore').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/restore\/\d+$/).map((r) => r.path.split('/').pop())).toEqual(['19999'])
    expect(appState.items[19_999]).toBeTruthy()
    const purge = () => rowOf('旧 19998').find('.trash-purge')
    await purge().trigger('click')
    await purge().trigger('click')
    await settle()
    expect(server.sent('DELETE', /purge\/\d+$/).map((r) => r.path.split('/').pop())).toEqual(['19998'])
    expect(wrapper.find('.list-count').text()).toBe('9999')
  })

  it('names a failed load only while the trash is shown', async () => {
    server.fault('GET', /\/trash$/, fail(500, 'x'))
    await mountView()
    expect(toastState.msg).toBe('')
    await showView('trash')
    await vi.advanceTimersByTimeAsync(350)
    expect(toastState.msg).toBe('加载垃圾箱失败')
  })
})

describe('quick add and selection', () => {
  it.each([
    ['tag:7', { tagIds: [7] }],
    ['urg:3', {}],
    ['list:2', { listId: 2 }],
  ])('adds under %s with %j, selects the new to-do and opens its editor', async (key, extra) => {
    setCollections({ lists: [{ id: 2, name: '工作' }], groups: [], tags: [{ id: 7, name: '急' }] })
    await mountView()
    await showView(key)
    const input = wrapper.find('.quick-add-input')
    await input.setValue('新任务')
    await input.trigger('keyup', { key: 'Enter' })
    await settle()
    const [create] = server.sent('POST', /\/item$/)
    expect(create.json).toEqual({
      type: 2,
      title: '新任务',
      dueAt: START,
      endAt: new Date(2026, 2, 10, 23, 59, 59).getTime(),
      ...extra,
    })
    expect(appState.todoSelId).toBe(500)
    expect(localStorage.getItem('tidlo-todo-sel')).toBe('500')
    expect(wrapper.find('.todo-editor .title-field').element.value).toBe('新任务')
  })

  it('switches from done to today after an add', async () => {
    await mountView()
    await showView('done')
    expect(wrapper.find('.quick-add').exists()).toBe(true)
    await wrapper.find('.quick-add-input').setValue('x')
    await wrapper.find('.quick-add-input').trigger('keyup', { key: 'Enter' })
    await settle()
    expect(sidebar().props('viewKey')).toBe('today')
  })

  it('names a failed add', async () => {
    server.fault('POST', /\/item$/, fail(500, 'x'))
    await mountView()
    await wrapper.find('.quick-add-input').setValue('x')
    await wrapper.find('.quick-add-input').trigger('keyup', { key: 'Enter' })
    await settle()
    expect(toastState.msg).toBe('添加失败：网络异常或登录已过期')
  })

  it.each([
    ['the stored to-do when it is open', '2', 2],
    ['the first due row when the stored one is done', '4', 1],
    ['the first due row without a stored one', null, 1],
  ])('restores %s once the items arrive', async (_name, stored, selected) => {
    if (stored) localStorage.setItem('tidlo-todo-sel', stored)
    await mountView()
    expect(appState.todoSelId).toBeNull()
    replaceAllItems([...ITEMS, todo(4, { done: 1 })])
    await settle()
    expect(appState.todoSelId).toBe(selected)
    expect(wrapper.find('.todo-editor').exists()).toBe(true)
  })

  it('shows the empty detail without a selection', async () => {
    await mountView()
    expect(wrapper.find('.detail-empty').text()).toContain('选择左侧任务查看详情')
  })
})

describe('other windows and the calendar', () => {
  it('selects a to-do the edit popover created', async () => {
    const bridge = installFakeBridge({ label: 'main' })
    try {
      await mountView()
      await showView('trash')
      bridge.fire('tidlo-item-created', todo(42, { title: '弹窗建的' }))
      await settle()
      expect(appState.todoSelId).toBe(42)
      expect(sidebar().props('viewKey')).toBe('today')
      wrapper.unmount()
      wrapper = undefined
      await settle()
      expect(bridge.listenerCount('tidlo-item-created')).toBe(0)
    } finally {
      bridge.uninstall()
    }
  })

  it.each([
    ['a done to-do opens the done list', { done: 1 }, 'done'],
    ['an open one outside the week opens all', { dueAt: START + 20 * 24 * HOUR }, 'all'],
  ])('%s on a jump', async (_name, fields, key) => {
    upsertItem(todo(5, fields))
    await mountView()
    await showView('week')
    appState.todoSelId = 5
    appState.todoJumpAt = Date.now()
    await settle()
    expect(sidebar().props('viewKey')).toBe(key)
  })

  it("keeps a fresh jump's target over the stored selection", async () => {
    localStorage.setItem('tidlo-todo-sel', '2')
    upsertItem(todo(5, { dueAt: START + 20 * 24 * HOUR }))
    appState.todoSelId = 5
    appState.todoJumpAt = Date.now()
    await mountView()
    replaceAllItems([...ITEMS, todo(5, { dueAt: START + 20 * 24 * HOUR })])
    await settle()
    expect(appState.todoSelId).toBe(5)
    expect(sidebar().props('viewKey')).toBe('all')
  })
})

describe('a long list renders only the rows in sight', () => {
  const LONG = Array.from({ length: 2000 }, (_, i) => todo(10 + i, { title: `长 ${i}`, updateTime: 5000 - i }))
  const VIEWPORT = 480
  const body = () => wrapper.find('.list-body').element

  beforeEach(() => {
    // A laid-out list: rows 48 px high in a 480-px column, and element scrolling as a browser does it.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function () {
      return this.classList.contains('list-body') ? VIEWPORT : 0
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(48)
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function () {
      const rows = this.querySelector?.('.list-rows')
      return rows ? parseInt(rows.style.height, 10) : 0
    })
    HTMLElement.prototype.scrollTo = function ({ top }) {
      this.scrollTop = top
      this.dispatchEvent(new Event('scroll'))
    }
    server = installTodoServer([...ITEMS, ...LONG])
    replaceAllItems([...ITEMS, ...LONG])
  })
  afterEach(() => {
    delete HTMLElement.prototype.scrollTo
  })

  async function scrollTo(top) {
    body().scrollTop = top
    body().dispatchEvent(new Event('scroll'))
    await settle()
  }

  it('draws a screenful of "all" and counts every row in the header', async () => {
    await mountView()
    await showView('all')
    expect(wrapper.find('.list-count').text()).toBe('2003')
    expect(rowIds().length).toBeGreaterThanOrEqual(VIEWPORT / 48)
    expect(rowIds().length).toBeLessThan(40)
    expect(rowIds().slice(0, 3)).toEqual([1, 3, 10])
    expect(wrapper.find('.list-rows').attributes('style')).toContain(`height: ${2003 * 48}px`)
  })

  it('ticks the last row once scrolled to the bottom, through the server', async () => {
    await mountView()
    await showView('all')
    expect(row(2009).exists()).toBe(false)
    await scrollTo(2003 * 48 - VIEWPORT)
    expect(row(2009).exists()).toBe(true)
    expect(row(1).exists()).toBe(false)
    await row(2009).find('.row-check').trigger('click')
    await settle()
    expect(server.sent('PUT', /\/item\/2009$/).map((r) => r.json)).toEqual([{ done: 1 }])
  })

  it('keeps the selected row and the dragged row drawn while scrolled away', async () => {
    await mountView()
    await showView('all')
    await row(10).trigger('click')
    await row(11).trigger('dragstart', { dataTransfer: { setData: () => {}, effectAllowed: '' } })
    await scrollTo(1000 * 48)
    expect(row(10).exists()).toBe(true)
    expect(row(11).exists()).toBe(true)
    await row(11).trigger('dragend')
    await settle()
    expect(row(11).exists()).toBe(false)
    expect(row(10).exists()).toBe(true)
  })

  it('drops a far row on a near one in the manual order', async () => {
    await mountView()
    await showView('all')
    const dt = { setData: () => {}, effectAllowed: '', dropEffect: '' }
    await scrollTo(1500 * 48)
    const far = rowIds()[10]
    await row(far).trigger('dragstart', { dataTransfer: dt })
    await scrollTo(0)
    await row(3).trigger('dragover', { dataTransfer: dt })
    await row(3).trigger('drop', { dataTransfer: dt })
    await settle()
    expect(rowIds().slice(0, 3)).toEqual([1, far, 3])
    expect(JSON.parse(localStorage.getItem('tidlo-todo-manual-order')).all.slice(0, 3)).toEqual([1, far, 3])
  })

  it('scrolls a jump target far down the list into the middle', async () => {
    await mountView()
    await showView('all')
    appState.todoSelId = 1800
    appState.todoJumpAt = Date.now()
    await vi.advanceTimersByTimeAsync(50)
    expect(row(1800).exists()).toBe(true)
    expect(body().scrollTop).toBeGreaterThan(1500 * 48)
  })
})
