// Start-up time and memory of the program beside the same page in eight Chromium app windows.
//   node bench/startup/startup.mjs [--runs N] [--warmup N] [--settle MS] [--json FILE] [--only ours|chromium]
import http from 'node:http'
import { readFile, mkdir, writeFile, rm } from 'node:fs/promises'
import { existsSync, lstatSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { performance } from 'node:perf_hooks'
import { startEnv, waitFor, sleep, within } from '../../tests/e2e/lib/env.js'
import { appPath, LABELS } from '../../tests/e2e/lib/app.js'
import { descendants, pssOfPids, pidsWithEnv } from '../../tests/e2e/lib/procs.js'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`)
  return i > 0 ? process.argv[i + 1] : fallback
}
const RUNS = Number(option('runs', 3))
const WARMUP = Number(option('warmup', 1))
const SETTLE_MS = Number(option('settle', 3000))
const DIST = path.resolve(option('dist', path.join(root, 'build/dist')))
const CHROMIUM = option('chromium', process.env.CHROMIUM ?? 'chromium')
const ONLY = option('only', null) // 'ours' or 'chromium', for trying one side
const JSON_OUT = option('json', null)

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.jpg': 'image/jpeg',
  '.gif': 'image/gif',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.wasm': 'application/wasm',
  '.txt': 'text/plain',
  '.mp3': 'audio/mpeg',
}

// Runs first in every Chromium window: a stand-in bridge (the page has no native side here, every call is
// refused), and a report to the server once the first frame has been painted.
const PROBE = `<script>(function () {
  var label = new URLSearchParams(location.search).get('bench-label') || 'main';
  var refuse = function () { return Promise.reject('not available'); };
  window.__TIDLO_BRIDGE__ = Object.freeze({
    label: label, invoke: refuse, listen: function () { return Promise.resolve(0); },
    unlisten: function () { return Promise.resolve(); }, convertFileSrc: function (p) { return p; }
  });
  requestAnimationFrame(function () { requestAnimationFrame(function () {
    fetch('/__first-frame?label=' + encodeURIComponent(label), { method: 'POST' });
  }); });
})();</script>`

// The built page over HTTP, index.html with the probe; unknown paths answer index.html as the program does.
async function pageServer() {
  const index = (await readFile(path.join(DIST, 'index.html'), 'utf8')).replace(/<head[^>]*>/i, (m) => m + PROBE)
  const frames = []
  const server = http.createServer(async (req, res) => {
    if (process.env.BENCH_DEBUG) console.error('page server:', req.method, req.url)
    const url = new URL(req.url, 'http://x')
    if (url.pathname === '/__first-frame') {
      frames.push({ at: performance.now(), label: url.searchParams.get('label') })
      res.writeHead(204)
      res.end()
      return
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '')
    const file = path.join(DIST, rel)
    if (
      rel !== '/' &&
      rel !== '/index.html' &&
      file.startsWith(DIST + path.sep) &&
      existsSync(file) &&
      lstatSync(file).isFile()
    ) {
      res.writeHead(200, { 'content-type': MIME[path.extname(file)] ?? 'application/octet-stream' })
      res.end(await readFile(file))
      return
    }
    res.writeHead(200, { 'content-type': MIME['.html'], 'cache-control': 'no-store' })
    res.end(index)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return { url: `http://127.0.0.1:${server.address().port}/index.html`, frames, close: () => server.close() }
}

// Fresh per-run folders, so every run starts with empty storage.
async function runDirs(env, tag) {
  const base = path.join(env.dirs.root, tag)
  const d = {
    HOME: path.join(base, 'home'),
    XDG_DATA_HOME: path.join(base, 'data'),
    XDG_CONFIG_HOME: path.join(base, 'config'),
    XDG_STATE_HOME: path.join(base, 'state'),
    XDG_CACHE_HOME: path.join(base, 'cache'),
    XDG_RUNTIME_DIR: path.join(base, 'runtime'),
  }
  for (const dir of Object.values(d)) await mkdir(dir, { recursive: true, mode: 0o700 })
  return { base, vars: d }
}

