import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { installFakeBridge } from './framework/bridge.fixture.js'
import { resetLogger } from './core/logger.js'
import { resetSessionState } from './core/session.js'
import { resetAppState } from './core/store.js'
import App from './App.vue'
import MainView from './views/MainView.vue'
import FloatView from './float/FloatView.vue'
import DatePopView from './popovers/DatePopView.vue'
import EditPopView from './popovers/EditPopView.vue'
import QuickPopView from './quickpop/QuickPopView.vue'
import QelPetView from './pet/QelPetView.vue'

const ALL = [MainView, FloatView, DatePopView, EditPopView, QuickPopView, QelPetView]

let fake
let wrapper
beforeEach(() => {
  localStorage.clear()
  resetAppState()
  vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  fake?.uninstall()
  fake = undefined
  resetSessionState()
  resetLogger()
  vi.restoreAllMocks()
  delete document.documentElement.dataset.view
})

describe('App mounts the view of its window', () => {
  it.each([
    ['main', MainView, 'main'],
    ['float', FloatView, 'float'],
    ['datepop', DatePopView, 'datepop'],
    ['editpop', EditPopView, 'editpop'],
    ['quickpop', QuickPopView, 'quickpop'],
    ['qel1', QelPetView, 'qel'],
    ['qel2', QelPetView, 'qel'],
    ['qel3', QelPetView, 'qel'],
    ['settings', MainView, 'main'],
    ['floaty', MainView, 'main'],
    [null, MainView, 'main'],
  ])('label %j shows that view and nothing else', async (label, view, key) => {
    if (label !== null) fake = installFakeBridge({ label })
    wrapper = mount(App)
    await vi.waitFor(() => expect(wrapper.findComponent(view).exists()).toBe(true))
    for (const other of ALL) expect(wrapper.findComponent(other).exists()).toBe(other === view)
    expect(document.documentElement.dataset.view).toBe(key)
  })

  it('the main view names the app; popovers and companions render nothing visible', async () => {
    wrapper = mount(App)
    await vi.waitFor(() => expect(wrapper.text()).toContain('tidlo 备忘'))
    wrapper.unmount()
    fake = installFakeBridge({ label: 'qel2' })
    wrapper = mount(App)
    await vi.waitFor(() => expect(wrapper.findComponent(QelPetView).exists()).toBe(true))
    expect(wrapper.text()).toBe('')
  })

  it('chooses the view without waiting for the native side; a popover then only restores the sign-in', async () => {
    fake = installFakeBridge({ label: 'datepop', handlers: { load_auth_cache: () => new Promise(() => {}) } })
    wrapper = mount(App)
    await vi.waitFor(() => expect(wrapper.findComponent(DatePopView).exists()).toBe(true))
    await flushPromises()
    // Its own handshake listeners aside, the only native call is the sign-in restore.
    expect(fake.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:event|'))).toEqual(['load_auth_cache'])
  })
})
