// Entry points of the page's other subsystems, as the start sequence, the main window's listeners
// and the sign-in view call them. Each keeps its final name and arguments; as a subsystem lands,
// its stubs here become re-exports of the real functions and nothing that calls them changes.
export { loadItemsCache, scheduleItemsCacheSave } from './cache.js'
export { upsertItem } from './store.js'
export { reloadLegacyGroups } from './prefs.js'
export { bootSession, noteLocalActivity, syncIncremental } from './sync.js'
export { showToast } from './toast.js'
export { listenDatepopReady } from './events.js'

// Reminders and tray push. The sync engine pushes the tray list after every sync and edit.
export { pollReminders } from './reminders.js'
export { listenTrayEvents, pushTrayTodos } from './tray.js'

// Window backgrounds.
export { syncBgFromServer } from '../backgrounds/cloud.js'

// Pet: key forwarding, pack progress and pack checks.
export function startKeyForwarder() {}
export function listenPackProgress() {}
export function startPackChecks() {}
export function stopPackChecks() {}

// Update flow.
export { onAppFocusCheck, scheduleUpdateCheck } from './updates.js'

// Main window frame: onboarding, and its page listeners (answers a function that removes them).
export function maybeShowOnboarding() {}
export function installFrameListeners() {
  return () => {}
}
