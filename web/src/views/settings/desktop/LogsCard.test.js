import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DOMWrapper, mount } from '@vue/test-utils'
import { fail, installFakeServer, ok } from '../../../core/server.fixture.js'
import { logInfo } from '../../../core/logger.js'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { toastState } from '../../../core/toast.js'
import { APP_VERSION } from '../../../core/version.js'
import { installFakeBridge } from '../../../framework/bridge.fixture.js'
import LogsCard from '../cards/LogsCard.vue'

const NOW = new Date(Date.UTC(2026, 2, 10, 2, 0)).getTime()
const settle = () => vi.advanceTimersByTimeAsync(0)
const LOGS = '===== tidlo-20260310.log =====\nline\n\n'

let wrapper
let bridge
let server
beforeEach(() => {
  startPageTest({ now: NOW })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  bridge?.uninstall()
  bridge = undefined
  endPageTest()
})

function open(handlers, respond = () => ok({ id: 42 })) {
  if (handlers) bridge = installFakeBridge({ handlers })
  server = installFakeServer(respond)
  wrapper = mount(LogsCard, { props: { inShell: !!handlers }, attachTo: document.body })
  return settle()
}

const cmds = () => bridge.calls.map((c) => c.cmd)
// The dialog is drawn at the top of the page, outside the card.
const inBody = (selector) => new DOMWrapper(document.body).find(selector)

describe('export', () => {
  it('toasts the path and reveals the file', async () => {
    await open({ export_logs: () => '/home/u/Downloads/tidlo-logs-1.txt' })
    await wrapper.find('.export-logs').trigger('click')
    await settle()
    expect(toastState.msg).toBe('已导出：/home/u/Downloads/tidlo-logs-1.txt')
    expect(bridge.calls.find((c) => c.cmd === 'plugin:opener|reveal_item_in_dir').args).toEqual({
      path: '/home/u/Downloads/tidlo-logs-1.txt',
    })
    expect(wrapper.find('.export-logs').text()).toBe('导出日志')
  })

  it.each([
    ['null answer', { export_logs: () => null }, '导出失败：无日志或目录不可写'],
    ['empty path', { export_logs: () => '' }, '导出失败：无日志或目录不可写'],
    [
      'refusal',
      {
        export_logs: () => {
          throw 'boom'
        },
      },
      '导出失败',
    ],
    ['plain browser', null, '导出失败'],
  ])('%s', async (_name, handlers, text) => {
    await open(handlers)
    await wrapper.find('.export-logs').trigger('click')
    await settle()
    expect(toastState.msg).toBe(text)
    if (bridge) expect(cmds()).not.toContain('plugin:opener|reveal_item_in_dir')
  })

  it('a failed reveal still counts as exported', async () => {
    await open({
      export_logs: () => '/d/x.txt',
      'plugin:opener|reveal_item_in_dir': () => {
        throw 'no fm'
      },
    })
    await wrapper.find('.export-logs').trigger('click')
    await settle()
    expect(toastState.msg).toBe('已导出：/d/x.txt')
  })

  it('runs one export at a time and writes pending lines first', async () => {
    let finish
    await open({
      export_logs: () =>
        new Promise((r) => {
          finish = r
        }),
    })
    logInfo('pending line')
    await wrapper.find('.export-logs').trigger('click')
    await settle()
    const button = wrapper.find('.export-logs')
    expect(button.text()).toBe('导出中…')
    expect(button.attributes('disabled')).toBeDefined()
    expect(cmds().filter((c) => c === 'export_logs')).toHaveLength(1)
    expect(cmds().slice(0, 2)).toEqual(['append_log_lines', 'export_logs'])
    finish('/d/x.txt')
    await settle()
    expect(wrapper.find('.export-logs').text()).toBe('导出日志')
  })
})

