import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, ok } from '../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { reloadPrefs } from '../../core/prefs.js'
import { appState } from '../../core/store.js'
import { APP_VERSION } from '../../core/version.js'
import { sentTo, serveRoutes } from './routes.fixture.js'
import SettingsView from './SettingsView.vue'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const PROFILE = { username: 'xia', nickname: '小夏', avatar: '' }
const QR = 'data:image/png;base64,UVI='
const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: NOW })
  localStorage.setItem('tidlo-account', 'acc')
  reloadPrefs()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function open(routes) {
  server = serveRoutes({
    'GET /vintra/tidlo/profile': ok(PROFILE),
    'GET /vintra/tidlo/daily': ok([]),
    'GET /vintra/tidlo/is-admin': fail(403, '无权限'),
    'GET /vintra/app-config/donation-qr': ok(''),
    ...routes,
  })
  wrapper = mount(SettingsView)
  await settle()
  return wrapper
}

describe('mount', () => {
  it('loads the profile, mood, admin role and QR in order and fills the page', async () => {
    await open({
      'GET /vintra/tidlo/daily': ok([{ day: [2026, 3, 10], mood: '😊', note: '晴' }]),
      'GET /vintra/tidlo/is-admin': ok(true),
      'GET /vintra/app-config/donation-qr': ok(QR),
    })
    // The page's own loads, in order; the administrators' cards load their lists beside them.
    const own = [
      '/vintra/tidlo/profile',
      '/vintra/tidlo/daily',
      '/vintra/tidlo/is-admin',
      '/vintra/app-config/donation-qr',
    ]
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
    await open({
      'GET /vintra/tidlo/profile': { status: 500, text: 'down' },
      'GET /vintra/app-config/donation-qr': { status: 500, text: '' },
    })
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
    expect(sentTo(server, 'GET', '/vintra/tidlo/profile')).toHaveLength(0)
    expect(wrapper.find('.name').text()).toBe('acc')
    expect(wrapper.find('.account').text()).toBe('kept')
  })
})

it('shows a saved nickname as the account when the server knows no user name', async () => {
  await open({
    'GET /vintra/tidlo/profile': ok({ username: '', nickname: '', avatar: '' }),
    'PUT /vintra/tidlo/profile': ok({ username: '', nickname: '新名', avatar: '' }),
  })
  expect(wrapper.find('.account').text()).toBe('acc')
  await wrapper.find('.nick-input').setValue('新名')
  await wrapper.find('.save-nick').trigger('click')
  await settle()
  expect(wrapper.find('.account').text()).toBe('新名')
  expect(wrapper.find('.profile-line').text()).toBe('@新名 · 未记录心情')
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
