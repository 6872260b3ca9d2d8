import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { fail, installFakeServer, ok, TEST_BASE } from '../core/server.fixture.js'
import { flushLogLines, resetLogger } from '../core/logger.js'
import * as prefs from '../core/prefs.js'
import { setServerBase } from '../core/server.js'
import { getAccountLabel, getRefreshToken, getToken, getTokenExpires, resetSessionState } from '../core/session.js'
import { appState, resetAppState } from '../core/store.js'
import * as sync from '../core/sync.js'
import { APP_VERSION, BUILD_DATE } from '../core/version.js'
import LoginView from './LoginView.vue'
import MainView from './MainView.vue'

vi.mock('../core/sync.js', async (importOriginal) => ({ ...(await importOriginal()), bootSession: vi.fn() }))
vi.mock('../core/prefs.js', async (importOriginal) => ({ ...(await importOriginal()), reloadLegacyGroups: vi.fn() }))

const TOKENS = { accessToken: 'acc-1', refreshToken: 'ref-1', expiresTime: 1_900_000_000_000 }
const PROFILE = { username: 'amy', nickname: '阿明', avatar: '' }

let fake
let wrapper
let consoleLines
beforeEach(() => {
  localStorage.clear()
  resetAppState()
  setServerBase(TEST_BASE)
  fake = installFakeBridge({ label: 'main' })
  consoleLines = []
  for (const method of ['log', 'warn', 'error']) {
    vi.spyOn(console, method).mockImplementation((line) => consoleLines.push(String(line)))
  }
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  resetSessionState()
  resetLogger()
  fake.uninstall()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.clearAllMocks()
})

const isLogin = (req) => req.path === '/system/auth/login'
const isProfile = (req) => req.path === '/vintra/tidlo/profile'

function server({ login = ok(TOKENS), profile = ok(PROFILE) } = {}) {
  return installFakeServer((req) => {
    if (isLogin(req)) return typeof login === 'function' ? login(req) : login
    if (isProfile(req)) return profile
    return ok(null)
  })
}

async function fillAndSubmit(account, password, how = 'click') {
  await wrapper.find('#loginUser').setValue(account)
  await wrapper.find('#loginPwd').setValue(password)
  if (how === 'click') await wrapper.find('#loginBtn').trigger('click')
  else await wrapper.find(how).trigger('keyup', { key: 'Enter' })
  await flushPromises()
}

const errorLine = () => wrapper.find('.login-error')
const loggedLines = () => {
  flushLogLines()
  return fake.calls.filter((c) => c.cmd === 'append_log_lines').flatMap((c) => c.args.lines)
}

describe('the form', () => {
  it('shows the texts, the fields and the version', () => {
    wrapper = mount(LoginView)
    expect(wrapper.find('h1').text()).toBe('tidlo 备忘')
    expect(wrapper.text()).toContain('跨端备忘 · 提醒 · 待办 · 日历 · 随笔')
    const user = wrapper.find('#loginUser')
    const pwd = wrapper.find('#loginPwd')
    expect([user.attributes('placeholder'), user.attributes('autocomplete')]).toEqual(['请输入账号', 'username'])
    expect([pwd.attributes('placeholder'), pwd.attributes('autocomplete'), pwd.attributes('type')]).toEqual([
      '请输入密码',
      'current-password',
      'password',
    ])
    expect(wrapper.findAll('label').map((l) => [l.text(), l.attributes('for')])).toEqual([
      ['账号', 'loginUser'],
      ['密码', 'loginPwd'],
    ])
    expect(wrapper.find('#loginBtn').text()).toBe('登录')
    expect(errorLine().exists()).toBe(false)
    expect(wrapper.find('.login-version').text()).toBe(`v${APP_VERSION} · 构建于 ${BUILD_DATE}`)
    expect(BUILD_DATE).toMatch(/^\d{4}-\d{2}-\d{2}$/)
  })

  it('reports its layout once after the first render', async () => {
    localStorage.setItem('tidlo-bg', 'data:image/png;base64,AA')
    wrapper = mount(LoginView)
    await flushPromises()
    const lines = loggedLines().filter((l) => l.includes('[login] 渲染自检'))
    expect(lines).toHaveLength(1)
    const detail = JSON.parse(lines[0].split(' | ')[1])
    expect(Object.keys(detail)).toEqual(['win', 'wrap', 'card', 'h1', 'user', 'btn', 'bg'])
    expect(detail.win).toMatch(/^\d+x\d+ dpr=\d+(\.\d+)?$/)
    expect(detail.bg).toBe('custom')
    expect(detail.card).toMatch(/^-?\d+,-?\d+ \d+x\d+ bg=.* color=.* disp=\S+ vis=\S+ op=\S+ z=\S+$/)
  })
})

