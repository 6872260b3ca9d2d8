import { describe, expect, it } from 'vitest'
import {
  EXPORT_EMPTY_TEXT,
  UPLOAD_FAILED_TEXT,
  clampDescription,
  exportOutcome,
  flipCatSkin,
  flipTyping,
  hasLogText,
  logFileName,
  platformName,
  typingMessage,
  uploadFailureText,
  watchDeniedHint,
  uploadedText,
  watchStatus,
} from './cardRules.js'

describe('export answer', () => {
  it.each([
    [
      '/home/u/Downloads/tidlo-logs-1.txt',
      { path: '/home/u/Downloads/tidlo-logs-1.txt', toast: '已导出：/home/u/Downloads/tidlo-logs-1.txt' },
    ],
    [null, { path: null, toast: EXPORT_EMPTY_TEXT }],
    ['', { path: null, toast: EXPORT_EMPTY_TEXT }],
    [undefined, { path: null, toast: EXPORT_EMPTY_TEXT }],
    [42, { path: null, toast: EXPORT_EMPTY_TEXT }],
  ])('%j', (answer, expected) => {
    expect(exportOutcome(answer)).toEqual(expected)
  })
})

describe('upload rules', () => {
  it.each([
    ['', false],
    [' \n\t\n', false],
    [null, false],
    [undefined, false],
    [7, false],
    ['===== tidlo-20260301.log =====\n\n', true],
    ['x', true],
  ])('log text %j counts: %s', (text, expected) => {
    expect(hasLogText(text)).toBe(expected)
  })

  it('names the file by the moment', () => {
    expect(logFileName(1767000000123)).toBe('tidlo-logs-1767000000123.txt')
  })

  it.each([
    ['Linux x86_64', 'Linux x86_64'],
    ['', 'unknown'],
    [undefined, 'unknown'],
  ])('platform %j', (p, expected) => {
    expect(platformName(p)).toBe(expected)
  })

  it.each([
    ['a'.repeat(200), 200],
    ['a'.repeat(201), 200],
    ['', 0],
    [null, 0],
  ])('description clamps to the limit', (text, length) => {
    expect(clampDescription(text)).toHaveLength(length)
  })

  it.each([
    [{ id: 17 }, '已上传（记录 #17），感谢反馈！'],
    [{}, '已上传（记录 #），感谢反馈！'],
    [null, '已上传（记录 #），感谢反馈！'],
  ])('uploaded %j', (answer, expected) => {
    expect(uploadedText(answer)).toBe(expected)
  })

  it.each([
    [new Error('文件过大'), '文件过大'],
    [new Error(''), UPLOAD_FAILED_TEXT],
    ['read_logs: not running inside the app', UPLOAD_FAILED_TEXT],
    [undefined, UPLOAD_FAILED_TEXT],
  ])('failure %j', (err, expected) => {
    expect(uploadFailureText(err)).toBe(expected)
  })
})

const NO_X11 =
  '在 Linux 上，只有 X11 会话能读取全局按键：没有 X11 显示（例如未启用 XWayland 的 Wayland 会话）时，打字陪敲无法使用。'

describe('watch status', () => {
  it.each([
    ['ok', '', 'ok'],
    ['denied', '', 'denied'],
    ['off', 'error', 'off'],
    [null, '', ''],
    [undefined, 'error', 'error'],
    [{ status: 'ok' }, '', ''],
  ])('answer %j (else %j) gives %j', (answer, refused, expected) => {
    expect(watchStatus(answer, refused)).toBe(expected)
  })

  it.each([
    [false, 'ok', '打字陪敲已关闭'],
    [false, 'denied', '打字陪敲已关闭'],
    [true, 'ok', '已开启：在任何软件里打字，猫都会跟着敲键盘'],
    [
      true,
      'denied',
      '需要「输入监控」权限：到系统设置 → 隐私与安全性 → 输入监控，点「+」选择 /Applications/tidlo-app.app（列表里没有时），勾选后重启应用。',
    ],
    [true, 'error', '当前系统不支持全局键盘监听'],
    [true, 'off', '当前系统不支持全局键盘监听'],
    [true, '', '当前系统不支持全局键盘监听'],
  ])('typing %s with %j', (on, status, expected) => {
    expect(typingMessage(on, status)).toBe(expected)
  })

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', NO_X11],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)', ''],
    [undefined, NO_X11],
  ])('a denied watch under %j explains itself with %j', (ua, expected) => {
    expect(watchDeniedHint(ua)).toBe(expected)
  })
})

describe('pet switches', () => {
  it.each([
    {
      from: { catSkin: false, typing: false },
      to: { catSkin: true, typing: false, stopWatch: false, message: '已切换为猫形态悬浮球（收起悬浮窗后生效）' },
      writes: [['tidlo-cat-skin', '1']],
      events: [['tidlo-cat-skin-changed', true]],
    },
    {
      from: { catSkin: true, typing: false },
      to: { catSkin: false, typing: false, stopWatch: false, message: '已恢复渐变球' },
      writes: [['tidlo-cat-skin', '0']],
      events: [['tidlo-cat-skin-changed', false]],
    },
    {
      from: { catSkin: true, typing: true },
      to: { catSkin: false, typing: false, stopWatch: true, message: '已恢复渐变球' },
      writes: [
        ['tidlo-cat-skin', '0'],
        ['tidlo-cat-typing', '0'],
      ],
      events: [
        ['tidlo-cat-skin-changed', false],
        ['tidlo-cat-typing-changed', false],
      ],
    },
  ])('cat form from $from', ({ from, to, writes, events }) => {
    expect(flipCatSkin(from)).toEqual({ ...to, writes, events })
  })

  it.each([
    {
      from: { catSkin: false, typing: false },
      to: { catSkin: true, typing: true },
      writes: [
        ['tidlo-cat-typing', '1'],
        ['tidlo-cat-skin', '1'],
      ],
      events: [
        ['tidlo-cat-skin-changed', true],
        ['tidlo-cat-typing-changed', true],
      ],
    },
    {
      from: { catSkin: true, typing: false },
      to: { catSkin: true, typing: true },
      writes: [['tidlo-cat-typing', '1']],
      events: [['tidlo-cat-typing-changed', true]],
    },
    {
      from: { catSkin: true, typing: true },
      to: { catSkin: true, typing: false },
      writes: [['tidlo-cat-typing', '0']],
      events: [['tidlo-cat-typing-changed', false]],
    },
  ])('typing from $from', ({ from, to, writes, events }) => {
    expect(flipTyping(from)).toEqual({ ...to, writes, events })
  })
})
