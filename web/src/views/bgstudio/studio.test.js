import { describe, expect, it } from 'vitest'
import { cacheEntryName, lastSegment, pagerState, runPool, stateLine } from './studio.js'

describe('pagerState', () => {
  it.each([
    [
      { tab: 'library', page: 0, total: 0 },
      { text: '1 / 1（共 0）', prev: false, next: false },
    ],
    [
      { tab: 'library', page: 0, total: 60 },
      { text: '1 / 1（共 60）', prev: false, next: false },
    ],
    [
      { tab: 'library', page: 0, total: 61 },
      { text: '1 / 2（共 61）', prev: false, next: true },
    ],
    [
      { tab: 'library', page: 1, total: 61 },
      { text: '2 / 2（共 61）', prev: true, next: false },
    ],
    [
      { tab: 'library', page: 1, total: 180 },
      { text: '2 / 3（共 180）', prev: true, next: true },
    ],
    [
      { tab: 'cache', page: 1, total: 180, cacheCount: 7 },
      { text: '缓存 7 张', prev: false, next: false },
    ],
  ])('%j', (input, want) => {
    expect(pagerState(input)).toEqual(want)
  })
})

describe('names', () => {
  it.each([
    ['a/b/c.jpg', 'c.jpg'],
    ['c.jpg', 'c.jpg'],
    ['a/b/', 'b'],
    ['', ''],
  ])('lastSegment(%j)', (path, want) => {
    expect(lastSegment(path)).toBe(want)
  })

  it.each([
    [{ name: '春分', path: 'x/y.jpg' }, '春分'],
    [{ name: '', path: 'x/y.jpg#original' }, 'y.jpg#original'],
    [{ path: '' }, '缓存图'],
  ])('cacheEntryName(%j)', (e, want) => {
    expect(cacheEntryName(e)).toBe(want)
  })
})

it('stateLine', () => {
  expect(stateLine({ image: null, blur: 3, dim: 55, glass: 15 })).toBe('当前：无背景 · 模糊 3 · 遮罩 55% · 毛玻璃 15%')
  expect(stateLine({ image: { kind: 'cache', value: 'k' }, blur: 0, dim: 0, glass: 100 })).toBe(
    '当前：已设置背景 · 模糊 0 · 遮罩 0% · 毛玻璃 100%',
  )
})

describe('runPool', () => {
  it('runs at most four at once, each item once, past failures', async () => {
    let running = 0
    let peak = 0
    const seen = []
    const gates = []
    const done = runPool(
      Array.from({ length: 10 }, (_, i) => i),
      async (i) => {
        running++
        peak = Math.max(peak, running)
        seen.push(i)
        await new Promise((r) => gates.push(r))
        running--
        if (i === 2) throw new Error('bad')
      },
    )
    while (seen.length < 10 || gates.length) {
      await Promise.resolve()
      gates.shift()?.()
      await Promise.resolve()
    }
    await done
    expect(peak).toBe(4)
    expect(seen.sort((a, b) => a - b)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9])
  })
})