describe('signing in', () => {
  it('success stores the session, mirrors it to the sign-in cache and starts the session', async () => {
    const srv = server()
    wrapper = mount(LoginView)
    await fillAndSubmit('  amy  ', ' pa ss ')
    expect(srv.requests.find(isLogin).json).toEqual({ username: 'amy', password: ' pa ss ' })
    expect([getToken(), getRefreshToken(), getTokenExpires(), getAccountLabel()]).toEqual([
      'acc-1',
      'ref-1',
      1_900_000_000_000,
      '阿明',
    ])
    const saves = fake.calls.filter((c) => c.cmd === 'save_auth_cache').map((c) => c.args)
    expect(saves.at(-1)).toEqual({ token: 'acc-1', account: '阿明', refreshToken: 'ref-1' })
    expect(appState.logged).toBe(true)
    expect(prefs.reloadLegacyGroups).toHaveBeenCalledTimes(1)
    expect(sync.bootSession).toHaveBeenCalledTimes(1)
    expect(srv.requests.find(isProfile).headers.Authorization).toBe('Bearer acc-1')
  })

  it.each([
    ['the nickname', ok(PROFILE), '阿明'],
    ['the user name when there is no nickname', ok({ username: 'amy.w', nickname: '' }), 'amy.w'],
    ['the typed account when the profile fails', { status: 500 }, 'amy'],
  ])('the account label is %s', async (_name, profile, label) => {
    server({ profile })
    wrapper = mount(LoginView)
    await fillAndSubmit('amy', 'pw')
    expect(getAccountLabel()).toBe(label)
    expect(appState.logged).toBe(true)
  })

  it.each([
    ['a wrong password', fail(1002000000, '账号或密码不正确'), '账号或密码不正确'],
    ['an envelope error without text', fail(1002000000, ''), '错误码 1002000000'],
    ['HTTP 500', { status: 500 }, 'HTTP 500'],
    ['HTTP 401 (no session to refresh)', { status: 401 }, 'HTTP 401'],
    ['an answer without an access token', ok({ refreshToken: 'r' }), '登录失败'],
  ])('%s: the message shows, the form stays filled, nothing is stored', async (_name, login, message) => {
    const srv = server({ login })
    wrapper = mount(LoginView)
    await fillAndSubmit('amy', 'secret-pw')
    expect(errorLine().text()).toBe(message)
    expect(wrapper.find('#loginUser').element.value).toBe('amy')
    expect(wrapper.find('#loginPwd').element.value).toBe('secret-pw')
    expect(wrapper.find('#loginBtn').attributes('disabled')).toBeUndefined()
    expect(appState.logged).toBe(false)
    expect(getToken()).toBe('')
    expect(sync.bootSession).not.toHaveBeenCalled()
    expect(srv.requests.filter(isLogin)).toHaveLength(1)
    expect(loggedLines().filter((l) => l.includes('[WARN] [web] [login] 登录失败'))).toEqual([
      expect.stringMatching(new RegExp(` \\| ${message}$`)),
    ])
  })

  it('a second try after a failure works', async () => {
    let n = 0
    server({ login: () => (++n === 1 ? fail(1002000000, '账号或密码不正确') : ok(TOKENS)) })
    wrapper = mount(LoginView)
    await fillAndSubmit('amy', 'wrong')
    await fillAndSubmit('amy', 'right')
    expect(errorLine().exists()).toBe(false)
    expect(appState.logged).toBe(true)
  })

  it('a request that times out shows "请求超时"', async () => {
    vi.useFakeTimers()
    server({ login: { hang: true } })
    wrapper = mount(LoginView)
    await wrapper.find('#loginUser').setValue('amy')
    await wrapper.find('#loginPwd').setValue('pw')
    await wrapper.find('#loginBtn').trigger('click')
    expect(wrapper.find('#loginBtn').text()).toBe('登录中…')
    expect(wrapper.find('#loginBtn').attributes('disabled')).toBeDefined()
    await vi.advanceTimersByTimeAsync(30_000)
    await flushPromises()
    expect(errorLine().text()).toBe('请求超时')
    expect(wrapper.find('#loginBtn').text()).toBe('登录')
    vi.useRealTimers()
  })

  it.each([
    ['an empty account', '', 'pw'],
    ['an account of spaces', '   ', 'pw'],
    ['an empty password', 'amy', ''],
  ])('%s asks for both and sends nothing', async (_name, account, password) => {
    const srv = server()
    wrapper = mount(LoginView)
    await fillAndSubmit(account, password)
    expect(errorLine().text()).toBe('请输入账号和密码')
    expect(srv.requests).toHaveLength(0)
  })

  it('a password of spaces is sent as typed', async () => {
    const srv = server()
    wrapper = mount(LoginView)
    await fillAndSubmit('amy', '   ')
    expect(srv.requests.find(isLogin).json.password).toBe('   ')
  })

  it.each([['#loginUser'], ['#loginPwd']])(
    'Enter released in %s signs in; twice quickly sends one request',
    async (field) => {
      let release
      const srv = server({
        login: () =>
          new Promise((r) => {
            release = () => r(ok(TOKENS))
          }),
      })
      wrapper = mount(LoginView)
      await wrapper.find('#loginUser').setValue('amy')
      await wrapper.find('#loginPwd').setValue('pw')
      await wrapper.find(field).trigger('keyup', { key: 'Enter' })
      await wrapper.find(field).trigger('keyup', { key: 'Enter' })
      await wrapper.find('#loginBtn').trigger('click')
      await flushPromises()
      expect(srv.requests.filter(isLogin)).toHaveLength(1)
      release()
      await flushPromises()
      expect(appState.logged).toBe(true)
    },
  )

  it('the Enter that picks an input-method candidate does not sign in', async () => {
    const srv = server()
    wrapper = mount(LoginView)
    await wrapper.find('#loginUser').setValue('amy')
    await wrapper.find('#loginPwd').setValue('pw')
    const user = wrapper.find('#loginUser')
    await user.trigger('compositionstart')
    await user.trigger('keyup', { key: 'Enter', isComposing: true })
    await user.trigger('compositionend')
    await user.trigger('keyup', { key: 'Enter' })
    await flushPromises()
    expect(srv.requests).toHaveLength(0)
  })

  it('never writes the password to a log line or the console', async () => {
    server({ login: fail(1002000000, '账号或密码不正确') })
    wrapper = mount(LoginView)
    await fillAndSubmit('amy', 'hunter2-secret')
    const lines = [...loggedLines(), ...consoleLines]
    expect(lines.some((l) => l.includes('[login] 点击登录 | {"user":"amy","hasPwd":true}'))).toBe(true)
    expect(lines.filter((l) => l.includes('hunter2-secret'))).toEqual([])
  })

  it('never writes the tokens to a log line after a successful sign-in', async () => {
    server()
    wrapper = mount(LoginView)
    await fillAndSubmit('amy', 'pw')
    const lines = [...loggedLines(), ...consoleLines]
    expect(lines.filter((l) => l.includes('acc-1') || l.includes('ref-1'))).toEqual([])
  })

  it('refuses to send the password to a plain-http server elsewhere', async () => {
    setServerBase('http://tidlo.example.com:8443/admin-api')
    const srv = server()
    wrapper = mount(LoginView)
    await fillAndSubmit('amy', 'pw')
    expect(srv.requests).toHaveLength(0)
    expect(errorLine().text()).toBe('服务器地址未使用 HTTPS，已拒绝发送密码')
    expect(wrapper.find('#loginPwd').element.value).toBe('pw')
  })
})

describe('the main view', () => {
  it('shows the sign-in view until signed in, then the signed-in frame', async () => {
    wrapper = mount(MainView)
    expect(wrapper.findComponent(LoginView).exists()).toBe(true)
    appState.logged = true
    await flushPromises()
    expect(wrapper.findComponent(LoginView).exists()).toBe(false)
    expect(wrapper.find('.main-frame').exists()).toBe(true)
  })
})
