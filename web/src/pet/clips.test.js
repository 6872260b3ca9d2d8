import { describe, expect, it } from 'vitest'
import { clipLabels, clipList, dazeClip, extraClips, flyClip, petClips, qelinClip } from './clips.js'
import { sheetTable } from './sheets.js'

const sum = (list) => list.reduce((a, b) => a + b, 0)

// [clip, label or null, frames, sheets [file, fw, fh, cols, k] in order of first use, length ms]
const CLIPS = [
  ['eat', '吃饭', 69, [['petanim_s20.png', 138, 131, 9, 2]], 5333],
  ['eat_end', '舔嘴', 59, [['petanim_eat_end.png', 150, 164, 8, 2]], 3630],
  ['turn', '转身', 9, [['petanim_turn.png', 488, 488, 9, 1]], 1080],
  ['body_back', '背影', 7, [['petanim_body_back.png', 460, 460, 5, 1]], 3400],
  ['surprise', null, 3, [['petanim_surprise.png', 247, 300, 3, 1]], 110],
  ['surprise_body', '受惊', 14, [['petanim_surprise_body.png', 720, 380, 14, 1]], 1788],
  ['body_smile', '眯眼笑', 16, [['petanim_body_smile.png', 428, 305, 9, 1]], 2127],
  ['body_qelout', null, 16, [['petanim_body_qelout.png', 680, 400, 4, 1]], 2560],
  ['body_qelv', '甩尾巴', 44, [['petanim_body_qelv.png', 794, 402, 8, 1]], 3449],
  ['body_qelvin', '收尾', 43, [['petanim_body_qelvin.png', 775, 397, 8, 1]], 4160],
  ['body_tilt', '歪头', 85, [['petanim_body_tilt.png', 436, 337, 10, 1]], 7055],
  ['body_yawn', '打哈欠', 58, [['petanim_body_yawn.png', 480, 520, 10, 1]], 4925],
  ['body_hum', '哼歌', 37, [['petanim_body_hum.png', 420, 420, 16, 1]], 3532],
  [
    'body_tea',
    '喝茶',
    124,
    [
      ['petanim_bored.png', 419, 313, 7, 1],
      ['petanim_body_tea_a.png', 339, 583, 23, 1.5],
      ['petanim_body_tea_b.png', 668, 573, 11, 1.5],
      ['petanim_body_tea_c.png', 1472, 831, 5, 1.5],
    ],
    14435.95,
  ],
  ['body_wind', '吹风', 36, [['petanim_body_wind.png', 375, 334, 10, 1]], 4170],
  ['body_meowc', '闭眼喵', 10, [['petanim_body_meowc.png', 255, 318, 9, 1]], 1560],
  [
    'body_peek',
    '探头偷看',
    37,
    [
      ['petanim_bored2_lie.png', 466, 332, 17, 1],
      ['petanim_body_peek.png', 466, 332, 13, 1],
      ['petanim_bored.png', 419, 313, 7, 1],
    ],
    6419.9,
  ],
  ['body_lookback', '回头看', 41, [['petanim_body_lookback.png', 305, 347, 10, 1]], 9158],
  ['body_earflick', '抖右耳', 15, [['petanim_body_earflick.png', 279, 310, 14, 1]], 1487],
  ['body_earflickL', '抖左耳', 21, [['petanim_body_earflickL.png', 273, 312, 20, 1]], 1490],
  [
    'fly',
    '飞一圈',
    61,
    Array.from({ length: 61 }, (_, i) => [`fly_open_${String(i).padStart(2, '0')}.png`, 126, 151, 1, undefined]),
    2440,
  ],
  [
    'daze',
    '趴着无聊',
    95,
    [
      ['petanim_bored.png', 419, 313, 7, 1],
      ['petanim_bored2_lie.png', 466, 332, 17, 1],
      ['petanim_bored2_loop.png', 466, 332, 17, 1],
    ],
    8333,
  ],
  ['qelin', 'Qelu回家', 12, [['petanim_body_qelin.png', 680, 400, 4, 1]], 1400],
  ['run', '跑步', 3, [['petanim_run.png', 670, 325, 3, 1]], 375],
  ['walk_start', '起步走', 4, [['petanim_walk.png', 320, 160, 5, 2]], 204],
  ['walk_loop', '走路', 10, [['petanim_walk.png', 320, 160, 5, 2]], 420],
  ['walk_stop', '停下坐好', 5, [['petanim_walk.png', 320, 160, 5, 2]], 290],
  ['work_watch', '看你干活', 23, [['petanim_work_up0.png', 571, 571, 14, 1]], 1915.9],
  ['qbubble', '冒气泡', 7, [['petanim_qbubble.png', 124, 128, 7, 1]], 840],
  [
    'perch_lie',
    '趴窗口',
    17,
    [
      ['petanim_perch_down.png', 380, 253, 10, 1],
      ['petanim_perch_idle.png', 271, 205, 10, 1],
    ],
    3725,
  ],
  ['lift_W', '被拎起', 8, [['petanim_lift_W.png', 194, 188, 8, 2]], 800],
  ['lift_S1', '被拎-晃1', 2, [['petanim_lift_S1.png', 134, 164, 2, 2]], 1283],
  ['lift_S3', '被拎-晃2', 41, [['petanim_lift_S3.png', 164, 190, 24, 2]], 2870],
  ['lift_S4', '被拎-晃3', 11, [['petanim_lift_S4.png', 165, 219, 11, 2]], 664],
  ['lift_L', '被拎-悬空', 14, [['petanim_lift_L.png', 208, 328, 14, 2]], 1179],
  ['lift_D', '被拎-放下', 12, [['petanim_lift_D.png', 141, 164, 12, 2]], 580],
  ['petted_body', '摸摸头', 31, [['petanim_pethand.png', 244, 244, 8, 2]], 1302],
]

