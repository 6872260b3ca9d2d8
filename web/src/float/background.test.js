import { describe, expect, it } from 'vitest'
import {
  bgFromKeys,
  bgFromTarget,
  dimLayerStyle,
  imageLayerStyle,
  panelBackground,
  readBaseGlass,
  readNumber,
} from './background.js'

const PNG = 'data:image/png;base64,iVBORw0KGgo='
const keys = (map) => (key) => (key in map ? map[key] : null)

describe('numbers from storage', () => {
  it.each([
    [null, 2],
    ['5', 5],
    ['0', 0],
    ['-3.5', -3.5],
    ['abc', 2],
    ['Infinity', 2],
  ])('readNumber(%j) with default 2 is %s', (raw, n) => {
    expect(readNumber(raw, 2)).toBe(n)
  })

  it.each([
    [null, 15],
    ['', 15],
    ['0', 15],
    ['x', 15],
    ['40', 40],
    ['-5', -5],
  ])('base glass from %j is %s', (raw, n) => {
    expect(readBaseGlass(raw)).toBe(n)
  })
})

describe('the float keys', () => {
  it('defaults without any key', () => {
    expect(bgFromKeys(keys({}))).toEqual({ image: '', blur: 2, dim: 58, glass: 15, baseGlass: 15, baseColour: '' })
  })

  it('reads every key', () => {
    expect(
      bgFromKeys(
        keys({
          'tidlo-float-bg': PNG,
          'tidlo-float-bgblur': '6',
          'tidlo-float-bgdim': '30',
          'tidlo-float-glass': '0',
          'tidlo-float-bgcolor': '#f0e0d0',
        }),
      ),
    ).toEqual({ image: PNG, blur: 6, dim: 30, glass: 0, baseGlass: 15, baseColour: '#f0e0d0' })
  })
})

describe('pictures and colours that may reach the style', () => {
  // The full table of addresses is the shared check's; these show both float inputs go through it.
  it.each([
    [PNG, PNG],
    ['data:image/webp;base64,UklGRg==', 'data:image/webp;base64,UklGRg=='],
    [`blob:${location.origin}/6f1c-22aa`, `blob:${location.origin}/6f1c-22aa`],
    ['tidlo-asset://localhost/%2Fhome%2Fu%2Fbg.png', 'tidlo-asset://localhost/%2Fhome%2Fu%2Fbg.png'],
    ['https://example.com/a.png', ''],
    ['data:image/svg+xml;base64,PHN2Zz4=', ''],
    ['data:text/html;base64,PGI+', ''],
    ['data:image/png;base64,iVBO\nRw0K', ''],
    ['tidlo-asset://localhost/a.png") , url("https://x', ''],
    ['javascript:alert(1)', ''],
    [42, ''],
  ])('%j → %j', (url, safe) => {
    expect(bgFromKeys(keys({ 'tidlo-float-bg': url })).image).toBe(safe)
    expect(bgFromTarget(url, null, { image: PNG })?.image ?? '').toBe(safe)
  })

  it('quotes the picture inside url()', () => {
    expect(imageLayerStyle({ image: PNG, blur: 3 })).toEqual({
      backgroundImage: `url("${PNG}")`,
      filter: 'blur(3px) saturate(1.02)',
      transform: 'scale(1.06)',
    })
  })

  it('dims without an upper clamp', () => {
    expect(dimLayerStyle({ dim: 120 })).toEqual({ background: 'rgba(246, 247, 249, 1.2)' })
  })

  it('ignores a colour that is not a hex colour', () => {
    expect(bgFromKeys(keys({ 'tidlo-float-bgcolor': 'red; background: url(x)' })).baseColour).toBe('')
  })
})

describe('the float target', () => {
  const current = { image: PNG, blur: 2, dim: 58, glass: 15, baseGlass: 15, baseColour: '' }
  const other = 'data:image/jpeg;base64,/9j/4AAQ'

  it('a target with a picture takes over with its own settings', () => {
    expect(bgFromTarget(other, { blur: 8, dim: 20, glass: 40 }, current)).toEqual({
      ...current,
      image: other,
      blur: 8,
      dim: 20,
      glass: 40,
    })
  })

  it('a target without a picture leaves the current one', () => {
    expect(bgFromTarget('', { blur: 8 }, current)).toBeNull()
  })

  it('missing settings keep the current values', () => {
    expect(bgFromTarget(other, null, current)).toEqual({ ...current, image: other })
  })
})

describe("the panel's own colour", () => {
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15'
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15'
  it.each([
    ['the base colour without a picture', { image: '', baseColour: '#223344', baseGlass: 15 }, LINUX, '#223344'],
    [
      'white from the base glass elsewhere',
      { image: '', baseColour: '', baseGlass: 15 },
      LINUX,
      'rgba(255, 255, 255, 0.09)',
    ],
    [
      'white from the base glass on a Mac',
      { image: '', baseColour: '', baseGlass: 15 },
      MAC,
      'rgba(255, 255, 255, 0.305)',
    ],
    ['a Mac alpha tops out at 0.92', { image: '', baseColour: '', baseGlass: 120 }, MAC, 'rgba(255, 255, 255, 0.92)'],
    [
      'a picture hides the base colour',
      { image: PNG, baseColour: '#223344', baseGlass: 50 },
      LINUX,
      'rgba(255, 255, 255, 0.3)',
    ],
  ])('%s', (_case, bg, ua, colour) => {
    expect(panelBackground(bg, ua)).toBe(colour)
  })
})
