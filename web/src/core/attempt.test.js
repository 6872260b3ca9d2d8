import { describe, expect, it, vi } from 'vitest'
import { attempt, quietly } from './attempt.js'

const boom = new Error('boom')

// [case, step, quietly's answer without a fallback, with the fallback 'fb']
const STEPS = [
  ['a value', () => 7, 7, 7],
  ['a promised value', () => Promise.resolve(7), 7, 7],
  [
    'a step that throws',
    () => {
      throw boom
    },
    undefined,
    'fb',
  ],
  ['a promise that rejects', () => Promise.reject(boom), undefined, 'fb'],
  ['a step answering nothing', () => undefined, undefined, undefined],
]

describe('attempt', () => {
  it.each(STEPS)('runs %s at once and lets its failure go', (_name, step) => {
    const run = vi.fn(step)
    expect(attempt(run)).toBeUndefined()
    expect(run).toHaveBeenCalledTimes(1)
  })

  it('leaves no rejection unhandled', async () => {
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    try {
      attempt(() => Promise.reject(boom))
      await new Promise((resolve) => setTimeout(resolve, 10))
      expect(unhandled).not.toHaveBeenCalled()
    } finally {
      process.off('unhandledRejection', unhandled)
    }
  })
})

describe('quietly', () => {
  it.each(STEPS)('answers %s', async (_name, step, plain, withFallback) => {
    await expect(quietly(step)).resolves.toBe(plain)
    await expect(quietly(step, 'fb')).resolves.toBe(withFallback)
  })

  it('waits for the step before it answers', async () => {
    let done = false
    const pending = quietly(
      () =>
        new Promise((resolve) =>
          setTimeout(() => {
            done = true
            resolve()
          }, 5),
        ),
    )
    expect(done).toBe(false)
    await pending
    expect(done).toBe(true)
  })
})
