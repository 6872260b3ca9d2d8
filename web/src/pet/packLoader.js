// Turns the installed pet pack into pictures: the whole pack for the engine (one shared load) and
// single clip sheets on demand, both read from the pack folder through the asset protocol.
import { convertFileSrc, invoke, isAppShell } from '../framework/core.js'
import { logError, logWarn } from '../core/logger.js'
import {
  assetName,
  cut,
  failureText,
  keyboardOf,
  missingOptionalAtlases,
  packPictureFiles,
  versionOf,
} from './packRules.js'

// Outside the app the page's own server offers the pack under this prefix.
const BROWSER_PREFIX = '/cat-pack/'

function packSource(manifestUrl, assetUrl) {
  return {
    assetUrl: (name) => assetUrl(assetName(name)),
    async manifest() {
      const res = await fetch(manifestUrl, { cache: 'no-store' })
      if (!res.ok) throw new Error(`manifest ${res.status}`)
      return res.json()
    },
    async json(name) {
      const res = await fetch(assetUrl(assetName(name)))
      if (!res.ok) throw new Error(`asset ${res.status}`)
      return res.json()
    },
  }
}

// The installed pack's folder, or null when none is installed or the shell cannot say.
export async function packFolder() {
  try {
    const folder = await invoke('cat_pack_base')
    return typeof folder === 'string' && folder !== '' ? folder : null
  } catch {
    return null
  }
}

export function assetFileUrl(folder, name) {
  return convertFileSrc(`${folder}/assets/${name}`)
}

async function openPackSource() {
  if (!isAppShell()) {
    return packSource(`${BROWSER_PREFIX}manifest.json`, (name) => `${BROWSER_PREFIX}assets/${encodeURIComponent(name)}`)
  }
  const folder = await packFolder()
  if (folder === null) return null
  return packSource(convertFileSrc(`${folder}/manifest.json`), (name) => assetFileUrl(folder, name))
}

export function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image()
    img.onload = () => resolve(img)
    img.onerror = () => reject(new Error(`图片加载失败：${url}`))
    img.src = url
  })
}

async function readPack() {
  const source = await openPackSource()
  if (!source) return null
  const manifest = await source.manifest()
  const files = packPictureFiles(manifest)
  const missing = missingOptionalAtlases(manifest)
  if (missing.length > 0) logWarn('[cat] 资源包缺少可选图集', { version: versionOf(manifest), missing })
  const pictures = await Promise.all(files.map((file) => loadImage(source.assetUrl(file))))
  const keysAsset = await source.json(keyboardOf(manifest).keys)
  if (!Array.isArray(keysAsset?.keys)) throw new Error('键位表无效')
  // Names are plain file names; a table without a prototype takes any of them as a key.
  const images = Object.create(null)
  files.forEach((file, i) => {
    images[file] = pictures[i]
  })
  return { manifest, images, keys: keysAsset.keys }
}

let packLoad = null
const sheets = new Map()
let sheetSource = null

// One load shared by every caller; a failed one stays null until the cache is reset.
export function loadPack() {
  if (!packLoad) {
    packLoad = readPack().catch((err) => {
      logError('[cat] 资源包加载失败（回退渐变球）', failureText(err))
      return null
    })
  }
  return packLoad
}

// Sheets go too: an update keeps the file names, so a cached sheet would be the old picture.
export function resetPackCache() {
  packLoad = null
  sheets.clear()
}

export async function loadSheet(file) {
  if (sheets.has(file)) return sheets.get(file)
  if (!sheetSource) sheetSource = await openPackSource().catch(() => null)
  if (!sheetSource) return null
  try {
    const picture = await loadImage(sheetSource.assetUrl(file))
    sheets.set(file, picture)
    return picture
  } catch (err) {
    logError('[cat] 动作图加载失败', `${file} ${cut(failureText(err), 100)}`)
    return null
  }
}

// Forget everything, the sheet loader's source included; for tests.
export function resetPackLoader() {
  resetPackCache()
  sheetSource = null
}
