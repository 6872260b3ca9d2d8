import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import vue from '@vitejs/plugin-vue'
import { defineConfig } from 'vite'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

// The page and the native program carry one version; the CMake project line is where it lives.
function appVersion() {
  if (process.env.TIDLO_VERSION) return process.env.TIDLO_VERSION
  const cmake = readFileSync(here('../CMakeLists.txt'), 'utf8')
  const m = /project\s*\(\s*tidlo-app\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)/.exec(cmake)
  if (!m) throw new Error('no "project(tidlo-app VERSION x.y.z" line in ../CMakeLists.txt')
  return m[1]
}

// Where the page talks to its server; the default host is a placeholder that never resolves.
const serverBase = process.env.TIDLO_SERVER_BASE || 'https://tidlo.example.invalid:8443/admin-api'

// The moment the page was built, as ISO 8601 UTC text; SOURCE_DATE_EPOCH keeps rebuilds identical.
function buildTime() {
  if (process.env.TIDLO_BUILD_TIME) return new Date(process.env.TIDLO_BUILD_TIME).toISOString()
  if (process.env.SOURCE_DATE_EPOCH) return new Date(Number(process.env.SOURCE_DATE_EPOCH) * 1000).toISOString()
  return new Date().toISOString()
}

// The framework's modules each ship as a chunk of their own: built as extra entries, they exist
// (with their exports) whether or not the page uses them yet. The event module is not an entry:
// it is the group below, which also takes the bridge access everything else builds on.
const frameworkChunks = ['window', 'webviewWindow', 'dpi', 'process', 'autostart', 'opener', 'notification']

// The main window's view is loaded on its own (each window loads only its view), but main's first
// frame waits for it: the page fetches its code from the start, beside the entry's own.
function preloadMainView() {
  const entry = 'src/views/MainView.vue'
  return {
    name: 'tidlo-preload-main-view',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        if (!ctx.bundle) return html
        const chunks = Object.values(ctx.bundle).filter((c) => c.type === 'chunk')
        const view = chunks.find((c) => c.facadeModuleId && c.facadeModuleId.endsWith(entry))
        if (!view) throw new Error(`no chunk for ${entry}`)
        const byName = new Map(chunks.map((c) => [c.fileName, c]))
        const files = new Set()
        const walk = (c) => {
          if (files.has(c.fileName)) return
          files.add(c.fileName)
          for (const dep of c.imports) if (byName.has(dep)) walk(byName.get(dep))
        }
        walk(view)
        const present = new Set([...html.matchAll(/(?:src|href)="\/([^"]+)"/g)].map((m) => m[1]))
        return [...files]
          .filter((f) => !present.has(f))
          .map((f) => ({
            tag: 'link',
            attrs: { rel: 'modulepreload', crossorigin: true, href: `/${f}` },
            injectTo: 'head',
          }))
      },
    },
  }
}

export default defineConfig({
  plugins: [vue(), preloadMainView()],
  define: {
    __TIDLO_VERSION__: JSON.stringify(appVersion()),
    __TIDLO_SERVER_BASE__: JSON.stringify(serverBase),
    __TIDLO_BUILD_TIME__: JSON.stringify(buildTime()),
  },
  build: {
    outDir: process.env.TIDLO_DIST_DIR || '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        index: here('index.html'),
        ...Object.fromEntries(frameworkChunks.map((n) => [n, here(`src/framework/${n}.js`)])),
      },
      preserveEntrySignatures: 'exports-only',
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        codeSplitting: {
          groups: [{ name: 'event', test: /[\\/]src[\\/]framework[\\/](core|event)\.js$/ }],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.js'],
  },
})
