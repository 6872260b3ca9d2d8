import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { appState } from '../../../core/store.js'
import { installFakeBridge } from '../../../framework/bridge.fixture.js'
import PetCard from '../cards/PetCard.vue'

const settle = () => vi.advanceTimersByTimeAsync(0)
const DENIED =
  '需要「输入监控」权限：到系统设置 → 隐私与安全性 → 输入监控，点「+」选择 /Applications/tidlo-app.app（列表里没有时），勾选后重启应用。'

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

function store(skin, typing) {
  if (skin !== undefined) localStorage.setItem('tidlo-cat-skin', skin)
  if (typing !== undefined) localStorage.setItem('tidlo-cat-typing', typing)
}

async function open(handlers) {
  if (handlers) fake = installFakeBridge({ handlers })
  wrapper = mount(PetCard, { props: { inShell: !!handlers } })
  await settle()
}

const skinSwitch = () => wrapper.find('.skin-row [role=switch]')
const typingSwitch = () => wrapper.find('.typing-row [role=switch]')
const isOn = (w) => w.attributes('aria-checked') === 'true'
const msg = () => (wrapper.find('.pet-msg').exists() ? wrapper.find('.pet-msg').text() : '')
const deniedButton = () => wrapper.find('.open-monitoring')
// Broadcasts and watch commands in the order sent.
const sent = () =>
  fake.calls
    .filter((c) => c.cmd === 'plugin:event|emit' || c.cmd.startsWith('cat_watch'))
    .map((c) => (c.cmd === 'plugin:event|emit' ? [c.args.event, c.args.payload] : [c.cmd, c.args.enabled]))

describe('mount', () => {
  it.each([
    ['1', '1', true, true],
    ['0', '1', false, true],
    [undefined, undefined, false, false],
    ['true', 'yes', false, false],
  ])('skin %j typing %j', async (skin, typing, skinOn, typingOn) => {
    store(skin, typing)
    await open()
    expect(isOn(skinSwitch())).toBe(skinOn)
    expect(isOn(typingSwitch())).toBe(typingOn)
  })

  it.each([
    ['denied', '打字陪敲等待「输入监控」授权', true],
    ['ok', '', false],
    ['refused', '', false],
  ])('typing on, status %s', async (answer, text, button) => {
    store('1', '1')
    await open({
      cat_watch_status: () => {
        if (answer === 'refused') throw 'x'
        return answer
      },
    })
    expect(msg()).toBe(text)
    expect(deniedButton().exists()).toBe(button)
  })

  it('asks nothing while typing along is off', async () => {
    store('1', '0')
    await open({ cat_watch_status: () => 'denied' })
    expect(fake.calls.map((c) => c.cmd)).not.toContain('cat_watch_status')
    expect(deniedButton().exists()).toBe(false)
  })
})

describe('cat form', () => {
  it('on and off', async () => {
    await open({})
    await skinSwitch().trigger('click')
    await settle()
    expect(localStorage.getItem('tidlo-cat-skin')).toBe('1')
    expect(msg()).toBe('已切换为猫形态悬浮球（收起悬浮窗后生效）')
    await skinSwitch().trigger('click')
    await settle()
    expect(localStorage.getItem('tidlo-cat-skin')).toBe('0')
    expect(msg()).toBe('已恢复渐变球')
    expect(sent()).toEqual([
      ['tidlo-cat-skin-changed', true],
      ['tidlo-cat-skin-changed', false],
    ])
  })

  it('off takes typing along with it and keeps the denied button', async () => {
    store('1', '1')
    await open({ cat_watch_status: () => 'denied' })
    await skinSwitch().trigger('click')
    await settle()
    expect(isOn(typingSwitch())).toBe(false)
    expect(localStorage.getItem('tidlo-cat-typing')).toBe('0')
    expect(sent()).toEqual([
      ['cat_watch_status', undefined],
      ['tidlo-cat-skin-changed', false],
      ['tidlo-cat-typing-changed', false],
      ['cat_watch_set_enabled', false],
    ])
    expect(msg()).toBe('已恢复渐变球')
    expect(deniedButton().exists()).toBe(true)
  })
})

describe('typing along', () => {
  it('on while the cat form is off turns the cat on first', async () => {
    await open({ cat_watch_set_enabled: () => 'ok' })
    await typingSwitch().trigger('click')
    await settle()
    expect(isOn(skinSwitch())).toBe(true)
    expect(localStorage.getItem('tidlo-cat-skin')).toBe('1')
    expect(localStorage.getItem('tidlo-cat-typing')).toBe('1')
    expect(sent()).toEqual([
      ['tidlo-cat-skin-changed', true],
      ['tidlo-cat-typing-changed', true],
      ['cat_watch_set_enabled', true],
    ])
  })

  it.each([
    ['ok', '已开启：在任何软件里打字，猫都会跟着敲键盘', false],
    ['denied', DENIED, true],
    ['off', '当前系统不支持全局键盘监听', false],
    ['refused', '当前系统不支持全局键盘监听', false],
  ])('on with %s', async (answer, text, button) => {
    store('1', '0')
    await open({
      cat_watch_set_enabled: () => {
        if (answer === 'refused') throw 'x'
        return answer
      },
    })
    await typingSwitch().trigger('click')
    await settle()
    expect(msg()).toBe(text)
    expect(deniedButton().exists()).toBe(button)
  })

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'denied', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'ok', false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'denied', false],
  ])('under %s a %s watch shows the X11 hint: %s', async (ua, answer, shown) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua)
    store('1', '1')
    await open({ cat_watch_status: () => answer })
    const hint = wrapper.find('.watch-hint')
    expect(hint.exists()).toBe(shown)
    if (shown) expect(hint.text()).toContain('没有 X11 显示（例如未启用 XWayland 的 Wayland 会话）')
    vi.restoreAllMocks()
  })

  it('off answers off and clears the denied button', async () => {
    store('1', '1')
    await open({ cat_watch_status: () => 'denied', cat_watch_set_enabled: () => 'off' })
    expect(deniedButton().exists()).toBe(true)
    await typingSwitch().trigger('click')
    await settle()
    expect(msg()).toBe('打字陪敲已关闭')
    expect(deniedButton().exists()).toBe(false)
    expect(isOn(skinSwitch())).toBe(true)
  })

  it('the denied button opens the settings pane, a refusal is ignored', async () => {
    store('1', '1')
    await open({
      cat_watch_status: () => 'denied',
      open_input_monitoring: () => {
        throw 'none'
      },
    })
    await deniedButton().trigger('click')
    await settle()
    expect(fake.calls.map((c) => c.cmd)).toContain('open_input_monitoring')
  })
})

describe('plain browser', () => {
  it('stores the switches and calls nothing', async () => {
    await open()
    await typingSwitch().trigger('click')
    await settle()
    expect(localStorage.getItem('tidlo-cat-typing')).toBe('1')
    expect(localStorage.getItem('tidlo-cat-skin')).toBe('1')
    expect(msg()).toBe('')
    await skinSwitch().trigger('click')
    await settle()
    expect(localStorage.getItem('tidlo-cat-typing')).toBe('0')
    expect(msg()).toBe('已恢复渐变球')
  })
})

it('opens the pet centre', async () => {
  await open()
  await wrapper.find('.open-petcenter').trigger('click')
  expect(appState.view).toBe('petcenter')
})
