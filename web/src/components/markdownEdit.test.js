import { describe, expect, it, vi } from 'vitest'
import { handleMarkdownClick, insertLinePrefix, wrapSelection } from './markdownEdit.js'

describe('wrapSelection', () => {
  // [case, text, start, end, wrap, result, selected inner text]
  it.each([
    ['a selection', 'say hello now', 4, 9, ['**', '**', '粗体'], 'say **hello** now', 'hello'],
    ['nothing selected takes the placeholder', 'ab', 1, 1, ['*', '*', '斜体'], 'a*斜体*b', '斜体'],
    ['a link', 'x', 1, 1, ['[', '](https://)', '链接文字'], 'x[链接文字](https://)', '链接文字'],
  ])('%s', (_name, text, start, end, [prefix, suffix, placeholder], result, inner) => {
    const r = wrapSelection(text, start, end, prefix, suffix, placeholder)
    expect(r.value).toBe(result)
    expect(r.value.slice(r.selectionStart, r.selectionEnd)).toBe(inner)
  })
})

describe('insertLinePrefix', () => {
  // [case, text, caret, prefix, result, caret after]
  it.each([
    ['at an empty line', '', 0, '# ', '# ', 2],
    ['after text on the line starts a new line', 'abc', 3, '- ', 'abc\n- ', 6],
    ['at the start of a line with text after', 'one\ntwo', 4, '> ', 'one\n> two', 6],
    ['after blanks only', 'one\n   ', 7, '- [ ] ', 'one\n   - [ ] ', 13],
  ])('%s', (_name, text, caret, prefix, result, after) => {
    expect(insertLinePrefix(text, caret, prefix)).toEqual({ value: result, caret: after })
  })
})

describe('links in rendered Markdown', () => {
  function clickOn(html) {
    const body = document.createElement('div')
    body.innerHTML = html
    document.body.append(body)
    const target = body.querySelector('a span') ?? body.querySelector('a') ?? body.firstChild
    const event = new MouseEvent('click', { bubbles: true, cancelable: true })
    Object.defineProperty(event, 'target', { value: target })
    const open = vi.fn(() => Promise.resolve())
    const handed = handleMarkdownClick(event, open)
    body.remove()
    return { handed, open, prevented: event.defaultPrevented }
  }

  // [case, html, handed to the system, default prevented]
  it.each([
    ['an https link', '<a href="https://example.test/a">x</a>', 'https://example.test/a', true],
    [
      'a click on text inside a link',
      '<a href="http://example.test/"><span>x</span></a>',
      'http://example.test/',
      true,
    ],
    ['a mail address', '<a href="mailto:a@example.test">m</a>', 'mailto:a@example.test', true],
    ['a phone number', '<a href="tel:+861234">t</a>', 'tel:+861234', true],
    ['a relative address never leaves the page', '<a href="other.html">r</a>', null, true],
    ['a file address', '<a href="file:///etc/passwd">f</a>', null, true],
    ['plain text', '<p>no link</p>', null, false],
  ])('%s', (_name, html, handed, prevented) => {
    const r = clickOn(html)
    expect(r.handed).toBe(handed)
    expect(r.prevented).toBe(prevented)
    expect(r.open).toHaveBeenCalledTimes(handed ? 1 : 0)
  })
})