describe('upload dialog', () => {
  async function openDialog(handlers, respond) {
    await open(handlers, respond)
    await wrapper.find('.open-upload').trigger('click')
  }
  const msg = () => (inBody('.upload-msg').exists() ? inBody('.upload-msg').text() : '')

  it('sends the logs as a multipart upload and closes after 1.8 s', async () => {
    await openDialog({ read_logs: () => LOGS })
    await inBody('.upload-desc').setValue('  编辑后内容被还原  ')
    await inBody('.do-upload').trigger('click')
    await settle()
    expect(server.requests).toHaveLength(1)
    const req = server.requests[0]
    expect(req.method).toBe('POST')
    expect(req.path).toBe('/vintra/tidlo/logs/upload')
    const form = req.body
    const file = form.get('file')
    expect(file.name).toBe(`tidlo-logs-${NOW}.txt`)
    expect(file.type).toBe('text/plain')
    expect(await file.text()).toBe(LOGS)
    expect(form.get('description')).toBe('编辑后内容被还原')
    expect(form.get('platform')).toBe(navigator.platform || 'unknown')
    expect(form.get('appVersion')).toBe(APP_VERSION)
    expect(msg()).toBe('已上传（记录 #42），感谢反馈！')
    await vi.advanceTimersByTimeAsync(1799)
    expect(inBody('.upload-dialog').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(inBody('.upload-dialog').exists()).toBe(false)
    await wrapper.find('.open-upload').trigger('click')
    expect(inBody('.upload-desc').element.value).toBe('')
    expect(msg()).toBe('')
  })

  it('reports an empty platform as unknown', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('')
    await openDialog({ read_logs: () => LOGS })
    await inBody('.upload-desc').setValue('x')
    await inBody('.do-upload').trigger('click')
    await settle()
    expect(server.requests[0].body.get('platform')).toBe('unknown')
  })

  it.each([
    ['blank description', '   ', { read_logs: () => LOGS }, '请先填写错误说明（遇到了什么问题）', false],
    ['blank logs', 'x', { read_logs: () => '\n  \n\t' }, '本地暂无日志可上传', true],
    [
      'refused read',
      'x',
      {
        read_logs: () => {
          throw 'nope'
        },
      },
      '上传失败，请稍后再试',
      true,
    ],
    ['plain browser', 'x', null, '上传失败，请稍后再试', false],
  ])('%s sends nothing', async (_name, desc, handlers, text, reads) => {
    await openDialog(handlers)
    await inBody('.upload-desc').setValue(desc)
    await inBody('.do-upload').trigger('click')
    await settle()
    expect(msg()).toBe(text)
    expect(server.requests).toHaveLength(0)
    if (bridge) expect(cmds().includes('read_logs')).toBe(reads)
    expect(inBody('.upload-dialog').exists()).toBe(true)
  })

  it.each([
    ['server error', () => fail(500, '服务器繁忙'), '服务器繁忙'],
    [
      'network failure',
      () => {
        throw new TypeError('Failed to fetch')
      },
      'Failed to fetch',
    ],
  ])('%s shows the message', async (_name, respond, text) => {
    await openDialog({ read_logs: () => LOGS }, respond)
    await inBody('.upload-desc').setValue('x')
    await inBody('.do-upload').trigger('click')
    await settle()
    expect(msg()).toBe(text)
    expect(inBody('.do-upload').text()).toBe('上传')
  })

  it('sends one upload while one runs', async () => {
    let answer
    await openDialog(
      { read_logs: () => LOGS },
      () =>
        new Promise((r) => {
          answer = r
        }),
    )
    await inBody('.upload-desc').setValue('x')
    await inBody('.do-upload').trigger('click')
    await settle()
    expect(inBody('.do-upload').text()).toBe('上传中…')
    await inBody('.do-upload').trigger('click')
    await settle()
    expect(server.requests).toHaveLength(1)
    answer(ok({ id: 1 }))
    await settle()
    expect(msg()).toBe('已上传（记录 #1），感谢反馈！')
  })

  it('limits the description to 200 characters', async () => {
    await openDialog({ read_logs: () => LOGS })
    const area = inBody('.upload-desc')
    expect(area.attributes('maxlength')).toBe('200')
    expect(area.attributes('rows')).toBe('3')
    expect(area.attributes('placeholder')).toBe('请描述遇到的问题（必填），如：编辑待办后内容被还原')
    await area.setValue('字'.repeat(201))
    expect(area.element.value).toBe('字'.repeat(200))
    await inBody('.do-upload').trigger('click')
    await settle()
    expect(server.requests[0].body.get('description')).toBe('字'.repeat(200))
  })

  it.each([
    ['the mask', '.upload-mask', false],
    ['the card', '.upload-dialog', true],
    ['cancel', '.cancel-upload', false],
  ])('a click on %s', async (_name, target, stays) => {
    await openDialog({})
    await inBody(target).trigger('click')
    expect(inBody('.upload-dialog').exists()).toBe(stays)
  })

  it('is drawn at the top of the page, not inside its card, and Escape closes it', async () => {
    await openDialog({})
    const mask = inBody('.upload-mask').element
    expect(mask.parentElement).toBe(document.body)
    expect(wrapper.element.contains(mask)).toBe(false)
    await inBody('.upload-desc').trigger('keydown', { key: 'Escape' })
    expect(inBody('.upload-dialog').exists()).toBe(false)
  })

  it('opens cleared after a failed try', async () => {
    await openDialog({})
    await inBody('.upload-desc').setValue('  ')
    await inBody('.do-upload').trigger('click')
    await inBody('.cancel-upload').trigger('click')
    await wrapper.find('.open-upload').trigger('click')
    expect(msg()).toBe('')
    expect(inBody('.upload-desc').element.value).toBe('')
  })
})
