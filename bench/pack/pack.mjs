// Throughput of the program's pet pack install beside curl fetching the same files from the same server.
//   node bench/pack/pack.mjs [--runs N] [--warmup N] [--time-limit S]
import { spawn } from 'node:child_process'
import { createHash } from 'node:crypto'
import { mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { performance } from 'node:perf_hooks'
import { startEnv, within } from '../../tests/e2e/lib/env.js'
import { requireApp, startApp } from '../../tests/e2e/lib/app.js'
import { startServer } from '../../tests/server/server.mjs'

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`)
  return i > 0 ? process.argv[i + 1] : fallback
}
const RUNS = Math.max(1, Number(option('runs', 5)))
const WARMUP = Math.max(0, Number(option('warmup', 1)))
const TIME_LIMIT_MS = Number(option('time-limit', 120)) * 1000
// One install or one curl run that takes longer than this is a fault, not a measurement.
const STEP_LIMIT_MS = 60000

requireApp()

const digest = (buf) => createHash('sha256').update(buf).digest('hex')

async function json(res) {
  const body = await res.json()
  if (body.code !== 0) throw new Error(`${res.url}: code ${body.code} ${body.msg}`)
  return body.data
}

// Every listed file in `dir` with the listed size and digest, and nothing else: a run that left out a file
// or wrote a wrong one is not counted.
async function checkFolder(dir, files, what) {
  const names = (await readdir(dir)).sort()
  const want = files.map((f) => f.name).sort()
  if (names.join('\n') !== want.join('\n'))
    throw new Error(`${what}: ${names.length} files in ${dir}, the pack lists ${want.length}`)
  for (const f of files) {
    const buf = await readFile(path.join(dir, f.name))
    if (buf.length !== f.size || digest(buf) !== f.sha256) throw new Error(`${what}: ${f.name} differs from the pack`)
  }
}

// The same requests the install sends, one after another over one connection, to files in `dir`.
async function curlOnce(dir, config) {
  const t0 = performance.now()
  const child = spawn('curl', ['-q', '--config', config], { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  const exit = new Promise((resolve) => {
    child.on('error', (e) => resolve({ error: e }))
    child.on('exit', (code, signal) => resolve({ code, signal }))
  })
  const r = await within(exit, STEP_LIMIT_MS)
  const ms = performance.now() - t0
  if (r === undefined) {
    child.kill('SIGKILL')
    throw new Error(`curl took over ${STEP_LIMIT_MS} ms`)
  }
  if (r.error) throw new Error(`curl did not start: ${r.error.message}`)
  if (r.code !== 0) throw new Error(`curl exited with ${r.code ?? r.signal}: ${stderr.trim()}`)
  return ms
}

async function installOnce(session, args) {
  const r = await session.execute(
    `const [args] = arguments;
     const t0 = performance.now();
     return window.__TIDLO_BRIDGE__.invoke('download_cat_pack', args)
       .then((value) => ({ value, ms: performance.now() - t0 }), (refused) => ({ refused: String(refused) }));`,
    [args],
    { timeout: STEP_LIMIT_MS },
  )
  if (r.refused !== undefined) throw new Error(`download_cat_pack refused: ${r.refused}`)
  return r
}

function stats(times, bytes) {
  const s = [...times].sort((a, b) => a - b)
  const median = s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2
  const mbps = (ms) => bytes / 1e6 / (ms / 1000)
  return { min: s[0], median, max: s[s.length - 1], mbps: mbps(median), mbpsBest: mbps(s[0]) }
}

const row = (name, st) =>
  `${name.padEnd(9)} min ${st.min.toFixed(1).padStart(7)} ms  median ${st.median.toFixed(1).padStart(7)} ms  ` +
  `max ${st.max.toFixed(1).padStart(7)} ms  ${st.mbps.toFixed(1).padStart(7)} MB/s (median)  ` +
  `${st.mbpsBest.toFixed(1).padStart(7)} MB/s (best)`

const started = performance.now()
const server = await startServer({ port: 0, seed: 'accounts' })
const env = await startEnv()
try {
  // The page talks to this server too, so nothing leaves the loopback.
  env.setVar('TIDLO_TEST_SERVER_BASE', server.apiBase)
  const signIn = await json(
    await fetch(`${server.apiBase}/system/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'tenant-id': '1' },
      body: JSON.stringify({ username: 'demo', password: 'demo123' }),
    }),
  )
  const token = signIn.accessToken
  const manifest = await json(
    await fetch(`${server.apiBase}/vintra/tidlo/cat/manifest`, {
      headers: { authorization: `Bearer ${token}`, 'tenant-id': '1' },
    }),
  )
  const files = manifest.files
  const bytes = files.reduce((n, f) => n + f.size, 0)
  const args = { baseUrl: server.apiBase, token, tenantId: '1', manifest: JSON.stringify(manifest), files, keep: [] }

  const curlDir = path.join(env.dirs.root, 'curl-out')
  const config = path.join(env.dirs.root, 'curl.conf')
  const quote = (s) => `"${s.replace(/[\\"]/g, '\\$&')}"`
  await writeFile(
    config,
    [
      '--fail',
      '--silent',
      '--show-error',
      '--noproxy "*"',
      `--max-time ${STEP_LIMIT_MS / 1000}`,
      `--header ${quote(`Authorization: Bearer ${token}`)}`,
      `--header ${quote('tenant-id: 1')}`,
      ...files.flatMap((f) => [
        `url = ${quote(`${server.apiBase}/vintra/tidlo/cat/asset?name=${f.name}`)}`,
        `output = ${quote(f.name)}`,
      ]),
      '',
    ].join('\n'),
  )

  const { session } = await startApp(env)
  await session.windowByLabel('main')
  const packDir = path.join(env.dirs.appData, 'cat-pack')

  const installs = []
  const curls = []
  const limitHit = () => performance.now() - started > TIME_LIMIT_MS
  for (let i = 0; i < WARMUP + RUNS; i++) {
    if (i > WARMUP && limitHit()) break
    // Every run starts with nothing installed and an empty folder for curl, so both fetch every file.
    await rm(packDir, { recursive: true, force: true })
    await rm(curlDir, { recursive: true, force: true })
    await mkdir(curlDir)
    // Alternating which goes first spreads any drift of the machine over both.
    const order = i % 2 ? ['curl', 'install'] : ['install', 'curl']
    for (const which of order) {
      if (which === 'install') {
        const r = await installOnce(session, args)
        if (r.value !== packDir) throw new Error(`download_cat_pack answered ${r.value}, not ${packDir}`)
        await checkFolder(path.join(packDir, 'assets'), files, 'install')
        if (i >= WARMUP) installs.push(r.ms)
      } else {
        const ms = await curlOnce(curlDir, config)
        await checkFolder(curlDir, files, 'curl')
        if (i >= WARMUP) curls.push(ms)
      }
    }
  }

  const ours = stats(installs, bytes)
  const theirs = stats(curls, bytes)
  console.log(
    `pet pack: ${files.length} files, ${(bytes / 1e6).toFixed(2)} MB from ${server.url} over loopback; ` +
      `${installs.length} timed runs each after ${WARMUP} warm-up`,
  )
  console.log(row('install', ours))
  console.log(row('curl', theirs))
  console.log(
    `throughput ratio install/curl (medians): ${(ours.mbps / theirs.mbps).toFixed(2)}; ` +
      `install time is ${(ours.median / theirs.median).toFixed(2)} x curl's`,
  )
  console.log("(install: the command's call to its answer, in the page; curl: process start to exit)")
  await session.deleteSession().catch(() => {})
} finally {
  await env.stop()
  await server.close()
}
