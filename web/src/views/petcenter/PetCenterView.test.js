import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { installFakeBridge } from '../../framework/bridge.fixture.js'
import { installFakeServer, ok, TEST_BASE } from '../../core/server.fixture.js'
import { resetLogger } from '../../core/logger.js'
import { setServerBase } from '../../core/server.js'
import { resetSessionState } from '../../core/session.js'
import { appState, resetAppState } from '../../core/store.js'
import { resetPackLoader } from '../../pet/packLoader.js'
import { packState, resetPackState } from '../../pet/packState.js'
import PetCenterView from './PetCenterView.vue'

const FOLDER = '/data/cat-pack'
const sha = (c) => c.repeat(64)
const FILES = [
  { name: 'cat_sit.png', size: 3 * 1024 * 1024, sha256: sha('a') },
  { name: 'b.png', size: 1024 * 1024, sha256: sha('b') },
]
const MANIFEST = { version: 2, files: FILES }

let fake
let server
let installed
let downloads
let downloadGate

function start({ manifest = null, remote = MANIFEST, skin } = {}) {
  installed = manifest
  if (skin !== undefined) localStorage.setItem('tidlo-cat-skin', skin)
  fake = installFakeBridge({
    handlers: {
      cat_pack_base: () => (installed ? FOLDER : null),
      read_cat_file: () => {
        if (!installed) throw 'pack missing'
        return Array.from(new TextEncoder().encode(JSON.stringify(installed)))
      },
      download_cat_pack: async (args) => {
        downloads.push(args)
        if (downloadGate) await downloadGate
        installed = JSON.parse(args.manifest)
        return FOLDER
      },
    },
  })
  server = installFakeServer((req) => (req.path === '/vintra/tidlo/cat/manifest' ? ok(remote) : { status: 404 }))
  return mount(PetCenterView)
}

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  setServerBase(TEST_BASE)
  resetAppState()
  downloads = []
  downloadGate = null
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation(() => {})
})

