// What a window does once its root has mounted: every window restores the sign-in; only the main
// window (and every page outside the app) goes on to run the session and its listeners.
import { watch } from 'vue'
import { syncBgFromServer } from '../backgrounds/cloud.js'
import { currentLabel, isAppShell } from '../framework/core.js'
import {
  isEnabled as autostartEnabled,
  disable as disableAutostart,
  enable as enableAutostart,
} from '../framework/autostart.js'
import { emitTo, listen } from '../framework/event.js'
import { WebviewWindow } from '../framework/webviewWindow.js'
import { installFrameListeners, maybeShowOnboarding } from '../views/frame/frame.js'
import { attempt, quietly } from './attempt.js'
import { loadItemsCache, scheduleItemsCacheSave } from './cache.js'
import { viewForLabel } from './dispatch.js'
import { listenDatepopReady } from './events.js'
import { restoreFloatGeometry } from '../float/floatRestore.js'
import { startKeyForwarder } from '../pet/keyForwarder.js'
import { listenPackProgress, startPackChecks, stopPackChecks } from '../pet/packState.js'
import { flushLogLines, logInfo, logNav, logWarn } from './logger.js'
import { reloadPage } from './page.js'
import {
  ensureFreshAuth,
  getRefreshToken,
  getToken,
  restoreAuthCache,
  scheduleBootAutoLogin,
  tryBootRefresh,
} from './session.js'
import { readKey, removeKey, writeKey } from './storage.js'
import { appState, upsertItem, watchItems } from './store.js'
import { bootSession, noteLocalActivity, syncIncremental } from './sync.js'
import { showToast } from './toast.js'
import { pushTrayTodos } from './tray.js'
import { onAppFocusCheck, scheduleUpdateCheck } from './updates.js'

export const WHITE_SCREEN_DELAY_MS = 3000
export const UPDATE_CHECK_DELAY_MS = 2000
export const KEY_BOOT_RELOAD = 'tidlo-boot-reload'

export async function showFloatWindow() {
  if (!isAppShell()) return
  try {
    const win = await WebviewWindow.getByLabel('float')
    if (!win) return
    await restoreFloatGeometry(win)
    await win.show()
  } catch {
    // ignored on purpose
  }
}

// Rewrites the start-at-login entry so it names where the program is now.
export async function reRegisterAutostart() {
  if (!isAppShell()) return
  try {
    if (await autostartEnabled()) {
      await disableAutostart()
      await enableAutostart()
    }
  } catch {
    // ignored on purpose
  }
}

export function blankCheck(el) {
  if (!el) return { blank: true, htmlLen: 0, w: 0, h: 0 }
  const htmlLen = el.innerHTML.length
  const box = typeof el.getBoundingClientRect === 'function' ? el.getBoundingClientRect() : null
  const w = box ? Math.round(box.width) : 0
  const h = box ? Math.round(box.height) : 0
  return { blank: htmlLen < 200 || !box || box.width < 100, htmlLen, w, h }
}

// Reloads a blank main window, at most once per window session; a healthy start re-arms it.
export function runWhiteScreenGuard() {
  const { blank, htmlLen, w, h } = blankCheck(document.getElementById('app'))
  if (!blank) {
    removeKey(KEY_BOOT_RELOAD, 'session')
    return
  }
  if (readKey(KEY_BOOT_RELOAD, 'session')) return
  writeKey(KEY_BOOT_RELOAD, '1', 'session')
  logWarn('[boot] 主窗疑似白屏，自动重载', { htmlLen, w, h })
  // The line would die with the page: store it first, but never wait long for that.
  return Promise.race([flushLogLines(), new Promise((resolve) => setTimeout(resolve, 500))]).then(reloadPage)
}

// The main window's answers to the other windows' events.
export const MAIN_WINDOW_EVENTS = {
  'tidlo-refresh': () => syncIncremental({ quiet: true }),
  'tidlo-open-settings': () => {
    appState.view = 'settings'
    appState.detailId = null
  },
  'tidlo-editpop-saved': (item) => {
    if (!item || typeof item !== 'object') return
    upsertItem(item)
    pushTrayTodos()
  },
  'tidlo-datepop-saved': (item) => {
    if (!item || typeof item !== 'object') return
    upsertItem(item)
    pushTrayTodos()
  },
  'tidlo-auth-refresh-request': () => ensureFreshAuth(getToken()),
  'tidlo-remote-toast': (text) => {
    if (typeof text === 'string') showToast(text)
  },
}

