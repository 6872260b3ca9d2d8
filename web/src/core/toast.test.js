import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { answerConfirm, askConfirm, confirmState, resetToastState, showToast, toastState } from './toast.js'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  resetToastState()
  vi.useRealTimers()
})

describe('showToast', () => {
  it('shows a text for 3 s', () => {
    showToast('已恢复')
    expect(toastState).toEqual({ msg: '已恢复', visible: true })
    vi.advanceTimersByTime(2999)
    expect(toastState.visible).toBe(true)
    vi.advanceTimersByTime(1)
    expect(toastState.visible).toBe(false)
  })

  it('two toasts 1 s apart: the second text shows for a full 3 s (hidden at 4 s)', () => {
    showToast('one')
    vi.advanceTimersByTime(1000)
    showToast('two')
    vi.advanceTimersByTime(2999)
    expect(toastState).toEqual({ msg: 'two', visible: true })
    vi.advanceTimersByTime(1)
    expect(toastState.visible).toBe(false)
  })

  it.each([
    [null, ''],
    [undefined, ''],
    [42, '42'],
  ])('the text %j shows as %j', (value, text) => {
    showToast(value)
    expect(toastState.msg).toBe(text)
  })
})

describe('askConfirm', () => {
  it('takes the texts, with the defaults where none is given', () => {
    askConfirm({ title: '删除', message: 'sure?' })
    expect(confirmState).toEqual({
      visible: true,
      title: '删除',
      message: 'sure?',
      confirmText: '确定',
      cancelText: '取消',
      danger: false,
    })
    askConfirm({ title: 't', message: 'm', confirmText: '删除', cancelText: '算了', danger: true })
    expect(confirmState).toMatchObject({ confirmText: '删除', cancelText: '算了', danger: true })
  })

  it.each([
    [true, true],
    [false, false],
    ['yes', false],
    [undefined, false],
  ])('answerConfirm(%j) resolves %j and hides', async (value, expected) => {
    const answer = askConfirm({ title: 't', message: 'm' })
    answerConfirm(value)
    expect(await answer).toBe(expected)
    expect(confirmState.visible).toBe(false)
  })

  it('a second question answers the first one false', async () => {
    const first = askConfirm({ title: 'one', message: '' })
    const second = askConfirm({ title: 'two', message: '', danger: true })
    expect(await first).toBe(false)
    expect(confirmState).toMatchObject({ visible: true, title: 'two', danger: true })
    answerConfirm(true)
    expect(await second).toBe(true)
  })

  it('an answer with no open question does nothing', () => {
    expect(() => answerConfirm(true)).not.toThrow()
    expect(confirmState.visible).toBe(false)
  })
})
