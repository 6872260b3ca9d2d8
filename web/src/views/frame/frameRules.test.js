import { describe, expect, it } from 'vitest'
import { normalizeItem } from '../../core/items.js'
import {
  avatarInitial,
  backgroundStyles,
  contentComponentName,
  displayName,
  legacyGlassStrength,
  notificationSettingsAddress,
  safeImageAddress,
  pendingReminders,
  remindersAfter,
  upcomingReminders,
} from './frameRules.js'
import { manyItems } from '../../core/manyItems.fixture.js'

const NOW = 1_700_000_000_000
const item = (id, fields) => normalizeItem({ id, type: 2, title: `#${id}`, updateTime: 1, ...fields })
const byId = (list) => Object.fromEntries(list.map((i) => [i.id, i]))

describe('upcoming reminders', () => {
  it.each([
    ['a future reminder of a to-do', { remindAt: NOW + 1 }, true],
    ['a future reminder of a note', { type: 1, remindAt: NOW + 60_000 }, true],
    ['a subtask', { parentId: 9, remindAt: NOW + 5 }, true],
    ['one already marked sent', { remindAt: NOW + 5, remindSent: 1 }, true],
    ['one at the clock exactly', { remindAt: NOW }, false],
    ['one a minute ago', { remindAt: NOW - 60_000 }, false],
    ['a done to-do', { remindAt: NOW + 5, done: 1 }, false],
    ['no reminder', { remindAt: null }, false],
  ])('%s: listed %s', (_name, fields, listed) => {
    const items = { 1: item(1, fields) }
    expect(upcomingReminders(items, NOW).length).toBe(listed ? 1 : 0)
  })

  it('keeps the trashed out even when a record still says so', () => {
    const trashed = { ...item(1, { remindAt: NOW + 5 }), deleted: 1 }
    expect(upcomingReminders({ 1: trashed }, NOW)).toEqual([])
  })

  it('lists the soonest first and at most 30', () => {
    const list = Array.from({ length: 31 }, (_, i) => item(i + 1, { remindAt: NOW + (31 - i) * 1000 }))
    const shown = upcomingReminders(byId(list), NOW)
    expect(shown).toHaveLength(30)
    expect(shown[0].id).toBe(31)
    expect(shown.map((i) => i.remindAt)).toEqual([...shown.map((i) => i.remindAt)].sort((a, b) => a - b))
    expect(shown.some((i) => i.id === 1)).toBe(false)
  })

  it('drops a reminder at the next clock tick after it passed', () => {
    const items = { 1: item(1, { remindAt: NOW + 30_000 }) }
    expect(upcomingReminders(items, NOW)).toHaveLength(1)
    expect(upcomingReminders(items, NOW + 60_000)).toHaveLength(0)
  })
})

describe('at 10,000 items the reminders match their plain definition', () => {
  const AT = Date.UTC(2026, 5, 15, 4)
  const store = manyItems(10_000, { now: AT }).map((raw) =>
    normalizeItem({ ...raw, remindAt: raw.id % 3 === 0 ? raw.dueAt : null, deleted: raw.id % 97 === 0 ? 1 : 0 }),
  )
  const items = byId(store)
  const pending = pendingReminders(items)

  it.each([
    ['three days before', AT - 3 * 86_400_000 - 3_600_000],
    ['at the clock', AT],
    ['an hour on', AT + 3_600_000],
    ['after the last', AT + 30 * 86_400_000],
  ])('%s', (_name, clock) => {
    const expected = store
      .filter((i) => i.deleted === 0 && i.done === 0 && i.remindAt !== null && i.remindAt > clock)
      .sort((a, b) => a.remindAt - b.remindAt)
      .slice(0, 30)
    expect(remindersAfter(pending, clock).map((i) => i.id)).toEqual(expected.map((i) => i.id))
  })
})

describe('content by view', () => {
  it.each([
    ['todos', null, 'TodosView'],
    ['notes', null, 'NotesView'],
    ['anniversaries', null, 'AnniversaryView'],
    ['mood', null, 'MoodView'],
    ['bgstudio', null, 'BackgroundStudio'],
    ['calendar', 7, 'DetailView'],
    ['nonsense', null, null],
    ['toString', null, null],
  ])('view %s with detail %s shows %s', (view, detailId, name) => {
    expect(contentComponentName(view, detailId)).toBe(name)
  })
})

