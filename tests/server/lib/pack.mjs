// The pet pack the server offers: a small generated one, or a pack folder (manifest.json + assets/) from disk.
import { createHash } from 'node:crypto'
import { readFileSync, readdirSync, statSync } from 'node:fs'
import path from 'node:path'
import { encodePng, encodeRaw, withTextChunk } from './png.mjs'

const NAME_RE = /^[A-Za-z0-9._-]+$/

// Atlas geometry of the generated pack: cell sizes as the page's sheet table has them, few cells each.
const ATLASES = [
  ['blink', 'blink.png', 247, 300, 3, 3],
  ['sleep', 'sleep.png', 360, 192, 4, 4],
  ['walk', 'walk.png', 320, 160, 5, 20],
  ['sleepchain', 'sleepchain.png', 360, 192, 16, 16],
  ['yawn', 'yawn.png', 247, 300, 1, 1],
  ['earflick', 'earflick.png', 247, 300, 1, 1],
  ['lift', 'lift.png', 194, 188, 8, 8],
  ['tilt', 'tilt.png', 436, 337, 10, 10],
  ['lookback', 'lookback.png', 247, 300, 1, 1],
  ['smile', 'smile.png', 247, 300, 1, 1],
  ['meowc', 'meowc.png', 247, 300, 1, 1],
  ['qelout', 'qelout.png', 247, 300, 1, 1],
  ['qelin', 'qelin.png', 247, 300, 1, 1],
  ['tailpoke', 'tailpoke.png', 247, 300, 1, 1],
  ['bonk', 'bonk.png', 247, 300, 1, 1],
  ['wind', 'wind.png', 247, 300, 1, 1],
  ['peek', 'peek.png', 247, 300, 1, 1],
  ['back', 'back.png', 247, 300, 1, 1],
  ['hum', 'hum.png', 247, 300, 1, 1],
  ['bootswim', 'bootswim.png', 247, 300, 1, 1],
  ['type', 'type.png', 300, 300, 11, 22],
]

const KEY_ROWS = [
  ['`', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 'Backspace'],
  ['Tab', 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']', '\\'],
  ['A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', "'", 'Enter'],
  ['Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '/'],
  ['Space'],
]
const KEYBOARD_W = 520
const KEYBOARD_H = 180

// A dark blob per cell on a transparent ground, its size changing with the cell so frames differ.
function sheetPng(fw, fh, cols, n) {
  const rows = Math.ceil(n / cols)
  const width = fw * cols
  const stride = width * 4 + 1
  const raw = Buffer.alloc(stride * fh * rows)
  for (let cell = 0; cell < n; cell++) {
    const ox = (cell % cols) * fw
    const oy = Math.floor(cell / cols) * fh
    const rx = fw * (0.3 + 0.1 * Math.sin(cell))
    const ry = fh * 0.35
    for (let y = 0; y < fh; y++) {
      const dy = (y - fh * 0.6) / ry
      if (dy * dy > 1) continue
      const half = Math.floor(rx * Math.sqrt(1 - dy * dy))
      const row = (oy + y) * stride + 1
      const x0 = Math.max(0, Math.ceil(fw / 2 - half))
      const x1 = Math.min(fw, Math.ceil(fw / 2 + half))
      if (x1 > x0) raw.fill(BLOB, row + (ox + x0) * 4, row + (ox + x1) * 4)
    }
  }
  return encodeRaw(width, fh * rows, raw, true, 1)
}

const BLOB = Buffer.from([24, 24, 28, 255])

function keyCaps() {
  const keys = []
  const unit = 34
  KEY_ROWS.forEach((row, r) => {
    let x = 6 + r * 8
    for (const id of row) {
      const w = id === 'Space' ? unit * 7 : id.length > 1 ? unit * 1.6 : unit
      keys.push({ id, cap: [Math.round(x), 6 + r * unit, Math.round(w - 3), unit - 3] })
      x += w
    }
  })
  return keys
}

function keyboardPng(caps) {
  return encodePng(
    KEYBOARD_W,
    KEYBOARD_H,
    (x, y) => {
      for (const {
        cap: [cx, cy, w, h],
      } of caps) {
        if (x >= cx && x < cx + w && y >= cy && y < cy + h) return [250, 250, 252, 255]
      }
      return [200, 204, 212, 255]
    },
    { alpha: true },
  )
}

let generated

// The generated pack, built once per process: { manifest (without files), files: Map name → bytes }.
function generatedPack() {
  if (generated) return generated
  const files = new Map()
  const cat = {}
  files.set('cat_sit.png', sheetPng(247, 300, 1, 1))
  cat.sit = { file: 'cat_sit.png', w: 247, h: 300 }
  for (const [name, file, fw, fh, cols, n] of ATLASES) {
    files.set(file, sheetPng(fw, fh, cols, n))
    const atlas = { file, fw, fh, cols, n, ms: Array.from({ length: n }, () => 90) }
    if (name === 'type') Object.assign(atlas, { ax: 150, ay: 300, kbd: { w: 260, dx: -130, dy: -60 } })
    cat[name] = atlas
  }
  const caps = keyCaps()
  files.set('keyboard.png', keyboardPng(caps))
  files.set('keyboard_keys.json', Buffer.from(JSON.stringify({ keys: caps })))
  generated = {
    manifest: {
      version: 1,
      cat,
      keyboard: { file: 'keyboard.png', keys: 'keyboard_keys.json', w: KEYBOARD_W, h: KEYBOARD_H },
    },
    files,
  }
  return generated
}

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

function digest(buf) {
  return createHash('sha256').update(buf).digest('hex')
}

// One server's pack: the manifest it answers and the bytes of each asset, changeable by the test controls.
export class Pack {
  constructor(dir) {
    // A folder is read at once so that a broken one fails at start; the generated pack waits for its first use.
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
    const base = this.base ?? generatedPack()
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
