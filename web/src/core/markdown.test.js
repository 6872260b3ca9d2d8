import { describe, expect, it } from 'vitest'
import { markdownToPlainText, renderMarkdown } from './markdown.js'

describe('markdownToPlainText', () => {
  it.each([
    ['a heading followed by a ticked bold task', '# 标题\n- [x] **完成了**', '标题 完成了'],
    ['fenced code becomes a space', 'before\n```js\nconst x = 1\n```\nafter', 'before after'],
    ['inline code keeps its text', 'run `npm test` now', 'run npm test now'],
    ['images vanish, links keep their text', '![pic](a.png) see [docs](https://x.test)', 'see docs'],
    ['quote marks go', '> quoted\n>tight', 'quoted tight'],
    ['list markers keep only the indentation', '- a\n  * [ ] b\n+ c', 'a b c'],
    ['ordered numbers go', '1. one\n12. twelve', 'one twelve'],
    ['emphasis marks go', '**b** __B__ *i* _I_ ~~s~~', 'b B i I s'],
    ['horizontal rules become a space', 'above\n---\n***\n___\nbelow', 'above below'],
    ['runs of white space collapse and the ends are trimmed', '  a \t\n\n b  ', 'a b'],
    ['null', null, ''],
  ])('%s', (_name, text, plain) => {
    expect(markdownToPlainText(text)).toBe(plain)
  })
})

describe('renderMarkdown', () => {
  it.each([
    [
      'raw HTML is escaped',
      '<script>alert(1)</script>',
      (html) => !html.includes('<script>') && html.includes('&lt;script&gt;'),
    ],
    ['a javascript: link is not made a link', '[x](javascript:alert(1))', (html) => !html.includes('href')],
    ['a data: link is not made a link', '[x](data:text/html;base64,PHNjcmlwdD4=)', (html) => !html.includes('href')],
    [
      'a bare address becomes a link',
      'see https://example.test/a',
      (html) => html.includes('<a href="https://example.test/a">'),
    ],
    ['a single line break becomes <br>', 'one\ntwo', (html) => html.includes('one<br>\ntwo')],
    [
      'attributes cannot be injected through a title',
      '[x](https://a.test "t\\" onmouseover=\\"alert(1))',
      (html) => !/onmouseover="/.test(html),
    ],
  ])('%s', (_name, text, check) => {
    expect(check(renderMarkdown(text))).toBe(true)
  })

  it('null renders as empty', () => {
    expect(renderMarkdown(null)).toBe('')
    expect(renderMarkdown(undefined)).toBe('')
  })
})