describe('profile button', () => {
  it.each([
    [{ nickname: '阿明' }, 'amy', '阿明', '阿'],
    [{ nickname: '' }, 'amy', 'amy', 'A'],
    [null, '', '我的', '我'],
    [{ nickname: '😀笑' }, '', '😀笑', '😀'],
    [{ nickname: 'émile' }, '', 'émile', 'É'],
  ])('profile %j, account %j: %s / %s', (profile, account, name, initial) => {
    expect(displayName(profile, account)).toBe(name)
    expect(avatarInitial(displayName(profile, account))).toBe(initial)
  })

  it.each([
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    ['data:image/png;base64,AA', 'data:image/png;base64,AA'],
    ['javascript:alert(1)', ''],
    ['data:text/html,<b>', ''],
    ['not a url', ''],
    [null, ''],
  ])('avatar %j becomes %j', (value, shown) => {
    expect(safeImageAddress(value)).toBe(shown)
  })
})

describe('background', () => {
  it.each([
    [null, 15],
    ['', 15],
    ['0', 15],
    ['abc', 15],
    ['40', 40],
    ['250', 100],
    ['-5', 0],
  ])('stored glass %j counts as %d', (raw, g) => {
    expect(legacyGlassStrength(raw)).toBe(g)
  })

  it('draws nothing without a picture', () => {
    expect(backgroundStyles(null, null, '50')).toBeNull()
    expect(backgroundStyles({ image: '', blur: 3, dim: 10, glass: 20 }, '', null)).toBeNull()
  })

  it.each([
    [
      "an earlier version's picture, glass absent",
      null,
      'data:image/png;base64,AA',
      null,
      {
        blur: 'blur(2.40px) saturate(1.05)',
        veil: '0.375',
        glass: 'blur(1.3px) saturate(1.08)',
        fill: 'rgba(255, 255, 255, 0.052)',
      },
    ],
    [
      'an earlier picture with glass 100',
      null,
      'x.png',
      '100',
      {
        blur: 'blur(16.00px) saturate(1.05)',
        veil: '0.800',
        glass: 'blur(8.3px) saturate(1.08)',
        fill: 'rgba(255, 255, 255, 0.350)',
      },
    ],
    [
      "the target's picture wins",
      { image: 't.png', blur: 6.5, dim: 40, glass: 24 },
      'x.png',
      '100',
      {
        blur: 'blur(6.50px) saturate(1.05)',
        veil: '0.400',
        glass: 'blur(2.0px) saturate(1.08)',
        fill: 'rgba(255, 255, 255, 0.084)',
      },
    ],
    [
      'veil and glass are clamped',
      { image: 't.png', blur: 0, dim: 120, glass: 300 },
      null,
      null,
      {
        blur: 'blur(0.00px) saturate(1.05)',
        veil: '0.950',
        glass: 'blur(8.3px) saturate(1.08)',
        fill: 'rgba(255, 255, 255, 0.350)',
      },
    ],
  ])('%s', (_name, target, legacy, glass, expected) => {
    const s = backgroundStyles(target, legacy, glass)
    expect({
      blur: s.image.filter,
      veil: s.veil.opacity,
      glass: s.glass.backdropFilter,
      fill: s.glass.background,
    }).toEqual(expected)
    expect(s.image.transform).toBe('scale(1.06)')
  })

  it('keeps a picture address inside its CSS string', () => {
    const s = backgroundStyles({ image: 'a.png") , url("//evil/x', blur: 0, dim: 0, glass: 0 }, null, null)
    expect(s.image.backgroundImage).toBe('url("a.png%22) , url(%22//evil/x")')
  })
})

describe('notification settings address', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'x-apple.systempreferences:com.apple.Notifications-Settings'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', null],
  ])('%s', (ua, address) => {
    expect(notificationSettingsAddress(ua)).toBe(address)
  })
})
