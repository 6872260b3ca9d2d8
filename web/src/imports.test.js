import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it } from 'vitest'
import { findForwardingModules, findImportCycles, findWindowCrossings } from '../scripts/check-imports.mjs'

const SRC = dirname(fileURLToPath(import.meta.url))

describe("the page's modules", () => {
  it('import one another without a circle', () => {
    expect(findImportCycles(SRC)).toEqual([])
  })

  it('each do something besides passing on names', () => {
    expect(findForwardingModules(SRC)).toEqual([])
  })

  it("reach into another window's folder only where the crossing is listed", () => {
    expect(findWindowCrossings(SRC)).toEqual([])
  })
})

let root = null
afterEach(() => {
  if (root) rmSync(root, { recursive: true, force: true })
  root = null
})

function tree(files) {
  root = mkdtempSync(join(tmpdir(), 'check-imports-'))
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, name)), { recursive: true })
    writeFileSync(join(root, name), text)
  }
  return root
}

describe('the circle finder', () => {
  // [case, files, circles]
  it.each([
    [
      'two modules that import each other',
      {
        'a.js': "import { b } from './b.js'\nexport const a = 1\n",
        'b.js': "import { a } from './a.js'\nexport const b = 2\n",
      },
      [['a.js', 'b.js']],
    ],
    [
      'a circle through a re-export, a multi-line import and a folder',
      {
        'core/x.js': "export { y } from '../views/y.js'\n",
        'views/y.js': "import {\n  z,\n  w,\n} from './z.js'\nexport const y = z + w\n",
        'views/z.js': "import { x } from '../core/x'\nexport const z = 1\nexport const w = 2\n",
      },
      [['core/x.js', 'views/y.js', 'views/z.js']],
    ],
    [
      "a circle through a component's script and a bare import",
      {
        'A.vue': "<template><div /></template>\n<script setup>\nimport './side.js'\n</script>\n",
        'side.js': "import A from './A.vue'\nexport default A\n",
      },
      [['A.vue', 'side.js']],
    ],
    [
      'a module that imports itself',
      {
        'self.js': "import * as me from './self.js'\nexport const x = me\n",
      },
      [['self.js']],
    ],
    [
      'a chain without a circle',
      {
        'a.js': "import { b } from './b.js'\nimport { ref } from 'vue'\n",
        'b.js': "import data from './data.json'\nexport const b = data\n",
        'data.json': '{}',
      },
      [],
    ],
    [
      'a lazy import back',
      {
        'a.js': "import { b } from './b.js'\nexport const a = b\n",
        'b.js': "export const b = () => import('./a.js')\n",
      },
      [],
    ],
  ])('%s', (_name, files, circles) => {
    expect(findImportCycles(tree(files))).toEqual(circles)
  })
})

describe('the forwarding finder', () => {
  // [case, files, forwarding modules]
  it.each([
    [
      're-exports under a header comment',
      {
        'hooks.js': "// Stand-ins.\nexport { a } from './a.js'\nexport * from './b.js'\n",
        'a.js': 'export const a = 1\n',
        'b.js': 'export const b = 2\n',
      },
      ['hooks.js'],
    ],
    [
      'a multi-line re-export and a default passed on',
      {
        'index.js': "export {\n  a,\n  default as B,\n} from './a.js'\n",
        'a.js': 'export const a = 1\nexport default a\n',
      },
      ['index.js'],
    ],
    [
      'a module with a re-export beside its own code',
      {
        'rules.js': "export { a } from './a.js'\nexport const own = 2\n",
        'a.js': 'export const a = 1\n',
      },
      [],
    ],
    [
      'a module that imports and then exports what it made',
      {
        'use.js': "import { a } from './a.js'\nexport const twice = a * 2\n",
        'a.js': 'export const a = 1\n',
      },
      [],
    ],
  ])('%s', (_name, files, forwarding) => {
    expect(findForwardingModules(tree(files))).toEqual(forwarding)
  })
})

describe('the window crossing finder', () => {
  // [case, files, allowed crossings, crossings]
  it.each([
    [
      "a window's module importing from another window's folder",
      {
        'float/Panel.vue': "<script setup>\nimport { rule } from '../views/todos/rules.js'\n</script>\n",
        'views/todos/rules.js': 'export const rule = 1\n',
      },
      [],
      ['float/Panel.vue -> views/todos/rules.js'],
    ],
    [
      "one view's folder importing from another's, lazily too",
      {
        'views/notes/NotesView.vue': "<script setup>\nconst editor = () => import('../todos/Editor.vue')\n</script>\n",
        'views/todos/Editor.vue': '<template><div /></template>\n',
      },
      [],
      ['views/notes/NotesView.vue -> views/todos/Editor.vue'],
    ],
    [
      "the main window's shell importing a view",
      {
        'views/MainView.vue': "<script setup>\nimport TodosView from './todos/TodosView.vue'\n</script>\n",
        'views/todos/TodosView.vue': '<template><div /></template>\n',
      },
      [],
      ['views/MainView.vue -> views/todos/TodosView.vue'],
    ],
    [
      'a listed crossing',
      {
        'views/detail/DetailView.vue': "<script setup>\nimport Editor from '../todos/Editor.vue'\n</script>\n",
        'views/detail/DetailView.test.js': "import Editor from '../todos/Editor.vue'\n",
        'views/todos/Editor.vue': '<template><div /></template>\n',
      },
      [['views/detail/DetailView', 'views/todos/Editor.vue', 'embeds it']],
      [],
    ],
    [
      "a window's own folder and the shared ones, either way",
      {
        'quickpop/View.vue':
          "<script setup>\nimport { a } from '../core/a.js'\nimport Bar from '../components/Bar.vue'\nimport { row } from './rows.js'\n</script>\n",
        'quickpop/rows.js': 'export const row = 1\n',
        'core/a.js': "import { row } from '../quickpop/rows.js'\nexport const a = row\n",
        'components/Bar.vue': '<template><div /></template>\n',
      },
      [],
      [],
    ],
  ])('%s', (_name, files, allowed, crossings) => {
    expect(findWindowCrossings(tree(files), allowed)).toEqual(crossings)
  })
})
