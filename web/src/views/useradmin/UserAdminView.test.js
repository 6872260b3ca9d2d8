import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DOMWrapper, mount } from '@vue/test-utils'
import { fail, installFakeServer, ok } from '../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { appState } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import UserAdminView from './UserAdminView.vue'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const settle = () => vi.advanceTimersByTimeAsync(0)

const ADMIN = {
  id: 1,
  username: 'admin',
  nickname: '管理员',
  status: 0,
  mobile: '',
  createTime: new Date(2025, 0, 5).getTime(),
}
const AMY = {
  id: 2,
  username: 'amy',
  nickname: '艾米',
  status: 0,
  mobile: '13800000000',
  createTime: new Date(2025, 5, 1).getTime(),
}
const BOB = { id: 3, username: 'bob', nickname: '', status: 1, mobile: '', createTime: new Date(2026, 1, 2).getTime() }

// A small admin server: users and figures in memory; any token but the admin's is refused.
function adminServer({ users = [ADMIN, AMY, BOB], stats = [], override = {} } = {}) {
  const state = { users: users.map((u) => ({ ...u })), stats, nextId: 10 }
  const fake = installFakeServer((req) => {
    const key = `${req.method} ${req.path.split('?')[0]}`
    if (override[key]) {
      const answer = override[key](req, state)
      if (answer !== undefined) return answer
    }
    if (req.headers.Authorization !== 'Bearer T') return fail(403, '无权限')
    const params = new URL(req.url).searchParams
    switch (key) {
      case 'GET /system/user/page':
        return ok({ list: state.users, total: state.users.length })
      case 'GET /vintra/tidlo/user-stats': {
        const ids = params.get('ids').split(',')
        return ok(state.stats.filter((s) => ids.includes(String(s.userId))))
      }
      case 'POST /system/user/create': {
        const user = { id: state.nextId++, status: 0, mobile: '', createTime: NOW, ...req.json }
        delete user.password
        state.users.push(user)
        return ok(user.id)
      }
      case 'PUT /system/user/update-status': {
        const user = state.users.find((u) => u.id === req.json.id)
        user.status = req.json.status
        return ok(true)
      }
      case 'PUT /system/user/update-password':
        return ok(true)
      case 'DELETE /system/user/delete':
        state.users = state.users.filter((u) => String(u.id) !== params.get('id'))
        return ok(true)
      default:
        return fail(404, `no route ${key}`)
    }
  })
  return { ...fake, state }
}

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: NOW })
  appState.view = 'useradmin'
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function open(options) {
  server = adminServer(options)
  wrapper = mount(UserAdminView, { attachTo: document.body })
  await settle()
  return wrapper
}

const sent = (method, path) => server.requests.filter((r) => r.method === method && r.path.startsWith(path))
const row = (id) => wrapper.find(`.user-row[data-id="${id}"]`)
const cells = (id) =>
  row(id)
    .findAll('td')
    .map((td) => td.text())
const opMsg = () => wrapper.find('.op-msg').text()

