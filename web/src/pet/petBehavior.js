// How often the sitting cat does something on its own, and the one-line account of it that the
// engine logs when it starts.
import { deepFreeze } from './deepFreeze.js'

export const petBehavior = deepFreeze({
  idleMinSec: 22,
  idleMaxSec: 48,
  afterActionCooldown: [22000, 48000],
  // tried in this order against one draw in [0, 1)
  idle: { qelu: 0.12, walk: 0.22, stroll: 0.12, petclip: 0.54 },
  firstIdleIsPetClip: true,
  sleepAfterIdleSec: 90,
  sleepBreatheMs: 900,
})

const percent = (weight) => Math.round(weight * 100)

// The behaviour in words, with the numbers taken from the configuration given.
export function describeBehavior(config) {
  const { idle } = config
  return [
    `闲置 ${config.idleMinSec}–${config.idleMaxSec}s 触发一次（动作结束后重新计时）`,
    `闲置分支：Qelu ${percent(idle.qelu)}% / 走路 ${percent(idle.walk)}% / 溜达 ${percent(idle.stroll)}% / 素材动作 ${percent(idle.petclip)}%`,
    '打字期间Qelu小球常驻：1–3 只在键盘上沿乱跑、踩按下的键、落地眼冒金星',
    '闲置Qelu：播放素材 body_qelout（猫吐Qelu）',
    '首次小动作固定播放素材动作',
    `无输入 ${config.sleepAfterIdleSec}s 入睡（自带躺下过渡）`,
  ].join('；')
}

export const petBehaviorSummary = describeBehavior(petBehavior)
