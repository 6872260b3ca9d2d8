import { describe, expect, it } from 'vitest'
import { clipLabels, clipList } from './clips.js'
import { menuItems, menuPlacement, menuTitle, restoredSize } from './petMenu.js'

const MONITOR = { x: 0, y: 0, width: 1920, height: 1080 }
const LEFT_MONITOR = { x: -2560, y: 0, width: 2560, height: 1440 }

describe('menuPlacement', () => {
  it.each([
    ['in the open', { x: 1000, y: 800 }, { width: 196, height: 186 }, 1, MONITOR, { x: 1000, y: 538 }],
    ['at the right edge', { x: 1850, y: 800 }, { width: 196, height: 186 }, 1, MONITOR, { x: 1712, y: 538 }],
    ['at the top edge', { x: 500, y: 100 }, { width: 196, height: 186 }, 1, MONITOR, { x: 500, y: 0 }],
    ['below the bottom edge', { x: 500, y: 1000 }, { width: 196, height: 400 }, 1, MONITOR, { x: 500, y: 632 }],
    ['at scale 2, right edge', { x: 1700, y: 700 }, { width: 392, height: 372 }, 2, MONITOR, { x: 1504, y: 176 }],
    [
      'on a monitor left of the first',
      { x: -100, y: 50 },
      { width: 196, height: 186 },
      1,
      LEFT_MONITOR,
      { x: -208, y: 0 },
    ],
    ['without a monitor', { x: 1850, y: 100 }, { width: 196, height: 186 }, 1, null, { x: 1850, y: -162 }],
  ])('%s', (_, position, size, scale, monitor, expected) => {
    expect(menuPlacement({ position, size, scale, monitor })).toEqual(expected)
  })
})

describe('restoredSize', () => {
  it.each([
    [
      { width: 196, height: 186, scale: 1 },
      { width: 196, height: 186 },
    ],
    [
      { width: 420, height: 420, scale: 2 },
      { width: 210, height: 210 },
    ],
    [
      { width: 301, height: 175, scale: 1.5 },
      { width: 201, height: 117 },
    ],
    [
      { width: 40, height: 90, scale: 1 },
      { width: 60, height: 90 },
    ],
    [null, { width: 196, height: 186 }],
  ])('from %j the window gets %j', (saved, expected) => {
    expect(restoredSize(saved)).toEqual(expected)
  })
})

describe('menu pages', () => {
  it('the main page lists its nine items in order', () => {
    expect(menuItems('main', clipList, clipLabels).map((i) => i.id)).toEqual([
      'expand',
      'sleep',
      'wake',
      'fly',
      'qelhead',
      'clips',
      'qelsize',
      'settings',
      'hide',
    ])
  })

  it('the clips page lists every clip but the flight, by label or name', () => {
    const items = menuItems('clips', clipList, clipLabels)
    expect(items).toHaveLength(36)
    expect(items.map((i) => i.id)).not.toContain('clip:fly')
    expect(items.find((i) => i.id === 'clip:daze').text).toBe('趴着无聊')
    expect(items.slice(20, 22).map((i) => i.id)).toEqual(['clip:daze', 'clip:qelin'])
  })

  it.each([
    ['main', 'Mochet'],
    ['clips', '更多动作'],
    ['qelsize', 'Qelu大小'],
  ])('the %s page is titled %s', (page, title) => {
    expect(menuTitle(page)).toBe(title)
  })
})