// Everything a run started: the tree below `pid` plus whatever carries the run's marker.
function runPids(pid, marker) {
  return [...new Set([pid, ...descendants(pid), ...pidsWithEnv('TIDLO_BENCH_RUN', marker)])]
}

function killAll(pids) {
  for (const p of pids) {
    try {
      process.kill(p, 'SIGKILL')
    } catch {
      /* gone */
    }
  }
}

async function measureOurs(env, tag) {
  const { base, vars } = await runDirs(env, tag)
  const t0 = performance.now()
  const child = env.spawn('tidlo-app', appPath(), [], {
    env: { ...vars, TIDLO_TRACE_FIRST_FRAME: '1', TIDLO_BENCH_RUN: tag },
  })
  const m = await child.waitForOutput('stderr', /tidlo-trace first-frame main (\d+(?:\.\d+)?)/, { timeout: 30000 })
  const wallMs = performance.now() - t0
  await sleep(Math.max(0, t0 + SETTLE_MS - performance.now()))
  const pids = runPids(child.pid, tag)
  const pss = pssOfPids(pids)
  await child.stop()
  killAll(pidsWithEnv('TIDLO_BENCH_RUN', tag))
  await rm(base, { recursive: true, force: true })
  return { firstFrameMs: Number(m[1]), wallMs, pssKb: pss.totalKb, byName: pss.byName, processes: pids.length }
}

function chromiumArgs(url, userDataDir) {
  const args = [
    `--app=${url}`,
    `--user-data-dir=${userDataDir}`,
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-gpu',
    '--password-store=basic',
    '--disable-backgrounding-occluded-windows',
  ]
  if (process.getuid?.() === 0) args.push('--no-sandbox')
  return args
}

async function measureChromium(env, server, tag) {
  const { base, vars } = await runDirs(env, tag)
  const udd = path.join(base, 'chromium-profile')
  server.frames.length = 0
  const runEnv = { ...vars, TIDLO_BENCH_RUN: tag }
  const urlFor = (label) => `${server.url}?bench-label=${label}`
  const t0 = performance.now()
  const first = env.spawn('chromium', CHROMIUM, chromiumArgs(urlFor(LABELS[0]), udd), { env: runEnv })
  // The others join the first browser once it holds the profile.
  await waitFor(
    'chromium to take the profile',
    () => {
      if (!first.running) throw new Error(`chromium exited${first.describeTail()}`)
      return existsSync(path.join(udd, 'SingletonLock')) || existsSync(path.join(udd, 'SingletonSocket'))
    },
    { timeout: 20000, interval: 10 },
  )
  const joiners = LABELS.slice(1).map((label) =>
    env.spawn(`chromium ${label}`, CHROMIUM, chromiumArgs(urlFor(label), udd), { env: runEnv }),
  )
  await waitFor("main's first frame in chromium", () => server.frames.some((f) => f.label === 'main'), {
    timeout: 30000,
    interval: 5,
  })
  const firstFrameMs = server.frames.find((f) => f.label === 'main').at - t0
  await sleep(Math.max(0, t0 + SETTLE_MS - performance.now()))
  const allPaintedMs = server.frames.length >= LABELS.length ? server.frames[LABELS.length - 1].at - t0 : null
  const pids = runPids(first.pid, tag)
  const pss = pssOfPids(pids)
  const windows = new Set(server.frames.map((f) => f.label)).size
  await Promise.all(joiners.map((j) => within(j.exited, 5000)))
  await first.stop(5000)
  killAll(pidsWithEnv('TIDLO_BENCH_RUN', tag))
  await rm(base, { recursive: true, force: true })
  return {
    firstFrameMs,
    wallMs: firstFrameMs,
    allPaintedMs,
    pssKb: pss.totalKb,
    byName: pss.byName,
    processes: pids.length,
    windowsPainted: windows,
  }
}

const median = (xs) => {
  const s = xs.filter((x) => x != null).sort((a, b) => a - b)
  if (!s.length) return null
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
}
const ms = (x) => (x == null || Number.isNaN(x) ? '—' : `${x.toFixed(0)} ms`)
const ratio = (r) => (r == null || !Number.isFinite(r) ? '—' : r.toFixed(2))
const mb = (kb) => (kb == null || Number.isNaN(kb) ? '—' : `${(kb / 1024).toFixed(1)} MB`)

