// The short animations the cat plays: each frame names a cell of one of the pack's sheets and how
// long it shows. The timing belongs with the pack's pictures; the engine plays whatever is here.
import { deepFreeze } from './deepFreeze.js'

// A sheet as the clips use it; k sizes only the sheets the sheet table has no entry for.
function sheet(file, fw, fh, cols, k) {
  return { file, fw, fh, cols, k }
}

// Cells first..last, both included.
function span(first, last) {
  return Array.from({ length: last - first + 1 }, (_, i) => first + i)
}

function repeat(cells, times) {
  return Array.from({ length: times }, () => cells).flat()
}

// Frames showing `cells` of sheet `s` in order, each for `ms`: one duration for all, or one per cell.
function run(s, cells, ms) {
  if (Array.isArray(ms) && ms.length !== cells.length) {
    throw new Error(`${s.file}: ${cells.length} cells but ${ms.length} durations`)
  }
  return cells.map((f, i) => {
    const frame = { f, file: s.file, fw: s.fw, fh: s.fh, cols: s.cols }
    if (s.k !== undefined) frame.k = s.k
    frame.ms = Array.isArray(ms) ? ms[i] : ms
    return frame
  })
}

function clip(name, runs, scale) {
  const c = { name, frames: runs.flat() }
  if (scale !== undefined) c.scale = scale
  return c
}

const S20 = sheet('petanim_s20.png', 138, 131, 9, 2)
const EAT_END = sheet('petanim_eat_end.png', 150, 164, 8, 2)
const TURN = sheet('petanim_turn.png', 488, 488, 9, 1)
const BACK = sheet('petanim_body_back.png', 460, 460, 5, 1)
const SURPRISE = sheet('petanim_surprise.png', 247, 300, 3, 1)
const SURPRISE_BODY = sheet('petanim_surprise_body.png', 720, 380, 14, 1)
const SMILE = sheet('petanim_body_smile.png', 428, 305, 9, 1)
const QELOUT = sheet('petanim_body_qelout.png', 680, 400, 4, 1)
const QELV = sheet('petanim_body_qelv.png', 794, 402, 8, 1)
const QELVIN = sheet('petanim_body_qelvin.png', 775, 397, 8, 1)
const TILT = sheet('petanim_body_tilt.png', 436, 337, 10, 1)
const YAWN = sheet('petanim_body_yawn.png', 480, 520, 10, 1)
const HUM = sheet('petanim_body_hum.png', 420, 420, 16, 1)
const BORED = sheet('petanim_bored.png', 419, 313, 7, 1)
const TEA_A = sheet('petanim_body_tea_a.png', 339, 583, 23, 1.5)
const TEA_B = sheet('petanim_body_tea_b.png', 668, 573, 11, 1.5)
const TEA_C = sheet('petanim_body_tea_c.png', 1472, 831, 5, 1.5)
const WIND = sheet('petanim_body_wind.png', 375, 334, 10, 1)
const MEOWC = sheet('petanim_body_meowc.png', 255, 318, 9, 1)
const LIE = sheet('petanim_bored2_lie.png', 466, 332, 17, 1)
const PEEK = sheet('petanim_body_peek.png', 466, 332, 13, 1)
const LOOKBACK = sheet('petanim_body_lookback.png', 305, 347, 10, 1)
const EARFLICK = sheet('petanim_body_earflick.png', 279, 310, 14, 1)
const EARFLICK_L = sheet('petanim_body_earflickL.png', 273, 312, 20, 1)
const LIE_LOOP = sheet('petanim_bored2_loop.png', 466, 332, 17, 1)
const QELIN = sheet('petanim_body_qelin.png', 680, 400, 4, 1)
const RUN = sheet('petanim_run.png', 670, 325, 3, 1)
const WALK = sheet('petanim_walk.png', 320, 160, 5, 2)
const WORK = sheet('petanim_work_up0.png', 571, 571, 14, 1)
const QBUBBLE = sheet('petanim_qbubble.png', 124, 128, 7, 1)
const PERCH_DOWN = sheet('petanim_perch_down.png', 380, 253, 10, 1)
const PERCH_IDLE = sheet('petanim_perch_idle.png', 271, 205, 10, 1)
const LIFT_W = sheet('petanim_lift_W.png', 194, 188, 8, 2)
const LIFT_S1 = sheet('petanim_lift_S1.png', 134, 164, 2, 2)
const LIFT_S3 = sheet('petanim_lift_S3.png', 164, 190, 24, 2)
const LIFT_S4 = sheet('petanim_lift_S4.png', 165, 219, 11, 2)
const LIFT_L = sheet('petanim_lift_L.png', 208, 328, 14, 2)
const LIFT_D = sheet('petanim_lift_D.png', 141, 164, 12, 2)
const PETHAND = sheet('petanim_pethand.png', 244, 244, 8, 2)

