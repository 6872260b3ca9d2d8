// Start-up time and memory of the program beside the same built page in Chromium app windows (one
// window, and eight as the program has), signed out and signed in to the same test server account.
// Both sides run the same probe at document start and report, on the wall clock, the first frame
// that holds main's content (and, signed in, the first with its to-dos). Storage is fresh in every run;
// shader caches are warm, as on a user's machine after the first start: the warm-up runs fill them.
//   node bench/startup/startup.mjs [--runs N] [--pss-runs N] [--warmup N] [--settle MS] [--todos N] [--load N]
//        [--states signed-out,signed-in] [--sides ours,chromium1,chromium8] [--json FILE]
import http from 'node:http'
import { spawn } from 'node:child_process'
import { readFile, mkdir, writeFile, rm, cp, readdir, stat } from 'node:fs/promises'
import { existsSync, lstatSync, readFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startEnv, waitFor, sleep, within, APP_ID } from '../../tests/e2e/lib/env.js'
import { appPath, LABELS } from '../../tests/e2e/lib/app.js'
import { descendants, pssOfPids, pidsWithEnv } from '../../tests/e2e/lib/procs.js'
import { serverControl } from '../../tests/e2e/lib/scale.js'
import { startServer } from '../../tests/server/server.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const root = path.resolve(here, '../..')

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`)
  return i > 0 ? process.argv[i + 1] : fallback
}
const RUNS = Number(option('runs', 15))
const PSS_RUNS = Number(option('pss-runs', 3))
// At least one: the warm-up runs of each side and state fill the shader caches the counted runs find.
const WARMUP = Math.max(1, Number(option('warmup', 1)))
const SETTLE_MS = Number(option('settle', 10000))
const TODOS = Number(option('todos', 500))
const LOAD = Number(option('load', 0))
const STATES = option('states', 'signed-out,signed-in').split(',')
const SIDES = option('sides', 'ours,chromium1,chromium8').split(',')
const DIST = path.resolve(option('dist', path.join(root, 'build/dist')))
const CHROMIUM = option('chromium', process.env.CHROMIUM ?? 'chromium')
const JSON_OUT = option('json', null)
const TARGETS = { frameRatio: 0.5, pssRatio: 0.4, pssMb: 200 }
// A start this much later than its side's median counts as late.
const LATE_MS = 300

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.jpg': 'image/jpeg',
  '.gif': 'image/gif',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
  '.mp3': 'audio/mpeg',
}

// The program's own probe, word for word: its text lives in the framework's bridge scripts.
function programProbe() {
  const src = readFileSync(path.join(root, 'src/framework/bridge_script.cpp'), 'utf8')
  const m = /first_frame_script\(\)\s*\{[\s\S]*?R"JS\(([\s\S]*?)\)JS"/.exec(src)
  if (!m) throw new Error("no probe text in src/framework/bridge_script.cpp's first_frame_script()")
  return m[1]
}

// The page over HTTP: index.html with the stand-in and the probe first in <head>; unknown paths
// answer index.html as the program does.
async function pageServer(dist) {
  const index = await readFile(path.join(dist, 'index.html'), 'utf8')
  const standin = await readFile(path.join(here, 'standin.js'), 'utf8')
  const probe = programProbe()
  const frames = []
  const calls = new Map() // "cmd|how" -> windows that made it
  const configs = new Map() // run tag -> stand-in config
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x')
    if (url.pathname === '/__frame' && req.method === 'POST') {
      let body = ''
      for await (const c of req) body += c
      const [stage, at] = body.split(' ')
      frames.push({ run: url.searchParams.get('run'), label: url.searchParams.get('label'), stage, at: Number(at) })
      res.writeHead(204, { 'access-control-allow-origin': '*' })
      res.end()
      return
    }
    if (url.pathname === '/__call' && req.method === 'POST') {
      let body = ''
      for await (const c of req) body += c
      try {
        const { label, cmd, how } = JSON.parse(body)
        const key = `${cmd}|${how}`
        if (!calls.has(key)) calls.set(key, new Set())
        calls.get(key).add(label)
      } catch {
        /* not ours */
      }
      res.writeHead(204)
      res.end()
      return
    }
    const rel = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '')
    const file = path.join(dist, rel)
    if (
      rel !== '/' &&
      rel !== '/index.html' &&
      file.startsWith(dist + path.sep) &&
      existsSync(file) &&
      lstatSync(file).isFile()
    ) {
      res.writeHead(200, { 'content-type': MIME[path.extname(file)] ?? 'application/octet-stream' })
      res.end(await readFile(file))
      return
    }
    const run = url.searchParams.get('bench-run')
    const label = url.searchParams.get('bench-label') || 'main'
    const cfg = {
      ...(configs.get(run) ?? {}),
      label,
      labels: LABELS,
      benchOrigin: `http://127.0.0.1:${server.address().port}`,
    }
    const report = `/__frame?run=${encodeURIComponent(run)}&label=${encodeURIComponent(label)}`
    const post = `function (m) { fetch(${JSON.stringify(report)}, { method: 'POST', body: m }); }`
    const head =
      `<script>${standin}\ntidloBenchStandin(${JSON.stringify(cfg)});</script>` +
      `<script>(function (window) {${probe}})({ webkit: { messageHandlers: { tidloTrace: { postMessage: ${post} } } } });</script>`
    res.writeHead(200, { 'content-type': MIME['.html'], 'cache-control': 'no-store' })
    res.end(index.replace(/<head[^>]*>/i, (m) => m + head))
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const origin = `http://127.0.0.1:${server.address().port}`
  return { origin, url: `${origin}/index.html`, frames, calls, configs, close: () => server.close() }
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