// Sheets the clips may use although the sheet table has no entry for them.
const UNMEASURED = /^(petanim_walk\.png|petanim_bored2_loop\.png|petanim_body_qelin\.png|fly_open_\d\d\.png)$/

const byName = (name) => clipList.find((c) => c.name === name)
const cellsAndMs = (name) => byName(name).frames.map((fr) => [fr.f, fr.ms])

describe('the clip list', () => {
  it('holds the 37 clips in order: 20 pet clips, fly, daze, qelin, then the 14 extra clips', () => {
    expect(clipList.map((c) => c.name)).toEqual(CLIPS.map((row) => row[0]))
    expect(petClips.map((c) => c.name)).toEqual(CLIPS.slice(0, 20).map((row) => row[0]))
    expect([flyClip.name, dazeClip.name, qelinClip.name]).toEqual(['fly', 'daze', 'qelin'])
    expect(extraClips.map((c) => c.name)).toEqual(CLIPS.slice(23).map((row) => row[0]))
  })

  it('has 1,100 frames in all', () => {
    expect(sum(clipList.map((c) => c.frames.length))).toBe(1100)
  })

  it('cannot be changed by a caller', () => {
    expect(() => {
      clipList[0].frames[0].ms = 1
    }).toThrow(TypeError)
    expect(() => {
      petClips.push(flyClip)
    }).toThrow(TypeError)
    expect(() => {
      clipLabels.eat = 'x'
    }).toThrow(TypeError)
  })
})

describe.each(CLIPS)('clip %s', (name, label, frameCount, sheets, length) => {
  const c = byName(name)

  it(`has ${frameCount} frames lasting ${length} ms`, () => {
    expect(c.frames).toHaveLength(frameCount)
    expect(sum(c.frames.map((fr) => fr.ms))).toBeCloseTo(length, 6)
  })

  it('draws from its sheets with their cell size, columns and size factor', () => {
    const used = []
    for (const fr of c.frames) {
      if (!used.some((s) => s[0] === fr.file)) used.push([fr.file, fr.fw, fr.fh, fr.cols, fr.k])
    }
    expect(used).toEqual(sheets)
    for (const fr of c.frames) {
      const s = sheets.find((row) => row[0] === fr.file)
      expect([fr.fw, fr.fh, fr.cols, fr.k]).toEqual(s.slice(1))
    }
  })

  it('shows only cells that its sheet has and that hold a picture', () => {
    for (const fr of c.frames) {
      expect(Number.isInteger(fr.f) && fr.f >= 0).toBe(true)
      expect(Number.isFinite(fr.ms) && fr.ms >= 0).toBe(true)
      const entry = sheetTable[fr.file]
      if (!entry) {
        expect(fr.file).toMatch(UNMEASURED)
        continue
      }
      expect([fr.fw, fr.fh, fr.cols]).toEqual([entry.fw, entry.fh, entry.cols])
      expect(fr.f).toBeLessThan(entry.boxes.length)
      if (fr.ms > 0) expect(entry.boxes[fr.f], `${fr.file} cell ${fr.f}`).not.toBeNull()
    }
  })

  it(label ? `is labelled ${label}` : 'has no label', () => {
    expect(clipLabels[name]).toBe(label ?? undefined)
  })
})

