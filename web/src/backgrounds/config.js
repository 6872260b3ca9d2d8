// The four background targets, their stored configuration (with the one-off migration from the
// older per-window keys), the change notice between windows and the random pick without repeats.
import { broadcast } from '../core/events.js'
import { readKey, removeKey, writeKey } from '../core/storage.js'

export const BG_TARGETS = Object.freeze(['main', 'float', 'detail', 'tray'])

export const BG_TARGET_NAMES = Object.freeze({
  main: '主窗口',
  float: '悬浮窗口',
  detail: '详情/编辑窗',
  tray: '托盘窗口',
})

export const BG_TARGET_DEFAULTS = Object.freeze({
  main: Object.freeze({ image: null, blur: 3, dim: 55, glass: 15 }),
  float: Object.freeze({ image: null, blur: 2, dim: 58, glass: 15 }),
  detail: Object.freeze({ image: null, blur: 4, dim: 62, glass: 18 }),
  tray: Object.freeze({ image: null, blur: 3, dim: 60, glass: 15 }),
})

export const KEY_BG_TARGETS = 'tidlo-bg-targets-v2'
export const KEY_BG_RANDOM_DECK = 'tidlo-bg-random-deck'
export const KEY_BG_SYNC = 'tidlo-bg-sync-v1'
export const BG_TARGETS_CHANGED = 'tidlo-bg-targets-changed'

const LEGACY = {
  mainImage: 'tidlo-bg',
  mainBlur: 'tidlo-bgblur',
  mainDim: 'tidlo-bgdim',
  floatImage: 'tidlo-float-bg',
  floatBlur: 'tidlo-float-bgblur',
  floatDim: 'tidlo-float-bgdim',
  glass: 'tidlo-float-glass',
}

const copyCfg = (cfg) => ({ ...cfg, image: cfg.image ? { ...cfg.image } : null })

function defaults() {
  const out = {}
  for (const t of BG_TARGETS) out[t] = copyCfg(BG_TARGET_DEFAULTS[t])
  return out
}

function copyAll(all) {
  const out = {}
  for (const t of BG_TARGETS) out[t] = copyCfg(all[t])
  return out
}

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v)

// Absent → the default; present → its number when finite, else the default.
export function readLegacyNumber(raw, fallback) {
  if (raw === null || raw === undefined) return fallback
  const n = Number(raw)
  return Number.isFinite(n) ? n : fallback
}

export function migrateLegacyBg(read = readKey) {
  const all = defaults()
  const mainImage = read(LEGACY.mainImage)
  if (typeof mainImage === 'string') all.main.image = { kind: 'data', value: mainImage }
  const floatImage = read(LEGACY.floatImage)
  if (typeof floatImage === 'string') all.float.image = { kind: 'data', value: floatImage }
  const glass = readLegacyNumber(read(LEGACY.glass), 15)
  all.main.glass = glass
  all.float.glass = glass
  all.main.blur = readLegacyNumber(read(LEGACY.mainBlur), 3)
  all.main.dim = readLegacyNumber(read(LEGACY.mainDim), 55)
  all.float.blur = readLegacyNumber(read(LEGACY.floatBlur), 2)
  all.float.dim = readLegacyNumber(read(LEGACY.floatDim), 58)
  return all
}

// The stored text read over the defaults, or null when it is not readable JSON.
export function parseBgTargets(raw) {
  if (typeof raw !== 'string') return null
  let parsed
  try {
    parsed = JSON.parse(raw)
  } catch {
    return null
  }
  if (!isRecord(parsed)) return null
  const all = defaults()
  for (const t of BG_TARGETS) {
    if (isRecord(parsed[t])) all[t] = { ...all[t], ...parsed[t] }
  }
  return all
}

let cached = null

export function loadBgTargets() {
  if (cached) return cached
  const parsed = parseBgTargets(readKey(KEY_BG_TARGETS))
  if (parsed) {
    cached = parsed
    return cached
  }
  cached = migrateLegacyBg()
  saveBgTargets()
  return cached
}

// Writes the cached configurations; answers whether storage now holds them (a full storage
// drops the write, and callers that must not lie about it can tell).
export function saveBgTargets() {
  if (!cached) return false
  const text = JSON.stringify(cached)
  writeKey(KEY_BG_TARGETS, text)
  return readKey(KEY_BG_TARGETS) === text
}

// Swaps in a whole new set and saves it; on a failed save the previous set stays.
export function replaceBgTargets(next) {
  const previous = cached
  cached = copyAll(next)
  if (saveBgTargets()) return true
  cached = previous
  return false
}

export function dropBgTargetsCache() {
  cached = null
}

export function getBgTarget(target) {
  cached = null
  const all = loadBgTargets()
  return copyCfg(all[target] ?? BG_TARGET_DEFAULTS[target] ?? BG_TARGET_DEFAULTS.main)
}

export function setBgTarget(target, patch) {
  const all = loadBgTargets()
  if (!BG_TARGETS.includes(target)) return null
  all[target] = { ...all[target], ...(isRecord(patch) ? patch : {}) }
  saveBgTargets()
  return copyCfg(all[target])
}

export function setAllBgTargets(patch) {
  const all = loadBgTargets()
  for (const t of BG_TARGETS) all[t] = { ...all[t], ...(isRecord(patch) ? patch : {}) }
  saveBgTargets()
}

export function notifyBgTargetsChanged() {
  try {
    window.dispatchEvent(new CustomEvent(BG_TARGETS_CHANGED))
  } catch {
    // no window to tell
  }
  return broadcast(BG_TARGETS_CHANGED)
}

// Random pick

function readDeck() {
  try {
    const parsed = JSON.parse(readKey(KEY_BG_RANDOM_DECK) ?? '[]')
    return Array.isArray(parsed) ? parsed.filter((p) => typeof p === 'string') : []
  } catch {
    return []
  }
}

export function drawRandomPath(paths, random = Math.random) {
  if (!Array.isArray(paths) || paths.length === 0) return null
  let deck = readDeck()
  const used = new Set(deck)
  let candidates = paths.filter((p) => !used.has(p))
  if (candidates.length === 0) {
    deck = []
    candidates = paths.slice()
  }
  const pick = candidates[Math.min(candidates.length - 1, Math.floor(random() * candidates.length))]
  deck.push(pick)
  writeKey(KEY_BG_RANDOM_DECK, JSON.stringify(deck))
  return pick
}

export function resetRandomDeck() {
  removeKey(KEY_BG_RANDOM_DECK)
}

// Sync record

export function readBgSyncMeta() {
  try {
    const parsed = JSON.parse(readKey(KEY_BG_SYNC) ?? 'null')
    return isRecord(parsed) && Number.isFinite(Number(parsed.updatedAt))
      ? { updatedAt: Number(parsed.updatedAt), name: typeof parsed.name === 'string' ? parsed.name : '' }
      : null
  } catch {
    return null
  }
}

export function writeBgSyncMeta(meta) {
  writeKey(KEY_BG_SYNC, JSON.stringify({ updatedAt: meta.updatedAt, name: meta.name ?? '' }))
}
