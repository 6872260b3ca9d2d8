// The window's reactive store. Views read it; the session, sync and views change it.
import { reactive } from 'vue'

function initialState() {
  return {
    view: 'todos',
    logged: false,
    items: {},
    foreignIds: new Set(),
    syncTime: null,
    syncing: false,
    syncFailed: false,
    profile: null,
    dailyMood: '',
    dailyNote: '',
    detailId: null,
    showUpdate: false,
    collections: { lists: [], groups: [], tags: [] },
    todoSelId: null,
    todoJumpAt: 0,
  }
}

export const appState = reactive(initialState())

// Back to a fresh page's store; for tests.
export function resetAppState() {
  Object.assign(appState, initialState())
}