// The sign-in record a signed-in start finds: a fresh session of the demo account for each run.
async function authRecord(api, state) {
  if (state !== 'signed-in') return null
  const res = await fetch(`${api.apiBase}/system/auth/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'tenant-id': '1' },
    body: JSON.stringify({ username: 'demo', password: 'demo123' }),
  })
  const body = await res.json()
  if (body?.code !== 0) throw new Error(`signing in to the test server: ${JSON.stringify(body)}`)
  return { token: body.data.accessToken, account: 'demo', refresh_token: body.data.refreshToken }
}

// Stages the run still waits for: the content, and signed in the to-dos as well.
const stagesFor = (state) => (state === 'signed-in' ? ['content', 'signed-in'] : ['content'])

// The GL driver's shader cache of a side: one folder for all its runs, as a user's machine keeps it.
async function shaderCache(env, side) {
  const dir = path.join(env.dirs.root, 'shader-cache', side)
  await mkdir(dir, { recursive: true, mode: 0o700 })
  return dir
}

// Chromium keeps its shader and GPU caches in the profile (which of them depends on its version): these
// are carried from a warm-up run into the later runs' fresh profiles; nothing else of the profile is.
const CHROMIUM_CACHES = [
  'GPUPersistentCache',
  'GrShaderCache',
  'ShaderCache',
  'GraphiteDawnCache',
  'Default/GPUCache',
  'Default/GrShaderCache',
  'Default/ShaderCache',
  'Default/GraphiteDawnCache',
  'Default/DawnGraphiteCache',
  'Default/DawnWebGPUCache',
]
const chromiumCacheStore = (env, side) => path.join(env.dirs.root, 'chromium-caches', side)

// Copies the cache folders of CHROMIUM_CACHES found below `from` to the same places below `to`.
async function copyChromiumCaches(from, to) {
  for (const rel of CHROMIUM_CACHES)
    if (existsSync(path.join(from, rel)))
      await cp(path.join(from, rel), path.join(to, rel), { recursive: true, force: true })
}

async function sizeKb(dir) {
  let kb = 0
  for (const e of await readdir(dir, { withFileTypes: true, recursive: true }).catch(() => []))
    if (e.isFile()) kb += (await stat(path.join(e.parentPath ?? e.path, e.name))).size / 1024
  return kb
}

async function measureOurs(env, api, state, tag, { sample }) {
  const { base, vars } = await runDirs(env, tag)
  const auth = await authRecord(api, state)
  if (auth) {
    const dir = path.join(vars.XDG_DATA_HOME, APP_ID)
    await mkdir(dir, { recursive: true, mode: 0o700 })
    await writeFile(path.join(dir, 'auth-cache.json'), JSON.stringify(auth), { mode: 0o600 })
  }
  const t0 = Date.now()
  const child = env.spawn('tidlo-app', appPath(), [], {
    env: {
      ...vars,
      MESA_SHADER_CACHE_DIR: await shaderCache(env, 'ours'),
      TIDLO_TRACE_FIRST_FRAME: '1',
      TIDLO_BENCH_RUN: tag,
      TIDLO_TEST_SERVER_BASE: api.apiBase,
    },
  })
  const at = {}
  try {
    for (const stage of stagesFor(state)) {
      const m = await child.waitForOutput('stderr', new RegExp(`tidlo-trace frame main ${stage} (\\d+)`), {
        timeout: 30000,
      })
      at[stage] = Number(m[1]) - t0
    }
    // Signed in, main shows the float window: its first frame, for the spread.
    if (state === 'signed-in') {
      const m = await child
        .waitForOutput('stderr', /tidlo-trace frame float content (\d+)/, { timeout: 5000 })
        .catch(() => null)
      at.float = m ? Number(m[1]) - t0 : null
    }
    let pss = null
    if (sample) {
      await sleep(Math.max(0, t0 + SETTLE_MS - Date.now()))
      pss = pssOfPids(runPids(child.pid, tag))
    }
    return { at, pssKb: pss?.totalKb ?? null, byName: pss?.byName ?? null }
  } finally {
    await child.stop()
    killAll(pidsWithEnv('TIDLO_BENCH_RUN', tag))
    await rm(base, { recursive: true, force: true })
  }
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
  if (process.env.BENCH_DEBUG) args.push('--enable-logging=stderr', '--v=0')
  return args
}

// `warmUp`: the run's caches become those of the side's later runs.
async function measureChromium(env, api, page, state, windows, tag, { sample, warmUp }) {
  const side = `chromium${windows}`
  const { base, vars } = await runDirs(env, tag)
  const udd = path.join(base, 'chromium-profile')
  const store = chromiumCacheStore(env, side)
  await mkdir(udd, { recursive: true, mode: 0o700 })
  if (existsSync(store)) await copyChromiumCaches(store, udd)
  page.configs.set(tag, { testServerBase: api.apiBase, auth: await authRecord(api, state) })
  const runEnv = { ...vars, MESA_SHADER_CACHE_DIR: await shaderCache(env, side), TIDLO_BENCH_RUN: tag }
  const urlFor = (label) => `${page.url}?bench-run=${tag}&bench-label=${label}`
  const mine = () => page.frames.filter((f) => f.run === tag && f.label === 'main')
  const t0 = Date.now()
  const first = env.spawn('chromium', CHROMIUM, chromiumArgs(urlFor(LABELS[0]), udd), { env: runEnv })
  const joiners = []
  try {
    if (windows > 1) {
      // The others join the first browser once it holds the profile.
      await waitFor(
        'chromium to take the profile',
        () => {
          if (!first.running) throw new Error(`chromium exited${first.describeTail()}`)
          return existsSync(path.join(udd, 'SingletonLock')) || existsSync(path.join(udd, 'SingletonSocket'))
        },
        { timeout: 20000, interval: 10 },
      )
      for (const label of LABELS.slice(1, windows))
        joiners.push(env.spawn(`chromium ${label}`, CHROMIUM, chromiumArgs(urlFor(label), udd), { env: runEnv }))
    }
    const at = {}
    for (const stage of stagesFor(state)) {
      await waitFor(`chromium's ${stage} frame`, () => mine().some((f) => f.stage === stage), {
        timeout: 30000,
        interval: 5,
      })
      at[stage] = mine().find((f) => f.stage === stage).at - t0
    }
    let pss = null
    if (sample) {
      await sleep(Math.max(0, t0 + SETTLE_MS - Date.now()))
      pss = pssOfPids(runPids(first.pid, tag))
    }
    return { at, pssKb: pss?.totalKb ?? null, byName: pss?.byName ?? null }
  } catch (e) {
    if (process.env.BENCH_DEBUG) console.error(first.stderr.slice(-6000), [...page.calls.keys()])
    throw e
  } finally {
    await Promise.all(joiners.map((j) => within(j.exited, 5000).catch(() => {})))
    await first.stop(5000)
    killAll(pidsWithEnv('TIDLO_BENCH_RUN', tag))
    if (warmUp) {
      await rm(store, { recursive: true, force: true })
      await mkdir(store, { recursive: true, mode: 0o700 })
      await copyChromiumCaches(udd, store)
    }
    await rm(base, { recursive: true, force: true })
    page.configs.delete(tag)
  }
}

