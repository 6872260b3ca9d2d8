// Checks how the page's modules import each other: no circle of static imports (`import … from`,
// `export … from` and bare `import '…'` lines of .js and .vue files; a lazy `import()` runs later
// and closes none), and no module that only passes on another's names. Run directly it prints
// what it found and exits 1 when there is anything.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, extname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const WALKED = new Set(['.js', '.mjs', '.vue'])
const STATIC_FROM = /(?:^|[\n;])\s*(?:import|export)\b[^'"`;]*?\bfrom\s*(['"])([^'"\n]+)\1/g
const BARE_IMPORT = /(?:^|[\n;])\s*import\s*(['"])([^'"\n]+)\1/g
const SCRIPT_BLOCK = /<script\b[^>]*>([\s\S]*?)<\/script>/g
const COMMENT = /\/\*[\s\S]*?\*\/|^\s*\/\/.*$/gm
const RE_EXPORT = /export\s*(?:\*(?:\s+as\s+[\w$]+)?|\{[^}]*\})\s*from\s*(['"])[^'"\n]+\1\s*;?/g

function sourceOf(file) {
  const text = readFileSync(file, 'utf8')
  return extname(file) === '.vue' ? [...text.matchAll(SCRIPT_BLOCK)].map((m) => m[1]).join('\n') : text
}

// The relative specifiers a module imports statically, in the order they appear.
export function staticImports(code) {
  const found = []
  for (const pattern of [STATIC_FROM, BARE_IMPORT]) {
    for (const m of code.matchAll(pattern)) found.push({ at: m.index, spec: m[2] })
  }
  return found.sort((a, b) => a.at - b.at).map((f) => f.spec).filter((s) => s.startsWith('./') || s.startsWith('../'))
}

function resolveImport(from, spec) {
  const base = resolve(dirname(from), spec)
  for (const candidate of [base, `${base}.js`, `${base}.vue`, join(base, 'index.js')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate
  }
  return null
}

function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return filesUnder(path)
    return WALKED.has(extname(entry.name)) ? [path] : []
  })
}

// Circles of imports among the modules under `root`, each as the list of its files (relative to
// `root`) from the one first reached; every set of modules that import each other shows up.
export function findImportCycles(root) {
  const graph = new Map()
  for (const file of filesUnder(root)) {
    const targets = staticImports(sourceOf(file)).map((spec) => resolveImport(file, spec))
    graph.set(file, targets.filter((t) => t !== null && WALKED.has(extname(t))))
  }

  const cycles = new Map()
  const state = new Map()
  const path = []
  function visit(file) {
    state.set(file, 'open')
    path.push(file)
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 'open') {
        const loop = path.slice(path.indexOf(next)).map((f) => relative(root, f))
        const key = [...loop].sort().join('\n')
        if (!cycles.has(key)) cycles.set(key, loop)
      } else if (!state.has(next)) {
        visit(next)
      }
    }
    path.pop()
    state.set(file, 'done')
  }
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file)
  return [...cycles.values()]
}

// The .js modules under `root` (relative to it) whose whole code is re-exports of other modules.
export function findForwardingModules(root) {
  return filesUnder(root).filter((file) => {
    if (extname(file) !== '.js') return false
    const code = readFileSync(file, 'utf8').replace(COMMENT, '')
    const rest = code.replace(RE_EXPORT, '')
    return rest !== code && rest.trim() === ''
  }).map((file) => relative(root, file)).sort()
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '../src'))
  const cycles = findImportCycles(root)
  const forwarding = findForwardingModules(root)
  for (const loop of cycles) console.log(`import circle: ${[...loop, loop[0]].join(' -> ')}`)
  for (const file of forwarding) console.log(`only forwards names: ${file}`)
  process.exit(cycles.length + forwarding.length > 0 ? 1 : 0)
}
