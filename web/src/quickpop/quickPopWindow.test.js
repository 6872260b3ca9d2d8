import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { createHideControl, createRefreshPuller, showMainWindow } from './quickPopWindow.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

// Window states by label; 'fail' makes the query reject.
function control({ focused = {}, visible = {} } = {}) {
  const hide = vi.fn(async () => {})
  const answer = (table) => async (label) => {
    if (table[label] === 'fail') throw 'refused'
    return table[label] === true
  }
  const c = createHideControl({ hide, isFocused: answer(focused), isVisible: answer(visible) })
  return { c, hide }
}

describe('hideIfFocusLeft', () => {
  it.each([
    ['nothing of ours has focus', {}, true],
    ['the edit popover has focus', { editpop: true }, false],
    ['the date popover has focus', { datepop: true }, false],
    ['the popover itself has focus again', { quickpop: true }, false],
    ['a focus query fails', { editpop: 'fail' }, false],
  ])('%s → hidden: %s', async (_name, focused, hidden) => {
    const { c, hide } = control({ focused })
    c.hideIfFocusLeft()
    await vi.advanceTimersByTimeAsync(59)
    expect(hide).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(hide).toHaveBeenCalledTimes(hidden ? 1 : 0)
  })
})

describe('hideAfterPopoverClosed', () => {
  it.each([
    ['the popover window is gone and focus is elsewhere', {}, {}, true],
    ['the popover has focus', { quickpop: true }, {}, false],
    ['the closed popover is still visible', {}, { editpop: true }, false],
    ['another popover being visible does not matter', {}, { datepop: true }, true],
    ['a visibility query fails', {}, { editpop: 'fail' }, false],
    ['a focus query fails', { quickpop: 'fail' }, {}, false],
  ])('%s → hidden: %s', async (_name, focused, visible, hidden) => {
    const { c, hide } = control({ focused, visible })
    c.hideAfterPopoverClosed('editpop')
    await vi.advanceTimersByTimeAsync(149)
    expect(hide).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(hide).toHaveBeenCalledTimes(hidden ? 1 : 0)
  })

  it('stop cancels a pending decision', async () => {
    const { c, hide } = control()
    c.hideAfterPopoverClosed('datepop')
    c.stop()
    await vi.advanceTimersByTimeAsync(500)
    expect(hide).not.toHaveBeenCalled()
  })
})

describe('showMainWindow', () => {
  let fake
  afterEach(() => fake?.uninstall())

  const ops = () =>
    fake.calls.map(({ cmd, args }) => `${cmd} ${args?.label ?? args?.target ?? ''} ${args?.event ?? ''}`.trim())

  it('sends the event to main, then shows, un-minimises and focuses it, going on past failures', async () => {
    fake = installFakeBridge({
      label: 'quickpop',
      handlers: {
        'plugin:window|get_all_windows': () => ['main', 'quickpop'],
        'plugin:window|show': () => {
          throw 'refused'
        },
      },
    })
    await showMainWindow('tidlo-open-settings')
    expect(ops()).toEqual([
      'plugin:window|get_all_windows',
      'plugin:event|emit_to main tidlo-open-settings',
      'plugin:window|show main',
      'plugin:window|unminimize main',
      'plugin:window|set_focus main',
    ])
  })

  it('does nothing without a main window', async () => {
    fake = installFakeBridge({ label: 'quickpop', handlers: { 'plugin:window|get_all_windows': () => ['quickpop'] } })
    await showMainWindow('tidlo-open-settings')
    expect(ops()).toEqual(['plugin:window|get_all_windows'])
  })
})

describe('createRefreshPuller', () => {
  it('pulls on every notice while the engine is free', () => {
    const pull = vi.fn()
    const p = createRefreshPuller({ pull })
    p.notify()
    p.notify()
    expect(pull).toHaveBeenCalledTimes(2)
  })

  it('keeps a notice that finds the engine busy and pulls once it is free', async () => {
    const pull = vi.fn()
    let busy = true
    const p = createRefreshPuller({ pull, isBusy: () => busy })
    p.notify()
    p.notify()
    await vi.advanceTimersByTimeAsync(1000)
    expect(pull).not.toHaveBeenCalled()
    busy = false
    await vi.advanceTimersByTimeAsync(1000)
    expect(pull).toHaveBeenCalledTimes(1)
  })

  it('stop drops a waiting retry', async () => {
    const pull = vi.fn()
    const p = createRefreshPuller({ pull, isBusy: () => true })
    p.notify()
    p.stop()
    await vi.advanceTimersByTimeAsync(5000)
    expect(pull).not.toHaveBeenCalled()
  })
})
