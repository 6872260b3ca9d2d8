// The studio's working settings for one target window: picking a picture, applying it here or everywhere, the random draw.
import { ref } from 'vue'
import { getBgCacheEntry, putBgCacheEntry, releaseBgImageUrl, resolveBgImageUrl } from '../../backgrounds/cache.js'
import { uploadBgToCloud } from '../../backgrounds/cloud.js'
import {
  KEY_BG_RANDOM_DECK,
  drawRandomPath,
  getBgTarget,
  notifyBgTargetsChanged,
  resetRandomDeck,
  setAllBgTargets,
  setBgTarget,
} from '../../backgrounds/config.js'
import { attempt } from '../../core/attempt.js'
import { fetchGalleryImageBlob, fetchGalleryList } from '../../core/endpoints.js'
import { readKey, removeKey, writeKey } from '../../core/storage.js'
import { RANDOM_LIST_LIMIT, lastSegment, targetLabel } from './studio.js'

// picked and currentUrl come from the caller, whose URL keeper must not release what they show.
export function useStudioApply({ life, urls, say, gallery, picked, currentUrl }) {
  const target = ref('main')
  const working = ref(getBgTarget('main'))
  const busy = ref(false)

  async function selectStudioTarget(t) {
    target.value = t
    working.value = getBgTarget(t)
    picked.value = null
    const previous = currentUrl.value
    const url = await resolveBgImageUrl(working.value.image)
    if (!life.alive || target.value !== t) {
      releaseBgImageUrl(url)
      return
    }
    currentUrl.value = url
    if (previous && previous !== url) releaseBgImageUrl(previous)
  }

  function pickLibrary(entry) {
    const thumb = gallery.thumbnails[entry.path]
    if (!thumb) return
    const name = entry.name || lastSegment(entry.path)
    picked.value = { path: entry.path, name, url: thumb.url, blob: thumb.blob }
    say(`已选：${name}`)
  }

  function pickCache(item) {
    if (!item.url) return
    picked.value = { path: item.entry.path, name: item.name, url: item.url, blob: item.entry.blob }
    say(`已选缓存：${item.name}`)
  }

  const depth = () => ({ blur: working.value.blur, dim: working.value.dim, glass: working.value.glass })

  function setDepth(key, value) {
    working.value[key] = value
  }

  async function applyStudioToTarget() {
    const pick = picked.value
    const t = target.value
    const name = targetLabel(t)
    if (pick) {
      await gallery.ensureCached(pick)
      const image = { kind: 'cache', value: pick.path }
      working.value = setBgTarget(t, { image, ...depth() }) ?? working.value
      currentUrl.value = pick.url
      attempt(() => uploadBgToCloud(image, pick.name || 'background'))
    } else {
      working.value = { ...working.value, ...(setBgTarget(t, depth()) ?? {}) }
    }
    await notifyBgTargetsChanged()
    say(pick ? `已应用到${name}（图片 + 景深）` : `已应用景深到${name}`, true)
  }

  async function applyStudioToAll() {
    const pick = picked.value
    let image = null
    if (pick) {
      await gallery.ensureCached(pick)
      image = { kind: 'cache', value: pick.path }
    } else if (working.value.image) {
      image = { ...working.value.image }
    }
    setAllBgTargets(image ? { image, ...depth() } : depth())
    working.value = { ...getBgTarget(target.value), ...depth() }
    await notifyBgTargetsChanged()
    if (image) attempt(() => uploadBgToCloud(image, pick?.name || 'background'))
    say(image ? '已应用到全部窗口（图片 + 景深）' : '已将景深应用到全部窗口', true)
  }

  async function randomOriginal() {
    if (busy.value || gallery.entries.value.length === 0 || !gallery.folder.value) return
    busy.value = true
    say('正在下载原图…')
    // a failed download must not use up a picture of the round
    const deckBefore = readKey(KEY_BG_RANDOM_DECK)
    let drew = false
    try {
      const data = await fetchGalleryList(gallery.folder.value, 0, RANDOM_LIST_LIMIT)
      const items = (Array.isArray(data?.items) ? data.items : []).filter((e) => e && typeof e.path === 'string')
      const path = drawRandomPath(items.map((e) => e.path))
      if (!path) return
      drew = true
      const item = items.find((e) => e.path === path)
      const blob = await fetchGalleryImageBlob(path)
      const key = `${path}#original`
      const name = item?.name || lastSegment(path)
      await putBgCacheEntry({ path: key, name, kind: 'original', blob, size: blob.size, at: Date.now() })
      if (!(await getBgCacheEntry(key))) throw new Error('not stored')
      const url = urls.make(blob)
      if (!url) throw new Error('not drawable')
      drew = false
      picked.value = { path: key, name, url, blob }
      working.value = setBgTarget(target.value, { image: { kind: 'cache', value: key }, ...depth() }) ?? working.value
      currentUrl.value = url
      await notifyBgTargetsChanged()
      say(`随机已应用原图：${name}`, true)
    } catch {
      if (drew) {
        if (deckBefore === null) removeKey(KEY_BG_RANDOM_DECK)
        else writeKey(KEY_BG_RANDOM_DECK, deckBefore)
      }
      say('随机下载失败', true)
    } finally {
      busy.value = false
    }
  }

  function resetRound() {
    resetRandomDeck()
    say('已重置随机轮次', true)
  }

  return {
    target,
    working,
    busy,
    selectStudioTarget,
    pickLibrary,
    pickCache,
    setDepth,
    applyStudioToTarget,
    applyStudioToAll,
    randomOriginal,
    resetRound,
  }
}
