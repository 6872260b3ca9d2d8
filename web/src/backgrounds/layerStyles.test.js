import { describe, expect, it } from 'vitest'
import { bgLayerStyles, glassStyle, veilAlpha } from './layerStyles.js'
import { cssBgUrl, safeBgUrl } from './safeUrl.js'

const ORIGIN = 'tidlo://localhost'

describe('picture addresses allowed in a style', () => {
  it.each([
    ['inline png', 'data:image/png;base64,iVBO+/=', true],
    ['inline jpeg', 'data:image/jpeg;base64,/9j/', true],
    ['inline svg', 'data:image/svg+xml;base64,PHN2Zz4=', false],
    ['inline text', 'data:text/plain;base64,AA', false],
    ['quote inside data', 'data:image/png;base64,AA")', false],
    ['own object URL', 'blob:tidlo://localhost/3f2a-11', true],
    ['object URL with a quote', 'blob:tidlo://localhost/a"b', false],
    ['foreign object URL', 'blob:https://evil.example/3f2a', false],
    ['own page file', 'tidlo://localhost/assets/bg.jpg', true],
    ['own origin as a prefix of another host', 'tidlo://localhost.evil/x.jpg', false],
    ['own file with parentheses', 'tidlo://localhost/a(b).jpg', false],
    ['https', 'https://example.com/a.jpg', false],
    ['script', 'javascript:alert(1)', false],
    ['not text', 42, false],
  ])('%s', (_n, url, ok) => {
    expect(safeBgUrl(url, ORIGIN)).toBe(ok ? url : '')
  })

  it('quotes the address', () => {
    expect(cssBgUrl('data:image/png;base64,AA')).toBe('url("data:image/png;base64,AA")')
  })
})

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
    expect(glassStyle(g)).toEqual({ backdropFilter: f, WebkitBackdropFilter: f, background: `rgba(255, 255, 255, ${alpha})` })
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
