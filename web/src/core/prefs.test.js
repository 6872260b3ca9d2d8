import { beforeEach, describe, expect, it } from 'vitest'
import {
  clearLegacyGroups,
  dimensionPrefs,
  legacyGroups,
  loadMoodHistory,
  mergeServerMoodHistory,
  MOOD_HISTORY_LIMIT,
  putMoodEntry,
  readLegacyGroups,
  reloadPrefs,
  saveMoodHistory,
  setHideUrgent,
  smartLists,
  toggleSmartListHidden,
  visibleSmartLists,
} from './prefs.js'

beforeEach(() => {
  localStorage.clear()
  reloadPrefs()
})

const stored = (key) => JSON.parse(localStorage.getItem(key))

describe('smart lists read at start', () => {
  // [stored order, stored hidden, expected order, expected hidden]
  it.each([
    [null, null, ['today', 'week', 'all', 'trash', 'done'], []],
    ['["done","x"]', null, ['done', 'today', 'week', 'all', 'trash'], []],
    ['["week","week","today"]', '["trash","nope","trash"]', ['week', 'today', 'all', 'trash', 'done'], ['trash']],
    ['{bad json', '{bad', ['today', 'week', 'all', 'trash', 'done'], []],
    ['{"0":"done"}', '"today"', ['today', 'week', 'all', 'trash', 'done'], []],
  ])('order %j hidden %j', (order, hidden, expectedOrder, expectedHidden) => {
    if (order !== null) localStorage.setItem('tidlo-smart-order', order)
    if (hidden !== null) localStorage.setItem('tidlo-smart-hidden', hidden)
    reloadPrefs()
    expect(smartLists.order).toEqual(expectedOrder)
    expect(smartLists.hidden).toEqual(expectedHidden)
  })
})

describe('toggleSmartListHidden', () => {
  it('hiding the fourth of five succeeds; hiding the fifth answers false and changes nothing', () => {
    for (const key of ['today', 'week', 'all', 'trash']) expect(toggleSmartListHidden(key)).toBe(true)
    expect(visibleSmartLists.value).toEqual(['done'])
    expect(toggleSmartListHidden('done')).toBe(false)
    expect(visibleSmartLists.value).toEqual(['done'])
    expect(stored('tidlo-smart-hidden')).toEqual(['today', 'week', 'all', 'trash'])
  })

  it('a hidden key is shown again and saved', () => {
    toggleSmartListHidden('week')
    expect(toggleSmartListHidden('week')).toBe(true)
    expect(stored('tidlo-smart-hidden')).toEqual([])
    expect(stored('tidlo-smart-order')).toEqual(['today', 'week', 'all', 'trash', 'done'])
  })

  it('an unknown key changes nothing', () => {
    expect(toggleSmartListHidden('inbox')).toBe(false)
    expect(localStorage.getItem('tidlo-smart-hidden')).toBeNull()
  })
})

describe('the urgency tab switch', () => {
  it.each([
    ['1', true],
    ['0', false],
    [null, false],
    ['yes', false],
  ])('stored %j reads %j', (value, hidden) => {
    if (value !== null) localStorage.setItem('tidlo-dim-urgent-hidden', value)
    reloadPrefs()
    expect(dimensionPrefs.hideUrgent).toBe(hidden)
  })

  it('setHideUrgent stores "1" and "0"', () => {
    setHideUrgent(true)
    expect(localStorage.getItem('tidlo-dim-urgent-hidden')).toBe('1')
    setHideUrgent(false)
    expect([dimensionPrefs.hideUrgent, localStorage.getItem('tidlo-dim-urgent-hidden')]).toEqual([false, '0'])
  })
})

describe('mood history', () => {
  it('keeps well-formed entries, newest day first, then newest record', () => {
    localStorage.setItem(
      'tidlo-mood-history',
      JSON.stringify([
        { day: '2026-03-01', mood: 'a', ts: 1 },
        { day: '2026-03-02', mood: 'b', note: 'n', ts: 5 },
        { day: '2026-03-02', mood: 'c', ts: 9 },
        { day: 20260303, mood: 'bad day' },
        { day: '2026-03-04' },
        null,
      ]),
    )
    expect(loadMoodHistory()).toEqual([
      { day: '2026-03-02', mood: 'c', note: '', ts: 9 },
      { day: '2026-03-02', mood: 'b', note: 'n', ts: 5 },
      { day: '2026-03-01', mood: 'a', note: '', ts: 1 },
    ])
  })

  it.each(['{', '"text"', '{"day":"x"}'])('unreadable storage %j gives an empty list', (raw) => {
    localStorage.setItem('tidlo-mood-history', raw)
    expect(loadMoodHistory()).toEqual([])
  })

  it('putMoodEntry replaces that day; an empty day does nothing', () => {
    putMoodEntry('2026-03-02', '🙂', 'first', 1)
    putMoodEntry('2026-03-02', '😀', 'second', 2)
    putMoodEntry('', '😀', 'x', 3)
    expect(loadMoodHistory()).toEqual([{ day: '2026-03-02', mood: '😀', note: 'second', ts: 2 }])
  })

  it('server days are added only where none is stored', () => {
    putMoodEntry('2026-03-02', 'mine', '', 1)
    mergeServerMoodHistory(
      [
        { day: [2026, 3, 2], mood: 'server', note: 'x' },
        { day: [2026, 3, 1], mood: null },
        { day: '2026-02-28', mood: 'not a triple' },
        null,
      ],
      7,
    )
    expect(loadMoodHistory()).toEqual([
      { day: '2026-03-02', mood: 'mine', note: '', ts: 1 },
      { day: '2026-03-01', mood: '', note: '', ts: 7 },
    ])
  })

  it('keeps at most the limit', () => {
    const many = Array.from({ length: MOOD_HISTORY_LIMIT + 5 }, (_, i) => ({
      day: `d${i}`,
      mood: 'm',
      note: '',
      ts: i,
    }))
    saveMoodHistory(many)
    expect(stored('tidlo-mood-history')).toHaveLength(MOOD_HISTORY_LIMIT)
  })
})

describe('legacy groups', () => {
  it('the plain key moves to the account key', () => {
    localStorage.setItem('tidlo-account', 'amy')
    localStorage.setItem('tidlo-groups', '["工作", 3, "生活"]')
    expect(readLegacyGroups()).toEqual(['工作', '生活'])
    expect(localStorage.getItem('tidlo-groups')).toBeNull()
    expect(localStorage.getItem('tidlo-groups:amy')).toBe('["工作", 3, "生活"]')
  })

  it('an existing account key is not overwritten by the plain key', () => {
    localStorage.setItem('tidlo-account', 'amy')
    localStorage.setItem('tidlo-groups:amy', '["mine"]')
    localStorage.setItem('tidlo-groups', '["old"]')
    expect(readLegacyGroups()).toEqual(['mine'])
    expect(localStorage.getItem('tidlo-groups')).toBe('["old"]')
  })

  it.each(['{', '"a"', '{"0":"a"}'])('unreadable value %j gives none', (raw) => {
    localStorage.setItem('tidlo-groups', raw)
    expect(readLegacyGroups()).toEqual([])
  })

  it('reload and clear', () => {
    localStorage.setItem('tidlo-account', 'amy')
    localStorage.setItem('tidlo-groups:amy', '["a","b"]')
    reloadPrefs()
    expect([...legacyGroups]).toEqual(['a', 'b'])
    clearLegacyGroups()
    expect([...legacyGroups]).toEqual([])
    expect(localStorage.getItem('tidlo-groups:amy')).toBeNull()
  })
})
