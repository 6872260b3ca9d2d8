// The studio's picture sources: the server gallery by folder and page, with cached thumbnails, and the local cache.
import { computed, reactive, ref } from 'vue'
import { getBgCacheEntry, listBgCacheEntries, putBgCacheEntry } from '../../backgrounds/cache.js'
import { preferredFolder } from '../../backgrounds/weekly.js'
import { fetchBgDirs, fetchGalleryList, fetchGalleryThumbBlob } from '../../core/endpoints.js'
import { GALLERY_PAGE_SIZE, cacheEntryName, pagerState, runPool } from './studio.js'

const storeThumb = (path, name, blob) =>
  putBgCacheEntry({ path, name, kind: 'thumb', blob, size: blob.size, at: Date.now() })

// life.alive turns false at unmount; urls makes and forgets object URLs; say shows a message.
export function useStudioGallery({ life, urls, say }) {
  const tab = ref('library')
  const folders = ref([])
  const folder = ref(null)
  const page = ref(0)
  const total = ref(0)
  const entries = ref([])
  const thumbnails = reactive({})
  const cacheEntries = ref([])
  const loading = ref(false)

  // Thumbnail writes still on their way to the cache, by gallery path.
  const pendingPuts = new Map()
  let loadSeq = 0

  async function loadThumbnails(list) {
    await runPool(list, async (entry) => {
      if (thumbnails[entry.path]) return
      const cached = await getBgCacheEntry(entry.path)
      let blob = cached?.blob
      if (!blob) {
        blob = await fetchGalleryThumbBlob(entry.path)
        const put = storeThumb(entry.path, entry.name, blob)
        pendingPuts.set(entry.path, put)
        put.finally(() => {
          if (pendingPuts.get(entry.path) === put) pendingPuts.delete(entry.path)
        })
      }
      if (!life.alive) return
      const url = urls.make(blob)
      if (url) thumbnails[entry.path] = { url, blob }
    })
  }

  async function loadPage(dir, p) {
    const mine = ++loadSeq
    loading.value = true
    try {
      const data = await fetchGalleryList(dir, p * GALLERY_PAGE_SIZE, GALLERY_PAGE_SIZE)
      if (!life.alive || mine !== loadSeq) return
      folder.value = dir
      page.value = p
      entries.value = (Array.isArray(data?.items) ? data.items : []).filter((e) => e && typeof e.path === 'string')
      total.value = Number(data?.total) || 0
      if (Array.isArray(data?.dirs) && data.dirs.length) folders.value = data.dirs.filter((d) => typeof d === 'string')
      loadThumbnails(entries.value)
    } catch {
      if (mine === loadSeq) say('图库加载失败')
    } finally {
      if (mine === loadSeq) loading.value = false
    }
  }

  async function listCache() {
    const list = await listBgCacheEntries()
    if (!life.alive) return
    for (const old of cacheEntries.value) urls.forget(old.url)
    cacheEntries.value = list.map((e) => ({ entry: e, name: cacheEntryName(e), url: e?.blob ? urls.make(e.blob) : '' }))
  }

  async function loadFolders() {
    try {
      const dirs = await fetchBgDirs()
      if (!life.alive) return
      folders.value = (Array.isArray(dirs) ? dirs : []).filter((d) => typeof d === 'string')
    } catch {
      say('图库目录加载失败')
      return
    }
    const dir = preferredFolder(folders.value)
    if (dir) await loadPage(dir, 0)
  }

  function chooseTab(t) {
    tab.value = t
    if (t === 'cache') listCache()
  }

  // The referenced picture must be in the cache before any window looks for it.
  async function ensureCached(pick) {
    const pending = pendingPuts.get(pick.path)
    if (pending) await pending
    if (await getBgCacheEntry(pick.path)) return
    if (pick.blob) await storeThumb(pick.path, pick.name, pick.blob)
  }

  const pager = computed(() =>
    pagerState({ tab: tab.value, page: page.value, total: total.value, cacheCount: cacheEntries.value.length }),
  )

  function prevPage() {
    if (pager.value.prev && folder.value) loadPage(folder.value, page.value - 1)
  }
  function nextPage() {
    if (pager.value.next && folder.value) loadPage(folder.value, page.value + 1)
  }

  return {
    tab,
    folders,
    folder,
    entries,
    thumbnails,
    cacheEntries,
    loading,
    pager,
    loadThumbnails,
    loadPage,
    listCache,
    loadFolders,
    chooseTab,
    ensureCached,
    prevPage,
    nextPage,
  }
}
