import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import {
  blankCheck,
  KEY_BOOT_RELOAD,
  MAIN_WINDOW_EVENTS,
  reRegisterAutostart,
  runWhiteScreenGuard,
  showFloatWindow,
  startApp,
  stopApp,
} from './bootstrap.js'
import { syncBgFromServer } from '../backgrounds/cloud.js'
import { installFrameListeners, maybeShowOnboarding } from '../views/frame/frame.js'
import { loadItemsCache, scheduleItemsCacheSave } from './cache.js'
import { listenDatepopReady } from './events.js'
import { fail, installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { restoreFloatGeometry } from '../float/floatRestore.js'
import { startKeyForwarder } from '../pet/keyForwarder.js'
import { listenPackProgress, startPackChecks, stopPackChecks } from '../pet/packState.js'
import { resetLogger } from './logger.js'
import { reloadPage } from './page.js'
import { setServerBase } from './server.js'
import { getRefreshToken, getToken, resetSessionState } from './session.js'
import { appState, mergeSyncedItems, resetAppState, upsertItem } from './store.js'
import { bootSession, noteLocalActivity, syncIncremental } from './sync.js'
import { showToast } from './toast.js'
import { pushTrayTodos } from './tray.js'
import { onAppFocusCheck, scheduleUpdateCheck } from './updates.js'
import App from '../App.vue'

// The start sequence's collaborators; the rest of each module stays real.
const { partly } = vi.hoisted(() => ({
  partly: (fakes) => async (importOriginal) => ({ ...(await importOriginal()), ...fakes() }),
}))
vi.mock('./page.js', () => ({ reloadPage: vi.fn() }))
vi.mock(
  './cache.js',
  partly(() => ({ loadItemsCache: vi.fn(() => 12), scheduleItemsCacheSave: vi.fn() })),
)
vi.mock(
  './store.js',
  partly(() => ({ upsertItem: vi.fn() })),
)
vi.mock(
  './sync.js',
  partly(() => ({
    bootSession: vi.fn(),
    noteLocalActivity: vi.fn(),
    syncIncremental: vi.fn(() => Promise.resolve()),
  })),
)
vi.mock(
  './tray.js',
  partly(() => ({ pushTrayTodos: vi.fn() })),
)
vi.mock(
  './toast.js',
  partly(() => ({ showToast: vi.fn() })),
)
vi.mock(
  './events.js',
  partly(() => ({ listenDatepopReady: vi.fn() })),
)
vi.mock(
  './updates.js',
  partly(() => ({ scheduleUpdateCheck: vi.fn(), onAppFocusCheck: vi.fn() })),
)
vi.mock(
  '../backgrounds/cloud.js',
  partly(() => ({ syncBgFromServer: vi.fn(() => Promise.resolve()) })),
)
vi.mock(
  '../views/frame/frame.js',
  partly(() => ({ maybeShowOnboarding: vi.fn(), installFrameListeners: vi.fn(() => () => {}) })),
)
vi.mock(
  '../pet/keyForwarder.js',
  partly(() => ({ startKeyForwarder: vi.fn(() => () => {}) })),
)
vi.mock(
  '../pet/packState.js',
  partly(() => ({ listenPackProgress: vi.fn(), startPackChecks: vi.fn(), stopPackChecks: vi.fn() })),
)

let fake
let logLines
beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  resetAppState()
  setServerBase(TEST_BASE)
  logLines = []
  vi.spyOn(console, 'log').mockImplementation((line) => logLines.push(line))
  vi.spyOn(console, 'warn').mockImplementation((line) => logLines.push(line))
})
afterEach(() => {
  stopApp()
  resetSessionState()
  resetLogger()
  fake?.uninstall()
  fake = undefined
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.clearAllMocks()
})

const cmds = () => fake.calls.map((c) => c.cmd)
const FRAMEWORK_EVENTS = Object.keys(MAIN_WINDOW_EVENTS)

