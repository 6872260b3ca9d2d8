// Entry points of the page's other subsystems, as the start sequence, the main window's listeners
// and the sign-in view call them. Each keeps its final name and arguments; as a subsystem lands,
// its stubs here become re-exports of the real functions and nothing that calls them changes.
import { scheduleAuthRefresh } from './session.js'

// Store and local caches: answers the number of cached entries it loaded.
export function loadItemsCache() {
  return 0
}
export function scheduleItemsCacheSave() {}
export function upsertItem(_item) {}
export function reloadLegacyGroups() {}

// Sync engine. Of the signed-in work only the token refresh exists so far.
export function bootSession() {
  scheduleAuthRefresh()
}
export function noteLocalActivity() {}
export function syncIncremental(_options) {
  return Promise.resolve()
}

// Reminders and tray push.
export function pushTrayTodos() {}

// Toast.
export function showToast(_text) {}

// Window backgrounds.
export function syncBgFromServer() {
  return Promise.resolve()
}

// Pet: key forwarding, pack progress and pack checks.
export function startKeyForwarder() {}
export function listenPackProgress() {}
export function startPackChecks() {}
export function stopPackChecks() {}

// Update flow.
export function scheduleUpdateCheck(_delayMs) {}
export function onAppFocusCheck() {}

// Date popover launcher.
export function listenDatepopReady() {}

// Main window frame: onboarding, and its page listeners (answers a function that removes them).
export function maybeShowOnboarding() {}
export function installFrameListeners() {
  return () => {}
}
