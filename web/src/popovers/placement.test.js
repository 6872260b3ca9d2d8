import { describe, expect, it } from 'vitest'
import { findAnchorMonitor, placeAnchoredPopover, placeDatePop, placeEditPopover } from './placement.js'

const mon = (x, y, width, height) => ({ position: { x, y }, size: { width, height } })
const ONE = [mon(0, 0, 1920, 1080)]
const TWO = [mon(0, 0, 1920, 1080), mon(2000, 0, 1280, 1024)]

describe('findAnchorMonitor', () => {
  it.each([
    [
      'the monitor under the anchor',
      { ax: 2100, ay: 500, scale: 1 },
      TWO,
      { x: 2000, y: 0, width: 1280, height: 1024 },
    ],
    [
      'the first monitor for an anchor in a gap',
      { ax: 1950, ay: 500, scale: 1 },
      TWO,
      { x: 0, y: 0, width: 1920, height: 1080 },
    ],
    ['logical px on a doubled scale', { ax: 100, ay: 100, scale: 2 }, ONE, { x: 0, y: 0, width: 960, height: 540 }],
    [
      'scale 1 for a zero, missing or unusable scale',
      { ax: 100, ay: 100, scale: NaN },
      ONE,
      { x: 0, y: 0, width: 1920, height: 1080 },
    ],
    [
      'the stand-in desktop without monitors',
      { ax: 1, ay: 1, scale: 2 },
      [],
      { x: 0, y: 0, width: 1500, height: 1000 },
    ],
  ])('%s', (_name, request, monitors, expected) => {
    expect(findAnchorMonitor(request, monitors)).toEqual(expected)
  })
})

describe('placeDatePop', () => {
  const m = { x: 0, y: 0, width: 1920, height: 1080 }
  it.each([
    [
      'below the anchor, arrow on top',
      { ax: 500, ay: 200, scale: 1 },
      m,
      470,
      { x: 338, y: 196, height: 498, arrow: 'top', arrowX: 148 },
    ],
    [
      'above at the bottom of a monitor: top = ay - p - 16',
      { ax: 500, ay: 1070, scale: 1 },
      m,
      470,
      { y: 1070 - 470 - 16, arrow: 'bottom' },
    ],
    [
      '10 px from the left edge: x = m.x + 4, arrow at least 14',
      { ax: 10, ay: 200, scale: 1 },
      m,
      470,
      { x: 4, arrowX: 14 },
    ],
    [
      'too tall both ways: pinned to the monitor, arrow on top',
      { ax: 500, ay: 300, scale: 1 },
      { x: 0, y: 0, width: 1920, height: 600 },
      470,
      { y: 600 - 498 - 4, arrow: 'top' },
    ],
    ['the right edge keeps 4 px', { ax: 1915, ay: 200, scale: 1 }, m, 470, { x: 1920 - 324 - 4, arrowX: 282 }],
    [
      'a second monitor',
      { ax: 2600, ay: 100, scale: 1 },
      { x: 2000, y: 0, width: 1280, height: 1024 },
      400,
      { x: 2438, y: 96 },
    ],
  ])('%s', (_name, request, monitor, p, expected) => {
    expect(placeDatePop(request, monitor, p)).toMatchObject(expected)
  })

  it('places in physical px with the asking window scale, rounded', () => {
    const placed = placeDatePop({ ax: 1001, ay: 401, scale: 2 }, { x: 0, y: 0, width: 960, height: 540 }, 100)
    expect(placed.x).toBe(338.5)
    expect(placed.physical).toEqual({ x: 677, y: 393 })
  })

  it('refuses an anchor that is not a number', () => {
    expect(placeDatePop({ ax: NaN, ay: 1, scale: 1 }, m, 470)).toBeNull()
  })
})

describe('placeEditPopover', () => {
  const req = (panel, rect, scale = 1) => ({ panel, rect, scale })
  it.each([
    [
      'right of the asking window, 10 px away',
      req({ left: 100, top: 100, right: 400, bottom: 660 }, { left: 110, top: 200, right: 390, bottom: 230 }),
      ONE,
      { x: 410, y: 190 },
    ],
    [
      'left of a window at the right edge of the monitor, 10 px away',
      req({ left: 1600, top: 100, right: 1900, bottom: 660 }, { left: 1610, top: 200, right: 1890, bottom: 230 }),
      ONE,
      { x: 1266, y: 190 },
    ],
    [
      'aligned with the element when neither side fits',
      req({ left: 0, top: 0, right: 1700, bottom: 600 }, { left: 300, top: 200, right: 500, bottom: 230 }),
      ONE,
      { x: 300, y: 190 },
    ],
    [
      'the bottom 10 px below the element near the monitor bottom',
      req({ left: 100, top: 100, right: 400, bottom: 1000 }, { left: 110, top: 900, right: 390, bottom: 930 }),
      ONE,
      { x: 410, y: 420 },
    ],
    [
      'the top bound wins on a short monitor',
      req({ left: 100, top: 0, right: 400, bottom: 300 }, { left: 110, top: 100, right: 390, bottom: 130 }),
      [mon(0, 0, 1920, 400)],
      { y: 4 },
    ],
    [
      'the monitor under the element centre, in logical px',
      req({ left: 2000, top: 0, right: 2600, bottom: 1000 }, { left: 2020, top: 200, right: 2580, bottom: 260 }, 2),
      [mon(0, 0, 1920, 1080), mon(2000, 0, 2560, 1440)],
      { x: 1310, y: 90, physical: { x: 2620, y: 180 } },
    ],
  ])('%s', (_name, request, monitors, expected) => {
    expect(placeEditPopover(request, monitors)).toMatchObject(expected)
  })

  it('refuses a request without rectangles', () => {
    expect(placeEditPopover({ scale: 1 }, ONE)).toBeNull()
  })
})

describe('placeAnchoredPopover', () => {
  it.each([
    ['under the anchor', { x: 60, y: 44 }, 324, 1000, { top: 54, left: 2, arrow: 'top', arrowX: 58 }],
    [
      'above when there is room above only',
      { x: 160, y: 600 },
      324,
      700,
      { top: 110, left: 12, arrow: 'bottom', arrowX: 148 },
    ],
    ['pinned when neither fits', { x: 160, y: 44 }, 324, 520, { top: 32, arrow: 'top' }],
  ])('%s', (_name, anchor, w, h, expected) => {
    expect(placeAnchoredPopover(anchor, w, h)).toMatchObject(expected)
  })
})