// Busy loops beside the runs, for the spread under load.
function startLoad(n) {
  const kids = []
  for (let i = 0; i < n; i++) kids.push(spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }))
  return () => kids.forEach((k) => k.kill('SIGKILL'))
}

const sorted = (xs) => xs.filter((x) => x != null && Number.isFinite(x)).sort((a, b) => a - b)
const medianOf = (s) => (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2)
// Also the medians of the first and the second half of the runs: far apart, the median is not settled.
function stats(xs) {
  const s = sorted(xs)
  if (!s.length) return null
  const mid = medianOf(s)
  const half = Math.floor(xs.length / 2)
  const halves = half >= 2 ? [medianOf(sorted(xs.slice(0, half))), medianOf(sorted(xs.slice(half)))] : null
  return { min: s[0], median: mid, max: s.at(-1), n: s.length, late: s.filter((x) => x > mid + LATE_MS).length, halves }
}
const ms = (x) => (x == null ? '—' : `${x.toFixed(0)}`)
const mb = (kb) => (kb == null ? '—' : `${(kb / 1024).toFixed(0)}`)
const triple = (st, f) => (st ? `${f(st.min)} / ${f(st.median)} / ${f(st.max)}` : '—')
const ratio = (a, b) => (a == null || b == null || !b ? null : a / b)
const r2 = (r) => (r == null ? '—' : r.toFixed(2))
const mark = (r, target) => (r == null ? '' : r <= target ? ' (meets ≤ ' + target + ')' : ' (target ≤ ' + target + ')')

