import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, installFakeServer, ok } from '../../core/server.fixture.js'
import { reloadPage } from '../../core/page.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { dimensionPrefs, loadMoodHistory, reloadPrefs, smartLists } from '../../core/prefs.js'
import { appState } from '../../core/store.js'
import { toastState } from '../../core/toast.js'
import { APP_VERSION } from '../../core/version.js'
import { installFakeBridge } from '../../framework/bridge.fixture.js'
import * as images from './resizeImage.js'
import SettingsView from './SettingsView.vue'
import { pendingUpdate } from '../../core/updates.js'

vi.mock('../../core/page.js', () => ({ reloadPage: vi.fn() }))

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const PROFILE = { username: 'xia', nickname: '小夏', avatar: '' }
const QR = 'data:image/png;base64,UVI='
const settle = () => vi.advanceTimersByTimeAsync(0)

// Answers by path; a route may be a value (the data) or a function of the request giving an answer.
function serve(routes = {}) {
  const defaults = {
    'GET /vintra/tidlo/profile': ok(PROFILE),
    'GET /vintra/tidlo/daily': ok([]),
    'GET /vintra/tidlo/is-admin': fail(403, '无权限'),
    'GET /vintra/app-config/donation-qr': ok(''),
  }
  const table = { ...defaults, ...routes }
  return installFakeServer((req) => {
    const key = `${req.method} ${req.path.split('?')[0]}`
    const answer = table[key]
    if (answer === undefined) return fail(404, `no route ${key}`)
    return typeof answer === 'function' ? answer(req) : answer
  })
}

let server
let wrapper
let bridge
beforeEach(() => {
  startPageTest({ now: NOW })
  localStorage.setItem('tidlo-account', 'acc')
  reloadPrefs()
  pendingUpdate.value = null
  vi.mocked(reloadPage).mockClear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  bridge?.uninstall()
  bridge = undefined
  endPageTest()
})

async function open(routes) {
  server = serve(routes)
  wrapper = mount(SettingsView)
  await settle()
  return wrapper
}

const sent = (method, path) => server.requests.filter((r) => r.method === method && r.path.startsWith(path))

describe('mount', () => {
  it('loads the profile, mood, admin role and QR in order and fills the page', async () => {
    await open({
      'GET /vintra/tidlo/daily': ok([{ day: [2026, 3, 10], mood: '😊', note: '晴' }]),
      'GET /vintra/tidlo/is-admin': ok(true),
      'GET /vintra/app-config/donation-qr': ok(QR),
    })
    // The page's own loads, in order; the administrators' cards load their lists beside them.
    const own = ['/vintra/tidlo/profile', '/vintra/tidlo/daily', '/vintra/tidlo/is-admin', '/vintra/app-config/donation-qr']
    expect(server.requests.map((r) => r.path).filter((p) => own.includes(p))).toEqual(own)
    expect(wrapper.find('.name').text()).toBe('小夏')
    expect(wrapper.find('.avatar-letter').text()).toBe('小')
    expect(wrapper.find('.nick-input').element.value).toBe('小夏')
    expect(wrapper.find('.profile-line').text()).toBe('@xia · 心情 😊 · 晴')
    expect(wrapper.find('.mood.picked').text()).toBe('😊')
    expect(wrapper.find('.note-input').element.value).toBe('晴')
    expect(wrapper.find('.useradmin-card').exists()).toBe(true)
    expect(wrapper.find('.qr').attributes('src')).toBe(QR)
    expect(wrapper.find('.upload-qr').exists()).toBe(true)
  })

  it('shows "未登录" without profile and label, hides admin parts when the role check fails', async () => {
    localStorage.removeItem('tidlo-account')
    await open({ 'GET /vintra/tidlo/profile': { status: 500, text: 'down' }, 'GET /vintra/app-config/donation-qr': { status: 500, text: '' } })
    expect(wrapper.find('.name').text()).toBe('未登录')
    expect(wrapper.find('.avatar-letter').text()).toBe('未')
    expect(wrapper.find('.profile-line').text()).toBe('@ · 未记录心情')
    expect(wrapper.find('.useradmin-card').exists()).toBe(false)
    expect(wrapper.find('.upload-qr').exists()).toBe(false)
    expect(wrapper.find('.no-qr').text()).toBe('作者还没有上传打赏二维码。')
  })

  it('does not load a profile the store already holds', async () => {
    appState.profile = { username: 'kept', nickname: '', avatar: '' }
    await open()
    expect(sent('GET', '/vintra/tidlo/profile')).toHaveLength(0)
    expect(wrapper.find('.name').text()).toBe('acc')
    expect(wrapper.find('.account').text()).toBe('kept')
  })

  it('falls back to the letter when the avatar image fails to load', async () => {
    await open({ 'GET /vintra/tidlo/profile': ok({ ...PROFILE, avatar: 'https://img.test/a.png' }) })
    expect(wrapper.find('.avatar-img').exists()).toBe(true)
    await wrapper.find('.avatar-img').trigger('error')
    expect(wrapper.find('.avatar-img').exists()).toBe(false)
    expect(wrapper.find('.avatar-letter').text()).toBe('小')
  })
})

