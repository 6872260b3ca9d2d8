import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { ok } from '../../../core/server.fixture.js'
import { reloadPage } from '../../../core/page.js'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { appState } from '../../../core/store.js'
import { installFakeBridge } from '../../../framework/bridge.fixture.js'
import { serveRoutes } from '../routes.fixture.js'
import SyncCard from './SyncCard.vue'

vi.mock('../../../core/page.js', () => ({ reloadPage: vi.fn() }))

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
let bridge
beforeEach(() => {
  startPageTest({ now: NOW })
  localStorage.setItem('tidlo-account', 'acc')
  appState.profile = { username: 'xia', nickname: '小夏', avatar: '' }
  vi.mocked(reloadPage).mockClear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  bridge?.uninstall()
  bridge = undefined
  endPageTest()
})

async function open(routes = {}) {
  server = serveRoutes(routes)
  wrapper = mount(SyncCard)
  await settle()
  return wrapper
}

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
  await open({
    'POST /vintra/tidlo/sync': () =>
      new Promise((r) => {
        release = () => r(ok({ items: [], serverTime: NOW }))
      }),
  })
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
  expect(bridge.calls).toContainEqual({
    cmd: 'plugin:event|emit_to',
    args: { target: 'float', event: 'tidlo-logout', payload: undefined },
  })
  expect(bridge.calls).toContainEqual({ cmd: 'save_auth_cache', args: { token: '', account: '', refreshToken: '' } })
  expect(reloadPage).toHaveBeenCalledTimes(1)
})
