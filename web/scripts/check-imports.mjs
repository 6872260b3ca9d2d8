// Checks how the page's modules import each other: no circle of static imports (`import … from`,
// `export … from` and bare `import '…'` lines of .js and .vue files; a lazy `import()` runs later
// and closes none), no module that only passes on another's names, and no window's folder reaching
// into another's beyond the listed crossings. Run directly it prints what it found and exits 1
// when there is anything.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, extname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const WALKED = new Set(['.js', '.mjs', '.vue'])
const STATIC_FROM = /(?:^|[\n;])\s*(?:import|export)\b[^'"`;]*?\bfrom\s*(['"])([^'"\n]+)\1/g
const BARE_IMPORT = /(?:^|[\n;])\s*import\s*(['"])([^'"\n]+)\1/g
const SCRIPT_BLOCK = /<script\b[^>]*>([\s\S]*?)<\/script>/g
const COMMENT = /\/\*[\s\S]*?\*\/|^\s*\/\/.*$/gm
const RE_EXPORT = /export\s*(?:\*(?:\s+as\s+[\w$]+)?|\{[^}]*\})\s*from\s*(['"])[^'"\n]+\1\s*;?/g
const LAZY_IMPORT = /\bimport\s*\(\s*(['"])([^'"\n]+)\1\s*\)/g

// The windows' folders; what more than one window uses lives outside them (core/, components/,
// backgrounds/, framework/).
const WINDOW_FOLDERS = ['views', 'float', 'popovers', 'quickpop', 'pet']

// Where one window's folder may import from another's: [importer, imported, why]; each is a path
// under the root or the start of one, '' for any module.
export const ALLOWED_CROSSINGS = Object.freeze([
  ['views/MainView', 'views/', 'the main window embeds its frame and every view'],
  ['views/detail/DetailView', 'views/todos/TodoEditor.vue', 'the detail view embeds the to-do editor'],
  ['', 'popovers/launchers.js', 'a listing window opens a popover through its launcher'],
  ['views/frame/frame.js', 'float/floatRestore.js', 'the onboarding card shows the float window where it was'],
  ['views/petcenter/', 'pet/pack', 'the pet centre installs the pet pack and shows its state'],
  ['float/FloatView', 'pet/CatBall.vue', 'the collapsed float window shows the cat in place of the plain ball'],
  ['float/FloatView', 'pet/packLoader.js', 'the float window forgets the cached pet pack when it is updated'],
])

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
  return found
    .sort((a, b) => a.at - b.at)
    .map((f) => f.spec)
    .filter((s) => s.startsWith('./') || s.startsWith('../'))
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
    graph.set(
      file,
      targets.filter((t) => t !== null && WALKED.has(extname(t))),
    )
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

// The folder of the window a module (relative to the root) belongs to, or null for a shared one.
// Each view of the main window has its own folder under views/; the files right in views/ are
// the main window's shell.
function windowFolderOf(file) {
  const parts = file.split('/')
  if (!WINDOW_FOLDERS.includes(parts[0])) return null
  return parts[0] === 'views' && parts.length > 2 ? `views/${parts[1]}` : parts[0]
}

// The imports, lazy ones too, from one window's folder into another's that `allowed` does not
// list, as "importer -> imported" paths relative to `root`.
export function findWindowCrossings(root, allowed = ALLOWED_CROSSINGS) {
  const found = []
  for (const file of filesUnder(root)) {
    const from = relative(root, file)
    const home = windowFolderOf(from)
    if (home === null) continue
    const code = sourceOf(file)
    const specs = [
      ...staticImports(code),
      ...[...code.matchAll(LAZY_IMPORT)].map((m) => m[2]).filter((s) => s.startsWith('.')),
    ]
    for (const spec of specs) {
      const target = resolveImport(file, spec)
      if (target === null) continue
      const to = relative(root, target)
      const there = windowFolderOf(to)
      if (there === null || there === home) continue
      if (allowed.some(([a, b]) => from.startsWith(a) && to.startsWith(b))) continue
      found.push(`${from} -> ${to}`)
    }
  }
  return [...new Set(found)].sort()
}

// The .js modules under `root` (relative to it) whose whole code is re-exports of other modules.
export function findForwardingModules(root) {
  return filesUnder(root)
    .filter((file) => {
      if (extname(file) !== '.js') return false
      const code = readFileSync(file, 'utf8').replace(COMMENT, '')
      const rest = code.replace(RE_EXPORT, '')
      return rest !== code && rest.trim() === ''
    })
    .map((file) => relative(root, file))
    .sort()
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '../src'))
  const cycles = findImportCycles(root)
  const forwarding = findForwardingModules(root)
  const crossings = findWindowCrossings(root)
  for (const loop of cycles) console.log(`import circle: ${[...loop, loop[0]].join(' -> ')}`)
  for (const file of forwarding) console.log(`only forwards names: ${file}`)
  for (const crossing of crossings) console.log(`into another window's folder: ${crossing}`)
  process.exit(cycles.length + forwarding.length + crossings.length > 0 ? 1 : 0)
}