async function installMainWindowEvents() {
  for (const [event, handler] of Object.entries(MAIN_WINDOW_EVENTS)) {
    await quietly(() => listen(event, (e) => attempt(() => handler(e?.payload))))
  }
}

// Page listeners, watches and timers of one start, undone together when the root unmounts.
let current = null

function addPageListener(run, target, type, handler, options) {
  if (run.stopped) return
  target.addEventListener(type, handler, options)
  run.undo.push(() => target.removeEventListener(type, handler, options))
}

function onSignedIn() {
  attempt(showFloatWindow)
  attempt(maybeShowOnboarding)
  if (isAppShell()) attempt(() => emitTo('float', 'tidlo-login'))
}

// In every window, while its root is set up (inside a component's setup, so they end with it).
export function installAppWatches() {
  watch(
    () => appState.view,
    (view) => logNav(view),
  )
  watch(
    () => appState.logged,
    (logged) => {
      if (logged) onSignedIn()
    },
  )
}

export async function startApp() {
  stopApp()
  const run = { stopped: false, undo: [] }
  current = run
  try {
    await mainSequence(run)
  } catch {
    // the start never throws to the root
  }
}

async function mainSequence(run) {
  const inShell = isAppShell()
  const label = inShell ? currentLabel() : null

  if (inShell) {
    await restoreAuthCache()
    if (getToken() && label === 'main') attempt(syncBgFromServer)
    if (viewForLabel(label) !== 'main') return
  }
  if (run.stopped) return

  const activity = () => attempt(noteLocalActivity)
  for (const type of ['pointerdown', 'keydown', 'input']) addPageListener(run, window, type, activity, true)

  if (!getToken() && getRefreshToken()) await quietly(tryBootRefresh)
  if (run.stopped) return

  let count = 0
  try {
    count = loadItemsCache()
  } catch {
    count = 0
  }
  logInfo('[cache] 本地缓存条目', { count })

  const stopWatch = watchItems(() => attempt(scheduleItemsCacheSave))
  run.undo.push(stopWatch)

  const signedIn = Boolean(getToken())
  appState.logged = signedIn

  attempt(() => run.undo.push(startKeyForwarder()))
  attempt(listenPackProgress)
  if (signedIn) {
    attempt(startPackChecks)
    attempt(showFloatWindow)
  } else if (getRefreshToken()) {
    scheduleBootAutoLogin(() => {
      appState.logged = true
      attempt(startPackChecks)
      attempt(bootSession)
      attempt(reRegisterAutostart)
    })
  }

  if (inShell && label === 'main') {
    const timer = setTimeout(() => attempt(runWhiteScreenGuard), WHITE_SCREEN_DELAY_MS)
    run.undo.push(() => clearTimeout(timer))
  }

  attempt(() => scheduleUpdateCheck(UPDATE_CHECK_DELAY_MS))
  const focusCheck = () => attempt(onAppFocusCheck)
  addPageListener(run, window, 'focus', focusCheck)
  addPageListener(run, document, 'visibilitychange', focusCheck)
  addPageListener(run, window, 'online', focusCheck)

  if (signedIn) {
    attempt(bootSession)
    attempt(reRegisterAutostart)
  }

  if (inShell) {
    await installMainWindowEvents()
    attempt(listenDatepopReady)
  }
  if (run.stopped) return

  try {
    const removeFrameListeners = installFrameListeners()
    if (typeof removeFrameListeners === 'function') run.undo.push(removeFrameListeners)
  } catch {
    // ignored on purpose
  }
}

export function stopApp() {
  attempt(stopPackChecks)
  const run = current
  current = null
  if (!run) return
  run.stopped = true
  for (const undo of run.undo.splice(0).reverse()) attempt(undo)
}
