// CPU time of the program and its web processes with the plain ball and with the cat, idle and with
// the pointer moving across the screen, as percent of one core.
//   node bench/pet/pet.mjs [--seconds S] [--settle S]
import { readFileSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import { performance } from 'node:perf_hooks'
import { startEnv, waitFor, sleep } from '../../tests/e2e/lib/env.js'
import { requireApp, spawnApp, startApp } from '../../tests/e2e/lib/app.js'
import { descendants, processTable, exeName } from '../../tests/e2e/lib/procs.js'
import { floatGeometry, installPack, xdotool } from '../../tests/e2e/lib/pet.js'

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`)
  return i > 0 ? process.argv[i + 1] : fallback
}
const SECONDS = Math.max(5, Number(option('seconds', 60)))
// After the window has its form: the page has loaded, the cat has started and the first draws are over.
const SETTLE_S = Math.max(0, Number(option('settle', 10)))
const IDLE_TARGET = 2
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100

requireApp()

// utime + stime of one process in clock ticks (all its threads), null when it is gone.
function ticksOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    return Number(f[11]) + Number(f[12])
  } catch {
    return null
  }
}

// pid -> { name, ticks } for the program and everything below it.
function treeTicks(root) {
  const table = processTable()
  const out = new Map()
  for (const pid of [root, ...descendants(root, table)]) {
    const p = table.get(pid)
    const t = ticksOf(pid)
    if (p && t !== null && p.state !== 'Z') out.set(pid, { name: exeName(p), ticks: t })
  }
  return out
}

// Ticks used between two readings, per executable name; processes started meanwhile count from 0.
function used(before, after) {
  const byName = {}
  let total = 0
  for (const [pid, a] of after) {
    const d = a.ticks - (before.get(pid)?.ticks ?? 0)
    byName[a.name] = (byName[a.name] ?? 0) + d
    total += d
  }
  return { total, byName }
}

const pct = (ticks, seconds) => (ticks / CLK_TCK / seconds) * 100

// The pointer across the whole screen, row after row, in 20 ms steps for `seconds`: one xdotool run.
function sweepArgs(seconds) {
  const args = []
  const steps = Math.round((seconds * 1000) / 20)
  for (let i = 0; i < steps; i++) {
    const row = Math.floor(i / 96)
    const col = i % 96
    const x = row % 2 ? 1900 - col * 20 : 10 + col * 20
    const y = 40 + ((row * 97) % 1000)
    args.push('mousemove', x, y, 'sleep', '0.02')
  }
  return args
}

/**
 * Measures the tree of `pid` for SECONDS: the mean and the highest one-second figure, and per name.
 * With `moving`, the pointer sweeps the screen meanwhile.
 */
async function measure(env, pid, { moving }) {
  let sweep = null
  if (moving) {
    sweep = xdotool(env, sweepArgs(SECONDS + 5), { timeout: (SECONDS + 60) * 1000 }).catch((e) => e)
    await sleep(1000)
  }
  const first = treeTicks(pid)
  const t0 = performance.now()
  let last = first
  const perSecond = []
  for (let s = 1; s <= SECONDS; s++) {
    await sleep(Math.max(0, t0 + s * 1000 - performance.now()))
    const now = treeTicks(pid)
    perSecond.push(pct(used(last, now).total, 1))
    last = now
  }
  perSecond.sort((a, b) => a - b)
  const peak = perSecond.at(-1)
  const median = perSecond[perSecond.length >> 1]
  const seconds = (performance.now() - t0) / 1000
  const all = used(first, last)
  if (sweep) {
    const r = await sweep
    if (r instanceof Error) throw r
  }
  const byName = Object.fromEntries(Object.entries(all.byName).map(([n, t]) => [n, pct(t, seconds)]))
  return { mean: pct(all.total, seconds), peak, median, byName }
}

// One start of the program without the driver, with the form stored; runs `phases` and stops it.
async function run(env, form, phases) {
  const app = spawnApp(env)
  const size = form === 'cat' ? { width: 196, height: 186 } : { width: 64, height: 64 }
  await waitFor(
    `the ${form} at ${size.width} x ${size.height}`,
    async () => {
      const g = await floatGeometry(env)
      return g?.shown && g.width === size.width && g.height === size.height
    },
    { timeout: 30000 },
  )
  await sleep(SETTLE_S * 1000)
  const out = {}
  for (const [name, opts] of phases) {
    const g = await floatGeometry(env)
    if (!(g?.shown && g.width >= 64)) throw new Error(`the float window is gone before "${name}"`)
    // Away from the cat and off its path before each idle phase.
    if (!opts.moving) await xdotool(env, ['mousemove', '--sync', 5, 1075])
    out[name] = await measure(env, app.pid, opts)
  }
  await app.child.stop()
  return out
}

// Stores the form for the next start: the float window collapsed, the cat form on or off.
async function storeForm(env, cat) {
  const { session } = await startApp(env)
  await session.windowByLabel('float')
  await session.execute(
    `localStorage.setItem('tidlo-float-ball', '1'); localStorage.setItem('tidlo-cat-skin', arguments[0]); return true`,
    [cat ? '1' : '0'],
  )
  await session.deleteSession()
  await sleep(500)
}

const fmt = (r) =>
  `${r.mean.toFixed(2).padStart(6)} %  (median second ${r.median.toFixed(1).padStart(5)} %, highest ${r.peak.toFixed(1).padStart(5)} %)`
const signed = (v) => `${v < 0 ? '-' : '+'}${Math.abs(v).toFixed(2)}`
const parts = (r) =>
  Object.entries(r.byName)
    .sort((a, b) => b[1] - a[1])
    .map(([n, v]) => `${n} ${v.toFixed(2)}`)
    .join(', ')

const env = await startEnv()
try {
  await installPack(env)
  const phases = [
    ['idle', { moving: false }],
    ['pointer', { moving: true }],
  ]
  await storeForm(env, false)
  const plain = await run(env, 'ball', phases)
  await storeForm(env, true)
  const cat = await run(env, 'cat', phases)

  console.log(
    `pet CPU: the program and all its processes, percent of one core over ${SECONDS} s each, ` +
      `after ${SETTLE_S} s of settling; ${CLK_TCK} ticks/s`,
  )
  console.log(`plain ball idle            ${fmt(plain.idle)}   [${parts(plain.idle)}]`)
  console.log(`cat idle                   ${fmt(cat.idle)}   [${parts(cat.idle)}]`)
  console.log(`  beside the plain ball: ${signed(cat.idle.mean - plain.idle.mean)} points`)
  console.log(
    `  target: idle cat under ${IDLE_TARGET} % of one core: ${cat.idle.mean < IDLE_TARGET ? 'met' : 'MISSED'}`,
  )
  console.log(`plain ball, pointer moving ${fmt(plain.pointer)}   [${parts(plain.pointer)}]`)
  console.log(`cat, pointer moving        ${fmt(cat.pointer)}   [${parts(cat.pointer)}]`)
  console.log(`  beside the plain ball: ${signed(cat.pointer.mean - plain.pointer.mean)} points`)
  // A spike: a second of the moving pointer far above what the idle cat takes in its busiest second.
  const spike = cat.pointer.peak > Math.max(2 * cat.idle.peak, cat.idle.peak + 5)
  console.log(
    `  target: moving pointer, no spike (no second above twice the idle cat's highest, or 5 points over it): ` +
      `${spike ? 'MISSED' : 'met'}`,
  )
} finally {
  await env.stop()
}