describe('nickname', () => {
  it.each([
    ['blanks only', '   ', null, '昵称不能为空', 'acc'],
    ['saved', ' 新名 ', ok({ username: 'xia', nickname: '新名', avatar: '' }), '已保存', '新名'],
    ['saved empty on the server: label falls back to the user name', '新名', ok({ username: 'xia', nickname: '', avatar: '' }), '已保存', 'xia'],
    ['refused', '新名', fail(500, '昵称已被占用'), '昵称已被占用', 'acc'],
    ['network error', '新名', { status: 502, text: '' }, null, 'acc'],
  ])('%s', async (_name, input, answer, message, label) => {
    await open(answer ? { 'PUT /vintra/tidlo/profile': answer } : {})
    await wrapper.find('.nick-input').setValue(input)
    await wrapper.find('.save-nick').trigger('click')
    await settle()
    const puts = sent('PUT', '/vintra/tidlo/profile')
    expect(puts.map((r) => r.json)).toEqual(answer ? [{ nickname: input.trim() }] : [])
    if (message) expect(wrapper.find('.account-msg').text()).toBe(message)
    else expect(wrapper.find('.account-msg').text()).not.toBe('')
    expect(localStorage.getItem('tidlo-account') ?? '').toBe(label)
    expect(wrapper.find('.save-nick').attributes('disabled')).toBeUndefined()
  })

  it('takes at most 16 characters', async () => {
    await open()
    expect(wrapper.find('.nick-input').attributes('maxlength')).toBe('16')
    expect(wrapper.find('.note-input').attributes('maxlength')).toBe('60')
  })
})

describe('avatar', () => {
  function pick(file) {
    const input = wrapper.find('.avatar-input')
    Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
    return input.trigger('change')
  }

  it('uploads the shrunk file and takes the answer as the profile', async () => {
    const small = new File(['s'], 'avatar.jpg', { type: 'image/jpeg' })
    const resize = vi.spyOn(images, 'resizeImageFile').mockResolvedValue(small)
    await open({ 'POST /vintra/tidlo/avatar': ok({ ...PROFILE, avatar: 'https://img.test/new.png' }) })
    const picked = new File(['big'], 'photo.png', { type: 'image/png' })
    await pick(picked)
    expect(wrapper.find('.avatar-caption').text()).toBe('上传中')
    await settle()
    expect(resize).toHaveBeenCalledWith(picked, 1024, 0.92)
    const [upload] = sent('POST', '/vintra/tidlo/avatar')
    expect(upload.body.get('file').name).toBe('avatar.jpg')
    expect(appState.profile.avatar).toBe('https://img.test/new.png')
    expect(wrapper.find('.account-msg').text()).toBe('头像已更新')
    expect(wrapper.find('.avatar-caption').text()).toBe('更换')
    expect(wrapper.find('.avatar-input').element.value).toBe('')
  })

  it('shows the server message when the upload fails', async () => {
    vi.spyOn(images, 'resizeImageFile').mockImplementation(async (f) => f)
    await open({ 'POST /vintra/tidlo/avatar': fail(500, '图片太大') })
    await pick(new File(['x'], 'a.png', { type: 'image/png' }))
    await settle()
    expect(wrapper.find('.account-msg').text()).toBe('图片太大')
    expect(wrapper.find('.avatar-input').attributes('disabled')).toBeUndefined()
  })
})

