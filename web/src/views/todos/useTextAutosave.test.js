import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, reactive } from 'vue'
import { mount } from '@vue/test-utils'
import { useTextAutosave } from './useTextAutosave.js'

const A = { id: 1, title: '甲', content: '正文甲' }
const B = { id: 2, title: '乙', content: '' }

let wrapper
let text
let server
let calls
let failures

// A server whose answers wait until the test lets them go, so saves can overlap on purpose.
function startServer() {
  server = reactive({ 1: { ...A }, 2: { ...B } })
  calls = []
  failures = 0
  const save = (id, fields) =>
    new Promise((resolve, reject) => {
      calls.push({
        id,
        fields,
        answer() {
          if (failures > 0) {
            failures -= 1
            reject(new Error('boom'))
            return
          }
          Object.assign(server[id], fields)
          resolve({ ...server[id] })
        },
      })
    })
  return { save, record: (id) => server[id] }
}

async function answerNext() {
  const call = calls.find((c) => !c.done)
  call.done = true
  call.answer()
  await vi.advanceTimersByTimeAsync(0)
}
const sent = () => calls.map((c) => [c.id, c.fields])

beforeEach(() => {
  vi.useFakeTimers()
  const collaborators = startServer()
  wrapper = mount(
    defineComponent({
      setup() {
        text = useTextAutosave(A, { ...collaborators, failed: () => {} })
        return () => h('div')
      },
    }),
  )
})
afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
})

describe('one save at a time per item', () => {
  // [case, what happens while the first save runs, bodies sent]
  it.each([
    ['a trigger with nothing new sends nothing more', () => {}, [{ title: '甲2' }]],
    [
      'content typed meanwhile goes alone afterwards',
      () => text.edit('content', '新正文'),
      [{ title: '甲2' }, { content: '新正文' }],
    ],
    ['the title typed on goes afterwards', () => text.edit('title', '甲3'), [{ title: '甲2' }, { title: '甲3' }]],
  ])('%s', async (_name, meanwhile, bodies) => {
    text.edit('title', '甲2')
    text.flush()
    meanwhile()
    text.flush()
    expect(calls).toHaveLength(1)
    await answerNext()
    if (calls.length > 1) await answerNext()
    await vi.advanceTimersByTimeAsync(5000)
    expect(sent()).toEqual(bodies.map((b) => [1, b]))
  })

  it('a failed save is not sent again by the trigger that waited for it; the text waits for the next', async () => {
    failures = 1
    text.edit('title', '失败的')
    text.flush()
    text.flush()
    await answerNext()
    expect(calls).toHaveLength(1)
    expect(text.session.value.titleText).toBe('失败的')
    text.flush()
    await answerNext()
    expect(sent()).toEqual([
      [1, { title: '失败的' }],
      [1, { title: '失败的' }],
    ])
  })

  it('lets a save that runs across a switch finish to its own item, untouched by the new one', async () => {
    text.edit('title', '甲2')
    text.flush()
    const old = text.session.value
    text.edit('content', '甲的正文')
    text.load(B)
    text.edit('title', '乙2', { schedule: false })
    await answerNext()
    await answerNext()
    expect(sent()).toEqual([
      [1, { title: '甲2' }],
      [1, { content: '甲的正文' }],
    ])
    expect(old.savedContent).toBe('甲的正文')
    expect(text.session.value).toMatchObject({ id: 2, titleText: '乙2', savedTitle: '乙', titleDirty: true })
  })
})

describe("taking the server's text", () => {
  // [case, user at the fields, field typed into, title shown, content shown]
  it.each([
    ['takes both while nothing is typed', false, null, '别处标题', '别处正文'],
    ['keeps a field with unsaved typing', false, 'content', '别处标题', '我的正文'],
    ['waits while the user is at the fields', true, null, '甲', '正文甲'],
  ])('%s', async (_name, at, typed, title, content) => {
    wrapper.unmount()
    const collaborators = startServer()
    wrapper = mount(
      defineComponent({
        setup() {
          text = useTextAutosave(A, { ...collaborators, userAt: () => at })
          return () => h('div')
        },
      }),
    )
    if (typed) text.edit(typed, '我的正文', { schedule: false })
    Object.assign(server[1], { title: '别处标题', content: '别处正文' })
    await vi.advanceTimersByTimeAsync(0)
    expect([text.session.value.titleText, text.session.value.contentText]).toEqual([title, content])
  })
})
