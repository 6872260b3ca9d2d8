import { describe, expect, it } from 'vitest'
import { describeBehavior, petBehavior, petBehaviorSummary } from './petBehavior.js'

describe('petBehavior', () => {
  it("holds the idle logic's configuration", () => {
    expect(petBehavior).toEqual({
      idleMinSec: 22,
      idleMaxSec: 48,
      afterActionCooldown: [22000, 48000],
      idle: { qelu: 0.12, walk: 0.22, stroll: 0.12, petclip: 0.54 },
      firstIdleIsPetClip: true,
      sleepAfterIdleSec: 90,
      sleepBreatheMs: 900,
    })
  })

  it('tries the idle branches qelu, walk, stroll, petclip in that order, and their weights fill the draw', () => {
    expect(Object.keys(petBehavior.idle)).toEqual(['qelu', 'walk', 'stroll', 'petclip'])
    expect(Object.values(petBehavior.idle).reduce((a, b) => a + b, 0)).toBeCloseTo(1, 12)
  })

  it('cannot be changed by a caller', () => {
    expect(() => {
      petBehavior.idle.walk = 1
    }).toThrow(TypeError)
  })
})

describe('petBehaviorSummary', () => {
  it('states the configuration in six parts', () => {
    expect(petBehaviorSummary).toBe(
      [
        '闲置 22–48s 触发一次（动作结束后重新计时）',
        '闲置分支：Qelu 12% / 走路 22% / 溜达 12% / 素材动作 54%',
        '打字期间Qelu小球常驻：1–3 只在键盘上沿乱跑、踩按下的键、落地眼冒金星',
        '闲置Qelu：播放素材 body_qelout（猫吐Qelu）',
        '首次小动作固定播放素材动作',
        '无输入 90s 入睡（自带躺下过渡）',
      ].join('；'),
    )
  })

  it('takes its numbers from the configuration, weights as rounded percentages', () => {
    const text = describeBehavior({
      ...petBehavior,
      idleMinSec: 10,
      idleMaxSec: 30,
      idle: { qelu: 0.125, walk: 0.204, stroll: 0.0, petclip: 0.671 },
      sleepAfterIdleSec: 120,
    })
    expect(text).toContain('闲置 10–30s 触发一次')
    expect(text).toContain('Qelu 13% / 走路 20% / 溜达 0% / 素材动作 67%')
    expect(text).toContain('无输入 120s 入睡')
  })
})
