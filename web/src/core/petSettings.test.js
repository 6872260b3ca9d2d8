import { afterEach, describe, expect, it, vi } from 'vitest'
import { isCatSkinOn, isCatTypingOn } from './petSettings.js'

afterEach(() => {
  localStorage.clear()
  vi.restoreAllMocks()
})

describe.each([
  ['tidlo-cat-skin', isCatSkinOn],
  ['tidlo-cat-typing', isCatTypingOn],
])('the switch %s', (key, isOn) => {
  it.each([
    ['1', true],
    ['0', false],
    ['true', false],
    [' 1', false],
    [null, false],
  ])('stored %j reads %s', (value, on) => {
    if (value !== null) localStorage.setItem(key, value)
    expect(isOn()).toBe(on)
  })

  it('reads off when storage fails', () => {
    localStorage.setItem(key, '1')
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(isOn()).toBe(false)
  })
})
