// The user's cloud background: the upload with its shrink rule and size limit, and the pull that
// the main window runs once at start.
import { fetchTidloBg, fetchTidloBgMeta, saveTidloBg } from '../core/endpoints.js'
import { logInfo } from '../core/logger.js'
import { getToken } from '../core/session.js'
import { getBgCacheEntry, putBgCacheEntry } from './cache.js'
import {
  BG_TARGETS,
  loadBgTargets,
  notifyBgTargetsChanged,
  readBgSyncMeta,
  replaceBgTargets,
  writeBgSyncMeta,
} from './config.js'

export const BG_UPLOAD_MAX_CHARS = 8000000
export const BG_SHRINK_MAX_SIDE = 2560
export const BG_SHRINK_MAX_CHARS = 3000000
export const BG_JPEG_QUALITY = 0.86
export const DECODE_FAILED = '图片解码失败'
export const READ_FAILED = '读取失败'

function defaultDecode(dataUrl) {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () =>
      resolve({ width: img.naturalWidth || img.width, height: img.naturalHeight || img.height, source: img })
    img.onerror = () => reject(new Error(DECODE_FAILED))
    img.src = dataUrl
  })
}

function defaultCanvas(width, height) {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

function defaultReadBlob(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result ?? ''))
    reader.onerror = () => reject(new Error(READ_FAILED))
    reader.readAsDataURL(blob)
  })
}

let codec = { decode: defaultDecode, createCanvas: defaultCanvas, readBlob: defaultReadBlob }

// Decoding, drawing and blob reading; tests put their own in.
export function setBgCodec(parts) {
  codec = { ...codec, ...parts }
}

export function resetBgCodec() {
  codec = { decode: defaultDecode, createCanvas: defaultCanvas, readBlob: defaultReadBlob }
}

// The size a picture is drawn at before upload, or null when it goes up unchanged.
export function shrinkSize(width, height, chars) {
  const longer = Math.max(width, height)
  const k = longer > 0 ? Math.min(1, BG_SHRINK_MAX_SIDE / longer) : 1
  if (k === 1 && chars < BG_SHRINK_MAX_CHARS) return null
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) }
}

export async function shrinkDataUrl(dataUrl) {
  let image
  try {
    image = await codec.decode(dataUrl)
  } catch {
    logInfo(`[bg] ${DECODE_FAILED}`)
    return dataUrl
  }
  try {
    const size = shrinkSize(image.width, image.height, dataUrl.length)
    if (!size) return dataUrl
    const canvas = codec.createCanvas(size.width, size.height)
    const ctx = canvas.getContext('2d')
    if (!ctx) return dataUrl
    // JPEG has no transparency: clear areas would come out black
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(0, 0, size.width, size.height)
    ctx.drawImage(image.source, 0, 0, size.width, size.height)
    const out = canvas.toDataURL('image/jpeg', BG_JPEG_QUALITY)
    return typeof out === 'string' && out.startsWith('data:image/') ? out : dataUrl
  } catch {
    return dataUrl
  }
}

export async function bgImageToDataUrl(ref) {
  if (!ref || typeof ref !== 'object') return ''
  let text = ''
  if (ref.kind === 'data') text = typeof ref.value === 'string' ? ref.value : ''
  else if (ref.kind === 'cache') {
    const entry = await getBgCacheEntry(ref.value)
    if (!entry?.blob) return ''
    try {
      text = await codec.readBlob(entry.blob)
    } catch {
      throw new Error(READ_FAILED)
    }
  }
  return text.startsWith('data:image/') ? shrinkDataUrl(text) : ''
}

export async function uploadBgToCloud(ref, name, now = Date.now) {
  try {
    const dataUrl = await bgImageToDataUrl(ref)
    if (!dataUrl.startsWith('data:image/') || dataUrl.length > BG_UPLOAD_MAX_CHARS) return false
    const t = now()
    const label = typeof name === 'string' ? name : ''
    await saveTidloBg(label || 'background', dataUrl, t)
    writeBgSyncMeta({ updatedAt: t, name: label })
    logInfo('[bg] 背景已上传云端', { name: label, chars: dataUrl.length })
    return true
  } catch {
    return false
  }
}

export const CLOUD_CACHE_PREFIX = 'cloud#'

function dataUrlToBlob(dataUrl) {
  const m = /^data:([^;,]+)(;base64)?,(.*)$/s.exec(dataUrl)
  if (!m || !m[2]) return null
  const bytes = atob(m[3])
  const buf = new Uint8Array(bytes.length)
  for (let i = 0; i < bytes.length; i++) buf[i] = bytes.charCodeAt(i)
  return new Blob([buf], { type: m[1] })
}

// The cloud picture is kept once in the picture cache and referenced from the targets: a data
// URL of several MB copied into up to four targets would not fit in local storage. Without a
// working cache it falls back to the data URL itself.
async function cloudImageRef(dataUrl, meta) {
  try {
    const blob = dataUrlToBlob(dataUrl)
    if (blob) {
      const path = `${CLOUD_CACHE_PREFIX}${meta.updatedAt}`
      await putBgCacheEntry({ path, name: meta.name, kind: 'original', blob, size: blob.size, at: Date.now() })
      if (await getBgCacheEntry(path)) return { kind: 'cache', value: path }
    }
  } catch {
    // fall through to the inline picture
  }
  return { kind: 'data', value: dataUrl }
}

export async function syncBgFromServer() {
  try {
    if (!getToken()) return false
    const meta = await fetchTidloBgMeta()
    const remote = Number(meta?.updatedAt)
    if (!meta || meta.updatedAt === undefined || meta.updatedAt === null || !Number.isFinite(remote)) return false
    const local = readBgSyncMeta()
    if (local && local.updatedAt >= remote) {
      logInfo('[bg] 云端背景无更新', { remote, local: local.updatedAt })
      return false
    }
    const bg = await fetchTidloBg()
    const dataUrl = bg?.dataUrl
    if (typeof dataUrl !== 'string' || !dataUrl) return false
    const name = typeof meta.name === 'string' ? meta.name : ''
    const image = await cloudImageRef(dataUrl, { updatedAt: remote, name })
    // built on a copy and swapped in only once stored, so a failed save changes nothing
    const current = loadBgTargets()
    const next = {}
    for (const t of BG_TARGETS) {
      next[t] = { ...current[t] }
      if (t === 'main' || !current[t].image) next[t].image = { ...image }
    }
    if (!replaceBgTargets(next)) return false
    writeBgSyncMeta({ updatedAt: remote, name })
    logInfo('[bg] 已同步云端背景', { name, chars: dataUrl.length })
    await notifyBgTargetsChanged()
    return true
  } catch {
    return false
  }
}