afterEach(() => {
  resetPackState()
  resetPackLoader()
  resetSessionState()
  resetLogger()
  fake?.uninstall()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const emitted = () => fake.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => [c.args.event, c.args.payload])
const manifestReads = () => server.requests.filter((r) => r.path === '/vintra/tidlo/cat/manifest').length

describe('the pet centre', () => {
  it('shows its head, its two cards and the installed pack', async () => {
    const wrapper = start({ manifest: MANIFEST })
    await flushPromises()
    expect(wrapper.find('.back').text()).toBe('← 返回设置')
    expect(wrapper.find('h2').text()).toBe('桌宠中心')
    expect(wrapper.find('.tip').text()).toBe(
      '桌面宠物资源在线安装；已安装的资源包会在后台自动增量更新，不影响当前使用。',
    )
    expect(wrapper.findAll('h3').map((h) => h.text())).toEqual(['Mochet · Mochet猫桌宠', '更多桌宠'])
    expect(wrapper.findAll('.desc').map((d) => d.text())).toEqual([
      '19 种动作：打哈欠 / 歪头 / 甩尾 / 受惊 / 吃饭 / 喝茶 / 背影…',
      '后续会加入新的宠物形态，敬请期待。',
    ])
    expect(wrapper.findAll('.name').map((n) => n.text())).toEqual(['Mochet', '更多形态'])
    expect(wrapper.find('.more-card .emoji').text()).toBe('＋')
    expect(wrapper.find('.sit').attributes('src')).toBe(
      `tidlo-asset://localhost/${encodeURIComponent(`${FOLDER}/assets/cat_sit.png`)}`,
    )
    expect(wrapper.find('.status').text()).toBe('已安装 v2，之后会自动后台更新')
    expect(wrapper.find('.action').text()).toBe('检查更新')
    // A ready pack is not checked on opening.
    expect(manifestReads()).toBe(0)
  })

  it('without a pack shows the cat emoji, checks, and installs nothing by itself', async () => {
    const wrapper = start()
    await flushPromises()
    expect(wrapper.find('.sit').exists()).toBe(false)
    expect(wrapper.find('.cat-card .emoji').text()).toBe('\u{1F408}\u2B1B')
    expect(manifestReads()).toBe(1)
    expect(downloads).toHaveLength(0)
    expect(wrapper.find('.status').text()).toBe('尚未安装资源包，下载完成后即可使用Mochet猫形态')
    expect(wrapper.find('.action').text()).toBe('下载资源包（约 100 MB）')
  })

  it('a preview picture that fails to load gives way to the emoji', async () => {
    const wrapper = start({ manifest: MANIFEST })
    await flushPromises()
    await wrapper.find('.sit').trigger('error')
    expect(wrapper.find('.sit').exists()).toBe(false)
    expect(wrapper.find('.cat-card .emoji').exists()).toBe(true)
  })

  it('installs from the button, shows the progress, then turns the cat form on', async () => {
    let open
    downloadGate = new Promise((resolve) => {
      open = resolve
    })
    const wrapper = start({ skin: '0' })
    await flushPromises()
    await wrapper.find('.action').trigger('click')
    await vi.waitFor(() => expect(downloads).toHaveLength(1))
    await flushPromises()
    expect(wrapper.find('.action').attributes('disabled')).toBeDefined()
    expect(wrapper.find('.action').text()).toBe('下载中 0%')
    expect(wrapper.find('.status').text()).toBe('正在后台下载 0/2 个文件')
    expect(wrapper.find('.fill').attributes('style')).toContain('width: 0%')

    packState.done = 1
    packState.bytes = 3 * 1024 * 1024
    await flushPromises()
    expect(wrapper.find('.action').text()).toBe('下载中 75%')
    expect(wrapper.find('.status').text()).toBe('正在后台下载 1/2 个文件')
    expect(wrapper.find('.fill').attributes('style')).toContain('width: 75%')
    // A click while busy starts nothing.
    await wrapper.find('.action').trigger('click')

    open()
    await vi.waitFor(() => expect(packState.status).toBe('ready'))
    await flushPromises()
    expect(downloads).toHaveLength(1)
    expect(wrapper.find('.bar').exists()).toBe(false)
    expect(wrapper.find('.status').text()).toBe('已安装 v2，之后会自动后台更新')
    expect(wrapper.find('.sit').exists()).toBe(true)
    expect(localStorage.getItem('tidlo-cat-skin')).toBe('1')
    expect(emitted()).toEqual([
      ['tidlo-cat-pack-updated', undefined],
      ['tidlo-cat-skin-changed', true],
    ])
  })

  it('with the cat form already on, an install only announces the new pack', async () => {
    const wrapper = start({ skin: '1' })
    await flushPromises()
    await wrapper.find('.action').trigger('click')
    await vi.waitFor(() => expect(packState.status).toBe('ready'))
    await flushPromises()
    expect(emitted()).toEqual([['tidlo-cat-pack-updated', undefined]])
  })

  it("a ready pack's button checks for an update", async () => {
    const wrapper = start({ manifest: MANIFEST, remote: { version: 3, files: FILES } })
    await flushPromises()
    await wrapper.find('.action').trigger('click')
    await vi.waitFor(() => expect(downloads).toHaveLength(1))
    await flushPromises()
    expect(downloads[0].files).toEqual([])
    expect(downloads[0].keep).toEqual(['cat_sit.png', 'b.png'])
    expect(wrapper.find('.status').text()).toBe('已安装 v3，之后会自动后台更新')
  })

  it('a failed install shows its text as text and offers a retry', async () => {
    const wrapper = start({ remote: { version: 2, files: [{ name: '<b>x</b>', size: 1, sha256: sha('c') }] } })
    await flushPromises()
    await wrapper.find('.action').trigger('click')
    await flushPromises()
    expect(wrapper.find('.status').text()).toBe('更新失败：bad file name <b>x</b>')
    expect(wrapper.find('.status b').exists()).toBe(false)
    expect(wrapper.find('.status').classes()).toContain('failed')
    expect(wrapper.find('.action').text()).toBe('重试')
    expect(downloads).toHaveLength(0)
    expect(localStorage.getItem('tidlo-cat-skin')).toBeNull()
  })

  it('goes back to the settings', async () => {
    const wrapper = start({ manifest: MANIFEST })
    appState.view = 'petcenter'
    await wrapper.find('.back').trigger('click')
    expect(appState.view).toBe('settings')
  })
})