describe('which windows run the session', () => {
  // [bridge label (null: no bridge), runs the session]
  it.each([
    ['qel2', false],
    ['float', false],
    ['datepop', false],
    ['quickpop', false],
    ['editpop', false],
    ['main', true],
    ['settings', true],
  ])('label %j: session %s', async (label, runs) => {
    fake = installFakeBridge({ label })
    const added = vi.spyOn(window, 'addEventListener')
    await startApp()
    expect(cmds()[0]).toBe('load_auth_cache')
    expect(loadItemsCache).toHaveBeenCalledTimes(runs ? 1 : 0)
    expect(logLines.some((l) => l.includes('[cache] 本地缓存条目 | {"count":12}'))).toBe(runs)
    expect(scheduleUpdateCheck.mock.calls).toEqual(runs ? [[2000]] : [])
    expect(added.mock.calls.map((c) => c[0])).toEqual(
      runs ? ['pointerdown', 'keydown', 'input', 'focus', 'online'] : [],
    )
    for (const event of FRAMEWORK_EVENTS) expect(fake.listenerCount(event)).toBe(runs ? 1 : 0)
    expect(listenDatepopReady).toHaveBeenCalledTimes(runs ? 1 : 0)
    expect(installFrameListeners).toHaveBeenCalledTimes(runs ? 1 : 0)
    expect(listenPackProgress).toHaveBeenCalledTimes(runs ? 1 : 0)
    expect(startKeyForwarder).toHaveBeenCalledTimes(runs ? 1 : 0)
    if (!runs) expect(cmds()).toEqual(['load_auth_cache'])
  })

  it('outside the app: the main sequence runs, but no native call and no event listener', async () => {
    localStorage.setItem('tidlo-token', 'A')
    const server = installFakeServer(() => ok(null))
    await startApp()
    expect(appState.logged).toBe(true)
    expect(bootSession).toHaveBeenCalledTimes(1)
    expect(listenDatepopReady).not.toHaveBeenCalled()
    expect(syncBgFromServer).not.toHaveBeenCalled()
    expect(server.requests).toHaveLength(0)
  })

  it('a restored token starts the cloud background pull in main only', async () => {
    fake = installFakeBridge({
      label: 'main',
      handlers: { load_auth_cache: () => ({ token: 'A', account: 'a', refresh_token: 'R' }) },
    })
    await startApp()
    expect(syncBgFromServer).toHaveBeenCalledTimes(1)
    expect(appState.logged).toBe(true)
    stopApp()
    fake.uninstall()
    vi.clearAllMocks()
    fake = installFakeBridge({ label: 'float' })
    await startApp()
    expect(syncBgFromServer).not.toHaveBeenCalled()
  })
})