describe('loading', () => {
  it('lists the first 50 users, then asks for the figures of the listed ids', async () => {
    await open({
      stats: [
        {
          userId: 2,
          todayOnlineMinutes: 35,
          todayEdits: 4,
          todayChars: 120,
          noteChars: 12345,
          todoChars: 0,
          noteCount: 3,
          todoCount: 7,
          overdueCount: 12,
          overdueRatio: 0.257,
          activeDays: 40,
          lastVersion: '0.9.8',
        },
      ],
    })
    expect(server.requests.map((r) => r.path)).toEqual([
      '/system/user/page?pageNo=1&pageSize=50',
      '/vintra/tidlo/user-stats?ids=1%2C2%2C3',
    ])
    expect(wrapper.findAll('th').map((th) => th.text())).toEqual([
      '账号',
      '昵称',
      '状态',
      '手机号',
      '创建时间',
      '今日在线(分)',
      '编辑(次)',
      '字数',
      '总字数(随/待)',
      '总条数(随/待)',
      '超期',
      '使用(天)',
      '版本',
      '操作',
    ])
    const amy = cells(2)
    expect(amy.slice(0, 13)).toEqual([
      'amy',
      '艾米',
      '启用',
      '13800000000',
      '2025-06-01',
      '35',
      '4',
      '120',
      `${(12345).toLocaleString()} / 0`,
      '3 / 7',
      '12（26%）',
      '40',
      'v0.9.8',
    ])
    expect(row(2).find('.total-chars').attributes('title')).toBe('随笔 12345 字 · 待办 0 字')
    expect(row(2).find('.overdue').classes()).toContain('hot')
    expect(row(2).find('.op-status').text()).toBe('停用')
  })

  it('shows users without figures as zero, "无" and "—", and gives id 1 no operations', async () => {
    await open()
    expect(cells(3)).toEqual([
      'bob',
      '—',
      '停用',
      '—',
      '2026-02-02',
      '0',
      '0',
      '0',
      '0 / 0',
      '0 / 0',
      '无',
      '0',
      '—',
      '启用重置密码删除',
    ])
    expect(row(3).find('.status').classes()).toContain('off')
    expect(row(3).find('.overdue').classes()).toContain('dim')
    expect(row(1).find('.ops').text()).toBe('')
    expect(row(1).findAll('button')).toHaveLength(0)
  })

  it('renders server texts as text', async () => {
    await open({ users: [{ ...AMY, nickname: '<img src=x onerror=alert(1)>' }] })
    expect(row(2).find('.nickname').text()).toBe('<img src=x onerror=alert(1)>')
    expect(row(2).find('img').exists()).toBe(false)
  })

  it.each([
    ['a refused request', { 'GET /system/user/page': () => fail(403, '无权限') }, '加载失败：无权限（需要管理员权限）'],
    [
      'a failure without an error object',
      {
        'GET /system/user/page': () => {
          throw 'down'
        },
      },
      '加载失败：加载失败（需要管理员权限）',
    ],
  ])('shows %s instead of the table, with no statistics request', async (_, override, text) => {
    await open({ override })
    expect(wrapper.find('.table-wrap').exists()).toBe(false)
    expect(sent('GET', '/vintra/tidlo/user-stats')).toHaveLength(0)
    expect(wrapper.find('.load-error').text()).toBe(text)
  })

  it('refuses an account that is not an administrator', async () => {
    localStorage.setItem('tidlo-token', 'U')
    await open()
    expect(wrapper.find('.load-error').text()).toBe('加载失败：无权限（需要管理员权限）')
  })

  it('says "加载中…" while the list is on its way', async () => {
    await open({ override: { 'GET /system/user/page': () => ({ hang: true }) } })
    expect(wrapper.find('.loading').text()).toBe('加载中…')
  })

  it('still lists the users when the figures fail', async () => {
    await open({
      stats: [{ userId: 2, activeDays: 9 }],
      override: { 'GET /vintra/tidlo/user-stats': () => fail(500, 'x') },
    })
    expect(cells(2)[11]).toBe('0')
    expect(cells(2)[12]).toBe('—')
  })

  it('goes back to the settings page', async () => {
    await open()
    await wrapper.find('.back').trigger('click')
    expect(appState.view).toBe('settings')
  })
})

describe('new user', () => {
  async function fill(values) {
    await wrapper.find('.open-form').trigger('click')
    for (const [field, value] of Object.entries(values)) await wrapper.find(`.f-${field}`).setValue(value)
  }

  it('creates with trimmed fields, leaves a blank mobile out and reloads the list', async () => {
    await open()
    await fill({ username: ' cat ', nickname: ' 小猫 ', password: ' secret ', mobile: '  ' })
    expect(wrapper.find('.f-password').attributes('type')).toBe('password')
    await wrapper.find('.create').trigger('click')
    await settle()
    expect(sent('POST', '/system/user/create').map((r) => r.json)).toEqual([
      { username: 'cat', nickname: '小猫', password: ' secret ' },
    ])
    expect(wrapper.find('.form-msg').text()).toBe('创建成功')
    expect(toastState.msg).toBe('用户创建成功')
    expect(wrapper.find('.new-user').exists()).toBe(false)
    expect(sent('GET', '/system/user/page')).toHaveLength(2)
    expect(row(10).find('.username').text()).toBe('cat')
    await wrapper.find('.open-form').trigger('click')
    expect(['username', 'nickname', 'password', 'mobile'].map((f) => wrapper.find(`.f-${f}`).element.value)).toEqual([
      '',
      '',
      '',
      '',
    ])
  })

  it('refuses an account of only blanks before any request', async () => {
    await open()
    await fill({ username: '   ', nickname: 'A', password: 'x' })
    await wrapper.find('.create').trigger('click')
    await settle()
    expect(wrapper.find('.form-msg').text()).toBe('账号、昵称、密码均必填')
    expect(sent('POST', '/system/user/create')).toHaveLength(0)
  })

  it("shows the server's refusal in the form message and does not reload", async () => {
    await open({ override: { 'POST /system/user/create': () => fail(1002, '账号已存在') } })
    await fill({ username: 'amy', nickname: 'A', password: 'x', mobile: '139' })
    await wrapper.find('.create').trigger('click')
    expect(wrapper.find('.create').text()).toBe('创建中…')
    expect(wrapper.find('.create').attributes('disabled')).toBeDefined()
    await settle()
    expect(sent('POST', '/system/user/create')[0].json.mobile).toBe('139')
    expect(wrapper.find('.form-msg').text()).toBe('账号已存在')
    expect(wrapper.find('.create').text()).toBe('创建')
    expect(sent('GET', '/system/user/page')).toHaveLength(1)
  })

  it('cancel keeps the typed values but not the password', async () => {
    await open()
    await fill({ username: 'cat', nickname: '小猫', password: 'secret' })
    await wrapper.find('.cancel-form').trigger('click')
    expect(wrapper.find('.new-user').exists()).toBe(false)
    await wrapper.find('.open-form').trigger('click')
    expect(wrapper.find('.f-username').element.value).toBe('cat')
    expect(wrapper.find('.f-nickname').element.value).toBe('小猫')
    expect(wrapper.find('.f-password').element.value).toBe('')
  })
})

