import { describe, expect, it } from 'vitest'
import { createInlineEdit } from './inlineEdit.js'

const key = (k, extra = {}) => ({
  type: 'keydown',
  key: k,
  keyCode: k === 'Enter' ? 13 : 27,
  isComposing: false,
  ...extra,
})

// Plays a sequence of steps against one edit and answers how often it committed and cancelled.
function play(steps, { busyCommits = 0 } = {}) {
  let t = 1000
  let commits = 0
  let cancels = 0
  let refusals = busyCommits
  const edit = createInlineEdit({
    commit: () => {
      if (refusals > 0) {
        refusals -= 1
        return false
      }
      commits += 1
      return true
    },
    cancel: () => {
      cancels += 1
    },
    now: () => t,
  })
  for (const step of steps) {
    if (typeof step === 'number') t += step
    else if (step === 'blur') edit.blur()
    else if (step === 'start') edit.compositionStart()
    else if (step === 'end') edit.compositionEnd()
    else if (step === 'dispose') edit.dispose()
    else edit.keydown(step)
  }
  return { commits, cancels }
}

describe('an in-place edit settles once', () => {
  it.each([
    ['Enter commits', [key('Enter')], 1, 0],
    ['Enter then the blur of the removed field: one save', [key('Enter'), 'blur'], 1, 0],
    ['blur alone commits', ['blur'], 1, 0],
    ['blur then Enter: one save', ['blur', key('Enter')], 1, 0],
    ['Escape saves nothing, not even on the blur after it', [key('Escape'), 'blur'], 0, 1],
    ['Escape after Enter changes nothing', [key('Enter'), key('Escape')], 1, 0],
    ['other keys do nothing', [key('a'), key('Tab')], 0, 0],
    ['a field removed for another reason saves nothing', ['dispose', 'blur', key('Enter')], 0, 0],
  ])('%s', (_name, steps, commits, cancels) => {
    expect(play(steps)).toEqual({ commits, cancels })
  })
})

describe('the Enter of an input method is not a commit', () => {
  it.each([
    ['Enter while composing', ['start', key('Enter', { isComposing: true })], 0],
    ['Enter reported as key 229 after the composition', ['start', 'end', key('Enter', { keyCode: 229 })], 0],
    ['Enter 100 ms after the composition ended', ['start', 'end', 100, key('Enter')], 0],
    ['Enter 150 ms after it', ['start', 'end', 150, key('Enter')], 0],
    ['Enter 151 ms after it', ['start', 'end', 151, key('Enter')], 1],
    [
      'the candidate Enter, then a real Enter later',
      ['start', 'end', key('Enter', { keyCode: 229 }), 400, key('Enter')],
      1,
    ],
    ['leaving the field mid-composition still commits', ['start', 'blur'], 1],
  ])('%s', (_name, steps, commits) => {
    expect(play(steps).commits).toBe(commits)
  })
})

describe('a commit the caller cannot take now', () => {
  it('leaves the edit open for the next Enter', () => {
    expect(play([key('Enter'), key('Enter')], { busyCommits: 1 })).toEqual({ commits: 1, cancels: 0 })
  })
})
