import { DOMWrapper, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { getBgCacheEntry, putBgCacheEntry, resetBgCacheBackend, setBgCacheBackend } from '../../backgrounds/cache.js'
import { setBgCodec, resetBgCodec } from '../../backgrounds/cloud.js'
import {
  KEY_BG_RANDOM_DECK,
  KEY_BG_TARGETS,
  dropBgTargetsCache,
  getBgTarget,
  setBgTarget,
} from '../../backgrounds/config.js'
import { createFakeIdb, createFakeUrlApi } from '../../backgrounds/idb.fixture.js'
import { fail, installFakeServer, ok } from '../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../core/page.fixture.js'
import { toastState } from '../../core/toast.js'
import BackgroundStudio from './BackgroundStudio.vue'

const PNG = 'data:image/png;base64,QUJD'
const settle = async () => {
  for (let i = 0; i < 8; i++) await vi.advanceTimersByTimeAsync(0)
}

const items = (n, dir = '节气') => Array.from({ length: n }, (_, i) => ({ path: `${dir}/p${i}.jpg`, name: `图${i}` }))

let server
let wrapper
let urls
let idb
let savedUrl
const imageFails = new Set()

function serve({ dirs = ok(['风景', '二十四节气']), list } = {}) {
  server = installFakeServer((req) => {
    const [p, q] = req.path.split('?')
    const params = new URLSearchParams(q)
    if (p === '/vintra/tidlo/gallery/dirs') return dirs
    if (p === '/vintra/tidlo/gallery/list') {
      if (list) return list(params)
      const all = items(130, params.get('dir'))
      const off = Number(params.get('offset'))
      return ok({
        dirs: ['风景', '二十四节气'],
        items: all.slice(off, off + Number(params.get('limit'))),
        total: all.length,
      })
    }
    if (p === '/vintra/tidlo/gallery/image') {
      if (imageFails.has(params.get('path'))) return { status: 500, text: 'no' }
      return {
        bytes: `img:${params.get('path')}:${params.get('w') ?? 'full'}`,
        headers: { 'Content-Type': 'image/jpeg' },
      }
    }
    if (req.method === 'PUT' && p === '/vintra/tidlo/bg') return ok(true)
    return fail(404, p)
  })
}

async function open(props = { embedded: true }, routes) {
  serve(routes)
  wrapper = mount(BackgroundStudio, { props, attachTo: document.body })
  await settle()
  return wrapper
}

const gets = (prefix) => server.requests.filter((r) => r.path.startsWith(prefix))
const text = (sel) => wrapper.find(sel).text()
const button = (label) => wrapper.findAll('button').find((b) => b.text() === label)

beforeEach(() => {
  startPageTest({ now: new Date(2026, 2, 10, 10).getTime() })
  dropBgTargetsCache()
  urls = createFakeUrlApi()
  idb = createFakeIdb()
  setBgCacheBackend({ indexedDB: idb, url: urls })
  setBgCodec({ readBlob: async () => PNG, decode: async () => ({ width: 10, height: 10, source: null }) })
  savedUrl = { create: URL.createObjectURL, revoke: URL.revokeObjectURL }
  URL.createObjectURL = urls.createObjectURL
  URL.revokeObjectURL = urls.revokeObjectURL
  imageFails.clear()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  URL.createObjectURL = savedUrl.create
  URL.revokeObjectURL = savedUrl.revoke
  resetBgCodec()
  resetBgCacheBackend()
  endPageTest()
})

describe('BackgroundStudio', () => {
  it('opens on the 节气 folder, page 0 of 60, with thumbnails fetched once and cached', async () => {
    await open()
    expect(text('.bgstudio__head')).toContain('背景图设置')
    expect(text('.bgstudio__head')).toContain('选择窗口 → 选图/调景深 → 应用')
    expect(button('← 返回设置')).toBeTruthy()
    expect(wrapper.findAll('.bgstudio__targets button').map((b) => b.text())).toEqual([
      '主窗口',
      '悬浮窗口',
      '详情/编辑窗',
      '托盘窗口',
    ])
    expect(wrapper.findAll('.bgstudio__folders button').map((b) => b.text())).toEqual(['风景', '二十四节气'])
    const list = gets('/vintra/tidlo/gallery/list')[0].path
    expect(list).toContain('offset=0')
    expect(list).toContain('limit=60')
    expect(decodeURIComponent(list)).toContain('dir=二十四节气')
    expect(text('.bgstudio__pager-text')).toBe('1 / 3（共 130）')
    expect(wrapper.find('[data-pager="prev"]').attributes('disabled')).toBeDefined()
    const thumbs = gets('/vintra/tidlo/gallery/image')
    expect(thumbs).toHaveLength(60)
    expect(thumbs.every((r) => r.path.includes('w=360'))).toBe(true)
    expect(new Set(thumbs.map((r) => r.path)).size).toBe(60)
    expect(wrapper.findAll('.bgstudio__tile img')).toHaveLength(60)
    expect((await getBgCacheEntry('二十四节气/p0.jpg'))?.kind).toBe('thumb')
    expect(text('.bgstudio__state')).toBe('当前：无背景 · 模糊 3 · 遮罩 55% · 毛玻璃 15%')
  })

  it('pages forward and back; a revisited page reads the cache', async () => {
    await open()
    await wrapper.find('[data-pager="next"]').trigger('click')
    await settle()
    expect(text('.bgstudio__pager-text')).toBe('2 / 3（共 130）')
    expect(gets('/vintra/tidlo/gallery/list').at(-1).path).toContain('offset=60')
    await wrapper.find('[data-pager="prev"]').trigger('click')
    await settle()
    expect(text('.bgstudio__pager-text')).toBe('1 / 3（共 130）')
    expect(gets('/vintra/tidlo/gallery/image')).toHaveLength(120)
  })

  it.each([
    ['folders', { dirs: fail(500, 'x') }, '图库目录加载失败'],
    ['page', { list: () => fail(500, 'x') }, '图库加载失败'],
  ])('a failing %s shows its message', async (_, routes, msg) => {
    await open({ embedded: true }, routes)
    expect(text('.bgstudio__message')).toBe(msg)
  })

  it('a failing thumbnail stays empty and cannot be picked', async () => {
    imageFails.add('二十四节气/p1.jpg')
    await open()
    const tiles = wrapper.findAll('[data-kind="library"]')
    expect(tiles[1].find('img').exists()).toBe(false)
    expect(tiles[0].find('img').exists()).toBe(true)
    await tiles[1].trigger('click')
    expect(text('.bgstudio__message')).toBe('')
  })

  it('applies a library pick to the chosen target: the thumbnail is cached before the windows look', async () => {
    await open()
    await wrapper.find('[data-target="float"]').trigger('click')
    await settle()
    await wrapper.findAll('[data-kind="library"]')[3].trigger('click')
    expect(text('.bgstudio__message')).toBe('已选：图3')
    await wrapper.find('[data-slider="blur"]').setValue(9)
    await button('应用到当前窗口').trigger('click')
    await settle()
    const stored = getBgTarget('float')
    expect(stored).toMatchObject({ image: { kind: 'cache', value: '二十四节气/p3.jpg' }, blur: 9 })
    expect(await getBgCacheEntry('二十四节气/p3.jpg')).toBeTruthy()
    expect(getBgTarget('main').image).toBeNull()
    expect(toastState.msg).toBe('已应用到悬浮窗口（图片 + 景深）')
    expect(server.requests.filter((r) => r.method === 'PUT' && r.path === '/vintra/tidlo/bg')).toHaveLength(1)
    expect(text('.bgstudio__state')).toBe('当前：已设置背景 · 模糊 9 · 遮罩 58% · 毛玻璃 15%')
  })

  it('a thumbnail whose cache write was lost is stored again before it is applied', async () => {
    idb.faults.open = true
    await open()
    idb.faults.open = false
    expect(await getBgCacheEntry('二十四节气/p5.jpg')).toBeNull()
    await wrapper.findAll('[data-kind="library"]')[5].trigger('click')
    await button('应用到当前窗口').trigger('click')
    await settle()
    expect((await getBgCacheEntry('二十四节气/p5.jpg'))?.blob).toBeTruthy()
    expect(getBgTarget('main').image).toEqual({ kind: 'cache', value: '二十四节气/p5.jpg' })
  })

  it('applies only the depth without a pick', async () => {
    await open()
    await wrapper.find('[data-slider="dim"]').setValue(20)
    await button('应用到当前窗口').trigger('click')
    await settle()
    expect(getBgTarget('main')).toMatchObject({ image: null, dim: 20 })
    expect(toastState.msg).toBe('已应用景深到主窗口')
    expect(server.requests.some((r) => r.method === 'PUT')).toBe(false)
  })

  it('"应用到全部窗口" with nothing picked and no picture sets only the depth everywhere and uploads nothing', async () => {
    setBgTarget('tray', { image: { kind: 'data', value: PNG } })
    await open()
    await wrapper.find('[data-slider="glass"]').setValue(40)
    await button('应用到全部窗口').trigger('click')
    await settle()
    for (const t of ['main', 'float', 'detail', 'tray']) expect(getBgTarget(t).glass).toBe(40)
    expect(getBgTarget('tray').image).toEqual({ kind: 'data', value: PNG })
    expect(getBgTarget('main').image).toBeNull()
    expect(toastState.msg).toBe('已将景深应用到全部窗口')
    expect(server.requests.some((r) => r.method === 'PUT')).toBe(false)
  })

  it('"应用到全部窗口" without a pick spreads the chosen target\'s own picture', async () => {
    setBgTarget('detail', { image: { kind: 'data', value: PNG } })
    await open()
    await wrapper.find('[data-target="detail"]').trigger('click')
    await settle()
    await button('应用到全部窗口').trigger('click')
    await settle()
    for (const t of ['main', 'float', 'detail', 'tray'])
      expect(getBgTarget(t).image).toEqual({ kind: 'data', value: PNG })
    expect(toastState.msg).toBe('已应用到全部窗口（图片 + 景深）')
    expect(server.requests.filter((r) => r.method === 'PUT')).toHaveLength(1)
  })

  it('moving a slider and leaving stores nothing', async () => {
    await open()
    const before = localStorage.getItem(KEY_BG_TARGETS)
    await wrapper.find('[data-slider="blur"]').setValue(17)
    expect(text('.bgstudio__state')).toContain('模糊 17')
    wrapper.unmount()
    wrapper = undefined
    expect(localStorage.getItem(KEY_BG_TARGETS)).toBe(before)
    expect(urls.live.size).toBe(0)
  })

  it('lists the cache newest first and picks from it', async () => {
    await putBgCacheEntry({ path: 'a/old.jpg', name: '', kind: 'thumb', blob: new Blob(['o']), size: 1, at: 1 })
    await putBgCacheEntry({
      path: 'a/new.jpg#original',
      name: '新图',
      kind: 'original',
      blob: new Blob(['n']),
      size: 1,
      at: 2,
    })
    await open({ embedded: true }, { dirs: ok([]) })
    await wrapper.find('[data-tab="cache"]').trigger('click')
    await settle()
    expect(text('[data-tab="cache"]')).toBe('我的缓存（2）')
    expect(text('.bgstudio__pager-text')).toBe('缓存 2 张')
    expect(wrapper.find('[data-pager="next"]').attributes('disabled')).toBeDefined()
    const tiles = wrapper.findAll('[data-kind="cache"]')
    expect(tiles.map((t) => t.text())).toEqual(['新图', 'old.jpg'])
    await tiles[1].trigger('click')
    expect(text('.bgstudio__message')).toBe('已选缓存：old.jpg')
    await button('应用到当前窗口').trigger('click')
    await settle()
    expect(getBgTarget('main').image).toEqual({ kind: 'cache', value: 'a/old.jpg' })
  })

  it('draws both pictures of a two-picture folder before repeating, storing the original', async () => {
    const two = items(2, '二十四节气')
    await open({ embedded: true }, { list: () => ok({ items: two, total: 2 }) })
    const seen = []
    for (let i = 0; i < 2; i++) {
      await button('随机一张（下载原图）').trigger('click')
      await settle()
      seen.push(getBgTarget('main').image.value)
    }
    expect(seen.sort()).toEqual(['二十四节气/p0.jpg#original', '二十四节气/p1.jpg#original'])
    expect((await getBgCacheEntry(seen[0]))?.kind).toBe('original')
    expect(toastState.msg).toMatch(/^随机已应用原图：图[01]$/)
    expect(gets('/vintra/tidlo/gallery/image').filter((r) => !r.path.includes('w='))).toHaveLength(2)
    expect(gets('/vintra/tidlo/gallery/list').at(-1).path).toContain('limit=1000')
    expect(server.requests.some((r) => r.method === 'PUT')).toBe(false)
  })

  it('a failed random download changes nothing, the round included', async () => {
    const one = [{ path: '二十四节气/only.jpg', name: '唯一' }]
    imageFails.add('二十四节气/only.jpg')
    await open(
      { embedded: true },
      { list: () => ok({ items: [...one, { path: '二十四节气/b.jpg', name: 'b' }], total: 2 }) },
    )
    imageFails.add('二十四节气/b.jpg')
    const before = localStorage.getItem(KEY_BG_TARGETS)
    await button('随机一张（下载原图）').trigger('click')
    await settle()
    expect(toastState.msg).toBe('随机下载失败')
    expect(localStorage.getItem(KEY_BG_TARGETS)).toBe(before)
    expect(localStorage.getItem(KEY_BG_RANDOM_DECK)).toBeNull()
    expect(button('随机一张（下载原图）').attributes('disabled')).toBeUndefined()
  })

  it('"重置随机轮次" clears the round', async () => {
    localStorage.setItem(KEY_BG_RANDOM_DECK, '["x"]')
    await open()
    await button('重置随机轮次').trigger('click')
    expect(localStorage.getItem(KEY_BG_RANDOM_DECK)).toBeNull()
    expect(toastState.msg).toBe('已重置随机轮次')
  })

  it('as an overlay at the top of the page, an outside click, Escape and ✕ close it', async () => {
    await open({ embedded: false })
    const page = new DOMWrapper(document.body)
    const mask = page.find('.bgstudio-mask')
    expect(mask.element.parentElement).toBe(document.body)
    await page.find('.bgstudio__panel').trigger('click')
    expect(wrapper.emitted('close')).toBeUndefined()
    await mask.trigger('click')
    await page.find('.bgstudio__panel').trigger('keydown', { key: 'Escape' })
    await page
      .findAll('button')
      .find((b) => b.text() === '✕')
      .trigger('click')
    expect(wrapper.emitted('close')).toHaveLength(3)
  })

  it('shows "未设置背景" without a picture and the picked picture in the preview', async () => {
    await open()
    expect(text('.bgstudio__preview')).toContain('未设置背景')
    expect(text('.bgstudio__badge')).toBe('主窗口')
    await wrapper.findAll('[data-kind="library"]')[0].trigger('click')
    const img = wrapper.find('.bgstudio__image')
    expect(img.attributes('style')).toContain('blob:')
    expect(img.attributes('style')).toContain('blur(3px) saturate(1.03)')
  })
})
