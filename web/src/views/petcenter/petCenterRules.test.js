import { describe, expect, it } from 'vitest'
import { buttonText, isBusy, percentage, sizeText, statusLine } from './petCenterRules.js'

const state = (fields) => ({
  status: 'unknown',
  installedVersion: 0,
  remoteVersion: 0,
  done: 0,
  total: 0,
  bytes: 0,
  bytesTotal: 0,
  error: '',
  ...fields,
})
const MB = 1024 * 1024

describe('the status line and the button', () => {
  // [case, state, status line, button]
  it.each([
    [
      'missing, no size known yet',
      { status: 'missing' },
      '尚未安装资源包，下载完成后即可使用Mochet猫形态',
      '下载资源包（约 100 MB）',
    ],
    [
      'missing after a download set the size',
      { status: 'missing', bytesTotal: 37.4 * MB },
      '尚未安装资源包，下载完成后即可使用Mochet猫形态',
      '下载资源包（约 37 MB）',
    ],
    [
      'missing with less than half a megabyte',
      { status: 'missing', bytesTotal: 0.4 * MB },
      '尚未安装资源包，下载完成后即可使用Mochet猫形态',
      '下载资源包（约 100 MB）',
    ],
    ['checking', { status: 'checking' }, '正在检查资源包版本…', '检查中…'],
    [
      'downloading 3 of 40, 12 % of the bytes',
      { status: 'downloading', done: 3, total: 40, bytes: 12, bytesTotal: 100 },
      '正在后台下载 3/40 个文件',
      '下载中 12%',
    ],
    [
      'downloading before any total',
      { status: 'downloading', done: 0, total: 0 },
      '正在后台下载 0/0 个文件',
      '下载中 0%',
    ],
    [
      'downloading past the total',
      { status: 'downloading', done: 2, total: 2, bytes: 150, bytesTotal: 100 },
      '正在后台下载 2/2 个文件',
      '下载中 100%',
    ],
    ['ready', { status: 'ready', installedVersion: 7, remoteVersion: 9 }, '已安装 v7，之后会自动后台更新', '检查更新'],
    [
      'ready with no installed version',
      { status: 'ready', remoteVersion: 9 },
      '已安装 v9，之后会自动后台更新',
      '检查更新',
    ],
    [
      'an error with its text',
      { status: 'error', error: 'a.png: sha256 mismatch' },
      '更新失败：a.png: sha256 mismatch',
      '重试',
    ],
    ['an error without a text', { status: 'error' }, '更新失败：网络异常', '重试'],
    ['unknown', { status: 'unknown' }, '正在读取状态…', '检查更新'],
  ])('%s', (_name, fields, line, button) => {
    expect(statusLine(state(fields))).toBe(line)
    expect(buttonText(state(fields))).toBe(button)
  })
})

describe('the numbers', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [999, 1000, 100],
    [1200, 1000, 100],
  ])('%d of %d bytes is %d %%', (bytes, bytesTotal, pct) => {
    expect(percentage({ bytes, bytesTotal })).toBe(pct)
  })

  it.each([
    [0, '约 100 MB'],
    [0.5 * MB, '约 1 MB'],
    [1.5 * MB, '约 2 MB'],
    [120 * MB, '约 120 MB'],
  ])('%d bytes read as %s', (bytesTotal, text) => {
    expect(sizeText({ bytesTotal })).toBe(text)
  })

  it.each([
    ['checking', true],
    ['downloading', true],
    ['ready', false],
    ['missing', false],
    ['error', false],
    ['unknown', false],
  ])('%s busies the button: %s', (status, busy) => {
    expect(isBusy(status)).toBe(busy)
  })
})
