import { describe, expect, it } from 'vitest'
import {
  charsTooltip,
  countsTooltip,
  indexStats,
  isBuiltinAdmin,
  newPasswordError,
  newUserRequest,
  orDash,
  overdueCell,
  pairCell,
  statsOf,
  statusChange,
  statusText,
  versionCell,
  wheelRoute,
} from './userAdminRules.js'

describe('statsOf', () => {
  it('fills every missing or unusable figure with 0 and the version with empty text', () => {
    const s = statsOf(indexStats([{ userId: 7, noteChars: '12', todoChars: null, overdueRatio: NaN }]), 7)
    expect(s).toEqual({
      todayOnlineMinutes: 0,
      todayEdits: 0,
      todayChars: 0,
      noteChars: 12,
      todoChars: 0,
      noteCount: 0,
      todoCount: 0,
      overdueCount: 0,
      overdueRatio: 0,
      activeDays: 0,
      lastVersion: '',
    })
  })

  it.each([
    ['a user without figures', {}, 3],
    ['no stats at all', undefined, 3],
  ])('treats %s as all zero', (_, stats, id) => {
    expect(statsOf(stats, id).activeDays).toBe(0)
    expect(versionCell(statsOf(stats, id))).toEqual({ text: '—', dimmed: true })
  })

  it('indexes by user id whether the ids come as numbers or texts', () => {
    const map = indexStats([{ userId: 2, activeDays: 5 }, { userId: '3', activeDays: 9 }, null, { activeDays: 1 }])
    expect(statsOf(map, '2').activeDays).toBe(5)
    expect(statsOf(map, 3).activeDays).toBe(9)
    expect(Object.keys(map)).toEqual(['2', '3'])
  })
})

describe('cells', () => {
  it.each([
    [
      { overdueCount: 12, overdueRatio: 0.257 },
      { text: '12（26%）', highlighted: true },
    ],
    [
      { overdueCount: 1, overdueRatio: 1 },
      { text: '1（100%）', highlighted: true },
    ],
    [
      { overdueCount: 0, overdueRatio: 0.5 },
      { text: '无', highlighted: false },
    ],
  ])('overdue %o', (figures, cell) => {
    expect(overdueCell(statsOf({ 1: { userId: 1, ...figures } }, 1))).toEqual(cell)
  })

  it.each([
    [12345, 0, '12,345 / 0'],
    [1234567, 1000, '1,234,567 / 1,000'],
    [999, 5, '999 / 5'],
  ])('groups %d and %d as "%s"', (a, b, text) => {
    expect(pairCell(a, b, 'en-US')).toBe(text)
  })

  it('tooltips name the raw figures', () => {
    const s = statsOf({ 4: { userId: 4, noteChars: 12345, todoChars: 6, noteCount: 3, todoCount: 0 } }, 4)
    expect(charsTooltip(s)).toBe('随笔 12345 字 · 待办 6 字')
    expect(countsTooltip(s)).toBe('随笔 3 条 · 待办 0 条')
  })

  it.each([
    ['0.9.8', { text: 'v0.9.8', dimmed: false }],
    [null, { text: '—', dimmed: true }],
    ['', { text: '—', dimmed: true }],
  ])('version %s', (lastVersion, cell) => {
    expect(versionCell(statsOf({ 1: { userId: 1, lastVersion } }, 1))).toEqual(cell)
  })

  it.each([
    ['', '—'],
    [null, '—'],
    [undefined, '—'],
    ['小夏', '小夏'],
    [0, '0'],
  ])('orDash(%s)', (v, text) => {
    expect(orDash(v)).toBe(text)
  })

  it.each([
    [{ id: 2, username: 'a', status: 0 }, '启用', { label: '停用', status: 1, done: '已停用 a' }],
    [{ id: 2, username: 'b', status: 1 }, '停用', { label: '启用', status: 0, done: '已启用 b' }],
  ])('status of %o', (user, text, change) => {
    expect(statusText(user)).toBe(text)
    expect(statusChange(user)).toEqual(change)
  })

  it.each([
    [1, true],
    ['1', true],
    [2, false],
    [undefined, false],
  ])('user id %s is the built-in admin: %s', (id, yes) => {
    expect(isBuiltinAdmin({ id })).toBe(yes)
  })
})

describe('newUserRequest', () => {
  it.each([
    [
      'trims account, nickname and mobile, keeps the password as typed',
      { username: ' amy ', nickname: ' 艾米 ', password: ' pw ', mobile: ' 13800000000 ' },
      { request: { username: 'amy', nickname: '艾米', password: ' pw ', mobile: '13800000000' } },
    ],
    [
      'leaves a blank mobile out',
      { username: 'amy', nickname: 'A', password: 'x', mobile: '   ' },
      { request: { username: 'amy', nickname: 'A', password: 'x' } },
    ],
    [
      'refuses an account of blanks',
      { username: '   ', nickname: 'A', password: 'x' },
      { error: '账号、昵称、密码均必填' },
    ],
    ['refuses a missing nickname', { username: 'a', nickname: '', password: 'x' }, { error: '账号、昵称、密码均必填' }],
    ['refuses an empty password', { username: 'a', nickname: 'A', password: '' }, { error: '账号、昵称、密码均必填' }],
    [
      'accepts a password of blanks',
      { username: 'a', nickname: 'A', password: '  ' },
      { request: { username: 'a', nickname: 'A', password: '  ' } },
    ],
  ])('%s', (_, form, result) => {
    expect(newUserRequest(form)).toEqual(result)
  })
})

describe('newPasswordError', () => {
  it.each([
    ['', '新密码至少 6 位'],
    ['12345', '新密码至少 6 位'],
    ['123456', ''],
    ['密码密码密码', ''],
    ['😀😀😀', '新密码至少 6 位'],
  ])('%j', (pw, error) => {
    expect(newPasswordError(pw)).toBe(error)
  })
})

describe('wheelRoute', () => {
  it.each([
    [
      'shift scrolls the table by both amounts',
      { deltaX: 3, deltaY: 40, shiftKey: true },
      { target: 'table', left: 43, prevent: true },
    ],
    ['mostly sideways is left to the table', { deltaX: 30, deltaY: -10 }, { target: 'native', prevent: false }],
    ['vertical scrolls the page', { deltaX: 2, deltaY: 60 }, { target: 'page', top: 60, prevent: true }],
    ['a diagonal tie goes to the page', { deltaX: 20, deltaY: -20 }, { target: 'page', top: -20, prevent: true }],
  ])('%s', (_, event, route) => {
    expect(wheelRoute(event)).toEqual(route)
  })
})
