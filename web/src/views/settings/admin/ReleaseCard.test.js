import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, ok } from '../../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { answerConfirm, confirmState } from '../../../core/toast.js'
import ReleaseCard from '../cards/ReleaseCard.vue'
import { serveRoutes } from '../routes.fixture.js'

const settle = () => vi.advanceTimersByTimeAsync(0)
const WIN = {
  platform: 'windows-x86_64',
  version: '0.9.9',
  url: 'https://d/w.zip',
  signature: 'SIGW',
  desc: '修复',
  pubDate: '2026-03-01T04:00:00Z',
}
const BUILDS = [
  {
    id: 1,
    platform: 'windows-x86_64',
    version: '0.9.9',
    url: 'u1',
    signature: 's1',
    buildDesc: '',
    fileName: 'a.zip',
    createTime: 1000,
  },
  {
    id: 2,
    platform: 'windows-x86_64',
    version: '0.9.10',
    url: 'u2',
    signature: 's2',
    buildDesc: '<b>新</b>',
    fileName: 'b.zip',
    createTime: 1000,
  },
  {
    id: 3,
    platform: 'windows-x86_64',
    version: '0.9.1',
    url: 'u3',
    signature: 's3',
    fileName: 'c.zip',
    createTime: 10,
  },
  {
    id: 4,
    platform: 'darwin-aarch64',
    version: '1.0.0',
    url: 'u4',
    signature: 's4',
    fileName: 'd.tar.gz',
    createTime: 99,
  },
]

function serve(routes = {}) {
  return serveRoutes({
    'GET /vintra/tidlo/updater/releases': ok([WIN]),
    'GET /vintra/tidlo/builds': ok(BUILDS),
    ...routes,
  })
}

let server
let wrapper
beforeEach(() => startPageTest({ now: Date.UTC(2026, 2, 10) }))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

async function mountCard(routes) {
  server = serve(routes)
  wrapper = mount(ReleaseCard)
  await settle()
  return wrapper
}

const sent = (method) => server.requests.filter((r) => r.method === method)
const msg = () => (wrapper.find('.release-msg').exists() ? wrapper.find('.release-msg').text() : '')
const field = (name) => wrapper.find(`.field.${name}`)
const platformButton = (id) => wrapper.find(`[data-platform="${id}"]`)

describe('loading', () => {
  it('loads releases and all builds once and fills the form with the live release', async () => {
    await mountCard()
    expect(server.requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /vintra/tidlo/updater/releases',
      'GET /vintra/tidlo/builds',
    ])
    expect(wrapper.find('.current-text').text()).toMatch(/^当前发布 v0\.9\.9（2026-03-0[12]）$/)
    expect(field('version').element.value).toBe('0.9.9')
    expect(field('signature').element.value).toBe('SIGW')
    expect(field('notes').element.value).toBe('修复')
    expect(wrapper.find('.publish').text()).toBe('更新发布')
    expect(wrapper.findAll('.platform').map((b) => b.text())).toEqual(['Windows', 'macOS ARM', 'macOS Intel', 'Linux'])
  })

  it.each([
    ['a server refusal', fail(403, '无权限'), '无权限'],
    ['a broken answer', { status: 500, text: 'x' }, null],
  ])('hides form and builds after %s', async (_, answer, text) => {
    await mountCard({ 'GET /vintra/tidlo/updater/releases': answer })
    const error = wrapper.find('.release-error')
    expect(error.exists()).toBe(true)
    if (text) expect(error.text()).toBe(text)
    expect(wrapper.find('.form').exists()).toBe(false)
    expect(wrapper.find('.builds').exists()).toBe(false)
  })

  it('shows a build load failure in the builds block and keeps the form', async () => {
    await mountCard({ 'GET /vintra/tidlo/builds': fail(403, '需要管理员') })
    expect(wrapper.find('.builds-error').text()).toBe('需要管理员')
    expect(wrapper.find('.form').exists()).toBe(true)
    expect(wrapper.find('.builds-title').text()).toBe('测试包（最近 0 个 / 共 0）')
  })
})