describe('mood', () => {
  it('saves a pick at once with the typed note and records it for today', async () => {
    await open({ 'PUT /vintra/tidlo/daily': ok(true) })
    await wrapper.find('.note-input').setValue('  好天气 ')
    await wrapper.findAll('.mood')[6].trigger('click')
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json)).toEqual([{ mood: '🥳', note: '好天气' }])
    expect([appState.dailyMood, appState.dailyNote]).toEqual(['🥳', '好天气'])
    expect(loadMoodHistory()[0]).toMatchObject({ day: '2026-03-10', mood: '🥳', note: '好天气' })
    expect(wrapper.find('.mood-msg').text()).toBe('已记录')
  })

  it('only moves the highlight while a save runs', async () => {
    let release
    await open({ 'PUT /vintra/tidlo/daily': () => new Promise((r) => { release = () => r(ok(true)) }) })
    await wrapper.findAll('.mood')[0].trigger('click')
    await settle()
    await wrapper.findAll('.mood')[1].trigger('click')
    await settle()
    expect(wrapper.find('.mood.picked').text()).toBe('😊')
    expect(wrapper.find('.record').text()).toBe('…')
    release()
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json.mood)).toEqual(['😄'])
    expect(appState.dailyMood).toBe('😄')
    await wrapper.find('.record').trigger('click')
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json.mood)).toEqual(['😄', '😊'])
  })

  it.each([
    ['no mood at all', '', [], '请先选一个心情'],
    ['the stored mood with an empty note', '😐', [{ mood: '😐', note: '' }], '已记录'],
  ])('"记录" with %s', async (_name, stored, bodies, message) => {
    await open({
      'GET /vintra/tidlo/daily': ok(stored ? [{ day: [2026, 3, 10], mood: stored, note: '' }] : []),
      'PUT /vintra/tidlo/daily': ok(true),
    })
    await wrapper.find('.record').trigger('click')
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json)).toEqual(bodies)
    expect(wrapper.find('.mood-msg').text()).toBe(message)
  })

  it('shows the failure and keeps the stored mood', async () => {
    await open({ 'PUT /vintra/tidlo/daily': fail(500, '稍后再试') })
    await wrapper.findAll('.mood')[0].trigger('click')
    await settle()
    expect(wrapper.find('.mood-msg').text()).toBe('稍后再试')
    expect(appState.dailyMood).toBe('')
    expect(loadMoodHistory()).toEqual([])
    expect(wrapper.find('.record').attributes('disabled')).toBeUndefined()
  })

  it('opens the timeline', async () => {
    await open()
    appState.detailId = 5
    await wrapper.find('.timeline').trigger('click')
    expect([appState.view, appState.detailId]).toEqual(['mood', null])
  })
})

