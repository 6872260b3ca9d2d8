import { describe, expect, it } from 'vitest'
import { sheetTable } from './sheets.js'

// [sheet, fw, fh, cols, medH, boxes, of them null]
const SHEETS = [
  ['cat_sit.png', 247, 300, 1, 296, 1, 0],
  ['petanim_body_back.png', 460, 460, 5, 305, 5, 0],
  ['petanim_body_earflick.png', 279, 310, 14, 300, 14, 0],
  ['petanim_body_earflickL.png', 273, 312, 20, 299, 20, 0],
  ['petanim_body_hum.png', 420, 420, 16, 291, 16, 0],
  ['petanim_body_qelout.png', 680, 400, 4, 348, 32, 0],
  ['petanim_body_qelv.png', 794, 402, 8, 363, 48, 4],
  ['petanim_body_qelvin.png', 775, 397, 8, 363, 48, 5],
  ['petanim_body_lookback.png', 305, 347, 10, 310, 40, 0],
  ['petanim_body_meowc.png', 255, 318, 9, 301, 9, 0],
  ['petanim_body_peek.png', 466, 332, 13, 172, 13, 0],
  ['petanim_body_smile.png', 428, 305, 9, 272, 9, 0],
  ['petanim_body_tea_a.png', 339, 583, 23, 192, 46, 3],
  ['petanim_body_tea_b.png', 668, 573, 11, 204, 66, 0],
  ['petanim_body_tea_c.png', 1472, 831, 5, 578, 15, 1],
  ['petanim_body_tilt.png', 436, 337, 10, 317, 90, 5],
  ['petanim_body_wind.png', 375, 334, 10, 296, 30, 0],
  ['petanim_body_yawn.png', 480, 520, 10, 297, 60, 0],
  ['petanim_bored.png', 419, 313, 7, 212, 21, 0],
  ['petanim_bored2_lie.png', 466, 332, 17, 224, 17, 6],
  ['petanim_eat_end.png', 150, 164, 8, 129, 56, 1],
  ['petanim_s20.png', 138, 131, 9, 98, 72, 3],
  ['petanim_surprise.png', 247, 300, 3, 296, 3, 0],
  ['petanim_surprise_body.png', 720, 380, 14, 295, 14, 0],
  ['petanim_turn.png', 488, 488, 9, 300, 9, 0],
  ['sleepchain.png', 360, 192, 16, 137, 192, 0],
  ['walk.png', 320, 160, 5, 144, 20, 1],
  ['petanim_run.png', 670, 325, 3, 199, 3, 0],
  ['petanim_work_up0.png', 571, 571, 14, 314, 84, 13],
  ['petanim_qbubble.png', 124, 128, 7, 105, 7, 0],
  ['petanim_perch_down.png', 380, 253, 10, 195, 20, 4],
  ['petanim_perch_idle.png', 271, 205, 10, 191, 30, 7],
  ['petanim_lift_W.png', 194, 188, 8, 155, 8, 0],
  ['petanim_lift_S1.png', 134, 164, 2, 159, 2, 0],
  ['petanim_lift_S2.png', 250, 274, 16, 184, 80, 15],
  ['petanim_lift_S3.png', 164, 190, 24, 184, 48, 7],
  ['petanim_lift_S4.png', 165, 219, 11, 179, 11, 0],
  ['petanim_lift_L.png', 208, 328, 14, 173, 14, 0],
  ['petanim_lift_D.png', 141, 164, 12, 140, 12, 0],
  ['petanim_pethand.png', 244, 244, 8, 168, 32, 1],
]

// The upper of the two middle values for an even count.
function upperMedian(values) {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}

function largestBox(file) {
  const boxes = sheetTable[file].boxes.filter(Boolean)
  return [Math.max(...boxes.map((b) => b[2])), Math.max(...boxes.map((b) => b[3]))]
}

describe('the sheet table', () => {
  it('has the 40 measured sheets and no other', () => {
    expect(Object.keys(sheetTable).sort()).toEqual(SHEETS.map((row) => row[0]).sort())
  })

  it('has no entry for the sheets placed by their whole cell', () => {
    for (const file of ['petanim_walk.png', 'petanim_bored2_loop.png', 'petanim_body_qelin.png', 'fly_open_00.png']) {
      expect(sheetTable[file]).toBeUndefined()
    }
  })

  it('cannot be changed by a caller', () => {
    expect(() => {
      sheetTable['walk.png'].boxes[0][0] = 0
    }).toThrow(TypeError)
    expect(() => {
      sheetTable['walk.png'].medH = 1
    }).toThrow(TypeError)
  })

  it.each([
    ['cat_sit.png', 0, [2, 0, 243, 296]],
    ['walk.png', 0, [15, 7, 124, 151]],
    ['walk.png', 1, [17, 4, 239, 154]],
    ['walk.png', 2, [17, 12, 269, 146]],
    ['petanim_body_qelout.png', 0, [349, 76, 243, 296]],
  ])('gives %s cell %i the box %j', (file, cell, box) => {
    expect(sheetTable[file].boxes[cell]).toEqual(box)
  })

  // The window sizes the engine derives from the largest boxes.
  it('makes the sleeping window 248 × 143', () => {
    const [bw, bh] = largestBox('sleepchain.png')
    expect([Math.ceil(bw * 0.651) + 16, Math.ceil(bh * 0.651) + 20]).toEqual([248, 143])
  })

  it('makes the walking window 258 × 159 at the scale that draws walk.png as tall as the sitting cat', () => {
    const scale = (sheetTable['cat_sit.png'].medH * 0.42) / sheetTable['walk.png'].medH
    const [bw, bh] = largestBox('walk.png')
    expect([Math.ceil(bw * scale) + 20, Math.ceil(bh * scale) + 26]).toEqual([258, 159])
  })
})

describe.each(SHEETS)('sheet %s', (file, fw, fh, cols, medH, count, nulls) => {
  const entry = sheetTable[file]

  it(`has ${fw} × ${fh} cells, ${cols} to a row`, () => {
    expect([entry.fw, entry.fh, entry.cols]).toEqual([fw, fh, cols])
  })

  it(`has ${count} boxes, ${nulls} of them empty`, () => {
    expect(entry.boxes).toHaveLength(count)
    expect(entry.boxes.filter((b) => b === null)).toHaveLength(nulls)
  })

  it(`has medH ${medH}, the upper median of its box heights`, () => {
    expect(entry.medH).toBe(medH)
    expect(upperMedian(entry.boxes.filter(Boolean).map((b) => b[3]))).toBe(medH)
  })

  it('keeps every box inside its cell', () => {
    for (const box of entry.boxes.filter(Boolean)) {
      const [x, y, w, h] = box
      expect(box.every(Number.isInteger), `${box}`).toBe(true)
      expect(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= fw && y + h <= fh, `${box}`).toBe(true)
    }
  })
})
