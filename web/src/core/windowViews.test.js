import { afterEach, describe, expect, it } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { loadWindowView, windowViewKey } from './windowViews.js'

let fake
afterEach(() => {
  fake?.uninstall()
  fake = undefined
})

// The views' own code is large: importing it the first time takes a while under load.
describe('window views', () => {
  it.each([
    ['main', 'main'],
    ['float', 'float'],
    ['qel3', 'qel'],
    ['settings', 'main'],
    [null, 'main'],
  ])('label %j shows the view %s', (label, key) => {
    if (label !== null) fake = installFakeBridge({ label })
    expect(windowViewKey()).toBe(key)
  })

  it('loads each view once, whoever asks first', async () => {
    const first = loadWindowView('datepop')
    expect(loadWindowView('datepop')).toBe(first)
    const mod = await first
    expect(mod.default.__name ?? mod.default.name).toBe('DatePopView')
  }, 20000)

  it('an unknown key loads the main view', async () => {
    expect(loadWindowView('nothing')).toBe(loadWindowView('main'))
    expect((await loadWindowView('nothing')).default.__name).toBe('MainView')
  }, 20000)
})