describe('sync card', () => {
  it('shows account, item count, sync state and server', async () => {
    await open()
    appState.items = { 1: { id: 1 }, 2: { id: 2 } }
    appState.syncTime = new Date(2026, 2, 10, 9, 5, 7).getTime()
    await settle()
    expect(wrapper.find('.account').text()).toBe('xia')
    expect(wrapper.find('.item-count').text()).toBe('2')
    expect(wrapper.find('.sync-state').text()).toBe('上次同步 2026-03-10 09:05:07')
    expect(wrapper.find('.server').text()).toBe('api.test:443')
  })

  it('runs a visible sync and disables its button meanwhile', async () => {
    let release
    await open({ 'POST /vintra/tidlo/sync': () => new Promise((r) => { release = () => r(ok({ items: [], serverTime: NOW })) }) })
    await wrapper.find('.sync-now').trigger('click')
    await settle()
    expect(wrapper.find('.sync-now').text()).toBe('同步中…')
    expect(wrapper.find('.sync-now').attributes('disabled')).toBeDefined()
    release()
    await settle()
    expect(wrapper.find('.sync-now').text()).toBe('立即同步')
  })

  it.each([
    ['reachable, even with an error status', { status: 503, text: '' }, '连接正常（83 ms）', true],
    ['unreachable', 'throw', '连接失败：无法访问服务器，请检查网络', false],
  ])('connection test: %s', async (_name, answer, line, success) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await open()
    server.fetch.mockImplementationOnce(async () => {
      await new Promise((r) => setTimeout(r, 83))
      if (answer === 'throw') throw new TypeError('Failed to fetch')
      return new Response(answer.text, { status: answer.status })
    })
    await wrapper.find('.ping').trigger('click')
    await settle()
    expect(wrapper.find('.ping').text()).toBe('测试中…')
    await vi.advanceTimersByTimeAsync(83)
    expect(wrapper.find('.ping-result').text()).toBe(line)
    expect(wrapper.find('.ping-result').classes('ok')).toBe(success)
    expect(wrapper.find('.ping').attributes('disabled')).toBeUndefined()
    expect(error.mock.calls.some((c) => c[0] === '#413-6 pingServer failed')).toBe(!success)
  })

  it('signs out without asking: tokens and cursor gone, items cache kept, page reloaded', async () => {
    bridge = installFakeBridge()
    localStorage.setItem('tidlo-refresh-token', 'R')
    localStorage.setItem('tidlo-token-expires', String(NOW + 1e6))
    localStorage.setItem('tidlo-last-sync', '123')
    localStorage.setItem('tidlo-items-cache', '{"k":1}')
    await open()
    await wrapper.find('.sign-out').trigger('click')
    await settle()
    for (const key of ['tidlo-token', 'tidlo-refresh-token', 'tidlo-token-expires', 'tidlo-account', 'tidlo-last-sync']) {
      expect(localStorage.getItem(key)).toBe(null)
    }
    expect(localStorage.getItem('tidlo-items-cache')).toBe('{"k":1}')
    expect(bridge.calls).toContainEqual({ cmd: 'plugin:event|emit_to', args: { target: 'float', event: 'tidlo-logout', payload: undefined } })
    expect(bridge.calls).toContainEqual({ cmd: 'save_auth_cache', args: { token: '', account: '', refreshToken: '' } })
    expect(reloadPage).toHaveBeenCalledTimes(1)
  })
})

describe('to-do menu card', () => {
  it('lists the smart lists in their order and toggles them', async () => {
    smartLists.order = ['week', 'today', 'all', 'trash', 'done']
    await open()
    const rows = () => wrapper.findAll('.smart-row')
    expect(rows().map((r) => r.find('.row-label').text())).toEqual(['最近7天', '今天', '全部', '垃圾箱', '已完成'])
    await rows()[0].find('button').trigger('click')
    expect(smartLists.hidden).toEqual(['week'])
    expect(rows()[0].find('button').attributes('aria-checked')).toBe('false')
    expect(JSON.parse(localStorage.getItem('tidlo-smart-hidden'))).toEqual(['week'])
  })

  it('refuses to hide the last visible list', async () => {
    smartLists.hidden = ['today', 'week', 'all', 'trash']
    await open()
    const last = wrapper.find('.smart-row[data-key="done"] button')
    await last.trigger('click')
    expect(toastState.msg).toBe('至少保留一个菜单项')
    expect(smartLists.hidden).not.toContain('done')
    expect(last.attributes('aria-checked')).toBe('true')
  })

  it('flips the urgency tab', async () => {
    await open()
    const urgent = wrapper.find('.urgent-row button')
    expect(urgent.attributes('aria-checked')).toBe('true')
    await urgent.trigger('click')
    expect(dimensionPrefs.hideUrgent).toBe(true)
    expect(urgent.attributes('aria-checked')).toBe('false')
    expect(localStorage.getItem('tidlo-dim-urgent-hidden')).toBe('1')
  })
})