describe('start paths of the main window', () => {
  const isRefresh = (req) => req.path.startsWith('/system/auth/refresh-token')
  const fresh = () => ok({ accessToken: 'A-new', refreshToken: 'R-new', expiresTime: Date.now() + 3600_000 })

  // [case, stored, refresh answers, logged, boot sessions, refresh token afterwards]
  it.each([
    ['a token', { token: 'A', refresh: 'R' }, [], true, 1, 'R'],
    ['a refresh token only, refresh ok', { refresh: 'R' }, [fresh()], true, 1, 'R-new'],
    ['a refresh token only, network trouble', { refresh: 'R' }, [{ status: 503 }], false, 0, 'R'],
    ['a refresh token only, refused', { refresh: 'R' }, [fail(401)], false, 0, ''],
    ['nothing', {}, [], false, 0, ''],
  ])('%s', async (_name, stored, answers, logged, boots, refreshAfter) => {
    vi.useFakeTimers()
    if (stored.token) localStorage.setItem('tidlo-token', stored.token)
    if (stored.refresh) localStorage.setItem('tidlo-refresh-token', stored.refresh)
    localStorage.setItem('tidlo-token-expires', String(Date.now() + 1000))
    fake = installFakeBridge({ label: 'main' })
    const server = installFakeServer((req) => (isRefresh(req) ? answers.shift() : ok(null)))
    await startApp()
    expect(appState.logged).toBe(logged)
    expect(bootSession).toHaveBeenCalledTimes(boots)
    expect(getRefreshToken()).toBe(refreshAfter)
    expect(server.requests.filter(isRefresh)).toHaveLength(stored.token || !stored.refresh ? 0 : 1)
    if (refreshAfter === '' && stored.refresh) expect(localStorage.getItem('tidlo-token-expires')).toBeNull()
    expect(fake.calls.some((c) => c.cmd === 'plugin:autostart|is_enabled')).toBe(logged)
    expect(startPackChecks).toHaveBeenCalledTimes(logged ? 1 : 0)
  })

  it('after network trouble at start it signs in by itself 60 s later and starts the session', async () => {
    vi.useFakeTimers()
    localStorage.setItem('tidlo-refresh-token', 'R')
    fake = installFakeBridge({ label: 'main' })
    const answers = [{ status: 503 }, fresh()]
    const server = installFakeServer((req) => (isRefresh(req) ? (answers.shift() ?? ok(null)) : ok(null)))
    await startApp()
    expect(appState.logged).toBe(false)
    await vi.advanceTimersByTimeAsync(59_999)
    expect(server.requests.filter(isRefresh)).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(server.requests.filter(isRefresh)).toHaveLength(2)
    expect(appState.logged).toBe(true)
    expect(getToken()).toBe('A-new')
    expect(bootSession).toHaveBeenCalledTimes(1)
    expect(fake.calls.some((c) => c.cmd === 'plugin:autostart|is_enabled')).toBe(true)
    expect(startPackChecks).toHaveBeenCalledTimes(1)
  })

  it('the pack checks start with the session and stop when the root goes', async () => {
    localStorage.setItem('tidlo-token', 'A')
    fake = installFakeBridge({ label: 'main' })
    installFakeServer(() => ok(null))
    await startApp()
    expect(startPackChecks).toHaveBeenCalledTimes(1)
    const stopsBefore = stopPackChecks.mock.calls.length
    stopApp()
    expect(stopPackChecks).toHaveBeenCalledTimes(stopsBefore + 1)
  })

  it('the item cache is loaded before the store is watched, and later changes are saved', async () => {
    fake = installFakeBridge({ label: 'main' })
    loadItemsCache.mockImplementation(() => {
      appState.items[1] = { id: 1 }
      return 1
    })
    await startApp()
    await nextTick()
    expect(scheduleItemsCacheSave).not.toHaveBeenCalled()
    mergeSyncedItems([{ id: 2, type: 2 }])
    await nextTick()
    expect(scheduleItemsCacheSave).toHaveBeenCalledTimes(1)
  })

  it('a failing step does not stop the later ones', async () => {
    fake = installFakeBridge({
      label: 'main',
      handlers: { 'plugin:event|listen': () => Promise.reject('not allowed') },
    })
    loadItemsCache.mockImplementation(() => {
      throw new Error('bad cache')
    })
    scheduleUpdateCheck.mockImplementation(() => {
      throw new Error('no updater')
    })
    await startApp()
    expect(scheduleUpdateCheck).toHaveBeenCalled()
    expect(onAppFocusCheck).not.toHaveBeenCalled()
    window.dispatchEvent(new Event('focus'))
    expect(onAppFocusCheck).toHaveBeenCalledTimes(1)
    expect(listenDatepopReady).toHaveBeenCalled()
    expect(installFrameListeners).toHaveBeenCalled()
    expect(logLines.some((l) => l.includes('[cache] 本地缓存条目 | {"count":0}'))).toBe(true)
  })

  it("unmounting removes the page listeners, the frame's included", async () => {
    fake = installFakeBridge({ label: 'main' })
    const removeFrameListeners = vi.fn()
    installFrameListeners.mockReturnValueOnce(removeFrameListeners)
    await startApp()
    window.dispatchEvent(new Event('pointerdown'))
    document.dispatchEvent(new Event('visibilitychange'))
    expect([noteLocalActivity, onAppFocusCheck].map((f) => f.mock.calls.length)).toEqual([1, 1])
    stopApp()
    window.dispatchEvent(new Event('pointerdown'))
    window.dispatchEvent(new Event('keydown'))
    window.dispatchEvent(new Event('focus'))
    document.dispatchEvent(new Event('visibilitychange'))
    expect([noteLocalActivity, onAppFocusCheck].map((f) => f.mock.calls.length)).toEqual([1, 1])
    expect(removeFrameListeners).toHaveBeenCalledTimes(1)
  })
})