// The hum's middle: its loop of cells three times and a last cell 5, alternately 67 and 100 ms.
const HUM_LOOP = [...repeat([5, 6, 7, 8, 9, 10, 11, 2, 3, 4], 3), 5]

export const petClips = deepFreeze([
  clip('eat', [run(S20, span(0, 67), 77), run(S20, [68], 97)]),
  clip('eat_end', [run(EAT_END, span(0, 54), 60), run(EAT_END, [53, 54, 53, 54], [80, 80, 80, 90])]),
  clip('turn', [run(TURN, span(0, 8), 120)]),
  // a pose held, then the same cells backwards
  clip('body_back', [run(BACK, [1, 2, 3, 4, 3, 2, 1], [120, 120, 120, 2600, 120, 120, 200])]),
  // the last cell has no time: the clip ends on the cell before it
  clip('surprise', [run(SURPRISE, [0, 1, 2], [50, 60, 0])]),
  clip('surprise_body', [run(SURPRISE_BODY, span(0, 12), 126), run(SURPRISE_BODY, [13], 150)]),
  clip('body_smile', [
    run(SMILE, span(0, 7), 83),
    run(SMILE, [8], 900),
    run(SMILE, [7, 6, 5, 4, 3, 2, 1], [80, 80, 80, 80, 80, 80, 83]),
  ]),
  clip('body_qelout', [
    run(
      QELOUT,
      span(0, 15).map((i) => i * 2),
      160,
    ),
  ]),
  clip('body_qelv', [run(QELV, span(0, 42), 78), run(QELV, [43], 95)]),
  clip('body_qelvin', [run(QELVIN, span(0, 41), 96), run(QELVIN, [42], 128)]),
  clip('body_tilt', [run(TILT, span(0, 84), 83)]),
  clip('body_yawn', [run(YAWN, span(0, 56), 85), run(YAWN, [57], 80)]),
  clip('body_hum', [
    run(HUM, [0, 1, 12], [300, 180, 100]),
    run(
      HUM,
      HUM_LOOP,
      HUM_LOOP.map((_, i) => (i % 2 === 0 ? 67 : 100)),
    ),
    run(HUM, [12, 1, 0], [100, 220, 60]),
  ]),
  clip('body_tea', [
    run(BORED, span(0, 6), 100),
    run(TEA_A, span(0, 42), 83.33),
    run(TEA_B, span(0, 59), 83.33),
    run(TEA_C, span(0, 11), 83.33),
    run(TEA_C, [12, 13], [2153, 2000]),
  ]),
  clip('body_wind', [run(WIND, span(0, 29), 110), run(WIND, span(24, 29), 145)]),
  clip('body_meowc', [run(MEOWC, span(0, 8), 150), run(MEOWC, [0], 210)]),
  clip('body_peek', [
    run(LIE, span(0, 9), 100),
    run(LIE, [10], 1500),
    run(PEEK, span(0, 12), 83.3),
    run(BORED, span(8, 19), 200),
    run(BORED, [20], 437),
  ]),
  clip('body_lookback', [
    run(LOOKBACK, span(0, 19), 100),
    run(LOOKBACK, [20], 5058),
    run(LOOKBACK, span(21, 39), 100),
    run(LOOKBACK, [0], 200),
  ]),
  clip('body_earflick', [run(EARFLICK, span(0, 13), 100), run(EARFLICK, [0], 87)]),
  clip('body_earflickL', [run(EARFLICK_L, span(0, 19), 70), run(EARFLICK_L, [0], 90)]),
])