describe('platforms and builds', () => {
  it('shows the two newest builds, 0.9.10 before 0.9.9, counting all of them', async () => {
    await mountCard()
    expect(wrapper.find('.builds-title').text()).toBe('测试包（最近 2 个 / 共 3）')
    const rows = wrapper.findAll('.build')
    expect(rows.map((r) => r.attributes('data-id'))).toEqual(['2', '1'])
    expect(rows[1].find('.tag').text()).toBe('当前发布')
    expect(rows[1].classes()).toContain('live')
    expect(rows[0].find('.tag').exists()).toBe(false)
    expect(rows[1].find('.build-desc').text()).toBe('（无说明）')
    // Notes from the pipeline are text, never markup.
    expect(rows[0].find('.build-desc').text()).toBe('<b>新</b>')
    expect(rows[0].find('b').exists()).toBe(false)
  })

  it('empties the form when switching to a platform without a release', async () => {
    await mountCard()
    await field('version').setValue('edited')
    await platformButton('darwin-x86_64').trigger('click')
    expect(platformButton('darwin-x86_64').classes()).toContain('selected')
    expect(wrapper.find('.current').text()).toBe('该平台未发布')
    expect(field('version').element.value).toBe('')
    expect(field('url').element.value).toBe('')
    expect(wrapper.find('.publish').text()).toBe('发布版本')
    expect(wrapper.find('.no-builds').text()).toBe(
      '暂无测试包。本机构建后执行 scripts/upload-build.ps1 上传，会自动登记到这里。',
    )
  })
})

describe('publishing from the form', () => {
  it('refuses a blank signature without sending', async () => {
    await mountCard()
    await field('signature').setValue('   ')
    await wrapper.find('.publish').trigger('click')
    expect(msg()).toBe('版本号、下载地址、签名均必填')
    expect(sent('PUT')).toHaveLength(0)
  })

  it('sends trimmed fields, drops blank notes and keeps what was typed', async () => {
    const live = { platform: 'linux-x86_64', version: '1.0.0', url: 'https://d/l', signature: 'S' }
    await mountCard({ 'PUT /vintra/tidlo/updater': ok([WIN, live]) })
    await platformButton('linux-x86_64').trigger('click')
    await field('version').setValue(' 1.0.0 ')
    await field('url').setValue(' https://d/l ')
    await field('signature').setValue('S\n')
    await field('notes').setValue('   ')
    await wrapper.find('.publish').trigger('click')
    expect(wrapper.find('.publish').text()).toBe('处理中…')
    expect(wrapper.find('.publish').attributes('disabled')).toBeDefined()
    await settle()
    expect(sent('PUT').map((r) => r.json)).toEqual([
      { platform: 'linux-x86_64', version: '1.0.0', url: 'https://d/l', signature: 'S' },
    ])
    expect(msg()).toBe('已发布 linux-x86_64 v1.0.0')
    expect(wrapper.find('.current-text').text()).toBe('当前发布 v1.0.0')
    expect(field('version').element.value).toBe(' 1.0.0 ')
    expect(wrapper.find('.publish').text()).toBe('更新发布')
  })

  it('shows the server text on failure and is not left busy', async () => {
    await mountCard({ 'PUT /vintra/tidlo/updater': fail(500, '版本号必须大于 0.9.8') })
    await wrapper.find('.publish').trigger('click')
    await settle()
    expect(msg()).toBe('版本号必须大于 0.9.8')
    expect(wrapper.find('.publish').attributes('disabled')).toBeUndefined()
  })
})

