import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DOMWrapper, mount } from '@vue/test-utils'
import { fail, ok } from '../../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import LogAdminCard from '../cards/LogAdminCard.vue'
import { serveRoutes } from '../routes.fixture.js'

const settle = () => vi.advanceTimersByTimeAsync(0)
const ENTRIES = [
  {
    id: 11,
    createTime: new Date(2026, 2, 9, 8, 5, 3).getTime(),
    userId: 4,
    username: 'xia',
    platform: 'windows-x86_64',
    appVersion: '0.9.8',
    description: '启动慢',
    fileSize: 1536,
  },
  {
    id: 12,
    createTime: new Date(2026, 2, 8, 21, 0, 0).getTime(),
    userId: 9,
    username: '',
    platform: 'linux',
    appVersion: '',
    description: '<img src=x onerror=alert(1)>',
    fileSize: 0,
  },
]
const CONTENT = '2026-03-09 [sync] <script>alert(1)</script>\nline 2'

function serve(routes = {}) {
  return serveRoutes({
    'GET /vintra/tidlo/logs/page': ok({ list: ENTRIES, total: 2 }),
    'GET /vintra/tidlo/logs/get': (req) =>
      ok({ ...ENTRIES.find((e) => req.path.endsWith(`id=${e.id}`)), content: CONTENT }),
    'DELETE /vintra/tidlo/logs/delete': ok(true),
    ...routes,
  })
}

