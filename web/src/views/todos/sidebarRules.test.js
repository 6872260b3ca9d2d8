import { describe, expect, it } from 'vitest'
import {
  deleteConfirmRequest,
  dimensionTabs,
  emptyDimensionText,
  failureText,
  followHideUrgent,
  followVisible,
  moveSmartKey,
  swipeEnd,
  swipeMove,
  swipeStart,
} from './sidebarRules.js'

const SMART = ['today', 'week', 'all', 'trash', 'done']

// Runs one swipe of row `key` through its moves (dx, dy from the press) and answers the
// gesture's end: abandoned, moved, and the open row afterwards.
function swipe(key, moves, openKey = null) {
  let g = swipeStart(key, 100, 100, openKey)
  for (const [dx, dy] of moves) {
    g = swipeMove(g, 100 + dx, 100 + dy)
    if (g === null) return { abandoned: true, open: openKey }
  }
  return { abandoned: false, moved: g.moved, last: g.last, open: swipeEnd(g, openKey) }
}

describe('swipe to hide', () => {
  it.each([
    ['7 px left and release: a plain press', 'today', [[-7, 0]], null, { moved: false, open: null }],
    ['8 px left moves the row but leaves it closed', 'today', [[-8, 0]], null, { moved: true, last: -8, open: null }],
    [
      'to −40 px opens it',
      'today',
      [
        [-20, 0],
        [-40, 2],
      ],
      null,
      { moved: true, last: -40, open: 'today' },
    ],
    ['to exactly −32 px does not', 'today', [[-32, 0]], null, { moved: true, last: -32, open: null }],
    ['to −33 px does', 'today', [[-33, 0]], null, { moved: true, last: -33, open: 'today' }],
    ['far left stops at −64 px', 'today', [[-200, 0]], null, { moved: true, last: -64, open: 'today' }],
    ['right from a closed row stays at 0', 'today', [[30, 0]], null, { moved: true, last: 0, open: null }],
    ['open row swiped back 32 px closes', 'week', [[32, 0]], 'week', { moved: true, last: -32, open: null }],
    ['open row swiped back 31 px stays open', 'week', [[31, 0]], 'week', { moved: true, last: -33, open: 'week' }],
    ['open row pressed without moving closes', 'week', [], 'week', { moved: false, last: 0, open: null }],
    [
      'another open row stays open after a short swipe',
      'all',
      [[-10, 0]],
      'week',
      { moved: true, last: -10, open: 'week' },
    ],
    ['another open row gives way to this one', 'all', [[-50, 0]], 'week', { moved: true, last: -50, open: 'all' }],
  ])('%s', (_name, key, moves, openKey, expected) => {
    expect(swipe(key, moves, openKey)).toMatchObject({ abandoned: false, ...expected })
  })

  it.each([
    ['8 px across, 9 px down', [[-8, 9]]],
    [
      'vertical first, then across',
      [
        [-3, 20],
        [-12, 30],
      ],
    ],
  ])('vertical travel wins: %s', (_name, moves) => {
    expect(swipe('today', moves)).toEqual({ abandoned: true, open: null })
  })

  it('once moving, a later vertical drift keeps the swipe', () => {
    expect(
      swipe('today', [
        [-10, 0],
        [-40, 60],
      ]),
    ).toMatchObject({ abandoned: false, last: -40, open: 'today' })
  })
})

describe('grip reorder', () => {
  it.each([
    ['done before today', 'done', 'today', false, ['done', 'today', 'week', 'all', 'trash']],
    ['done after today', 'done', 'today', true, ['today', 'done', 'week', 'all', 'trash']],
    ['today after trash', 'today', 'trash', true, ['week', 'all', 'trash', 'today', 'done']],
    ['today before trash', 'today', 'trash', false, ['week', 'all', 'today', 'trash', 'done']],
    ['onto itself', 'all', 'all', true, SMART],
    ['unknown target', 'all', 'nope', true, SMART],
  ])('%s', (_name, source, target, after, expected) => {
    expect(moveSmartKey(SMART, source, target, after)).toEqual(expected)
  })

  it('keeps hidden keys in the full order', () => {
    // week is hidden: moving done above all still leaves week where it was relative to the rest
    expect(moveSmartKey(['today', 'week', 'all', 'trash', 'done'], 'done', 'all', false)).toEqual([
      'today',
      'week',
      'done',
      'all',
      'trash',
    ])
  })
})

describe('follow-ups', () => {
  it.each([
    ['a visible smart key stays', 'week', ['today', 'week'], 'week'],
    ['a hidden smart key gives the first visible one', 'today', ['week', 'done'], 'week'],
    ['with none visible, today', 'all', [], 'today'],
    ['a collection key is not touched', 'group:3', ['week'], 'group:3'],
    ['an urgency key is not touched', 'urg:2', ['week'], 'urg:2'],
  ])('visible smart lists: %s', (_name, viewKey, visible, expected) => {
    expect(followVisible(viewKey, visible, SMART)).toBe(expected)
  })

  it.each([
    ['switch off: nothing moves', false, 'urgent', 'urg:2', 'urgent', 'urg:2'],
    ['urgency tab and list while switched on', true, 'urgent', 'urg:2', 'list', 'today'],
    ['another tab and a collection list', true, 'group', 'group:4', 'group', 'group:4'],
    ['an urgency list left on from before', true, 'tag', 'urg:3', 'tag', 'today'],
  ])('urgency tab: %s', (_name, hideUrgent, dimension, viewKey, dim2, key2) => {
    expect(followHideUrgent({ hideUrgent, dimension, viewKey })).toEqual({ dimension: dim2, viewKey: key2 })
  })

  it('drops the urgency tab only while the switch is on', () => {
    expect(dimensionTabs(false).map((t) => t.label)).toEqual(['清单', '分组', '标签', '紧急'])
    expect(dimensionTabs(true).map((t) => t.label)).toEqual(['清单', '分组', '标签'])
  })
})

describe('collection texts', () => {
  it.each([
    ['list', '工作', '删除清单', '确定删除「工作」吗？条目不会被删除，仅移出该清单。'],
    ['group', '家', '删除分组', '确定删除「家」吗？条目不会被删除，仅移出该分组。'],
    ['tag', '急', '删除标签', '确定删除「急」吗？条目与该标签的关联会被移除。'],
  ])('delete confirm for a %s', (dim, name, title, message) => {
    expect(deleteConfirmRequest(dim, name)).toEqual({ title, message, confirmText: '删除', danger: true })
  })

  it.each([
    ['list', '点 ＋ 新建清单'],
    ['group', '点 ＋ 新建分组'],
    ['tag', '点 ＋ 新建标签'],
  ])('empty %s', (dim, text) => {
    expect(emptyDimensionText(dim)).toBe(text)
  })

  it.each([
    ['an error with a message', new Error('名称重复'), '名称重复'],
    ['an error without one', new Error(''), 'F'],
    ['a refusal string', 'Command x not allowed', 'Command x not allowed'],
    ['nothing', undefined, 'F'],
  ])('failure text: %s', (_name, err, text) => {
    expect(failureText(err, 'F')).toBe(text)
  })
})
