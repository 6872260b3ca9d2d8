// The pet pack's pure rules: manifest versions and file names, the diff against the installed
// pack, which files the loader needs, and what a check or an update goes on to do.

// The cat's atlases in the order the loader collects their pictures.
export const ATLAS_NAMES = Object.freeze([
  'sit',
  'blink',
  'sleep',
  'walk',
  'sleepchain',
  'yawn',
  'earflick',
  'lift',
  'tilt',
  'lookback',
  'smile',
  'meowc',
  'qelout',
  'qelin',
  'tailpoke',
  'bonk',
  'wind',
  'peek',
  'back',
  'hum',
  'bootswim',
  'type',
])

// Packs without these still load; their absence is only noted.
export const OPTIONAL_ATLASES = Object.freeze(['qelout', 'qelin', 'tilt', 'lookback', 'smile', 'meowc'])

export const EMPTY_MANIFEST_TEXT = '资源清单为空'

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v)

// A version that is not a finite number would make every comparison false and fetch the pack
// on every check; it counts as 0, like a missing one.
export function versionOf(manifest) {
  const n = isRecord(manifest) ? Number(manifest.version ?? 0) : 0
  return Number.isFinite(n) ? n : 0
}

// File names come from the server and end up in local paths and addresses: one plain name, no
// folder, no query, no way up.
const SAFE_NAME = /^[A-Za-z0-9._-]+$/

export function isSafeAssetName(name) {
  return typeof name === 'string' && SAFE_NAME.test(name) && name !== '.' && name !== '..'
}

export function badNameText(name) {
  return `bad file name ${String(name).slice(0, 80)}`
}

export function assetName(name) {
  if (!isSafeAssetName(name)) throw new Error(badNameText(name))
  return name
}

// The server's file list, or none when it is missing or empty.
export function remoteFiles(manifest) {
  return isRecord(manifest) && Array.isArray(manifest.files) ? manifest.files : []
}

// Which remote files must be downloaded and which can be taken over from the installed pack.
// A remote entry with a name that could leave the pack's folder refuses the whole list.
export function diffFiles(installed, remote) {
  const installedSha = new Map()
  for (const file of remoteFiles(installed)) {
    if (isRecord(file) && typeof file.name === 'string') installedSha.set(file.name, file.sha256)
  }
  const changed = []
  const keep = []
  for (const file of Array.isArray(remote) ? remote : []) {
    const name = isRecord(file) ? file.name : undefined
    assetName(name)
    if (installedSha.has(name) && installedSha.get(name) === file.sha256) keep.push(name)
    else changed.push({ name, size: file.size, sha256: file.sha256 })
  }
  return { changed, keep }
}

// The distinct pictures a pack needs, in atlas order, then the keyboard picture.
export function packPictureFiles(manifest) {
  const cat = isRecord(manifest?.cat) ? manifest.cat : {}
  const files = []
  for (const atlas of ATLAS_NAMES) {
    const spec = cat[atlas]
    if (!isRecord(spec) || typeof spec.file !== 'string' || spec.file === '') continue
    if (!files.includes(assetName(spec.file))) files.push(spec.file)
  }
  const keyboard = keyboardOf(manifest)
  const file = assetName(keyboard.file)
  if (!files.includes(file)) files.push(file)
  return files
}

export function keyboardOf(manifest) {
  if (!isRecord(manifest?.keyboard)) throw new Error('资源包缺少键盘图')
  return manifest.keyboard
}

export function missingOptionalAtlases(manifest) {
  const cat = isRecord(manifest?.cat) ? manifest.cat : {}
  return OPTIONAL_ATLASES.filter((name) => !isRecord(cat[name]))
}

// What updatePack does once it has both manifests: nothing to fetch and nothing newer means the
// pack is ready as it is.
export function updateNeeded({ installed, installedVersion, remoteVersion, changed }) {
  return !(changed.length === 0 && installed && installedVersion >= remoteVersion)
}

// What the periodic check does: it never installs a first pack, and it stops only when the files
// and the version both say the installed pack is current (a newer manifest over the same files
// still has to be written).
export function checkDecision({ installed, installedVersion, remoteVersion, changed, keep }) {
  if (!installed) return 'missing'
  if (changed.length === 0 && keep.length > 0 && installedVersion >= remoteVersion) return 'ready'
  return 'update'
}

// The text of any failure: native refusals are strings, everything else an error.
export function failureText(err) {
  if (typeof err === 'string') return err
  if (err instanceof Error) return err.message
  if (isRecord(err) && typeof err.message === 'string') return err.message
  return String(err)
}

export function cut(text, max) {
  return Array.from(String(text)).slice(0, max).join('')
}
