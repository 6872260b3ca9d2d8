import { describe, expect, it } from 'vitest'
import { ApiError, errorText } from '../../core/api.js'
import {
  displayName,
  fallbackLetter,
  footerText,
  imageDataOrEmpty,
  isPingOk,
  noteForPick,
  pingOkText,
  profileFrom,
  profileLine,
  qrUploadError,
  serverHostPort,
  syncStateText,
  versionText,
} from './settingsRules.js'

describe('display name and fallback letter', () => {
  it.each([
    [{ nickname: '小夏', username: 'xia' }, 'acc', '小夏', '小'],
    [{ nickname: '', username: 'xia' }, 'acc', 'acc', 'A'],
    [null, 'bob', 'bob', 'B'],
    [null, '', '未登录', '未'],
    [{ nickname: '😄ok' }, '', '😄ok', '😄'],
    [{ nickname: '𠀋字' }, '', '𠀋字', '𠀋'],
  ])('%o with label %s', (profile, label, name, letter) => {
    expect(displayName(profile, label)).toBe(name)
    expect(fallbackLetter(displayName(profile, label))).toBe(letter)
  })
})

describe('sync state text', () => {
  const t = new Date(2026, 2, 5, 7, 8, 9).getTime()
  it.each([
    [{ syncFailed: true, syncTime: t, syncing: true }, '同步失败'],
    [{ syncFailed: false, syncTime: t, syncing: true }, '上次同步 2026-03-05 07:08:09'],
    [
      { syncFailed: false, syncTime: new Date(2026, 11, 31, 23, 59, 59).getTime(), syncing: false },
      '上次同步 2026-12-31 23:59:59',
    ],
    [{ syncFailed: false, syncTime: null, syncing: true }, '同步中…'],
    [{ syncFailed: false, syncTime: null, syncing: false }, '未同步'],
  ])('%o', (state, expected) => {
    expect(syncStateText(state)).toBe(expected)
  })
})

describe('server host and port', () => {
  it.each([
    ['https://api.example.com:8443/admin-api', 'api.example.com:8443'],
    ['https://api.example.com/admin-api', 'api.example.com:443'],
    ['http://127.0.0.1/admin-api', '127.0.0.1:80'],
    ['http://127.0.0.1:5173/admin-api', '127.0.0.1:5173'],
    ['not an address', ''],
  ])('%s', (base, expected) => {
    expect(serverHostPort(base)).toBe(expected)
  })
})

describe('the line under the name', () => {
  it.each([
    [{ username: 'xia' }, 'acc', '😄', '晴', '@xia · 心情 😄 · 晴'],
    [{ username: 'xia' }, 'acc', '😄', '', '@xia · 心情 😄'],
    [null, 'acc', '', '晴', '@acc · 未记录心情'],
  ])('%o %s %s %s', (profile, label, mood, note, expected) => {
    expect(profileLine(profile, label, mood, note)).toBe(expected)
  })
})

describe('failure texts', () => {
  it.each([
    [new ApiError(500, '服务器忙'), '服务器忙', '上传失败：服务器忙'],
    [new Error(''), '保存失败', '上传失败：'],
    ['boom', '保存失败', '上传失败：网络异常或登录已过期'],
    [undefined, '保存失败', '上传失败：网络异常或登录已过期'],
  ])('%o', (err, line, qrLine) => {
    expect(errorText(err, '保存失败')).toBe(line)
    expect(qrUploadError(err)).toBe(qrLine)
  })
})

it('marks only a reachable server as success', () => {
  expect(pingOkText(83)).toBe('连接正常（83 ms）')
  expect(isPingOk(pingOkText(83))).toBe(true)
  expect(isPingOk('连接失败：无法访问服务器，请检查网络')).toBe(false)
})

it('writes the version and the footer line', () => {
  expect(versionText('0.9.8')).toBe('v0.9.8 build 10014')
  expect(footerText('0.9.8', '2026-12-18')).toBe(
    'v0.9.8 build 10014 · 构建于 2026-12-18 · 提醒机制：桌面端每 60 秒轮询到期提醒，弹系统通知后标记已推（多端不重复弹）。',
  )
})

it.each([
  ['  typed ', '存的', 'typed'],
  ['', ' 存的 ', '存的'],
  ['', '', ''],
])('note for a pick: %j / %j', (input, stored, expected) => {
  expect(noteForPick(input, stored)).toBe(expected)
})

it.each([
  ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
  ['javascript:alert(1)', ''],
  ['https://evil.test/x.png', ''],
  [null, ''],
])('shows only inline image data: %s', (value, expected) => {
  expect(imageDataOrEmpty(value)).toBe(expected)
})

it.each([
  [{ username: 'u', nickname: 'n', avatar: 'a', extra: 1 }, null, { username: 'u', nickname: 'n', avatar: 'a' }],
  [{ nickname: 'n' }, null, { username: '', nickname: 'n', avatar: '' }],
  [true, { username: 'old' }, { username: 'old' }],
  [null, null, null],
])('profile from answer %o', (answer, previous, expected) => {
  expect(profileFrom(answer, previous)).toEqual(expected)
})
