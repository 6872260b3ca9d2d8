import { describe, expect, it } from 'vitest'
import { fromWallClock } from './dates.js'
import { normalizeItem } from './items.js'
import { syncStateText, urgencyDot } from './rowTexts.js'

const ZONE = 'Asia/Shanghai'
const NOW = fromWallClock({ year: 2025, month: 3, day: 5, hour: 10, minute: 30 }, ZONE)

const item = (fields) => normalizeItem({ id: 1, type: 2, done: 0, updateTime: 1000, createTime: 1000, ...fields })

describe('small texts', () => {
  it.each([
    [{ sortNo: 3 }, 'u3'],
    [{ sortNo: 5 }, 'u3'],
    [{ sortNo: 2 }, 'u2'],
    [{ sortNo: 1 }, null],
    [{ sortNo: 0 }, null],
  ])('urgency dot of %j is %s', (fields, dot) => {
    expect(urgencyDot(item(fields))).toBe(dot)
  })

  it.each([
    [{ syncFailed: true, syncTime: NOW }, '同步失败'],
    [{ syncFailed: false, syncTime: NOW }, '已同步 10:30'],
    [{ syncFailed: false, syncTime: null }, '未同步'],
  ])('footer of %j', (state, text) => {
    expect(syncStateText(state, ZONE)).toBe(text)
  })
})
