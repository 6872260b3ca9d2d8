// The main window frame's state and actions: window buttons, the rail's sync, the reminder
// panel, help and onboarding. The start sequence calls maybeShowOnboarding and
// installFrameListeners; the frame calls them itself too, and both are safe to call twice.
import { reactive } from 'vue'
import { isEnabled as autostartEnabled, enable as enableAutostart } from '../../framework/autostart.js'
import { isAppShell } from '../../framework/core.js'
import { isPermissionGranted, requestPermission } from '../../framework/notification.js'
import { openUrl } from '../../framework/opener.js'
import { WebviewWindow } from '../../framework/webviewWindow.js'
import { getCurrentWindow } from '../../framework/window.js'
import { quietly } from '../../core/attempt.js'
import { restoreFloatGeometry } from '../../float/floatRestore.js'
import { readKey, writeKey } from '../../core/storage.js'
import { syncIncremental } from '../../core/sync.js'
import { showToast } from '../../core/toast.js'
import { KEY_ONBOARDED, notificationSettingsAddress } from './frameRules.js'

export const BELL_CLOCK_MS = 60000

function initialFrameState() {
  return {
    bellOpen: false,
    bellClock: Date.now(),
    syncRunning: false,
    helpOpen: false,
    onboardingOpen: false,
    autostartOn: false,
    floatShown: false,
    notifyGranted: false,
    notifyDenied: false,
  }
}

export const frameState = reactive(initialFrameState())

// Window buttons: anything but minimise or maximise asks to close, which only hides the window.
export async function windowControl(action) {
  try {
    const win = getCurrentWindow()
    if (action === 'minimize') await win.minimize()
    else if (action === 'maximize') await win.toggleMaximize()
    else await win.close()
  } catch {
    // the window stays as it is
  }
}

// One rail-started sync at a time.
export async function syncNow() {
  if (frameState.syncRunning) return
  frameState.syncRunning = true
  try {
    await syncIncremental({ quiet: false })
  } catch {
    // the sync engine reports its own failures
  } finally {
    frameState.syncRunning = false
  }
}

// Bell

export function toggleBell() {
  frameState.bellOpen = !frameState.bellOpen
}

export function closeBell() {
  frameState.bellOpen = false
}

let clockTimer = null

export function startBellClock() {
  frameState.bellClock = Date.now()
  if (clockTimer !== null) return
  clockTimer = setInterval(() => {
    frameState.bellClock = Date.now()
  }, BELL_CLOCK_MS)
}

export function stopBellClock() {
  if (clockTimer !== null) clearInterval(clockTimer)
  clockTimer = null
}

// The panel closes on a press outside it and its bell, and on Escape.
function onPagePointerDown(event) {
  if (!frameState.bellOpen) return
  const target = event.target
  if (target?.closest?.('[data-bell-panel], [data-bell-button]')) return
  closeBell()
}

function onPageKeyDown(event) {
  if (event.key === 'Escape' && frameState.bellOpen) closeBell()
}

let listenerOwners = 0

export function installFrameListeners() {
  if (listenerOwners === 0) {
    window.addEventListener('pointerdown', onPagePointerDown, true)
    window.addEventListener('keydown', onPageKeyDown, true)
  }
  listenerOwners += 1
  let removed = false
  return () => {
    if (removed) return
    removed = true
    listenerOwners -= 1
    if (listenerOwners === 0) {
      window.removeEventListener('pointerdown', onPagePointerDown, true)
      window.removeEventListener('keydown', onPageKeyDown, true)
    }
  }
}

// Help

export function openHelp() {
  frameState.helpOpen = true
}

export function closeHelp() {
  frameState.helpOpen = false
}

// Onboarding

async function floatWindow() {
  return quietly(() => WebviewWindow.getByLabel('float'), null)
}

let offering = false

// Offered inside the app until "完成" was pressed once.
export async function maybeShowOnboarding() {
  if (!isAppShell() || readKey(KEY_ONBOARDED) !== null) return
  if (offering || frameState.onboardingOpen) return
  offering = true
  try {
    const [autostart, visible, granted] = await Promise.all([
      quietly(autostartEnabled, false),
      quietly(async () => {
        const win = await floatWindow()
        return win ? win.isVisible() : false
      }, false),
      quietly(isPermissionGranted, false),
    ])
    frameState.autostartOn = autostart === true
    frameState.floatShown = visible === true
    frameState.notifyGranted = granted === true
    frameState.notifyDenied = false
    frameState.onboardingOpen = true
  } finally {
    offering = false
  }
}

export async function enableAutostartStep() {
  try {
    await enableAutostart()
    frameState.autostartOn = true
  } catch {
    showToast('开启失败')
  }
}

// Marked shown only when the window really is visible afterwards.
export async function showFloatStep() {
  const win = await floatWindow()
  if (!win) return
  await restoreFloatGeometry(win)
  let shown = false
  try {
    await win.show()
    shown = true
  } catch {
    shown = false
  }
  await quietly(() => win.setFocus())
  const visible = await quietly(() => win.isVisible(), shown)
  frameState.floatShown = visible === true
}

export async function requestNotifyStep() {
  if (frameState.notifyGranted) return
  const answer = await quietly(requestPermission, null)
  if (answer === 'granted') {
    frameState.notifyGranted = true
    frameState.notifyDenied = false
  } else {
    frameState.notifyDenied = true
  }
}

export async function openNotificationSettings() {
  const address = notificationSettingsAddress(typeof navigator === 'undefined' ? '' : navigator.userAgent)
  if (!address) return
  await quietly(() => openUrl(address))
}

export function finishOnboarding() {
  writeKey(KEY_ONBOARDED, '1')
  frameState.onboardingOpen = false
}

// Back to a fresh page; for tests.
export function resetFrameState() {
  stopBellClock()
  Object.assign(frameState, initialFrameState())
  offering = false
}
