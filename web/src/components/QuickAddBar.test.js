import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { fail, TEST_BASE } from '../core/server.fixture.js'
import { resetLogger } from '../core/logger.js'
import { setServerBase } from '../core/server.js'
import { appState, resetAppState } from '../core/store.js'
import * as launchers from '../popovers/launchers.js'
import QuickAddBar from './QuickAddBar.vue'
import { installTodoServer } from '../core/todoServer.fixture.js'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const EOD = new Date(2026, 2, 10, 23, 59, 59).getTime()

let server
let wrapper
beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] })
  localStorage.clear()
  setServerBase(TEST_BASE)
  resetAppState()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  server = installTodoServer()
})
afterEach(() => {
  wrapper?.unmount()
  resetLogger()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

function mountBar(props = {}) {
  wrapper = mount(QuickAddBar, { props: { endOfToday: EOD, ...props }, attachTo: document.body })
  return wrapper
}

const creates = () => server.sent('POST', /\/item$/).map((r) => r.json)
const input = () => wrapper.find('.quick-add-input')

async function typeAndRelease(text, keyup = { key: 'Enter' }) {
  await input().setValue(text)
  await input().trigger('keyup', keyup)
  await flushPromises()
}

describe('QuickAddBar', () => {
  it('creates a to-do on Enter release, upserts it, clears the input and emits created', async () => {
    mountBar({ extras: { tagIds: [7] } })
    await typeAndRelease(' 买牛奶 ')
    expect(creates()).toEqual([{ type: 2, title: '买牛奶', dueAt: NOW, endAt: EOD, tagIds: [7] }])
    const [[item]] = wrapper.emitted('created')
    expect(item).toMatchObject({ id: 500, title: '买牛奶', tagIds: [7] })
    expect(appState.items[500]).toBeDefined()
    expect(input().element.value).toBe('')
  })

  // [case, text, key release]
  it.each([
    ['only spaces', '   ', { key: 'Enter' }],
    ['the Enter that picks a candidate', 'mai niu nai', { key: 'Enter', isComposing: true }],
    ['a key other than Enter', 'x', { key: 'a' }],
  ])('sends nothing for %s', async (_name, text, keyup) => {
    mountBar()
    await typeAndRelease(text, keyup)
    expect(creates()).toEqual([])
    expect(wrapper.emitted('created')).toBeUndefined()
  })

  it('ignores the Enter released right after a composition ended', async () => {
    mountBar()
    await input().trigger('compositionstart')
    await input().setValue('买牛奶')
    await input().trigger('compositionend')
    await input().trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(creates()).toEqual([])
    vi.setSystemTime(NOW + 200)
    await input().trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(creates()).toHaveLength(1)
  })

  it('emits error and keeps the text when the create fails', async () => {
    server.fault('POST', /\/item$/, fail(500, 'x'))
    mountBar()
    await typeAndRelease('买牛奶')
    expect(wrapper.emitted('error')).toEqual([[]])
    expect(input().element.value).toBe('买牛奶')
    expect(input().element.disabled).toBe(false)
  })

  it('sends one create for two Enters while the first runs', async () => {
    let release
    server.fault(
      'POST',
      /\/item$/,
      () =>
        new Promise((resolve) => {
          release = resolve
        }),
    )
    mountBar()
    await input().setValue('一次')
    await input().trigger('keyup', { key: 'Enter' })
    await input().trigger('keyup', { key: 'Enter' })
    expect(input().element.disabled).toBe(true)
    release({ json: { code: 0, msg: '', data: { id: 9, type: 2, title: '一次' } } })
    await flushPromises()
    expect(creates()).toHaveLength(1)
  })

  it('hands an untitled draft with the extras to the edit popover from "＋"', async () => {
    const open = vi.spyOn(launchers, 'openEditPopDraft')
    mountBar({ extras: { listId: 3 } })
    await wrapper.find('.quick-add-plus').trigger('click')
    expect(open).toHaveBeenCalledTimes(1)
    const [draft, extras, anchor] = open.mock.calls[0]
    expect(draft).toMatchObject({ id: 0, type: 2, title: '', dueAt: NOW, endAt: EOD, tagIds: null })
    expect(extras).toEqual({ listId: 3 })
    expect(anchor).toBe(wrapper.find('.quick-add-plus').element)
    expect(creates()).toEqual([])
  })
})