describe('clips whose frames are known cell by cell', () => {
  const HUM_LOOP = [5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5]

  it.each([
    [
      'body_back',
      [
        [1, 120],
        [2, 120],
        [3, 120],
        [4, 2600],
        [3, 120],
        [2, 120],
        [1, 200],
      ],
    ],
    [
      'surprise',
      [
        [0, 50],
        [1, 60],
        [2, 0],
      ],
    ],
    [
      'walk_start',
      [
        [0, 58],
        [1, 54],
        [2, 48],
        [3, 44],
      ],
    ],
    [
      'walk_loop',
      [
        [4, 42],
        [5, 42],
        [6, 42],
        [7, 42],
        [8, 42],
        [9, 42],
        [10, 42],
        [11, 42],
        [12, 42],
        [13, 42],
      ],
    ],
    [
      'walk_stop',
      [
        [14, 48],
        [15, 56],
        [16, 62],
        [17, 62],
        [18, 62],
      ],
    ],
  ])('%s', (name, frames) => {
    expect(cellsAndMs(name)).toEqual(frames)
  })

  it('body_hum opens 0, 1, 12, loops three times and once more on 5 at 67 or 100 ms, and closes 12, 1, 0', () => {
    const frames = cellsAndMs('body_hum')
    expect(frames.slice(0, 3)).toEqual([
      [0, 300],
      [1, 180],
      [12, 100],
    ])
    expect(frames.slice(3, 34).map(([f]) => f)).toEqual(HUM_LOOP)
    expect(frames.slice(3, 34).every(([, ms]) => ms === 67 || ms === 100)).toBe(true)
    expect(frames.slice(34)).toEqual([
      [12, 100],
      [1, 220],
      [0, 60],
    ])
  })

  it('fly shows each of its 61 pictures in number order for 40 ms, at 1.75 times the size', () => {
    expect(flyClip.scale).toBe(1.75)
    expect(flyClip.frames.map((fr) => [fr.file, fr.f, fr.ms])).toEqual(
      Array.from({ length: 61 }, (_, i) => [`fly_open_${String(i).padStart(2, '0')}.png`, 0, 40]),
    )
  })

  it('perch_lie lies down over 16 cells of 42–167 ms, then holds one idle cell for 2,600 ms', () => {
    const frames = byName('perch_lie').frames
    const down = frames.slice(0, 16)
    expect(down.every((fr) => fr.file === 'petanim_perch_down.png' && fr.ms >= 42 && fr.ms <= 167)).toBe(true)
    expect(new Set(down.map((fr) => fr.f)).size).toBe(16)
    expect([frames[16].file, frames[16].ms]).toEqual(['petanim_perch_idle.png', 2600])
  })

  it('only the surprise has a frame of no time, and only fly is drawn at its own scale', () => {
    const zero = clipList.flatMap((c) => c.frames.filter((fr) => fr.ms === 0).map((fr) => [c.name, fr.f]))
    expect(zero).toEqual([['surprise', 2]])
    expect(clipList.filter((c) => c.scale !== undefined).map((c) => c.name)).toEqual(['fly'])
  })
})

describe('clipLabels', () => {
  it('names the 35 labelled clips and two names without a clip, 37 rows', () => {
    expect(Object.keys(clipLabels)).toHaveLength(37)
    expect(
      Object.keys(clipLabels)
        .filter((name) => !byName(name))
        .sort(),
    ).toEqual(['s20', 'turnud'])
    expect(clipLabels.turnud).toBe('抬头低头')
    expect(clipLabels.s20).toBe('舔盘')
  })
})
