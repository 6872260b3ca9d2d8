import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { appState } from '../../../core/store.js'
import { answerConfirm, confirmState, toastState } from '../../../core/toast.js'
import { installFakeBridge } from '../../../framework/bridge.fixture.js'
import DesktopCard from '../cards/DesktopCard.vue'

const settle = () => vi.advanceTimersByTimeAsync(0)
const WINDOWS = ['main', 'float', 'datepop', 'editpop', 'quickpop', 'qel1', 'qel2', 'qel3']

let wrapper
let fake
beforeEach(() => {
  startPageTest()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  fake?.uninstall()
  fake = undefined
  endPageTest()
})

// A shell whose login item and float window keep their state like the real ones.
function shell(overrides = {}, { login = false, floatShown = false, windows = WINDOWS } = {}) {
  const native = { login, floatShown }
  fake = installFakeBridge({
    handlers: {
      'plugin:autostart|is_enabled': () => native.login,
      'plugin:autostart|enable': () => {
        native.login = true
      },
      'plugin:autostart|disable': () => {
        native.login = false
      },
      'plugin:window|get_all_windows': () => windows,
      'plugin:window|is_visible': ({ label }) => label === 'float' && native.floatShown,
      'plugin:window|show': () => {
        native.floatShown = true
      },
      'plugin:window|hide': () => {
        native.floatShown = false
      },
      ...overrides,
    },
  })
  return native
}

async function open(inShell = true) {
  wrapper = mount(DesktopCard, { props: { inShell } })
  await settle()
}

const loginSwitch = () => wrapper.find('.login-row [role=switch]')
const floatSwitch = () => wrapper.find('.float-row [role=switch]')
const isOn = (w) => w.attributes('aria-checked') === 'true'
const cmds = () => fake.calls.map((c) => c.cmd)

describe('start at login', () => {
  it.each([
    [false, true, '已开启开机自启'],
    [true, false, '已关闭开机自启'],
  ])('from %s', async (login, after, toast) => {
    const native = shell({}, { login })
    await open()
    expect(isOn(loginSwitch())).toBe(login)
    await loginSwitch().trigger('click')
    await settle()
    expect(native.login).toBe(after)
    expect(isOn(loginSwitch())).toBe(after)
    expect(toastState.msg).toBe(toast)
  })

  it('a failing plugin call keeps the state and shows nothing', async () => {
    shell({
      'plugin:autostart|enable': () => {
        throw 'denied'
      },
    })
    await open()
    await loginSwitch().trigger('click')
    await settle()
    expect(isOn(loginSwitch())).toBe(false)
    expect(toastState.msg).toBe('')
  })

  it('a refused read leaves it off', async () => {
    shell({
      'plugin:autostart|is_enabled': () => {
        throw 'nope'
      },
    })
    await open()
    expect(isOn(loginSwitch())).toBe(false)
  })
})

describe('floating window', () => {
  it('mirrors the window at mount and follows float-visibility', async () => {
    shell({}, { floatShown: true })
    await open()
    expect(isOn(floatSwitch())).toBe(true)
    fake.fire('float-visibility', false)
    await settle()
    expect(isOn(floatSwitch())).toBe(false)
    fake.fire('float-visibility', 'yes')
    await settle()
    expect(isOn(floatSwitch())).toBe(false)
    expect(fake.listenerCount('float-visibility')).toBe(1)
    wrapper.unmount()
    wrapper = undefined
    await settle()
    expect(fake.listenerCount('float-visibility')).toBe(0)
  })

  it('shows with focus, then hides', async () => {
    const native = shell()
    await open()
    await floatSwitch().trigger('click')
    await settle()
    expect(native.floatShown).toBe(true)
    expect(
      fake.calls
        .filter((c) => c.cmd === 'plugin:window|show' || c.cmd === 'plugin:window|set_focus')
        .map((c) => [c.cmd, c.args.label]),
    ).toEqual([
      ['plugin:window|show', 'float'],
      ['plugin:window|set_focus', 'float'],
    ])
    expect(toastState.msg).toBe('已显示悬浮窗')
    await floatSwitch().trigger('click')
    await settle()
    expect(native.floatShown).toBe(false)
    expect(isOn(floatSwitch())).toBe(false)
    expect(toastState.msg).toBe('已隐藏悬浮窗')
  })

  it('does nothing when there is no float window', async () => {
    shell({}, { windows: ['main'] })
    await open()
    await floatSwitch().trigger('click')
    await settle()
    expect(cmds()).not.toContain('plugin:window|show')
    expect(isOn(floatSwitch())).toBe(false)
    expect(toastState.msg).toBe('')
  })

  it('a refused show keeps the switch off', async () => {
    shell({
      'plugin:window|show': () => {
        throw 'no'
      },
    })
    await open()
    await floatSwitch().trigger('click')
    await settle()
    expect(isOn(floatSwitch())).toBe(false)
    expect(toastState.msg).toBe('')
  })

  it('stops listening when left before the listener is in place', async () => {
    let release
    shell({
      'plugin:event|listen': () =>
        new Promise((r) => {
          release = r
        }),
    })
    wrapper = mount(DesktopCard, { props: { inShell: true } })
    await settle()
    wrapper.unmount()
    wrapper = undefined
    release()
    await settle()
    expect(fake.listenerCount('float-visibility')).toBe(0)
  })
})

describe('plain browser', () => {
  it('draws the shell switches disabled and does nothing', async () => {
    await open(false)
    for (const sw of [loginSwitch(), floatSwitch()]) {
      expect(sw.attributes('aria-disabled')).toBe('true')
      await sw.trigger('click')
    }
    await wrapper.find('.quit-app').trigger('click')
    await settle()
    expect(toastState.msg).toBe('')
    expect(confirmState.visible).toBe(false)
  })
})

it('opens the background studio', async () => {
  appState.detailId = 'x1'
  await open(false)
  await wrapper.find('.open-bgstudio').trigger('click')
  expect(appState.view).toBe('bgstudio')
  expect(appState.detailId).toBe(null)
})

describe('quit', () => {
  it.each([
    ['cancelled', false, {}, false, ''],
    ['confirmed', true, {}, true, ''],
    [
      'refused',
      true,
      {
        quit_app: () => {
          throw 'no'
        },
      },
      true,
      '退出失败，请用任务管理器结束进程',
    ],
  ])('%s', async (_name, answer, handlers, sent, toast) => {
    shell(handlers)
    await open()
    await wrapper.find('.quit-app').trigger('click')
    await settle()
    expect(confirmState).toMatchObject({
      visible: true,
      title: '退出应用',
      message: '将完全退出 tidlo（后台同步与提醒停止）。确定退出？',
      confirmText: '退出',
      danger: true,
    })
    answerConfirm(answer)
    await settle()
    expect(cmds().includes('quit_app')).toBe(sent)
    expect(toastState.msg).toBe(toast)
  })
})
