import { afterEach, beforeEach, expect, it } from 'vitest'
import { installFakeBridge } from '../../framework/testing.js'
import { checkForUpdate, isAutoUpdateEnabled, setAutoUpdateEnabled } from '../../core/updates.js'

let fake
beforeEach(() => localStorage.clear())
afterEach(() => fake?.uninstall())

it.each([
  [null, true],
  ['1', true],
  ['yes', true],
  ['0', false],
])('automatic checks with stored %j: %s', (stored, on) => {
  if (stored !== null) localStorage.setItem('tidlo-auto-update', stored)
  expect(isAutoUpdateEnabled()).toBe(on)
})

it('stores the switch as 1 or 0', () => {
  setAutoUpdateEnabled(false)
  expect(localStorage.getItem('tidlo-auto-update')).toBe('0')
  setAutoUpdateEnabled(true)
  expect(localStorage.getItem('tidlo-auto-update')).toBe('1')
})

const OFFER = { version: '1.0.0', currentVersion: '0.9.8', rid: 7 }

it.each([
  ['passes the platform as target', { updater_target: () => 'linux-x86_64', 'plugin:updater|check': () => OFFER },
    { target: 'linux-x86_64' }, '1.0.0', false],
  ['checks without a target when the platform query fails', { updater_target: () => { throw 'no' }, 'plugin:updater|check': () => OFFER },
    {}, '1.0.0', false],
  ['answers no update when nothing is newer', { updater_target: () => 'linux-x86_64', 'plugin:updater|check': () => null },
    { target: 'linux-x86_64' }, null, false],
  ['answers a failed check', { updater_target: () => 'linux-x86_64', 'plugin:updater|check': () => { throw 'network' } },
    { target: 'linux-x86_64' }, null, true],
])('%s', async (_name, handlers, checkArgs, version, failed) => {
  fake = installFakeBridge({ handlers })
  const answer = await checkForUpdate()
  expect(answer.failed).toBe(failed)
  expect(answer.update?.version ?? null).toBe(version)
  expect(fake.calls.find((c) => c.cmd === 'plugin:updater|check').args).toEqual(checkArgs)
})
