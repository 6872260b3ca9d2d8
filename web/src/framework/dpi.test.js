import { describe, expect, it } from 'vitest'
import { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize } from './dpi.js'

describe('logical and physical pixels', () => {
  it.each([
    [new LogicalSize(300, 460), 1, new PhysicalSize(300, 460)],
    [new LogicalSize(300, 460), 2, new PhysicalSize(600, 920)],
    [new LogicalSize(300, 460), 1.25, new PhysicalSize(375, 575)],
    [new LogicalSize(101, 3), 1.5, new PhysicalSize(152, 5)],
    [new LogicalPosition(-10, 20), 2, new PhysicalPosition(-20, 40)],
    [new LogicalPosition(10.3, 0.2), 2, new PhysicalPosition(21, 0)],
  ])('%o at scale %d is %o in whole physical pixels', (logical, scale, physical) => {
    const out = logical.toPhysical(scale)
    expect(out).toEqual(physical)
    expect(out).toBeInstanceOf(physical.constructor)
  })

  it.each([
    [new PhysicalSize(600, 920), 2, new LogicalSize(300, 460)],
    [new PhysicalSize(375, 575), 1.25, new LogicalSize(300, 460)],
    [new PhysicalSize(3, 3), 2, new LogicalSize(1.5, 1.5)],
    [new PhysicalPosition(-1920, 1080), 1.5, new LogicalPosition(-1280, 720)],
  ])('%o at scale %d is %o', (physical, scale, logical) => {
    const out = physical.toLogical(scale)
    expect(out).toEqual(logical)
    expect(out).toBeInstanceOf(logical.constructor)
  })

  it('converting to its own kind gives an equal copy', () => {
    const items = [new LogicalSize(1, 2), new PhysicalSize(3, 4), new LogicalPosition(5, 6), new PhysicalPosition(7, 8)]
    for (const item of items) {
      const same = item.type === 'Logical' ? item.toLogical() : item.toPhysical()
      expect(same).toEqual(item)
      expect(same).not.toBe(item)
    }
  })

  it.each([0, -1, Number.NaN, Infinity, undefined, '2'])('refuses the scale factor %s', (scale) => {
    expect(() => new LogicalSize(1, 1).toPhysical(scale)).toThrow(RangeError)
    expect(() => new PhysicalPosition(1, 1).toLogical(scale)).toThrow(RangeError)
  })
})