async function main() {
  if (ONLY !== 'chromium' && !existsSync(appPath())) throw new Error(`${appPath()} is not built`)
  if (!existsSync(path.join(DIST, 'index.html'))) throw new Error(`${DIST}/index.html is missing (the build makes it)`)
  const env = await startEnv()
  const server = await pageServer()
  const results = { ours: [], chromium: [] }
  try {
    for (let i = 0; i < WARMUP + RUNS; i++) {
      const counted = i >= WARMUP
      const ours = ONLY === 'chromium' ? {} : await measureOurs(env, `ours-${i}`)
      const chr = ONLY === 'ours' ? {} : await measureChromium(env, server, `chromium-${i}`)
      const what = counted ? `run ${i - WARMUP + 1}` : 'warm-up'
      const line = []
      if (ONLY !== 'chromium')
        line.push(
          `ours first frame ${ms(ours.firstFrameMs)} (wall ${ms(ours.wallMs)}), PSS ${mb(ours.pssKb)} in ${ours.processes} processes`,
        )
      if (ONLY !== 'ours')
        line.push(
          `chromium first frame ${ms(chr.firstFrameMs)}, all ${chr.windowsPainted} painted at ${ms(chr.allPaintedMs)}, PSS ${mb(chr.pssKb)} in ${chr.processes} processes`,
        )
      console.log(`${what}: ${line.join(' | ')}`)
      if (counted) {
        results.ours.push(ours)
        results.chromium.push(chr)
      }
    }
  } finally {
    server.close()
    await env.stop()
  }
  const med = (side, key) => median(results[side].map((r) => r[key]))
  const summary = {
    runs: RUNS,
    settleMs: SETTLE_MS,
    ours: { firstFrameMs: med('ours', 'firstFrameMs'), wallMs: med('ours', 'wallMs'), pssKb: med('ours', 'pssKb') },
    chromium: {
      firstFrameMs: med('chromium', 'firstFrameMs'),
      allPaintedMs: med('chromium', 'allPaintedMs'),
      pssKb: med('chromium', 'pssKb'),
    },
  }
  const div = (a, b) => (a == null || b == null ? null : a / b)
  summary.ratio = {
    firstFrame: div(summary.ours.firstFrameMs, summary.chromium.firstFrameMs),
    wall: div(summary.ours.wallMs, summary.chromium.firstFrameMs),
    pss: div(summary.ours.pssKb, summary.chromium.pssKb),
  }
  const lastOurs = results.ours.at(-1)?.byName ?? {}
  const lastChr = results.chromium.at(-1)?.byName ?? {}
  const share = (by) =>
    Object.entries(by)
      .sort((a, b) => b[1] - a[1])
      .map(([n, kb]) => `${n} ${mb(kb)}`)
      .join(', ')
  console.log(`
medians of ${RUNS} runs (PSS sampled ${SETTLE_MS} ms after start)
                      ours (tidlo-app)     chromium (8 --app windows)   ours/chromium
first frame of main   ${ms(summary.ours.firstFrameMs).padEnd(20)} ${ms(summary.chromium.firstFrameMs).padEnd(28)} ${ratio(summary.ratio.firstFrame)}
  (wall from spawn)   ${ms(summary.ours.wallMs).padEnd(20)} ${''.padEnd(28)} ${ratio(summary.ratio.wall)}
all windows painted   ${'(7 views hidden)'.padEnd(20)} ${ms(summary.chromium.allPaintedMs).padEnd(28)}
PSS, whole tree       ${mb(summary.ours.pssKb).padEnd(20)} ${mb(summary.chromium.pssKb).padEnd(28)} ${ratio(summary.ratio.pss)}
ours by process (last run): ${share(lastOurs)}
chromium by process (last run): ${share(lastChr)}`)
  if (JSON_OUT) await writeFile(JSON_OUT, JSON.stringify({ summary, results }, null, 2))
}

main().catch((e) => {
  console.error(`bench/startup: ${e.message}`)
  process.exit(1)
})