let server
let wrapper
beforeEach(() => startPageTest({ now: new Date(2026, 2, 10, 10, 0).getTime() }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function openDialog(routes) {
  server = serve(routes)
  wrapper = mount(LogAdminCard, { attachTo: document.body })
  expect(server.requests).toHaveLength(0)
  await wrapper.find('.open-log-admin').trigger('click')
  await settle()
  return wrapper
}

// The dialog is drawn at the top of the page, outside the card.
const inBody = (selector) => new DOMWrapper(document.body).find(selector)
const row = (id) => inBody(`.log-row[data-id="${id}"]`)
const body = () => inBody('.log-body')

describe('the list', () => {
  it('loads the first 50 on opening and draws each entry as text', async () => {
    await openDialog()
    expect(server.requests.map((r) => r.path)).toEqual(['/vintra/tidlo/logs/page?pageNo=1&pageSize=50'])
    const first = row(11)
    expect(first.find('.time').text()).toBe('2026-03-09 08:05:03')
    expect(first.find('.user').text()).toBe('xia')
    expect(first.find('.platform').text()).toBe('windows-x8 v0.9.8')
    expect(first.find('.platform').attributes('title')).toBe('windows-x86_64 v0.9.8')
    expect(first.find('.size').text()).toBe('1.5KB')
    const second = row(12)
    expect(second.find('.user').text()).toBe('用户#9')
    expect(second.find('.platform').text()).toBe('linux v?')
    expect(second.find('.size').text()).toBe('0B')
    expect(second.find('.desc').text()).toBe('<img src=x onerror=alert(1)>')
    expect(second.find('img').exists()).toBe(false)
  })

  it.each([
    ['a refusal', fail(403, '无权限'), '无权限'],
    ['an empty page', ok({ list: [] }), '暂无上传日志'],
    ['a page without a list', ok(null), '暂无上传日志'],
  ])('shows %s', async (_, answer, text) => {
    await openDialog({ 'GET /vintra/tidlo/logs/page': answer })
    expect(body().text()).toBe(text)
  })

  it('shows 加载中… until the page comes, and reloads on every opening', async () => {
    let release
    server = serve({
      'GET /vintra/tidlo/logs/page': () =>
        new Promise((r) => {
          release = r
        }),
    })
    wrapper = mount(LogAdminCard, { attachTo: document.body })
    await wrapper.find('.open-log-admin').trigger('click')
    await settle()
    expect(body().text()).toBe('加载中…')
    release(ok({ list: ENTRIES }))
    await settle()
    expect(new DOMWrapper(document.body).findAll('.log-row')).toHaveLength(2)
    await inBody('.close').trigger('click')
    expect(inBody('.log-dialog').exists()).toBe(false)
    await wrapper.find('.open-log-admin').trigger('click')
    expect(new DOMWrapper(document.body).findAll('.log-row')).toHaveLength(0)
    expect(server.requests).toHaveLength(2)
  })

  it('closes on a click on the mask but not inside the card', async () => {
    await openDialog()
    await inBody('.log-dialog').trigger('click')
    expect(inBody('.log-dialog').exists()).toBe(true)
    await inBody('.log-mask').trigger('click')
    expect(inBody('.log-dialog').exists()).toBe(false)
  })

  it('is drawn at the top of the page, not inside its card, and Escape closes it', async () => {
    await openDialog()
    const mask = inBody('.log-mask').element
    expect(mask.parentElement).toBe(document.body)
    expect(wrapper.element.contains(mask)).toBe(false)
    await row(11).find('.view').trigger('keydown', { key: 'Escape' })
    expect(inBody('.log-dialog').exists()).toBe(false)
  })
})

describe('viewing', () => {
  it('shows the uploaded content as plain text and folds it again', async () => {
    await openDialog()
    await row(11).find('.view').trigger('click')
    expect(inBody('.log-content').text()).toBe('加载中…')
    await settle()
    expect(server.requests.at(-1).path).toBe('/vintra/tidlo/logs/get?id=11')
    const pre = inBody('.log-content')
    expect(pre.element.textContent).toBe(CONTENT)
    expect(pre.find('script').exists()).toBe(false)
    expect(row(11).find('.view').text()).toBe('收起')
    await row(11).find('.view').trigger('click')
    expect(inBody('.log-content').exists()).toBe(false)
    expect(server.requests).toHaveLength(2)
  })

  it('replaces the list with the error when the detail fails', async () => {
    await openDialog({ 'GET /vintra/tidlo/logs/get': fail(404, '日志不存在') })
    await row(11).find('.view').trigger('click')
    await settle()
    expect(body().text()).toBe('日志不存在')
  })
})

describe('deleting in two clicks', () => {
  it('arms first, deletes on the second click within 3 s', async () => {
    await openDialog()
    await row(12).find('.delete').trigger('click')
    expect(row(12).find('.delete').text()).toBe('确认删除？')
    expect(server.requests).toHaveLength(1)
    await row(12).find('.delete').trigger('click')
    await settle()
    expect(server.requests.at(-1)).toMatchObject({ method: 'DELETE', path: '/vintra/tidlo/logs/delete?id=12' })
    expect(row(12).exists()).toBe(false)
    expect(row(11).exists()).toBe(true)
  })

  it('disarms after 3 s and moves the arming to the entry clicked last', async () => {
    await openDialog()
    await row(11).find('.delete').trigger('click')
    await row(12).find('.delete').trigger('click')
    expect(row(11).find('.delete').text()).toBe('删除')
    expect(row(12).find('.delete').text()).toBe('确认删除？')
    await vi.advanceTimersByTimeAsync(3000)
    expect(row(12).find('.delete').text()).toBe('删除')
    await row(12).find('.delete').trigger('click')
    expect(server.requests).toHaveLength(1)
  })

  it('closes the open detail of the deleted entry', async () => {
    await openDialog()
    await row(11).find('.view').trigger('click')
    await settle()
    await row(11).find('.delete').trigger('click')
    await row(11).find('.delete').trigger('click')
    await settle()
    expect(inBody('.log-content').exists()).toBe(false)
  })

  it.each([
    ['the server says no', ok(false), '删除失败'],
    ['the server refuses', fail(500, '服务器错误'), '服务器错误'],
  ])('keeps the entry when %s', async (_, answer, text) => {
    await openDialog({ 'DELETE /vintra/tidlo/logs/delete': answer })
    await row(11).find('.delete').trigger('click')
    await row(11).find('.delete').trigger('click')
    await settle()
    expect(body().text()).toBe(text)
  })
})
