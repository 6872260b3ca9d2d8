import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { DOMWrapper, mount } from '@vue/test-utils'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { Update } from '../framework/updater.js'
import { resetLogger } from '../core/logger.js'
import { appState, resetAppState } from '../core/store.js'
import { resetToastState, toastState } from '../core/toast.js'
import { pendingUpdate, resetUpdateState } from '../core/updates.js'
import UpdateDialog from './UpdateDialog.vue'

const PROGRESS = 'tidlo://updater-progress/4'

let fake
let wrapper
let finishInstall

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  sessionStorage.clear()
  resetAppState()
  resetToastState()
  resetUpdateState()
  // The install sends Started and one chunk, then waits for the test to end it.
  fake = installFakeBridge({
    handlers: {
      'plugin:updater|download_and_install': () => {
        fake.fire(PROGRESS, { event: 'Started', data: { contentLength: 400 } })
        fake.fire(PROGRESS, { event: 'Progress', data: { chunkLength: 100 } })
        return new Promise((resolve, reject) => {
          finishInstall = { resolve, reject }
        })
      },
    },
  })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  resetUpdateState()
  resetLogger()
  fake.uninstall()
  vi.restoreAllMocks()
})

function open(version = '1.2.0') {
  pendingUpdate.value = new Update({ version, currentVersion: '0.9.8', rid: 4 })
  appState.showUpdate = true
  wrapper = mount(UpdateDialog, { attachTo: document.body })
  return wrapper
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))
// The dialog is drawn at the top of the page.
const page = () => new DOMWrapper(document.body)
const buttons = () =>
  page()
    .findAll('button')
    .map((b) => [b.text(), b.element.disabled])

it('shows the versions and the two buttons', () => {
  open()
  expect(page().find('.update-title').text()).toBe('发现新版本 🎉')
  expect(page().find('.update-versions').text()).toBe('v1.2.0 可用，当前 v0.9.8')
  expect(page().find('.update-versions strong').text()).toBe('v1.2.0')
  expect(page().find('.update-progress').exists()).toBe(false)
  expect(buttons()).toEqual([
    ['暂不更新', false],
    ['立即更新', false],
  ])
})

it('draws nothing until an update is offered', () => {
  appState.showUpdate = true
  wrapper = mount(UpdateDialog, { attachTo: document.body })
  expect(wrapper.html()).toBe('<!--v-if-->')
  expect(page().find('.update-mask').exists()).toBe(false)
})

it.each([
  ['the decline button', () => page().find('.update-later').trigger('click')],
  ['a click on the mask', () => page().find('.update-mask').trigger('click')],
  ['Escape', () => page().find('.update-now').trigger('keydown', { key: 'Escape' })],
])('%s declines the version for this session', async (_name, act) => {
  open()
  await act()
  expect([appState.showUpdate, sessionStorage.getItem('tidlo-upd-dismissed')]).toEqual([false, '1.2.0'])
  expect(page().find('.update-mask').exists()).toBe(false)
})

it('a click inside the box is no decline', async () => {
  open()
  await page().find('.update-box').trigger('click')
  expect(appState.showUpdate).toBe(true)
})

it('installing shows the progress, disables both buttons and ignores the mask', async () => {
  open()
  await page().find('.update-now').trigger('click')
  await flush()
  expect(buttons()).toEqual([
    ['暂不更新', true],
    ['下载中…', true],
  ])
  expect(page().find('.update-percent').text()).toBe('25%')
  expect(page().find('.update-fill').attributes('style')).toContain('width: 25%')
  await page().find('.update-mask').trigger('click')
  await page().find('.update-now').trigger('keydown', { key: 'Escape' })
  expect(appState.showUpdate).toBe(true)
  fake.fire(PROGRESS, { event: 'Progress', data: { chunkLength: 300 } })
  fake.fire(PROGRESS, { event: 'Finished', data: {} })
  finishInstall.resolve(null)
  await flush()
  expect(page().find('.update-percent').text()).toBe('100%')
  expect(fake.calls.at(-1).cmd).toBe('plugin:process|restart')
})

it('a failed install shows the toast and gives the buttons back', async () => {
  open()
  await page().find('.update-now').trigger('click')
  await flush()
  finishInstall.reject('The signature verification failed')
  await flush()
  expect([toastState.visible, toastState.msg]).toEqual([true, '更新失败，请稍后重试'])
  expect(buttons()).toEqual([
    ['暂不更新', false],
    ['立即更新', false],
  ])
  expect(page().find('.update-progress').exists()).toBe(false)
  expect(fake.calls.some((c) => c.cmd === 'plugin:process|restart')).toBe(false)
})