describe('status', () => {
  it.each([
    [2, 1, '已停用 amy', '启用'],
    [3, 0, '已启用 bob', '停用'],
  ])('user %d gets status %d, "%s", and the reloaded row offers "%s"', async (id, status, text, next) => {
    await open()
    await row(id).find('.op-status').trigger('click')
    await settle()
    expect(sent('PUT', '/system/user/update-status').map((r) => r.json)).toEqual([{ id, status }])
    expect(opMsg()).toBe(text)
    expect(toastState.msg).toBe(text)
    expect(row(id).find('.op-status').text()).toBe(next)
  })

  it('disables the row buttons while it runs and reports a failure without reloading', async () => {
    let answer
    await open({
      override: {
        'PUT /system/user/update-status': () =>
          new Promise((r) => {
            answer = r
          }),
      },
    })
    await row(2).find('.op-status').trigger('click')
    await settle()
    expect(
      row(3)
        .findAll('button')
        .every((b) => b.attributes('disabled') !== undefined),
    ).toBe(true)
    await row(3).find('.op-status').trigger('click')
    answer(fail(500, ''))
    await settle()
    expect(sent('PUT', '/system/user/update-status')).toHaveLength(1)
    expect(opMsg()).toBe('错误码 500')
    expect(sent('GET', '/system/user/page')).toHaveLength(1)
    expect(row(3).find('.op-status').attributes('disabled')).toBeUndefined()
  })
})

describe('reset password', () => {
  // The dialog is drawn at the top of the page, outside the view.
  const inBody = (selector) => new DOMWrapper(document.body).find(selector)
  async function openDialog(id = 2) {
    await row(id).find('.op-reset').trigger('click')
    return inBody('.reset-card')
  }

  it('names the account and nickname as text', async () => {
    await open({ users: [{ ...AMY, username: '<b>x</b>' }] })
    const card = await openDialog()
    expect(card.find('h3').text()).toBe('重置密码')
    expect(card.find('.reset-line').text()).toBe('为 <b>x</b>（艾米）设置新密码，至少 6 位。')
    expect(card.find('.reset-account').text()).toBe('<b>x</b>')
    expect(card.find('.reset-password').attributes('placeholder')).toBe('新密码（至少 6 位）')
  })

  it('refuses 5 characters without a request and keeps the dialog; accepts 6', async () => {
    await open()
    const card = await openDialog()
    await card.find('.reset-password').setValue('12345')
    await card.find('.reset-confirm').trigger('click')
    await settle()
    expect(opMsg()).toBe('新密码至少 6 位')
    expect(sent('PUT', '/system/user/update-password')).toHaveLength(0)
    expect(inBody('.reset-card').exists()).toBe(true)
    await card.find('.reset-password').setValue('123456')
    await card.find('.reset-password').trigger('keydown', { key: 'Enter' })
    await settle()
    expect(sent('PUT', '/system/user/update-password').map((r) => r.json)).toEqual([{ id: 2, password: '123456' }])
    expect(opMsg()).toBe('已重置 amy 的密码')
    expect(toastState.msg).toBe('已重置 amy 的密码')
    expect(inBody('.reset-card').exists()).toBe(false)
    expect(sent('GET', '/system/user/page')).toHaveLength(1)
  })

  it('sends once when Enter comes again while the reset runs', async () => {
    let answer
    await open({
      override: {
        'PUT /system/user/update-password': () =>
          new Promise((r) => {
            answer = r
          }),
      },
    })
    const card = await openDialog()
    await card.find('.reset-password').setValue('abcdef')
    await card.find('.reset-password').trigger('keydown', { key: 'Enter' })
    await settle()
    expect(card.find('.reset-confirm').text()).toBe('重置中…')
    await card.find('.reset-password').trigger('keydown', { key: 'Enter' })
    answer(fail(1, '密码太弱'))
    await settle()
    expect(sent('PUT', '/system/user/update-password')).toHaveLength(1)
    expect(opMsg()).toBe('密码太弱')
    expect(inBody('.reset-card').exists()).toBe(true)
  })

  it.each([
    ['the mask', '.reset-mask'],
    ['"取消"', '.reset-cancel'],
  ])('closes on %s and forgets the password', async (_, sel) => {
    await open()
    const card = await openDialog()
    await card.find('.reset-password').setValue('abcdef')
    await card.trigger('click')
    expect(inBody('.reset-card').exists()).toBe(true)
    await inBody(sel).trigger('click')
    expect(inBody('.reset-card').exists()).toBe(false)
    expect((await openDialog()).find('.reset-password').element.value).toBe('')
  })

  it('is drawn at the top of the page, not inside the view, and Escape closes it', async () => {
    await open()
    const card = await openDialog()
    const mask = inBody('.reset-mask').element
    expect(mask.parentElement).toBe(document.body)
    expect(wrapper.element.contains(mask)).toBe(false)
    await card.find('.reset-password').trigger('keydown', { key: 'Escape' })
    expect(inBody('.reset-card').exists()).toBe(false)
  })
})

