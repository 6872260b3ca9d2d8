// The pet pack the server offers: our own drawn pack beside this folder, or another pack folder (manifest.json + assets/).
import { createHash } from 'node:crypto'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { withTextChunk } from './png.mjs'

// Drawn by scripts/make-pet-pack; committed so that the server needs no drawing tools.
export const DEFAULT_PACK_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'pack')

const NAME_RE = /^[A-Za-z0-9._-]+$/

// A pack folder from disk; the listed sizes and digests are those of the files as they are.
function folderPack(dir) {
  const manifest = JSON.parse(readFileSync(path.join(dir, 'manifest.json'), 'utf8'))
  const assets = path.join(dir, 'assets')
  const names = Array.isArray(manifest.files)
    ? manifest.files.map((f) => (Array.isArray(f) ? f[0] : f.name))
    : readdirSync(assets)
  const files = new Map()
  for (const name of names) {
    if (typeof name !== 'string' || !NAME_RE.test(name) || name === '.' || name === '..')
      throw new Error(`bad pack file name ${name}`)
    const p = path.join(assets, name)
    if (!statSync(p).isFile()) throw new Error(`not a file: ${p}`)
    files.set(name, readFileSync(p))
  }
  delete manifest.files
  return { manifest, files }
}

let ownPack

function digest(buf) {
  return createHash('sha256').update(buf).digest('hex')
}

// One server's pack: the manifest it answers and the bytes of each asset, changeable by the test controls.
export class Pack {
  constructor(dir) {
    // A folder of the caller's is read at once so that a broken one fails at start; ours waits for its first
    // use and is read once per process (it does not change while the tests run).
    this.base = dir ? folderPack(dir) : null
    this.touches = 0
  }

  get files() {
    this.load()
    return this._files
  }

  get manifestBase() {
    this.load()
    return this._manifest
  }

  load() {
    if (this._files) return
    const base = this.base ?? (ownPack ??= folderPack(DEFAULT_PACK_DIR))
    this._manifest = structuredClone(base.manifest)
    this._files = new Map(base.files)
  }

  manifest() {
    return {
      ...this.manifestBase,
      files: [...this.files].map(([name, buf]) => ({ name, size: buf.length, sha256: digest(buf) })),
    }
  }

  file(name) {
    return this.files.get(name) ?? null
  }

  // { version, touch: [names], remove: [names], files: {name: base64} }
  change({ version, touch, remove, files } = {}) {
    if (version !== undefined) {
      if (typeof version !== 'number' || !Number.isFinite(version)) throw new TypeError('version must be a number')
      this.manifestBase.version = version
    }
    for (const name of touch ?? []) {
      const buf = this.files.get(name)
      if (!buf) throw new TypeError(`no such file ${name}`)
      this.touches += 1
      this.files.set(
        name,
        name.endsWith('.png') ? withTextChunk(buf, `rev ${this.touches}`) : Buffer.concat([buf, Buffer.from('\n')]),
      )
    }
    for (const name of remove ?? []) this.files.delete(name)
    for (const [name, b64] of Object.entries(files ?? {})) {
      if (!NAME_RE.test(name)) throw new TypeError(`bad file name ${name}`)
      if (typeof b64 !== 'string') throw new TypeError(`file ${name} must be base64 text`)
      this.files.set(name, Buffer.from(b64, 'base64'))
    }
  }
}

export function contentTypeOf(name) {
  if (name.endsWith('.png')) return 'image/png'
  if (name.endsWith('.json')) return 'application/json'
  if (name.endsWith('.webp')) return 'image/webp'
  return 'application/octet-stream'
}