describe('donation QR', () => {
  function pickQr(file) {
    const input = wrapper.find('.qr-input')
    Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
    return input.trigger('change')
  }

  it('does not show a QR address that is no inline image', async () => {
    await open({ 'GET /vintra/app-config/donation-qr': ok('javascript:alert(1)') })
    expect(wrapper.find('.qr').exists()).toBe(false)
  })

  it.each([
    ['stored', ok(true), '二维码已更新', true],
    ['refused', fail(500, '太大了'), '上传失败：太大了', false],
  ])('admin upload %s', async (_name, answer, message, shown) => {
    await open({ 'GET /vintra/tidlo/is-admin': ok(true), 'PUT /vintra/app-config/donation-qr': answer })
    await pickQr(new File(['QR'], 'qr.png', { type: 'image/png' }))
    expect(wrapper.find('.qr-input').element.value).toBe('')
    await vi.advanceTimersByTimeAsync(10)
    expect(sent('PUT', '/vintra/app-config/donation-qr')[0].json.qrCode).toBe(QR)
    expect(wrapper.find('.qr-msg').text()).toBe(message)
    expect(wrapper.find('.qr').exists()).toBe(shown)
    expect(wrapper.find('.upload-qr').text()).toBe('上传二维码')
  })
})

describe('updates card', () => {
  it('shows the version and stores the switch', async () => {
    await open()
    expect(wrapper.find('.version').text()).toBe(`v${APP_VERSION} build 10014`)
    const toggle = wrapper.find('.auto-update-row button')
    expect(toggle.attributes('aria-checked')).toBe('true')
    await toggle.trigger('click')
    expect(toggle.attributes('aria-checked')).toBe('false')
    expect(localStorage.getItem('tidlo-auto-update')).toBe('0')
  })

  it('says a plain browser cannot update, without any request', async () => {
    await open()
    const before = server.requests.length
    await wrapper.find('.check-now').trigger('click')
    await settle()
    expect(wrapper.find('.update-msg').text()).toBe('当前运行在浏览器环境，不支持应用内更新')
    expect(server.requests.length).toBe(before)
  })

  it.each([
    ['an offer opens the dialog', () => ({ version: '1.0.0', currentVersion: '0.9.8', rid: 1 }), '发现新版本 v1.0.0', true],
    ['nothing newer', () => null, `已是最新版本 v${APP_VERSION}`, false],
    ['a failed check', () => { throw 'offline' }, '检查失败：网络错误，请稍后重试', false],
  ])('in the shell: %s', async (_name, check, message, offered) => {
    bridge = installFakeBridge({ handlers: { updater_target: () => 'linux-x86_64', 'plugin:updater|check': check } })
    await open()
    await wrapper.find('.check-now').trigger('click')
    expect(wrapper.find('.check-now').text()).toBe('检查中…')
    await settle()
    expect(wrapper.find('.update-msg').text()).toBe(message)
    expect(appState.showUpdate).toBe(offered)
    expect(pendingUpdate.value?.version ?? null).toBe(offered ? '1.0.0' : null)
    expect(wrapper.find('.check-now').text()).toBe('立即检查')
  })
})

it('ends with the footer line', async () => {
  await open()
  expect(wrapper.find('.footer').text()).toMatch(
    new RegExp(`^v${APP_VERSION.replaceAll('.', '\\.')} build 10014 · 构建于 \\d{4}-\\d{2}-\\d{2} · 提醒机制：`),
  )
})

it('opens the user administration for administrators', async () => {
  await open({ 'GET /vintra/tidlo/is-admin': ok(true) })
  await wrapper.find('.open-useradmin').trigger('click')
  expect(appState.view).toBe('useradmin')
})

