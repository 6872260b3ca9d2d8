// The floating panel's weekly wallpaper: one gallery thumbnail per ISO week, picked by a hash of
// the week so every device shows the same one, and kept locally so a week costs one download.
import { attempt } from '../core/attempt.js'
import { fetchBgDirs, fetchGalleryList, fetchGalleryThumbBlob } from '../core/endpoints.js'
import { broadcast } from '../core/events.js'
import { getToken } from '../core/session.js'
import { readKey, writeKey } from '../core/storage.js'
import { isAppShell } from '../framework/core.js'
import { safeBgUrl } from './safeUrl.js'

export const KEY_FLOAT_WEEKLY = 'tidlo-float-weekly'
export const KEY_FLOAT_WEEKLY_CACHE = 'tidlo-float-weekly-cache'
export const KEY_FLOAT_BG = 'tidlo-float-bg'
export const FLOAT_BG_CHANGED = 'float-bg-changed'
export const WEEKLY_CACHE_LIMIT = 12
export const WEEKLY_LIST_LIMIT = 1000
export const IMAGE_READ_FAILED = '图片读取失败'

export function isoWeekKey(date) {
  const d = new Date(Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()))
  const weekday = d.getUTCDay() || 7
  d.setUTCDate(d.getUTCDate() + 4 - weekday)
  const year = d.getUTCFullYear()
  const days = Math.round((d.getTime() - Date.UTC(year, 0, 1)) / 86400000)
  const week = Math.ceil((days + 1) / 7)
  return `${year}-W${String(week).padStart(2, '0')}`
}

// A plain multiply leaves the exact integer range; imul keeps it to 32 bits like other devices.
export function fnv1a32(text) {
  let h = 2166136261
  const s = String(text ?? '')
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i)
    h = Math.imul(h, 16777619) >>> 0
  }
  return h >>> 0
}

// The first folder whose path holds "节气", else the first one; null without folders.
export function preferredFolder(dirs) {
  const list = Array.isArray(dirs) ? dirs.filter((d) => typeof d === 'string' && d) : []
  return list.find((d) => d.includes('节气')) ?? list[0] ?? null
}

export function isWeeklyOn() {
  return readKey(KEY_FLOAT_WEEKLY) !== '0'
}

export function readWeeklyCache() {
  try {
    const parsed = JSON.parse(readKey(KEY_FLOAT_WEEKLY_CACHE) ?? '[]')
    if (!Array.isArray(parsed)) return []
    return parsed.filter((e) => e && typeof e === 'object' && typeof e.dataUrl === 'string')
  } catch {
    return []
  }
}

// The new entry first, no other entry of its week, at most the limit.
export function addWeeklyEntry(list, entry, limit = WEEKLY_CACHE_LIMIT) {
  return [entry, ...list.filter((e) => e.week !== entry.week)].slice(0, limit)
}

export function applyFloatBackground(dataUrl) {
  writeKey(KEY_FLOAT_BG, dataUrl)
  if (isAppShell()) attempt(() => broadcast(FLOAT_BG_CHANGED))
}

function readBlobAsDataUrl(blob) {
  return new Promise((resolve, reject) => {
    try {
      const reader = new FileReader()
      reader.onload = () => resolve(String(reader.result ?? ''))
      reader.onerror = () => reject(new Error(IMAGE_READ_FAILED))
      reader.readAsDataURL(blob)
    } catch {
      reject(new Error(IMAGE_READ_FAILED))
    }
  })
}

export async function refreshWeeklyWallpaper({ now = () => new Date(), readBlob = readBlobAsDataUrl } = {}) {
  try {
    if (!isWeeklyOn()) return null
    const today = now()
    const week = isoWeekKey(today)
    const cache = readWeeklyCache()
    const hit = cache.find((e) => e.week === week)
    if (hit) {
      applyFloatBackground(hit.dataUrl)
      return hit
    }
    // Signed out, the gallery would only answer 401: keep what is shown.
    if (!getToken()) return null
    const dir = preferredFolder(await fetchBgDirs())
    if (!dir) return null
    const listing = await fetchGalleryList(dir, 0, WEEKLY_LIST_LIMIT)
    const items = (Array.isArray(listing?.items) ? listing.items : []).filter((it) => it && typeof it.path === 'string')
    if (items.length === 0) return null
    const item = items[fnv1a32(week) % items.length]
    const blob = await fetchGalleryThumbBlob(item.path)
    let dataUrl
    try {
      dataUrl = await readBlob(blob)
    } catch {
      throw new Error(IMAGE_READ_FAILED)
    }
    // only a picture the float's layer will draw is worth keeping for the week
    if (!safeBgUrl(dataUrl)) throw new Error(IMAGE_READ_FAILED)
    const entry = {
      week,
      dir,
      path: item.path,
      name: typeof item.name === 'string' ? item.name : '',
      dataUrl,
      at: today.getTime(),
    }
    writeKey(KEY_FLOAT_WEEKLY_CACHE, JSON.stringify(addWeeklyEntry(cache, entry)))
    applyFloatBackground(dataUrl)
    return entry
  } catch {
    return null
  }
}
