import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { fail, installFakeServer, ok, TEST_BASE } from '../../core/server.fixture.js'
import { dimensionPrefs, reloadPrefs, smartLists } from '../../core/prefs.js'
import { setServerBase } from '../../core/server.js'
import { resetSessionState } from '../../core/session.js'
import { appState, resetAppState, setCollections, upsertItem } from '../../core/store.js'
import { resetSyncState } from '../../core/sync.js'
import { answerConfirm, confirmState, resetToastState, toastState } from '../../core/toast.js'
import TodoSidebar from './TodoSidebar.vue'

const CLOCK = new Date(2026, 2, 10, 12, 0).getTime()
const HOUR = 3_600_000
const DAY = 24 * HOUR

const COLLECTIONS = {
  lists: [{ id: 2, name: '工作' }],
  groups: [
    { id: 1, name: '家' },
    { id: 5, name: '旅行' },
  ],
  tags: [{ id: 7, name: '急' }],
}

let wrapper
let server
let responder

// Answers collection requests; tests replace parts of it.
function defaultRespond(req) {
  if (req.method === 'GET' && req.path === '/vintra/tidlo/collections') return ok(COLLECTIONS)
  if (req.method === 'POST' && req.path.startsWith('/vintra/tidlo/collection?'))
    return ok({ id: 41, name: req.json.name, sortNo: 0 })
  return ok(null)
}

