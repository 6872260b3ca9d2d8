import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import MarkdownEditor from './MarkdownEditor.vue'

let wrapper
let bridge
beforeEach(() => {
  bridge = installFakeBridge({ label: 'main' })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  bridge.uninstall()
  document.body.innerHTML = ''
})

function mountEditor(props = {}) {
  wrapper = mount(MarkdownEditor, {
    props: { modelValue: '', 'onUpdate:modelValue': (v) => wrapper.setProps({ modelValue: v }), ...props },
    attachTo: document.body,
  })
  return wrapper
}

const emitted = () => (wrapper.emitted('update:modelValue') ?? []).map(([v]) => v)
const openCalls = () => bridge.calls.filter((c) => c.cmd === 'plugin:opener|open_url').map((c) => c.args.url)

describe('the preview', () => {
  // [case, text, check of the rendered body]
  it.each([
    [
      'raw HTML is shown as text',
      '<img src=x onerror="alert(1)"><script>x()</script>',
      (body) =>
        body.querySelector('img') === null &&
        body.querySelector('script') === null &&
        body.textContent.includes('<script>'),
    ],
    [
      'a bare address becomes a link',
      '看 https://example.test/a 这里',
      (body) => body.querySelector('a')?.getAttribute('href') === 'https://example.test/a',
    ],
    ['a javascript: link is no link', '[点我](javascript:alert(1))', (body) => body.querySelector('a') === null],
    [
      'an iframe never comes through',
      '<iframe src="https://evil.test"></iframe>',
      (body) => body.querySelector('iframe') === null,
    ],
  ])('%s', (_name, text, check) => {
    mountEditor({ modelValue: text })
    expect(check(wrapper.find('.md-preview').element)).toBe(true)
  })

  it('is left out in the compact form', () => {
    mountEditor({ compact: true, modelValue: '# x' })
    expect(wrapper.find('.md-preview').exists()).toBe(false)
    expect(wrapper.find('.md-toolbar').exists()).toBe(false)
    expect(wrapper.find('textarea').attributes('placeholder')).toBe('记点什么…（支持 Markdown）')
  })

  it('opens a clicked link through the opener and never navigates the page', async () => {
    mountEditor({ modelValue: '[文档](https://example.test/doc) 与 <a href=/x.html>raw</a>' })
    const link = wrapper.find('.md-preview a')
    const event = new MouseEvent('click', { bubbles: true, cancelable: true })
    link.element.dispatchEvent(event)
    await nextTick()
    expect(event.defaultPrevented).toBe(true)
    expect(openCalls()).toEqual(['https://example.test/doc'])
    expect(wrapper.findAll('.md-preview a')).toHaveLength(1)
  })
})

describe('the model', () => {
  it('emits on every input but not while composing, and the final text once at the end', async () => {
    mountEditor()
    const area = wrapper.find('textarea')
    await area.setValue('a')
    await area.trigger('compositionstart')
    area.element.value = 'ani'
    await area.trigger('input', { isComposing: true })
    area.element.value = 'a你'
    await area.trigger('compositionend')
    await area.trigger('input')
    expect(emitted()).toEqual(['a', 'a你'])
  })

  // [button title, text, selection, result]
  it.each([
    ['加粗', 'hello', [0, 5], '**hello**'],
    ['斜体', '', [0, 0], '*斜体*'],
    ['删除线', 'x', [1, 1], 'x~~删除~~'],
    ['一级标题', 'abc', [3, 3], 'abc\n# '],
    ['任务清单', '', [0, 0], '- [ ] '],
    ['代码块', '', [0, 0], '\n```\n代码\n```\n'],
    ['链接', '', [0, 0], '[链接文字](https://)'],
    ['分割线', '', [0, 0], '\n---\n'],
  ])('the toolbar button %s hands the new text on', async (tool, text, [start, end], result) => {
    mountEditor({ modelValue: text })
    const area = wrapper.find('textarea').element
    area.setSelectionRange(start, end)
    await wrapper.find(`.md-tool[title="${tool}"]`).trigger('click')
    expect(emitted()).toEqual([result])
    expect(area.value).toBe(result)
  })

  it('has the toolbar in order with separators after the third, fifth and ninth button', () => {
    mountEditor()
    const parts = [...wrapper.find('.md-toolbar').element.children].map((el) =>
      el.classList.contains('md-sep') ? '|' : el.title,
    )
    expect(parts).toEqual([
      '加粗',
      '斜体',
      '删除线',
      '|',
      '一级标题',
      '二级标题',
      '|',
      '无序列表',
      '任务清单',
      '引用',
      '代码块',
      '|',
      '链接',
      '分割线',
    ])
  })

  it('selects the inner text after a wrap', async () => {
    mountEditor({ modelValue: 'ab' })
    const area = wrapper.find('textarea').element
    area.setSelectionRange(1, 1)
    await wrapper.find('.md-tool[title="加粗"]').trigger('click')
    await nextTick()
    expect(document.activeElement).toBe(area)
    expect(area.value.slice(area.selectionStart, area.selectionEnd)).toBe('粗体')
  })
})