describe('delete', () => {
  const del = (id) => row(id).find('.op-delete')

  it('arms for 3 s, then returns to "删除" without deleting', async () => {
    await open()
    await del(2).trigger('click')
    expect(del(2).text()).toBe('确认删除？')
    expect(del(2).classes()).toContain('armed')
    await vi.advanceTimersByTimeAsync(2999)
    expect(del(2).text()).toBe('确认删除？')
    await vi.advanceTimersByTimeAsync(1)
    expect(del(2).text()).toBe('删除')
    expect(sent('DELETE', '/system/user/delete')).toHaveLength(0)
  })

  it("a second user's click moves the arming; its second click deletes it", async () => {
    await open()
    await del(2).trigger('click')
    await vi.advanceTimersByTimeAsync(2000)
    await del(3).trigger('click')
    expect(del(2).text()).toBe('删除')
    expect(del(3).text()).toBe('确认删除？')
    await vi.advanceTimersByTimeAsync(2500)
    await del(3).trigger('click')
    await settle()
    expect(sent('DELETE', '/system/user/delete').map((r) => r.path)).toEqual(['/system/user/delete?id=3'])
    expect(opMsg()).toBe('已删除 bob')
    expect(toastState.msg).toBe('已删除 bob')
    expect(row(3).exists()).toBe(false)
  })

  it('disarms after a failure, so the next click only arms again', async () => {
    await open({ override: { 'DELETE /system/user/delete': () => fail(500, '删除被拒绝') } })
    await del(2).trigger('click')
    await del(2).trigger('click')
    await settle()
    expect(opMsg()).toBe('删除被拒绝')
    expect(del(2).text()).toBe('删除')
    await del(2).trigger('click')
    await settle()
    expect(sent('DELETE', '/system/user/delete')).toHaveLength(1)
    expect(sent('GET', '/system/user/page')).toHaveLength(1)
  })
})

describe('wheel over the table', () => {
  async function wheel(init) {
    const page = wrapper.find('.useradmin-view').element
    const table = wrapper.find('.table-wrap').element
    page.scrollTop = 0
    table.scrollLeft = 0
    const event = new WheelEvent('wheel', { bubbles: true, cancelable: true, ...init })
    table.dispatchEvent(event)
    return { top: page.scrollTop, left: table.scrollLeft, prevented: event.defaultPrevented }
  }

  it.each([
    [
      'Shift moves the table sideways',
      { deltaY: 40, deltaX: 2, shiftKey: true },
      { top: 0, left: 42, prevented: true },
    ],
    ['vertical moves the page', { deltaY: 30 }, { top: 30, left: 0, prevented: true }],
    ['mostly sideways is left alone', { deltaX: 30, deltaY: 5 }, { top: 0, left: 0, prevented: false }],
  ])('%s', async (_, init, result) => {
    await open()
    expect(await wheel(init)).toEqual(result)
  })
})