beforeEach(() => {
  vi.useFakeTimers({ now: CLOCK, toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  resetAppState()
  reloadPrefs()
  resetToastState()
  setServerBase(TEST_BASE)
  setCollections(COLLECTIONS)
  responder = defaultRespond
  server = installFakeServer((req, n) => responder(req, n))
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  resetSyncState()
  resetSessionState()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.useRealTimers()
  delete document.elementFromPoint
})

function mountSidebar(props = {}) {
  wrapper = mount(TodoSidebar, {
    attachTo: document.body,
    props: {
      viewKey: 'today',
      dimension: 'group',
      clock: CLOCK,
      trashList: [],
      'onUpdate:viewKey': (v) => wrapper?.setProps({ viewKey: v }),
      'onUpdate:dimension': (v) => wrapper?.setProps({ dimension: v }),
      ...props,
    },
  })
  return wrapper
}

// The view's key as the sidebar last set it (also during mount, before the test holds the wrapper).
const lastModel = (name) => wrapper.emitted(`update:${name}`)?.at(-1)?.[0] ?? wrapper.props(name)
const viewKeyNow = () => lastModel('viewKey')
const smartRow = (key) => wrapper.find(`[data-smart-key="${key}"]`)
const smartButton = (key) => smartRow(key).find('.smart-btn')
const smartKeys = () => wrapper.findAll('[data-smart-key]').map((r) => r.attributes('data-smart-key'))
const countText = (row) => row.find('.row-count').text()
const requests = (method) => server.requests.filter((r) => r.method === method)
const writes = () => server.requests.filter((r) => r.method !== 'GET')

function pointer(el, type, { x = 100, y = 100, button = 0, id = 1 } = {}) {
  const target = el.element ?? el
  target.dispatchEvent(
    new PointerEvent(type, { bubbles: true, cancelable: true, button, pointerId: id, clientX: x, clientY: y }),
  )
}

describe('counts', () => {
  const todo = (id, fields) => upsertItem({ id, type: 2, title: `#${id}`, updateTime: id, createTime: id, ...fields })

  beforeEach(() => {
    todo(1, { groupId: 1, sortNo: 3 })
    todo(2, { dueAt: CLOCK - DAY })
    todo(3, { endAt: CLOCK + 30 * DAY })
    todo(4, { done: 1, groupId: 1 })
    todo(5, { type: 3, dueAt: CLOCK + DAY, tagIds: [7] })
    todo(6, { parentId: 1, groupId: 1 })
    todo(7, { type: 1, groupId: 1 })
    todo(8, { listId: 2, sortNo: 2, dueAt: CLOCK + 3 * DAY })
  })

  it.each([
    ['today', '3'],
    ['week', '3'],
    ['all', '5'],
    ['trash', '2'],
    ['done', '1'],
  ])('smart row %s shows %s', async (key, n) => {
    mountSidebar({ trashList: [{ id: 90 }, { id: 91 }] })
    expect(countText(smartRow(key))).toBe(n)
  })

  it.each([
    ['urgent', 'urg:3', '1'],
    ['urgent', 'urg:2', '1'],
    ['urgent', 'urg:1', '3'],
    ['group', 'group:1', '1'],
    ['group', 'group:5', '0'],
    ['list', 'list:2', '1'],
    ['tag', 'tag:7', '1'],
  ])('on the %s tab, %s shows %s open to-dos', (dimension, key, n) => {
    mountSidebar({ dimension })
    expect(countText(wrapper.find(`[data-key="${key}"]`))).toBe(n)
  })

  it('warns on today while an open to-do is overdue, and stops once it is done', async () => {
    mountSidebar()
    expect(smartRow('today').find('.row-count').classes()).toContain('warn')
    todo(2, { dueAt: CLOCK - DAY, done: 1 })
    await flushPromises()
    expect(smartRow('today').find('.row-count').classes()).not.toContain('warn')
  })

  it('follows the view clock it is given, not the live time', async () => {
    mountSidebar()
    expect(countText(smartRow('week'))).toBe('3')
    await wrapper.setProps({ clock: CLOCK + 25 * DAY })
    expect(countText(smartRow('week'))).toBe('4')
  })

  it('shows counts handed in by the view as they are', () => {
    mountSidebar({ counts: { today: 9, week: 8, all: 7, done: 6, trash: 5, todayWarn: false, 'group:5': 4 } })
    expect(['today', 'week', 'all', 'trash', 'done'].map((k) => countText(smartRow(k)))).toEqual([
      '9',
      '8',
      '7',
      '5',
      '6',
    ])
    expect(countText(wrapper.find('[data-key="group:5"]'))).toBe('4')
  })
})

describe('smart rows', () => {
  it('lists the stored order without the hidden keys and selects on click', async () => {
    localStorage.setItem('tidlo-smart-order', JSON.stringify(['done', 'today']))
    localStorage.setItem('tidlo-smart-hidden', JSON.stringify(['week']))
    reloadPrefs()
    mountSidebar()
    expect(smartKeys()).toEqual(['done', 'today', 'all', 'trash'])
    expect(smartButton('today').attributes('title')).toBe('左滑可隐藏；右侧 ⠿ 拖动调整顺序')
    await smartButton('trash').trigger('click')
    expect(viewKeyNow()).toBe('trash')
    expect(smartButton('trash').classes()).toContain('active')
  })

  it('a stored view key that is hidden gives way to the first visible list at mount', () => {
    localStorage.setItem('tidlo-smart-hidden', JSON.stringify(['today']))
    reloadPrefs()
    mountSidebar({ viewKey: 'today' })
    expect(viewKeyNow()).toBe('week')
  })

  it('a swipe opens the row, its click is swallowed, and 隐藏 hides the current list', async () => {
    mountSidebar({ viewKey: 'week' })
    const btn = smartButton('week')
    pointer(btn, 'pointerdown', { x: 100 })
    pointer(btn, 'pointermove', { x: 60 })
    await flushPromises()
    expect(btn.attributes('style')).toContain('translateX(-40px)')
    pointer(btn, 'pointerup', { x: 60 })
    await btn.trigger('click')
    expect(btn.attributes('style')).toContain('translateX(-64px)')
    expect(viewKeyNow()).toBe('week')

    const hide = smartRow('week').find('.smart-hide')
    expect([hide.text(), hide.attributes('title')]).toEqual(['隐藏', '从菜单隐藏（可在设置页恢复）'])
    await hide.trigger('click')
    expect(smartKeys()).toEqual(['today', 'all', 'trash', 'done'])
    expect(JSON.parse(localStorage.getItem('tidlo-smart-hidden'))).toEqual(['week'])
    expect(viewKeyNow()).toBe('today')
  })

  it('a 7-px move is a plain click: the row stays closed and is selected', async () => {
    mountSidebar()
    const btn = smartButton('all')
    pointer(btn, 'pointerdown', { x: 100 })
    pointer(btn, 'pointermove', { x: 93 })
    pointer(btn, 'pointerup', { x: 93 })
    await btn.trigger('click')
    expect(btn.attributes('style')).toContain('translateX(0px)')
    expect(viewKeyNow()).toBe('all')
  })

  it('a secondary-button press starts no swipe', async () => {
    mountSidebar()
    const btn = smartButton('all')
    pointer(btn, 'pointerdown', { x: 100, button: 2 })
    pointer(btn, 'pointermove', { x: 40 })
    await flushPromises()
    expect(btn.attributes('style')).toContain('translateX(0px)')
  })

  it('hiding the last visible list is refused with a toast', async () => {
    localStorage.setItem('tidlo-smart-hidden', JSON.stringify(['week', 'all', 'trash', 'done']))
    reloadPrefs()
    mountSidebar()
    await smartRow('today').find('.smart-hide').trigger('click')
    expect(smartKeys()).toEqual(['today'])
    expect(toastState).toMatchObject({ visible: true, msg: '至少保留一个菜单项' })
  })
})

describe('grip reorder', () => {
  // Rows are 32 px high from y = 0 in display order; the hit test answers the row under y.
  function layRows() {
    const rows = wrapper.findAll('[data-smart-key]').map((r) => r.element)
    rows.forEach((el, i) => {
      el.getBoundingClientRect = () => ({
        top: i * 32,
        height: 32,
        bottom: i * 32 + 32,
        left: 0,
        right: 184,
        width: 184,
      })
    })
    document.elementFromPoint = (_x, y) => rows[Math.floor(y / 32)] ?? null
  }

  it('dragging 已完成 above 今天 reorders live and stores the order on release', async () => {
    mountSidebar()
    layRows()
    const grip = smartRow('done').find('.smart-grip')
    expect(grip.attributes('title')).toBe('按住拖动调整顺序')
    pointer(grip, 'pointerdown', { y: 4 * 32 + 16 })
    expect(document.body.style.userSelect).toBe('none')
    pointer(window, 'pointermove', { y: 10 })
    await flushPromises()
    expect(smartKeys()).toEqual(['done', 'today', 'week', 'all', 'trash'])
    expect(smartRow('done').classes()).toContain('lifted')
    expect(localStorage.getItem('tidlo-smart-order')).toBeNull()
    pointer(window, 'pointerup', { y: 10 })
    expect(JSON.parse(localStorage.getItem('tidlo-smart-order'))).toEqual(['done', 'today', 'week', 'all', 'trash'])
    expect(document.body.style.userSelect).toBe('')
    expect(viewKeyNow()).toBe('today')
  })

  it('lands after the target when the pointer is below its middle, hidden keys keeping their place', async () => {
    localStorage.setItem('tidlo-smart-hidden', JSON.stringify(['week']))
    reloadPrefs()
    mountSidebar()
    layRows()
    // display: today, all, trash, done; drag today below the middle of trash (row 2)
    pointer(smartRow('today').find('.smart-grip'), 'pointerdown', { y: 16 })
    pointer(window, 'pointermove', { y: 2 * 32 + 20 })
    pointer(window, 'pointerup', { y: 2 * 32 + 20 })
    expect(JSON.parse(localStorage.getItem('tidlo-smart-order'))).toEqual(['week', 'all', 'trash', 'today', 'done'])
  })

  it('less than 5 px of travel stores nothing, and the press selects nothing', async () => {
    mountSidebar({ viewKey: 'week' })
    layRows()
    const grip = smartRow('done').find('.smart-grip')
    pointer(grip, 'pointerdown', { y: 4 * 32 + 16 })
    pointer(window, 'pointermove', { y: 4 * 32 + 12 })
    pointer(window, 'pointerup', { y: 4 * 32 + 12 })
    await grip.trigger('click')
    expect(localStorage.getItem('tidlo-smart-order')).toBeNull()
    expect(smartLists.order).toEqual(['today', 'week', 'all', 'trash', 'done'])
    expect(viewKeyNow()).toBe('week')
  })

  it('ignores another pointer', async () => {
    mountSidebar()
    layRows()
    pointer(smartRow('done').find('.smart-grip'), 'pointerdown', { y: 4 * 32 + 16, id: 1 })
    pointer(window, 'pointermove', { y: 10, id: 2 })
    pointer(window, 'pointerup', { y: 10, id: 2 })
    expect(smartKeys()).toEqual(['today', 'week', 'all', 'trash', 'done'])
    pointer(window, 'pointerup', { y: 10, id: 1 })
  })
})

describe('dimension tabs', () => {
  it('start on 分组; a tab click changes the tab, not the list', async () => {
    wrapper = mount(TodoSidebar, { props: { viewKey: 'week' } })
    expect(wrapper.find('.dim-tab.active').text()).toBe('分组')
    expect(wrapper.findAll('.dim-tab').map((t) => t.text())).toEqual(['清单', '分组', '标签', '紧急'])
    await wrapper.find('[data-dim="tag"]').trigger('click')
    expect(wrapper.emitted('update:dimension')).toEqual([['tag']])
    expect(wrapper.emitted('update:viewKey')).toBeUndefined()
  })

  it('the urgency tab has rows and no ＋; collection tabs list their collections', async () => {
    mountSidebar({ dimension: 'urgent' })
    expect(wrapper.find('.dim-add').exists()).toBe(false)
    expect(wrapper.findAll('.dim-row').map((r) => r.find('.row-name').text())).toEqual(['非常紧急', '一般', '不紧急'])
    await wrapper.find('[data-key="urg:2"]').trigger('click')
    expect(viewKeyNow()).toBe('urg:2')
    await wrapper.find('[data-dim="group"]').trigger('click')
    expect(wrapper.findAll('.coll-row .row-name').map((r) => [r.text(), r.attributes('title')])).toEqual([
      ['家', '家'],
      ['旅行', '旅行'],
    ])
    expect(wrapper.find('.dim-add').attributes('title')).toBe('新建')
  })

  it('an empty dimension says how to add one', async () => {
    setCollections({ lists: [] })
    mountSidebar({ dimension: 'list' })
    expect(wrapper.find('.dim-empty').text()).toBe('点 ＋ 新建清单')
  })

  it.each([
    ['at mount, on the urgency tab with an urgency list', 'urgent', 'urg:2', false, 'list', 'today'],
    ['switched on later while urg:2 is shown', 'urgent', 'urg:2', true, 'list', 'today'],
    ['switched on later, another tab and list', 'tag', 'tag:7', true, 'tag', 'tag:7'],
  ])('turning the urgency tab off: %s', async (_name, dimension, viewKey, later, dim2, key2) => {
    if (!later) dimensionPrefs.hideUrgent = true
    mountSidebar({ dimension, viewKey })
    if (later) {
      dimensionPrefs.hideUrgent = true
      await flushPromises()
    }
    expect([lastModel('dimension'), viewKeyNow()]).toEqual([dim2, key2])
    expect(wrapper.findAll('.dim-tab').map((t) => t.text())).toEqual(['清单', '分组', '标签'])
  })
})

describe('new collection', () => {
  async function openInput() {
    await wrapper.find('.dim-add').trigger('click')
    await flushPromises()
    return wrapper.find('.create-input')
  }

  it('Enter creates it, reloads the collections and shows the new one', async () => {
    mountSidebar()
    const input = await openInput()
    expect(document.activeElement).toBe(input.element)
    expect([input.attributes('placeholder'), input.attributes('maxlength')]).toEqual(['名称，回车确认', '64'])
    await input.setValue('  周末  ')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    const post = requests('POST')
    expect(post).toHaveLength(1)
    expect([post[0].path, post[0].json]).toEqual(['/vintra/tidlo/collection?type=group', { name: '周末', sortNo: 0 }])
    expect(server.requests.at(-1).path).toBe('/vintra/tidlo/collections')
    expect(viewKeyNow()).toBe('group:41')
    expect(wrapper.find('.create-input').exists()).toBe(false)
    await openInput()
    expect(wrapper.find('.create-input').element.value).toBe('')
  })

  it.each([
    [
      'the Enter that picks an input-method candidate',
      async (input) => {
        await input.trigger('compositionstart')
        await input.trigger('keydown', { key: 'Enter', keyCode: 229, isComposing: true })
        await input.trigger('compositionend')
        await input.trigger('keydown', { key: 'Enter', keyCode: 229 })
      },
    ],
    [
      'Enter right after the composition ended',
      async (input) => {
        await input.trigger('compositionstart')
        await input.trigger('compositionend')
        vi.advanceTimersByTime(100)
        await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
      },
    ],
    [
      'Escape',
      async (input) => {
        await input.trigger('keydown', { key: 'Escape' })
      },
    ],
    [
      'leaving the input',
      async (input) => {
        await input.trigger('blur')
      },
    ],
  ])('%s sends nothing and keeps the text', async (_name, act) => {
    mountSidebar()
    const input = await openInput()
    await input.setValue('zhou')
    await act(input)
    await flushPromises()
    expect(writes()).toHaveLength(0)
    const again = await openInput()
    expect(again.element.value).toBe('zhou')
  })

  it('a blank name sends nothing', async () => {
    mountSidebar()
    const input = await openInput()
    await input.setValue('   ')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(writes()).toHaveLength(0)
  })

  it('one create at a time; the input is disabled while it runs', async () => {
    let release
    responder = (req) =>
      req.method === 'POST'
        ? new Promise((r) => {
            release = () => r(defaultRespond(req))
          })
        : defaultRespond(req)
    mountSidebar()
    const input = await openInput()
    await input.setValue('周末')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await input.trigger('blur')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(requests('POST')).toHaveLength(1)
    expect(input.element.disabled).toBe(true)
    release()
    await flushPromises()
    expect(viewKeyNow()).toBe('group:41')
  })

  it.each([
    ["the server's message", () => fail(1, '名称已存在'), '名称已存在'],
    [
      'an error without a message',
      () => {
        throw new Error('')
      },
      '新建失败：重名或网络异常',
    ],
  ])('a failure shows %s and changes nothing', async (_name, answer, text) => {
    responder = (req) => (req.method === 'POST' ? answer() : defaultRespond(req))
    mountSidebar()
    const input = await openInput()
    await input.setValue('家')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(toastState).toMatchObject({ visible: true, msg: text })
    expect(viewKeyNow()).toBe('today')
    expect(wrapper.find('.create-input').element.value).toBe('家')
    expect(requests('GET')).toHaveLength(0)
  })

  it('the new collection shows even when the reload after it fails', async () => {
    responder = (req) => (req.method === 'GET' ? { status: 500 } : defaultRespond(req))
    mountSidebar()
    const input = await openInput()
    await input.setValue('周末')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(appState.collections.groups.map((g) => g.name)).toEqual(['家', '旅行', '周末'])
    expect(viewKeyNow()).toBe('group:41')
  })
})

describe('rename', () => {
  async function startRename(id = 5) {
    const row = wrapper.find(`[data-key="group:${id}"]`)
    await row.find('.row-rename').trigger('click')
    await flushPromises()
    return wrapper.find('.rename-input')
  }

  const puts = () => requests('PUT').map((r) => [r.path, r.json])

  it('prefills the name, focuses it, and clicks inside it do not select the row', async () => {
    mountSidebar()
    const input = await startRename()
    expect([input.element.value, input.attributes('maxlength')]).toEqual(['旅行', '64'])
    expect(document.activeElement).toBe(input.element)
    await input.trigger('click')
    expect(viewKeyNow()).toBe('today')
  })

  it.each([
    ['Enter', 'x', [['keydown', { key: 'Enter', keyCode: 13 }]], 1],
    ['Enter, then the blur of the removed input', 'x', [['keydown', { key: 'Enter', keyCode: 13 }], ['blur']], 1],
    ['leaving the input', 'x', [['blur']], 1],
    ['Escape, then the blur after it', 'x', [['keydown', { key: 'Escape' }], ['blur']], 0],
    [
      'the Enter of an input method',
      'x',
      [
        ['compositionstart'],
        ['keydown', { key: 'Enter', keyCode: 229, isComposing: true }],
        ['compositionend'],
        ['keydown', { key: 'Enter', keyCode: 229 }],
      ],
      0,
    ],
    ['the same name', null, [['keydown', { key: 'Enter', keyCode: 13 }]], 1],
    ['only spaces', '   ', [['keydown', { key: 'Enter', keyCode: 13 }], ['blur']], 0],
  ])('%s', async (_name, text, events, n) => {
    mountSidebar()
    const input = await startRename()
    if (text !== null) await input.setValue(text === 'x' ? '  出游  ' : text)
    for (const [type, init] of events) {
      if (input.element.isConnected) await input.trigger(type, init)
      else input.element.dispatchEvent(new FocusEvent(type))
    }
    await flushPromises()
    const sent = text === null ? '旅行' : '出游'
    expect(puts()).toEqual(Array.from({ length: n }, () => ['/vintra/tidlo/collection/5?type=group', { name: sent }]))
    if (n === 1) expect(server.requests.at(-1).path).toBe('/vintra/tidlo/collections')
  })

  it('the edit ends on Enter, Escape or a blank name; an IME Enter keeps it open', async () => {
    mountSidebar()
    let input = await startRename()
    await input.trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('.rename-input').exists()).toBe(false)
    input = await startRename()
    await input.trigger('compositionstart')
    await input.trigger('keydown', { key: 'Enter', keyCode: 229, isComposing: true })
    expect(wrapper.find('.rename-input').exists()).toBe(true)
  })

  it.each([
    ["the server's message", () => fail(1, '名称重复'), '名称重复'],
    [
      'an error without a message',
      () => {
        throw new Error('')
      },
      '改名失败：重名或网络异常',
    ],
  ])('a failure shows %s and keeps the old name', async (_name, answer, text) => {
    responder = (req) => (req.method === 'PUT' ? answer() : defaultRespond(req))
    mountSidebar()
    const input = await startRename()
    await input.setValue('出游')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(toastState).toMatchObject({ visible: true, msg: text })
    expect(wrapper.find('[data-key="group:5"] .row-name').text()).toBe('旅行')
    expect(requests('GET')).toHaveLength(0)
  })

  it('switching the tab mid-rename saves nothing', async () => {
    mountSidebar()
    const input = await startRename()
    await input.setValue('出游')
    await wrapper.setProps({ dimension: 'tag' })
    await flushPromises()
    input.element.dispatchEvent(new FocusEvent('blur'))
    await flushPromises()
    expect(requests('PUT')).toHaveLength(0)
  })
})

describe('delete', () => {
  async function askDelete(id = 5) {
    await wrapper.find(`[data-key="group:${id}"] .row-delete`).trigger('click')
    await flushPromises()
  }

  it("asks with the collection's name; no sends nothing", async () => {
    mountSidebar()
    await askDelete()
    expect(confirmState).toMatchObject({
      visible: true,
      title: '删除分组',
      message: '确定删除「旅行」吗？条目不会被删除，仅移出该分组。',
      confirmText: '删除',
      danger: true,
    })
    answerConfirm(false)
    await flushPromises()
    expect(writes()).toHaveLength(0)
  })

  it('yes deletes, reloads, and leaves the deleted list for today', async () => {
    responder = (req) => {
      if (req.method === 'GET') return ok({ ...COLLECTIONS, groups: [{ id: 1, name: '家' }] })
      return defaultRespond(req)
    }
    mountSidebar({ viewKey: 'group:5' })
    await askDelete()
    answerConfirm(true)
    await flushPromises()
    expect(requests('DELETE').map((r) => r.path)).toEqual(['/vintra/tidlo/collection/5?type=group'])
    expect(viewKeyNow()).toBe('today')
    expect(wrapper.findAll('.coll-row .row-name').map((r) => r.text())).toEqual(['家'])
  })

  it('deleting another collection keeps the current list', async () => {
    mountSidebar({ viewKey: 'group:1' })
    await askDelete(5)
    answerConfirm(true)
    await flushPromises()
    expect(viewKeyNow()).toBe('group:1')
  })

  it.each([
    ['an error answer', () => fail(1, '仍有共享条目'), '仍有共享条目'],
    ['an answer of false', () => ok(false), '删除失败'],
    [
      'a network failure without a message',
      () => {
        throw new Error('')
      },
      '删除失败',
    ],
  ])('a delete the server refuses (%s) is not shown as done', async (_name, answer, text) => {
    responder = (req) => (req.method === 'DELETE' ? answer() : defaultRespond(req))
    mountSidebar({ viewKey: 'group:5' })
    await askDelete()
    answerConfirm(true)
    await flushPromises()
    expect(toastState).toMatchObject({ visible: true, msg: text })
    expect(viewKeyNow()).toBe('group:5')
    expect(wrapper.findAll('.coll-row .row-name').map((r) => r.text())).toEqual(['家', '旅行'])
    expect(requests('GET')).toHaveLength(0)
  })

  it('the tag text names the removed links', async () => {
    mountSidebar({ dimension: 'tag' })
    await wrapper.find('[data-key="tag:7"] .row-delete').trigger('click')
    expect(confirmState.message).toBe('确定删除「急」吗？条目与该标签的关联会被移除。')
    expect(confirmState.title).toBe('删除标签')
    answerConfirm(false)
  })

  it('neither a rename nor a delete starts while a delete runs', async () => {
    let release
    responder = (req) =>
      req.method === 'DELETE'
        ? new Promise((r) => {
            release = () => r(ok(null))
          })
        : defaultRespond(req)
    mountSidebar()
    await askDelete(5)
    answerConfirm(true)
    await flushPromises()
    await askDelete(1)
    expect(confirmState.visible).toBe(false)
    const input = await (async () => {
      await wrapper.find('[data-key="group:1"] .row-rename').trigger('click')
      await flushPromises()
      return wrapper.find('.rename-input')
    })()
    await input.setValue('家人')
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(requests('PUT')).toHaveLength(0)
    expect(wrapper.find('.rename-input').exists()).toBe(true)
    release()
    await flushPromises()
    await input.trigger('keydown', { key: 'Enter', keyCode: 13 })
    await flushPromises()
    expect(requests('PUT').map((r) => r.json)).toEqual([{ name: '家人' }])
  })
})
