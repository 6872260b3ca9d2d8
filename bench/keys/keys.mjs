// Key-watch latency from an injected key press to the float page's tidlo-key listener, and the CPU
// that typing costs the program, its helper and its web process.
import { spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startEnv, sleep, waitFor } from '../../tests/e2e/lib/env.js'
import { startApp } from '../../tests/e2e/lib/app.js'
import { helpers, watching } from '../../tests/e2e/lib/keys.js'
import { descendants, exeName, processTable } from '../../tests/e2e/lib/procs.js'

const seconds = Number(process.argv[2]) || 30
const rate = 20
const idleSeconds = 10
const here = path.dirname(fileURLToPath(import.meta.url))

// User and system time of a process in ms.
function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100
}

function inject(env, count, intervalMs) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', [path.join(here, 'inject.py'), String(count), String(intervalMs)], {
      env: env.vars(),
      stdio: ['ignore', 'pipe', 'inherit'],
    })
    let out = ''
    child.stdout.on('data', (d) => (out += d))
    child.on('error', reject)
    child.on('exit', (code) =>
      code === 0 ? resolve(out.trim().split('\n').map(Number)) : reject(new Error(`inject.py ended with ${code}`)),
    )
  })
}

const env = await startEnv()
try {
  const world = { env, ...(await startApp(env)) }
  const w = await watching(world)
  const { session, pid } = world
  await session.execute(`
    window.__downs = [];
    return Promise.resolve(window.__TIDLO_BRIDGE__.listen('tidlo-key', (e) => {
      if (e.payload.down) window.__downs.push(performance.timeOrigin + performance.now())
    }))`)
  const table = processTable()
  const procs = {
    program: [pid],
    helper: helpers(pid),
    'web process': descendants(pid, table).filter((p) => exeName(table.get(p)) === 'WebKitWebProcess'),
  }
  const sample = () =>
    Object.fromEntries(Object.entries(procs).map(([k, pids]) => [k, pids.reduce((s, p) => s + cpuMs(p), 0)]))

  const idle0 = sample()
  await sleep(idleSeconds * 1000)
  const idle1 = sample()

  const count = seconds * rate
  const before = sample()
  const pressed = await inject(env, count, 1000 / rate)
  await waitFor(
    `${count} presses in the page`,
    async () => (await session.execute('return window.__downs.length')) >= count,
    {
      timeout: 10000,
    },
  )
  const after = sample()
  const seen = await session.execute('return window.__downs')
  if (seen.length !== pressed.length) throw new Error(`${pressed.length} presses but ${seen.length} events`)

  const latencies = pressed.map((t, i) => seen[i] - t).sort((a, b) => a - b)
  const at = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))]
  console.log(
    `key press to tidlo-key listener over ${count} presses: median ${at(0.5).toFixed(2)} ms, ` +
      `p99 ${at(0.99).toFixed(2)} ms, max ${latencies[latencies.length - 1].toFixed(2)} ms ` +
      `(the page's clock is coarse, about 1 ms)`,
  )
  console.log(`CPU while typing ${rate} keys/s for ${seconds} s (idle rate subtracted), 10 ms ticks:`)
  for (const k of Object.keys(procs)) {
    const typing = after[k] - before[k]
    const idle = ((idle1[k] - idle0[k]) / idleSeconds) * seconds
    console.log(
      `  ${k.padEnd(12)} ${typing.toFixed(0).padStart(6)} ms (${((typing / (seconds * 1000)) * 100).toFixed(2)}% of a core), ` +
        `idle ${idle.toFixed(0)} ms, cost ${(typing - idle).toFixed(0)} ms`,
    )
  }
  await w.clear()
  await session.deleteSession().catch(() => {})
} finally {
  await env.stop()
}
