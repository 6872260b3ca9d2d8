import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { appState } from '../../../core/store.js'
import { pendingUpdate } from '../../../core/updates.js'
import { APP_VERSION } from '../../../core/version.js'
import { installFakeBridge } from '../../../framework/bridge.fixture.js'
import { serveRoutes } from '../routes.fixture.js'
import UpdateCard from './UpdateCard.vue'

const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
let bridge
beforeEach(() => {
  startPageTest()
  pendingUpdate.value = null
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  bridge?.uninstall()
  bridge = undefined
  endPageTest()
})

async function open() {
  server = serveRoutes({})
  wrapper = mount(UpdateCard)
  await settle()
  return wrapper
}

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
  [
    'an offer opens the dialog',
    () => ({ version: '1.0.0', currentVersion: '0.9.8', rid: 1 }),
    '发现新版本 v1.0.0',
    true,
  ],
  ['nothing newer', () => null, `已是最新版本 v${APP_VERSION}`, false],
  [
    'a check that cannot reach the server',
    () => {
      throw 'network error: Could not resolve host: tidlo.example.invalid'
    },
    '检查失败：网络错误，请稍后重试',
    false,
  ],
  [
    'a check the server answers with no valid release',
    () => {
      throw 'Could not fetch a valid release JSON from the remote'
    },
    '检查失败：无法读取更新信息，请稍后重试',
    false,
  ],
  [
    'a check that finds no release for this platform',
    () => {
      throw 'the platform `linux-x86_64` was not found in the response `platforms` object'
    },
    '检查失败：无法读取更新信息，请稍后重试',
    false,
  ],
  [
    'a check in a build without an updater',
    () => {
      throw 'plugin:updater|check is not supported on this platform'
    },
    '检查失败：此版本不支持应用内更新',
    false,
  ],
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