describe('confirmed actions', () => {
  it.each([
    [
      'cancel',
      '.cancel-release',
      {
        title: '取消发布',
        message: '确定取消 windows-x86_64 的 v0.9.9 吗？该平台客户端将检查不到此版本。',
        confirmText: '取消发布',
        danger: true,
      },
    ],
    [
      'publish a build',
      '.build[data-id="2"] .publish-build',
      {
        title: '发布测试包',
        message: '把 v0.9.10（Windows）发布为当前版本？\n更新说明：<b>新</b>',
        confirmText: '发布',
        danger: false,
      },
    ],
    [
      'delete a build',
      '.build[data-id="1"] .delete-build',
      {
        title: '删除测试包记录',
        message: '删除 v0.9.9 的登记记录？仅删列表记录，不影响已发布版本。',
        confirmText: '删除',
        danger: true,
      },
    ],
  ])('asks before it may %s and sends nothing when declined', async (_, selector, question) => {
    await mountCard()
    const before = server.requests.length
    await wrapper.find(selector).trigger('click')
    expect(confirmState).toMatchObject({ visible: true, ...question })
    answerConfirm(false)
    await settle()
    expect(server.requests.length).toBe(before)
  })

  it('cancels the live release and empties the form', async () => {
    await mountCard({ 'DELETE /vintra/tidlo/updater': ok([]) })
    await wrapper.find('.cancel-release').trigger('click')
    answerConfirm(true)
    await settle()
    expect(sent('DELETE').map((r) => r.path)).toEqual(['/vintra/tidlo/updater?platform=windows-x86_64'])
    expect(wrapper.find('.current').text()).toBe('该平台未发布')
    expect(field('version').element.value).toBe('')
    expect(msg()).toBe('已取消 windows-x86_64 的发布')
  })

  it('publishes a build in one call and fills the form from the answer', async () => {
    const answer = { platform: 'windows-x86_64', version: '0.9.10', url: 'u2', signature: 's2', desc: '<b>新</b>' }
    await mountCard({ 'PUT /vintra/tidlo/updater': ok([answer]) })
    await wrapper.find('.build[data-id="2"] .publish-build').trigger('click')
    answerConfirm(true)
    await settle()
    expect(sent('PUT').map((r) => r.json)).toEqual([
      { platform: 'windows-x86_64', version: '0.9.10', url: 'u2', signature: 's2', desc: '<b>新</b>' },
    ])
    expect(field('version').element.value).toBe('0.9.10')
    expect(msg()).toBe('已发布 Windows v0.9.10')
    expect(wrapper.find('.build[data-id="2"] .tag').exists()).toBe(true)
  })

  it('deletes a build record and lists what the server keeps', async () => {
    await mountCard({ 'DELETE /vintra/tidlo/builds': ok(BUILDS.filter((b) => b.id !== 1)) })
    await wrapper.find('.build[data-id="1"] .delete-build').trigger('click')
    answerConfirm(true)
    await settle()
    expect(sent('DELETE').map((r) => r.path)).toEqual(['/vintra/tidlo/builds?id=1'])
    expect(wrapper.findAll('.build').map((r) => r.attributes('data-id'))).toEqual(['2', '3'])
    expect(wrapper.find('.current-text').text()).toContain('v0.9.9')
  })

  it('reports a failed build deletion in the message', async () => {
    await mountCard({ 'DELETE /vintra/tidlo/builds': { status: 502, text: '' } })
    await wrapper.find('.build[data-id="1"] .delete-build').trigger('click')
    answerConfirm(true)
    await settle()
    expect(msg()).not.toBe('')
    expect(wrapper.findAll('.build')).toHaveLength(2)
    expect(wrapper.find('.delete-build').attributes('disabled')).toBeUndefined()
  })

  it('fills the form from a build without sending', async () => {
    await mountCard()
    const before = server.requests.length
    await wrapper.find('.build[data-id="2"] .fill-build').trigger('click')
    expect(field('url').element.value).toBe('u2')
    expect(field('notes').element.value).toBe('<b>新</b>')
    expect(msg()).toBe('已选入 v0.9.10，可编辑后点「更新发布」')
    expect(server.requests.length).toBe(before)
  })
})
