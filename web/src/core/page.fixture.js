// Test set-up shared by the page's view tests: a signed-in page against the fake server, a fake
// clock, a quiet console; and the reset of every core module afterwards.
import { vi } from 'vitest'
import { TEST_BASE } from './server.fixture.js'
import { resetLogger } from './logger.js'
import { setServerBase } from './server.js'
import { resetSessionState } from './session.js'
import { resetAppState } from './store.js'
import { resetSyncState } from './sync.js'
import { resetToastState } from './toast.js'
import { resetUpdateState } from './updates.js'

export function startPageTest({ now } = {}) {
  vi.useFakeTimers(now === undefined ? undefined : { now })
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  setServerBase(TEST_BASE)
  resetAppState()
  resetToastState()
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
}

export function endPageTest() {
  resetSyncState()
  resetSessionState()
  resetLogger()
  resetUpdateState()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.useRealTimers()
  document.body.innerHTML = ''
}
