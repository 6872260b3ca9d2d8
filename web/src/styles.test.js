import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const SRC = dirname(fileURLToPath(import.meta.url))

function sources(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return sources(path)
    return /\.(vue|css)$/.test(entry.name) ? [path] : []
  })
}

describe("the page's styles", () => {
  // A backdrop blur repaints everything under it on each frame, which without a GPU costs whole
  // cores; only the windows' glass layers (drawn from their style modules) ask for one.
  it('blur nothing behind a card, bar or panel', () => {
    const blurred = sources(SRC)
      .filter((path) => /backdrop-filter/.test(readFileSync(path, 'utf8')))
      .map((path) => relative(SRC, path))
    expect(blurred).toEqual([])
  })
})
