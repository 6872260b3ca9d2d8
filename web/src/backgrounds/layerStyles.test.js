import { describe, expect, it } from 'vitest'
import { bgLayerStyles, glassStyle, veilAlpha } from './layerStyles.js'

describe('glass layer', () => {
  it.each([
    [0, '0.0', '0.000'],
    [20, '1.7', '0.070'],
    [100, '8.3', '0.350'],
    [250, '8.3', '0.350'],
    [-5, '0.0', '0.000'],
    ['abc', '0.0', '0.000'],
  ])('glass %s', (g, blur, alpha) => {
    const f = `blur(${blur}px) saturate(1.1)`
    expect(glassStyle(g)).toEqual({
      backdropFilter: f,
      WebkitBackdropFilter: f,
      background: `rgba(255, 255, 255, ${alpha})`,
    })
  })
})

describe('veil', () => {
  it.each([
    [55, 0.55],
    [0, 0],
    [100, 0.95],
    [-10, 0],
    [undefined, 0],
  ])('dim %s', (dim, alpha) => {
    expect(veilAlpha(dim)).toBe(alpha)
  })
})

describe('layer styles', () => {
  it('draws nothing without a safe picture', () => {
    expect(bgLayerStyles('', { blur: 3 })).toBeNull()
    expect(bgLayerStyles('https://example.com/a.jpg', { blur: 3 })).toBeNull()
  })

  it('builds the three layers', () => {
    const s = bgLayerStyles('data:image/png;base64,AA', { blur: 4, dim: 62, glass: 18 })
    expect(s.image).toEqual({ backgroundImage: 'url("data:image/png;base64,AA")', filter: 'blur(4px) saturate(1.03)' })
    expect(s.veil).toEqual({ background: 'rgba(246, 247, 249, 0.62)' })
    expect(s.glass).toEqual(glassStyle(18))
  })
})