const SIDE_NAMES = { ours: 'tidlo-app', chromium1: 'chromium, 1 window', chromium8: 'chromium, 8 windows' }

async function main() {
  if (SIDES.includes('ours') && !existsSync(appPath())) throw new Error(`${appPath()} is not built`)
  if (!existsSync(path.join(DIST, 'index.html'))) throw new Error(`${DIST}/index.html is missing (the build makes it)`)
  const env = await startEnv()
  const page = await pageServer(DIST)
  const api = await startServer({ port: 0, seed: 'demo', origins: [page.origin] })
  if (TODOS > 0) await serverControl(api, 'many-todos', { user: 'demo', count: TODOS })
  const stopLoad = startLoad(LOAD)
  const results = {}
  const caches = {}
  const one = (side, state, tag, opts) =>
    side === 'ours'
      ? measureOurs(env, api, state, tag, opts)
      : measureChromium(env, api, page, state, Number(side.replace('chromium', '')), tag, opts)
  try {
    for (const state of STATES) {
      for (const side of SIDES) results[`${side} ${state}`] = { frames: [], pss: [], byName: null }
      // Sides take turns run by run, so a change in the machine's load falls on all of them.
      for (let i = 0; i < WARMUP + Math.max(RUNS, PSS_RUNS); i++) {
        const counted = i >= WARMUP
        const sample = counted && i - WARMUP < PSS_RUNS
        if (counted && i - WARMUP >= RUNS && !sample) continue
        const line = []
        for (const side of SIDES) {
          const r = await one(side, state, `${side}-${state}-${i}`, { sample, warmUp: !counted })
          const slot = results[`${side} ${state}`]
          if (counted && i - WARMUP < RUNS) slot.frames.push(r.at)
          if (sample) {
            slot.pss.push(r.pssKb)
            slot.byName = r.byName
          }
          const stages = Object.entries(r.at)
            .map(([k, v]) => `${k} ${ms(v)} ms`)
            .join(', ')
          line.push(`${side}: ${stages}${r.pssKb != null ? `, PSS ${mb(r.pssKb)} MB` : ''}`)
        }
        console.log(`${state} ${counted ? `run ${i - WARMUP + 1}` : 'warm-up'}: ${line.join(' | ')}`)
      }
    }
    // What the warm caches were at the end, so a side that keeps none shows.
    for (const side of SIDES) {
      const store = chromiumCacheStore(env, side)
      caches[side] = {
        glShaderCacheKb: await sizeKb(path.join(env.dirs.root, 'shader-cache', side)),
        profileCaches: side === 'ours' ? null : CHROMIUM_CACHES.filter((rel) => existsSync(path.join(store, rel))),
      }
    }
  } finally {
    stopLoad()
    page.close()
    await api.close()
    await env.stop()
  }

  const summary = {
    runs: RUNS,
    pssRuns: PSS_RUNS,
    warmUp: WARMUP,
    settleMs: SETTLE_MS,
    todos: TODOS,
    load: LOAD,
    caches,
    cases: {},
  }
  const out = []
  out.push('')
  out.push(
    `${RUNS} runs a case (${LOAD ? `${LOAD} busy loops beside, ` : ''}${os.cpus().length} cores, no GPU); ` +
      `PSS of the whole tree ${SETTLE_MS / 1000} s after start, ${PSS_RUNS} runs; signed in = demo account with ${TODOS} extra to-dos`,
  )
  out.push('figures are min / median / max; "late" = starts more than 300 ms after their median')
  out.push(
    `both sides run with warm shader caches and fresh storage: ${WARMUP} warm-up run${WARMUP > 1 ? 's' : ''} a side and state first, ` +
      "then the program keeps the GL driver's shader cache across its runs, chromium gets its warm-up's GPU caches in each fresh profile",
  )
  const kb = (x) => (x == null ? '—' : x < 1024 ? `${x.toFixed(0)} KB` : `${(x / 1024).toFixed(1)} MB`)
  out.push(
    `  caches at the end: ${SIDES.map((side) => {
      const c = caches[side]
      if (!c) return `${SIDE_NAMES[side]} —`
      const profile =
        c.profileCaches == null ? '' : `, profile ${c.profileCaches.length ? c.profileCaches.join(' ') : 'none'}`
      return `${SIDE_NAMES[side]}: GL driver ${kb(c.glShaderCacheKb)}${profile}`
    }).join('; ')}`,
  )
  for (const state of STATES) {
    out.push('')
    out.push(`${state}`)
    out.push(
      `  ${'side'.padEnd(22)}${stagesFor(state)
        .map((s) => `${s} frame, ms`.padEnd(26))
        .join('')}${'late'.padEnd(6)}PSS, MB`,
    )
    for (const side of SIDES) {
      const slot = results[`${side} ${state}`]
      const c = { pss: stats(slot.pss), byName: slot.byName }
      for (const stage of stagesFor(state)) c[stage] = stats(slot.frames.map((a) => a[stage]))
      summary.cases[`${side} ${state}`] = c
      const late = c.content ? `${c.content.late}/${c.content.n}` : '—'
      const halves = c.content?.halves ? `  (halves' medians ${c.content.halves.map(ms).join(' / ')})` : ''
      out.push(
        `  ${SIDE_NAMES[side].padEnd(22)}${stagesFor(state)
          .map((s) => triple(c[s], ms).padEnd(26))
          .join('')}${late.padEnd(6)}${triple(c.pss, mb).padEnd(16)}${halves}`,
      )
    }
    const c = (side) => summary.cases[`${side} ${state}`]
    if (SIDES.includes('ours') && state === 'signed-in') {
      const f = stats(results[`ours ${state}`].frames.map((a) => a.float))
      c('ours').float = f
      out.push(`  the program's float window, first frame, ms: ${triple(f, ms)}, late ${f ? `${f.late}/${f.n}` : '—'}`)
    }
    if (SIDES.includes('ours')) {
      for (const other of ['chromium1', 'chromium8']) {
        if (!SIDES.includes(other)) continue
        for (const stage of stagesFor(state)) {
          const r = ratio(c('ours')[stage]?.median, c(other)[stage]?.median)
          out.push(`  first ${stage} frame, ours / ${SIDE_NAMES[other]}: ${r2(r)}${mark(r, TARGETS.frameRatio)}`)
        }
      }
      if (SIDES.includes('chromium8')) {
        const r = ratio(c('ours').pss?.median, c('chromium8').pss?.median)
        const ourMb = c('ours').pss ? c('ours').pss.median / 1024 : null
        out.push(
          `  PSS, ours / ${SIDE_NAMES.chromium8}: ${r2(r)}${mark(r, TARGETS.pssRatio)}; ours ${ourMb == null ? '—' : ourMb.toFixed(0)} MB` +
            (ourMb == null
              ? ''
              : ourMb < TARGETS.pssMb
                ? ` (meets < ${TARGETS.pssMb} MB)`
                : ` (target < ${TARGETS.pssMb} MB)`),
        )
      }
    }
  }
  const share = (by) =>
    Object.entries(by ?? {})
      .sort((a, b) => b[1] - a[1])
      .map(([n, kb]) => `${n} ${mb(kb)}`)
      .join(', ')
  out.push('')
  for (const [k, c] of Object.entries(summary.cases))
    if (c.byName) out.push(`by process, ${k} (last sample, MB): ${share(c.byName)}`)
  // What Chromium's stand-in bridge answered, so no side is cheaper for work it skipped.
  const byHow = {}
  for (const [key, labels] of page.calls) {
    const cut = key.lastIndexOf('|')
    const [cmd, how] = [key.slice(0, cut), key.slice(cut + 1)]
    ;(byHow[how] ??= []).push(`${cmd} (${[...labels].join(' ')})`)
  }
  out.push('')
  out.push("chromium's stand-in bridge, by the calls the windows made:")
  out.push(`  answered from the same data as the program: ${(byHow.data ?? []).sort().join(', ') || 'none'}`)
  out.push(
    `  answered as the program does, without its effect on screen or disk: ${(byHow['no effect'] ?? []).sort().join(', ') || 'none'}`,
  )
  out.push(`  refused (no stand-in): ${(byHow.refused ?? []).sort().join(', ') || 'none'}`)
  out.push('  no tray, no key watch, no pet pack; the seven other windows are shown (the program keeps them hidden)')
  console.log(out.join('\n'))
  summary.standin = byHow
  if (JSON_OUT) await writeFile(JSON_OUT, JSON.stringify({ summary, results }, null, 2))
}

main().catch((e) => {
  console.error(`bench/startup: ${e.stack ?? e.message}`)
  process.exit(1)
})