// One picture per frame, drawn larger than the pack's sheets.
export const flyClip = deepFreeze(
  clip(
    'fly',
    span(0, 60).map((i) => run(sheet(`fly_open_${String(i).padStart(2, '0')}.png`, 126, 151, 1), [0], 40)),
    1.75,
  ),
)

export const dazeClip = deepFreeze(
  clip('daze', [
    run(BORED, span(0, 20), 83),
    run(LIE, span(0, 9), 83),
    run(LIE, [10], 531),
    run(LIE_LOOP, [...repeat(span(0, 16), 3), ...span(0, 11)], 83),
  ]),
)

export const qelinClip = deepFreeze(clip('qelin', [run(QELIN, span(0, 9), 120), run(QELIN, [10, 11], 100)]))

export const extraClips = deepFreeze([
  clip('run', [run(RUN, [0, 1, 2], 125)]),
  // the three walk clips share one sheet: start, loop and stop
  clip('walk_start', [run(WALK, [0, 1, 2, 3], [58, 54, 48, 44])]),
  clip('walk_loop', [run(WALK, span(4, 13), 42)]),
  clip('walk_stop', [run(WALK, span(14, 18), [48, 56, 62, 62, 62])]),
  clip('work_watch', [run(WORK, span(0, 22), 83.3)]),
  clip('qbubble', [run(QBUBBLE, span(0, 6), 120)]),
  clip('perch_lie', [
    run(PERCH_DOWN, span(0, 15), [167, 125, 83, ...repeat([42], 10), 83, 125, 122]),
    run(PERCH_IDLE, [0], 2600),
  ]),
  clip('lift_W', [run(LIFT_W, span(0, 7), 100)]),
  clip('lift_S1', [run(LIFT_S1, [0, 1], [683, 600])]),
  clip('lift_S3', [run(LIFT_S3, span(0, 40), 70)]),
  clip('lift_S4', [run(LIFT_S4, span(0, 9), 60), run(LIFT_S4, [10], 64)]),
  clip('lift_L', [run(LIFT_L, span(0, 12), 83), run(LIFT_L, [13], 100)]),
  clip('lift_D', [run(LIFT_D, span(0, 9), 50), run(LIFT_D, [10, 11], 40)]),
  clip('petted_body', [run(PETHAND, span(0, 30), 42)]),
])

// The whole clip list, in the engine's order.
export const clipList = deepFreeze([...petClips, flyClip, dazeClip, qelinClip, ...extraClips])

// The name the log and the menus show for a clip; two rows name sheets that have no clip of their own.
export const clipLabels = deepFreeze({
  body_smile: '眯眼笑',
  body_lookback: '回头看',
  body_back: '背影',
  body_hum: '哼歌',
  body_earflick: '抖右耳',
  body_earflickL: '抖左耳',
  body_tilt: '歪头',
  body_yawn: '打哈欠',
  body_meowc: '闭眼喵',
  body_peek: '探头偷看',
  body_wind: '吹风',
  body_qelv: '甩尾巴',
  daze: '趴着无聊',
  qelin: 'Qelu回家',
  run: '跑步',
  walk_start: '起步走',
  walk_loop: '走路',
  walk_stop: '停下坐好',
  work_watch: '看你干活',
  qbubble: '冒气泡',
  perch_lie: '趴窗口',
  lift_W: '被拎起',
  lift_S1: '被拎-晃1',
  lift_S3: '被拎-晃2',
  lift_S4: '被拎-晃3',
  lift_L: '被拎-悬空',
  lift_D: '被拎-放下',
  petted_body: '摸摸头',
  body_qelvin: '收尾',
  body_tea: '喝茶',
  surprise_body: '受惊',
  eat: '吃饭',
  eat_end: '舔嘴',
  turn: '转身',
  turnud: '抬头低头',
  s20: '舔盘',
  fly: '飞一圈',
})