describe('events the main window answers', () => {
  const item = { id: 5, title: 'x' }
  it.each([
    ['tidlo-refresh', undefined, () => expect(syncIncremental).toHaveBeenCalledWith({ quiet: true })],
    ['tidlo-open-settings', undefined, () => expect([appState.view, appState.detailId]).toEqual(['settings', null])],
    [
      'tidlo-editpop-saved',
      item,
      () => {
        expect(upsertItem).toHaveBeenCalledWith(item)
        expect(pushTrayTodos).toHaveBeenCalledTimes(1)
      },
    ],
    [
      'tidlo-datepop-saved',
      item,
      () => {
        expect(upsertItem).toHaveBeenCalledWith(item)
        expect(pushTrayTodos).toHaveBeenCalledTimes(1)
      },
    ],
    [
      'tidlo-remote-toast',
      '日期保存失败：HTTP 500',
      () => expect(showToast).toHaveBeenCalledWith('日期保存失败：HTTP 500'),
    ],
  ])('%s', async (event, payload, check) => {
    fake = installFakeBridge({ label: 'main' })
    appState.detailId = 3
    await startApp()
    fake.fire(event, payload)
    await flushPromises()
    check()
  })

  it.each([
    ['tidlo-editpop-saved', null],
    ['tidlo-datepop-saved', 'not an item'],
    ['tidlo-remote-toast', { html: '<b>x</b>' }],
  ])('%s with a payload of the wrong shape is ignored', async (event, payload) => {
    fake = installFakeBridge({ label: 'main' })
    await startApp()
    fake.fire(event, payload)
    expect([upsertItem, showToast].map((f) => f.mock.calls.length)).toEqual([0, 0])
  })

  it("a refresh request from another window refreshes main's token", async () => {
    fake = installFakeBridge({ label: 'main' })
    localStorage.setItem('tidlo-token', 'A')
    localStorage.setItem('tidlo-refresh-token', 'R')
    const server = installFakeServer(() => ok({ accessToken: 'A2', refreshToken: 'R2' }))
    await startApp()
    fake.fire('tidlo-auth-refresh-request')
    await flushPromises()
    expect(server.requests.map((r) => r.path)).toEqual(['/system/auth/refresh-token?refreshToken=R'])
    expect(getToken()).toBe('A2')
  })
})

describe('white-screen guard', () => {
  function appElement(htmlLen, width) {
    const el = document.createElement('div')
    el.id = 'app'
    el.innerHTML = 'x'.repeat(htmlLen)
    el.getBoundingClientRect = () => ({ x: 0, y: 0, width, height: 699.6 })
    document.body.append(el)
    return el
  }

  // [condition, #app present, html length, width, blank]
  const conditions = [
    ['missing', false, 0, 0, true],
    ['html shorter than 200', true, 199, 980, true],
    ['narrower than 100', true, 500, 99.4, true],
    ['healthy', true, 200, 100, false],
  ]

  it.each(
    conditions.flatMap((c) => [
      [...c, false],
      [...c, true],
    ]),
  )('%s, key set before: %s', async (_name, present, htmlLen, width, blank, keySet) => {
    if (present) appElement(htmlLen, width)
    if (keySet) sessionStorage.setItem(KEY_BOOT_RELOAD, '1')
    await runWhiteScreenGuard()
    const reloads = blank && !keySet
    expect(reloadPage).toHaveBeenCalledTimes(reloads ? 1 : 0)
    expect(sessionStorage.getItem(KEY_BOOT_RELOAD)).toBe(blank ? '1' : null)
    const warned = logLines.filter((l) => l.includes('[boot] 主窗疑似白屏，自动重载'))
    expect(warned).toHaveLength(reloads ? 1 : 0)
    if (reloads && present) expect(warned[0]).toContain(`| {"htmlLen":${htmlLen},"w":${Math.round(width)},"h":700}`)
    if (reloads && !present) expect(warned[0]).toContain('| {"htmlLen":0,"w":0,"h":0}')
  })

  it('a box-less element counts as blank', () => {
    expect(blankCheck({ innerHTML: 'x'.repeat(300) })).toEqual({ blank: true, htmlLen: 300, w: 0, h: 0 })
  })

  it.each([
    ['main', 1],
    ['settings', 0],
  ])('is armed for 3 s in the window %s', async (label, reloads) => {
    vi.useFakeTimers()
    fake = installFakeBridge({ label })
    await startApp()
    await vi.advanceTimersByTimeAsync(2999)
    expect(reloadPage).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(reloadPage).toHaveBeenCalledTimes(reloads)
  })
})

