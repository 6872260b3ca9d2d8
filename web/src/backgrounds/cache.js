// The picture cache in the page's IndexedDB, shared by all windows. Failures never surface:
// writes are dropped, reads answer null or an empty list.
import { safeBgUrl } from './safeUrl.js'

export const BG_CACHE_DB = 'tidlo-bg-cache'
export const BG_CACHE_VERSION = 1
export const BG_CACHE_STORE = 'images'
export const BG_CACHE_LIMIT = 2147483648

// The database factory and the object-URL functions; tests put their own in.
let idbFactory = () => (typeof indexedDB === 'undefined' ? null : indexedDB)
let urlApi = () => (typeof URL === 'undefined' ? null : URL)

export function setBgCacheBackend({ indexedDB: idb, url } = {}) {
  if (idb !== undefined) idbFactory = () => idb
  if (url !== undefined) urlApi = () => url
}

export function resetBgCacheBackend() {
  idbFactory = () => (typeof indexedDB === 'undefined' ? null : indexedDB)
  urlApi = () => (typeof URL === 'undefined' ? null : URL)
  for (const [, share] of shared) revoke(share.url)
  shared.clear()
  byUrl.clear()
}

export function openBgCacheDb() {
  return new Promise((resolve, reject) => {
    const idb = idbFactory()
    if (!idb) {
      reject(new Error('no database'))
      return
    }
    const req = idb.open(BG_CACHE_DB, BG_CACHE_VERSION)
    req.onupgradeneeded = () => {
      const db = req.result
      if (!db.objectStoreNames.contains(BG_CACHE_STORE)) db.createObjectStore(BG_CACHE_STORE, { keyPath: 'path' })
    }
    req.onsuccess = () => resolve(req.result)
    req.onerror = () => reject(req.error ?? new Error('open failed'))
  })
}

// One transaction on the store; `work` gets the store and answers the request whose result counts.
async function withStore(mode, work) {
  const db = await openBgCacheDb()
  try {
    return await new Promise((resolve, reject) => {
      const tx = db.transaction(BG_CACHE_STORE, mode)
      const req = work(tx.objectStore(BG_CACHE_STORE))
      let result
      if (req) req.onsuccess = () => (result = req.result)
      tx.oncomplete = () => resolve(result)
      tx.onerror = () => reject(tx.error ?? new Error('transaction failed'))
      tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'))
    })
  } finally {
    db.close()
  }
}

export async function putBgCacheEntry(entry) {
  try {
    await withStore('readwrite', (store) => store.put(entry))
  } catch {
    // a picture that could not be kept is fetched again next time
  }
}

export async function getBgCacheEntry(path) {
  try {
    return (await withStore('readonly', (store) => store.get(path))) ?? null
  } catch {
    return null
  }
}

export async function listBgCacheEntries() {
  try {
    const all = (await withStore('readonly', (store) => store.getAll())) ?? []
    return all.slice().sort((a, b) => (Number(b?.at) || 0) - (Number(a?.at) || 0))
  } catch {
    return []
  }
}

async function deleteBgCacheEntry(path) {
  try {
    await withStore('readwrite', (store) => store.delete(path))
  } catch {
    // counts as done
  }
}

export async function evictBgCache(limit = BG_CACHE_LIMIT) {
  const entries = await listBgCacheEntries()
  let total = entries.reduce((sum, e) => sum + (Number(e?.size) || 0), 0)
  for (let i = entries.length - 1; i >= 0 && total > limit; i--) {
    await deleteBgCacheEntry(entries[i].path)
    total -= Number(entries[i].size) || 0
  }
}

// Object URLs: one per cache key and page, shared by every hook that shows it and revoked when
// the last one lets go, so a picture stays drawable while anything still uses it.
const shared = new Map()
const byUrl = new Map()

function revoke(url) {
  try {
    urlApi()?.revokeObjectURL(url)
  } catch {
    // already gone
  }
}

async function acquireCacheUrl(key) {
  const share = shared.get(key)
  if (share) {
    share.count++
    return share.url
  }
  const entry = await getBgCacheEntry(key)
  if (!entry?.blob) return ''
  const again = shared.get(key)
  if (again) {
    again.count++
    return again.url
  }
  let url = ''
  try {
    url = urlApi()?.createObjectURL(entry.blob) ?? ''
  } catch {
    url = ''
  }
  if (!url) return ''
  shared.set(key, { url, count: 1 })
  byUrl.set(url, key)
  return url
}

// The address to draw a reference with ('' for none). A cache address must be given back with
// releaseBgImageUrl once it is no longer drawn.
export async function resolveBgImageUrl(ref) {
  if (!ref || typeof ref !== 'object') return ''
  if (ref.kind === 'data') return safeBgUrl(ref.value)
  if (ref.kind === 'cache' && typeof ref.value === 'string') return acquireCacheUrl(ref.value)
  return ''
}

export function releaseBgImageUrl(url) {
  const key = byUrl.get(url)
  if (key === undefined) return
  const share = shared.get(key)
  if (!share || --share.count > 0) return
  shared.delete(key)
  byUrl.delete(url)
  revoke(url)
}
