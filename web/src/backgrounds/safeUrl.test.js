import { describe, expect, it } from 'vitest'
import { cssBgUrl, safeBgUrl } from './safeUrl.js'

const ORIGIN = 'tidlo://localhost'

describe('picture addresses allowed in a style', () => {
  // [case, address, allowed]
  it.each([
    ['inline png', 'data:image/png;base64,iVBO+/=', true],
    ['inline jpeg', 'data:image/jpeg;base64,/9j/', true],
    ['inline webp', 'data:image/webp;base64,UklGRg==', true],
    ['inline gif', 'data:image/gif;base64,R0lG', true],
    ['inline bmp', 'data:image/bmp;base64,Qk0=', true],
    ['inline avif', 'data:image/avif;base64,AAAA', true],
    ['inline svg', 'data:image/svg+xml;base64,PHN2Zz4=', false],
    ['inline text', 'data:text/plain;base64,AA', false],
    ['inline html', 'data:text/html;base64,PGI+', false],
    ['inline data not in base64', 'data:image/png,AA', false],
    ['quote inside data', 'data:image/png;base64,AA")', false],
    ['a line break inside data', 'data:image/png;base64,AA\nBB', false],
    ['a space inside data', 'data:image/png;base64,AA BB', false],
    ['own object URL', 'blob:tidlo://localhost/3f2a-11', true],
    ['own object URL with a uuid', 'blob:tidlo://localhost/6f1c0e2a-22aa-4b1e-9c3d-0a1b2c3d4e5f', true],
    ['object URL with a quote', 'blob:tidlo://localhost/a"b', false],
    ['object URL with a closing parenthesis', 'blob:tidlo://localhost/a);background:red', false],
    ['object URL with a path', 'blob:tidlo://localhost/a/b', false],
    ['foreign object URL', 'blob:https://evil.example/3f2a', false],
    ['own page file', 'tidlo://localhost/assets/bg.jpg', true],
    ['own origin as a prefix of another host', 'tidlo://localhost.evil/x.jpg', false],
    ['own origin without a path', 'tidlo://localhost', false],
    ['own file with parentheses', 'tidlo://localhost/a(b).jpg', false],
    ['own file with a backslash', 'tidlo://localhost/a\\"b.jpg', false],
    ['own file with a line break', 'tidlo://localhost/a\n.jpg', false],
    ['own file with an angle bracket', 'tidlo://localhost/a<b.jpg', false],
    ['own file breaking out of url()', 'tidlo://localhost/a.jpg") , url("https://evil.example/x', false],
    ['pet pack asset', 'tidlo-asset://localhost/%2Fhome%2Fu%2Fbg.png', true],
    ['pet pack asset breaking out of url()', 'tidlo-asset://localhost/a.png") , url("https://x', false],
    ['pet pack asset with a quote', "tidlo-asset://localhost/a'b.png", false],
    ['asset scheme on another host', 'tidlo-asset://evil/a.png', false],
    ['https', 'https://example.com/a.jpg', false],
    ['plain http', 'http://example.com/a.jpg', false],
    ['protocol-relative', '//example.com/a.jpg', false],
    ['a relative path', 'bg.jpg', false],
    ['script', 'javascript:alert(1)', false],
    ['script in capitals', 'JAVASCRIPT:alert(1)', false],
    ['empty', '', false],
    ['not text', 42, false],
    ['nothing', null, false],
  ])('%s', (_n, url, ok) => {
    expect(safeBgUrl(url, ORIGIN)).toBe(ok ? url : '')
  })

  // [case, origin]
  it.each([
    ['no origin', ''],
    ['an opaque origin', 'null'],
    ['another origin', 'https://evil.example'],
  ])('takes no object URL or page file of ours under %s', (_n, origin) => {
    expect(safeBgUrl('blob:tidlo://localhost/3f2a-11', origin)).toBe('')
    expect(safeBgUrl('tidlo://localhost/assets/bg.jpg', origin)).toBe('')
    expect(safeBgUrl('data:image/png;base64,AA', origin)).toBe('data:image/png;base64,AA')
    expect(safeBgUrl('tidlo-asset://localhost/a.png', origin)).toBe('tidlo-asset://localhost/a.png')
  })

  it("takes the page's own origin when none is given", () => {
    expect(safeBgUrl(`blob:${location.origin}/3f2a-11`)).toBe(`blob:${location.origin}/3f2a-11`)
    expect(safeBgUrl('blob:https://evil.example/3f2a-11')).toBe('')
  })
})

describe('a picture address in a CSS url()', () => {
  // [case, address, style]
  it.each([
    ['a checked address', 'data:image/png;base64,AA', 'url("data:image/png;base64,AA")'],
    ['a closing quote and parenthesis', 'a.png") , url("//evil/x', 'url("a.png%22) , url(%22//evil/x")'],
    ['a backslash', 'a\\", b', 'url("a%5C%22, b")'],
    ['line breaks', 'a\r\n\f.png', 'url("a.png")'],
  ])('%s', (_n, url, style) => {
    expect(cssBgUrl(url)).toBe(style)
  })
})