describe('float window and start at login', () => {
  // [stored keys, size, position]
  it.each([
    ['panel, nothing stored', {}, { width: 300, height: 460 }, null],
    [
      'panel with a position',
      { 'tidlo-float-panel-pos': '{"x":1500,"y":-20}' },
      { width: 300, height: 460 },
      { x: 1500, y: -20 },
    ],
    [
      'ball',
      { 'tidlo-float-ball': '1', 'tidlo-float-ball-pos': '{"x":10,"y":20}', 'tidlo-float-panel-pos': '{"x":1,"y":2}' },
      { width: 64, height: 64 },
      { x: 10, y: 20 },
    ],
    ['cat ball', { 'tidlo-float-ball': '1', 'tidlo-cat-skin': '1' }, { width: 196, height: 186 }, null],
    ['cat skin on the panel', { 'tidlo-cat-skin': '1' }, { width: 300, height: 460 }, null],
    [
      'a position that is not two numbers',
      { 'tidlo-float-panel-pos': '{"x":"5","y":2}' },
      { width: 300, height: 460 },
      null,
    ],
    ['a position that is not JSON', { 'tidlo-float-panel-pos': '{x' }, { width: 300, height: 460 }, null],
  ])('%s', async (_name, stored, size, position) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v)
    fake = installFakeBridge({ handlers: { 'plugin:window|get_all_windows': () => ['main', 'float'] } })
    await showFloatWindow()
    expect(fake.calls.slice(1)).toEqual([
      { cmd: 'plugin:window|set_size', args: { label: 'float', value: { type: 'Logical', ...size } } },
      ...(position
        ? [{ cmd: 'plugin:window|set_position', args: { label: 'float', value: { type: 'Physical', ...position } } }]
        : []),
      { cmd: 'plugin:window|show', args: { label: 'float' } },
    ])
  })

  it('a refused resize still moves and shows the window', async () => {
    localStorage.setItem('tidlo-float-panel-pos', '{"x":3,"y":4}')
    fake = installFakeBridge({ handlers: { 'plugin:window|set_size': () => Promise.reject('no') } })
    const win = { setSize: vi.fn(() => Promise.reject('no')), setPosition: vi.fn(() => Promise.resolve()) }
    await restoreFloatGeometry(win)
    expect(win.setPosition).toHaveBeenCalledTimes(1)
  })

  it('no float window: nothing is shown', async () => {
    fake = installFakeBridge({ handlers: { 'plugin:window|get_all_windows': () => ['main'] } })
    await showFloatWindow()
    expect(cmds()).toEqual(['plugin:window|get_all_windows'])
  })

  it.each([
    ['enabled', true, ['plugin:autostart|is_enabled', 'plugin:autostart|disable', 'plugin:autostart|enable']],
    ['not enabled', false, ['plugin:autostart|is_enabled']],
  ])('start at login %s', async (_name, enabled, calls) => {
    fake = installFakeBridge({ handlers: { 'plugin:autostart|is_enabled': () => enabled } })
    await reRegisterAutostart()
    expect(cmds()).toEqual(calls)
  })

  it('a refused start-at-login step is ignored', async () => {
    fake = installFakeBridge({ handlers: { 'plugin:autostart|is_enabled': () => Promise.reject('denied') } })
    await expect(reRegisterAutostart()).resolves.toBeUndefined()
  })
})

describe('watches of every window', () => {
  it('signing in shows the float window, offers onboarding and tells the float window', async () => {
    fake = installFakeBridge({ label: 'main', handlers: { 'plugin:window|get_all_windows': () => ['main', 'float'] } })
    const wrapper = mount(App)
    // The main view's code loads on its own the first time.
    await vi.waitFor(() => expect(wrapper.find('.main-view').exists()).toBe(true), { timeout: 15000 })
    await flushPromises()
    fake.calls.length = 0
    appState.logged = true
    await flushPromises()
    expect(cmds()).toEqual(expect.arrayContaining(['plugin:window|show', 'plugin:event|emit_to']))
    expect(fake.calls.find((c) => c.cmd === 'plugin:event|emit_to').args).toEqual({
      target: 'float',
      event: 'tidlo-login',
    })
    // The main view's own watch offers it too; the frame offers one card for both.
    expect(maybeShowOnboarding).toHaveBeenCalledTimes(2)
    wrapper.unmount()
  })

  it('a view change writes a navigation line', async () => {
    const wrapper = mount(App)
    await flushPromises()
    appState.view = 'calendar'
    await nextTick()
    expect(logLines.some((l) => l.endsWith('[INFO] [web] [NAV] calendar'))).toBe(true)
    wrapper.unmount()
  })
})
