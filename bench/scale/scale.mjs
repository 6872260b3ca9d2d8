// The program against a test server holding many to-dos: sign-in to the first painted to-dos view,
// switching smart lists, scrolling "全部" to its end, ticking a to-do there, the float panel's "全部"
// tab, memory and event-loop stalls at idle; each beside the same run with few to-dos. The runs
// share one shader cache of the GL driver, filled by a first run at the largest size, as a user's
// machine has it after the first start; that first run is reported beside. Storage is fresh in
// every run.
//   node bench/scale/scale.mjs [--sizes 100,10000] [--idle MS] [--stall MS] [--later MS] [--json FILE] [--cold]
// --cold: no first run, every run with an empty shader cache.
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { existsSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { startServer } from '../../tests/server/server.mjs'
import { appPath, startApp } from '../../tests/e2e/lib/app.js'
import { startEnv, sleep, waitFor } from '../../tests/e2e/lib/env.js'
import { descendants, pssOfPids } from '../../tests/e2e/lib/procs.js'
import { serverControl } from '../../tests/e2e/lib/scale.js'
import { typeSignIn } from '../../tests/e2e/lib/signin.js'

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`)
  return i > 0 ? process.argv[i + 1] : fallback
}
const SIZES = option('sizes', '100,10000').split(',').map(Number)
const IDLE_MS = Number(option('idle', 10000))
const STALL_MS = Number(option('stall', 30000))
const LATER_MS = Number(option('later', 60000))
const JSON_OUT = option('json', null)
const COLD = process.argv.includes('--cold')
const TARGETS = { switchMs: 100, scrollFrameMs: 100, pssMb: 300, stallMs: 50 }
const TICK_WATCH_MS = 4000
// The seeded to-dos were last changed a day ago, as a kept list is: changed within the sync
// cursor's overlap, every sync would bring all of them again.
const SEED_AGE_MS = 24 * 3600 * 1000

// In the page: `window.__bench.frameAfter(action)` runs the action and notes, on the page's own
// clock, how long until the frame that shows its result has been drawn (the task after that
// frame's animation callbacks). Results land in `window.__bench.result`, read by polling.
const PAGE_TOOLS = `
window.__bench = window.__bench || {
  result: null,
  signInAt: null,
  frameAfter(action) {
    this.result = null;
    const t0 = performance.now();
    action();
    requestAnimationFrame(() => setTimeout(() => { this.result = performance.now() - t0; }, 0));
  },
  whenShown(css) {
    this.result = null;
    const t0 = this.signInAt;
    const look = () => {
      if (!document.querySelector(css)) return requestAnimationFrame(look);
      requestAnimationFrame(() => setTimeout(() => { this.result = performance.now() - t0; }, 0));
    };
    look();
  },
  scrollToEnd(css) {
    this.result = null;
    const el = document.querySelector(css);
    el.scrollTop = 0;
    const step = Math.max(el.clientHeight, Math.ceil(el.scrollHeight / 400));
    let last = null;
    let worst = 0;
    let frames = 0;
    const frame = (t) => {
      if (last !== null) { worst = Math.max(worst, t - last); frames += 1; }
      last = t;
      if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
        this.result = { worst, frames, height: el.scrollHeight };
        return;
      }
      el.scrollTop += step;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  },
  stalls(ms) {
    this.result = null;
    const every = 5;
    let last = performance.now();
    let worst = 0;
    const end = last + ms;
    const tick = () => {
      const now = performance.now();
      worst = Math.max(worst, now - last - every);
      last = now;
      if (now < end) setTimeout(tick, every);
      else this.result = worst;
    };
    setTimeout(tick, every);
  },
  // Ticks the first open to-do shown and watches the longest gap between frames for \`ms\`: the
  // redraw, the store's answer and the other windows' pulls that follow share one web process.
  tickGap(ms) {
    this.result = null;
    const check = document.querySelector('.todo-row:not(.done) .row-check');
    let last = performance.now();
    let worst = 0;
    const end = last + ms;
    const frame = (t) => {
      worst = Math.max(worst, t - last);
      last = t;
      if (t < end) requestAnimationFrame(frame);
      else this.result = worst;
    };
    check.click();
    requestAnimationFrame(frame);
  },
};
if (!window.__benchClicks) {
  window.__benchClicks = true;
  document.addEventListener('click', (e) => {
    if (e.target && e.target.id === 'loginBtn') window.__bench.signInAt = performance.now();
  }, true);
}`

async function result(session, what, timeout = 60000) {
  return waitFor(what, () => session.execute('return window.__bench && window.__bench.result'), {
    timeout,
    interval: 50,
  })
}

async function inPage(session, script, args, what, timeout) {
  await session.execute(PAGE_TOOLS)
  await session.execute(script, args)
  return result(session, what, timeout)
}

async function smartSwitch(session, key) {
  return inPage(
    session,
    `window.__bench.frameAfter(() => document.querySelector('[data-smart-key="' + arguments[0] + '"] .smart-btn').click())`,
    [key],
    `the list ${key} drawn`,
  )
}

// `shaders`: the GL driver's shader cache folder this run shares with the others; null keeps the
// world's own, empty one.
async function measure(size, shaders) {
  const env = await startEnv()
  const server = await startServer({ port: 0, seed: 'accounts' })
  try {
    if (shaders) env.setVar('MESA_SHADER_CACHE_DIR', shaders)
    await serverControl(server, 'clock', { offsetMs: -SEED_AGE_MS })
    await serverControl(server, 'many-todos', { user: 'demo', count: size })
    await serverControl(server, 'clock', { offsetMs: 0 })
    env.setVar('TIDLO_TEST_SERVER_BASE', server.apiBase)
    const { session, pid } = await startApp(env)
    await session.windowByLabel('main')
    await session.execute(PAGE_TOOLS)

    // Sign-in: from the button press to the first frame with to-do rows.
    await typeSignIn(session, 'demo', 'demo123')
    await session.execute(`window.__bench.whenShown('.todos-view .todo-row')`)
    const signInMs = await result(session, 'the first to-dos after sign-in', 120000)
    await waitFor(
      'every to-do in the store',
      () =>
        session.execute(
          `return Number(document.querySelector('[data-smart-key="all"] .row-count')?.textContent) > 0.7 * arguments[0]`,
          [size],
        ),
      { timeout: 60000 },
    )
    await session.execute(`document.querySelector('.onboard-finish')?.click()`)
    await sleep(1000)

    const toAll = await smartSwitch(session, 'all')
    await sleep(500)
    const backToToday = await smartSwitch(session, 'today')
    await sleep(500)
    const againAll = await smartSwitch(session, 'all')
    await sleep(500)
    const scroll = await inPage(
      session,
      `window.__bench.scrollToEnd('.list-body')`,
      [],
      'the scroll to the end',
      180000,
    )
    const rowsDrawn = await session.execute(`return document.querySelectorAll('.todo-row').length`)
    // Twice: the first sync after a sign-in brings every item once, whatever their age.
    const ticks = []
    for (let i = 0; i < 2; i++) {
      ticks.push(
        await inPage(session, `window.__bench.tickGap(arguments[0])`, [TICK_WATCH_MS], 'the tick watch', 30000),
      )
      await sleep(1000)
    }

    await session.windowByLabel('float')
    await waitFor(
      'the float panel rows',
      () => session.execute(`return !!document.querySelector('.float-panel .todo-row')`),
      {
        timeout: 30000,
      },
    )
    const floatAll = await inPage(
      session,
      `window.__bench.frameAfter(() => document.querySelector('[data-tab="all"]').click())`,
      [],
      'the float tab drawn',
    )
    const floatCount = await session.execute(
      `return Number(document.querySelector('.todo-group .group-count').textContent)`,
    )

    await session.windowByLabel('main')
    await sleep(IDLE_MS)
    const pss = pssOfPids([pid, ...descendants(pid)])
    const stallMs = await inPage(
      session,
      `window.__bench.stalls(arguments[0])`,
      [STALL_MS],
      'the idle watch',
      STALL_MS + 30000,
    )
    // Garbage of the scroll goes back to the system lazily; a later sample shows what stays.
    await sleep(Math.max(0, LATER_MS - IDLE_MS - STALL_MS))
    const later = pssOfPids([pid, ...descendants(pid)])
    return {
      size,
      signInMs,
      toAllMs: toAll,
      toTodayMs: backToToday,
      againAllMs: againAll,
      scrollWorstMs: scroll.worst,
      scrollFrames: scroll.frames,
      rowsDrawn,
      tickGapMs: ticks[1],
      firstTickGapMs: ticks[0],
      floatAllMs: floatAll,
      floatCount,
      pssKb: pss.totalKb,
      pssLaterKb: later.totalKb,
      byName: pss.byName,
      stallMs,
    }
  } finally {
    await server.close()
    await env.stop()
  }
}

const ms = (x) => (x == null ? '—' : `${x.toFixed(0)} ms`)
const mb = (kb) => (kb == null ? '—' : `${(kb / 1024).toFixed(1)} MB`)

function printTable(title, runs) {
  const head = ['', ...runs.map((r) => `${r.size} to-dos`), 'target']
  const rows = [
    ['sign-in to first to-dos', (r) => ms(r.signInMs), ''],
    ['"今天" → "全部"', (r) => ms(r.toAllMs), `< ${TARGETS.switchMs} ms`],
    ['"全部" → "今天"', (r) => ms(r.toTodayMs), `< ${TARGETS.switchMs} ms`],
    ['"今天" → "全部" again', (r) => ms(r.againAllMs), `< ${TARGETS.switchMs} ms`],
    [
      'scroll "全部", worst frame',
      (r) => `${ms(r.scrollWorstMs)} (${r.scrollFrames} frames)`,
      `< ${TARGETS.scrollFrameMs} ms`,
    ],
    ['rows in the page at the end', (r) => String(r.rowsDrawn), ''],
    [
      `tick a to-do there, longest frame gap in ${TICK_WATCH_MS / 1000} s`,
      (r) => `${ms(r.tickGapMs)} (first after sign-in ${ms(r.firstTickGapMs)})`,
      '',
    ],
    ['float "全部" tab', (r) => `${ms(r.floatAllMs)} (count ${r.floatCount})`, `< ${TARGETS.switchMs} ms`],
    [`PSS, whole tree, ${IDLE_MS / 1000} s idle`, (r) => mb(r.pssKb), `< ${TARGETS.pssMb} MB`],
    [`PSS, whole tree, ${LATER_MS / 1000} s idle`, (r) => mb(r.pssLaterKb), ''],
    [`longest stall in ${STALL_MS / 1000} s idle`, (r) => ms(r.stallMs), `< ${TARGETS.stallMs} ms`],
  ]
  const table = [head, ...rows.map(([name, f, target]) => [name, ...runs.map(f), target])]
  const widths = head.map((_, c) => Math.max(...table.map((row) => row[c].length)))
  console.log('')
  console.log(`${title}:`)
  for (const row of table) console.log(row.map((cell, c) => cell.padEnd(widths[c])).join('  '))
  for (const r of runs)
    console.log(
      `${r.size} to-dos by process: ${Object.entries(r.byName)
        .sort((a, b) => b[1] - a[1])
        .map(([n, kb]) => `${n} ${mb(kb)}`)
        .join(', ')}`,
    )
}

async function main() {
  if (!existsSync(appPath())) throw new Error(`${appPath()} is not built`)
  // One shader cache for the whole invocation, gone with it (also when it is cut short).
  const shaders = COLD ? null : await mkdtemp(path.join(os.tmpdir(), 'tidlo-scale-shaders-'))
  const dropShaders = () => shaders && rmSync(shaders, { recursive: true, force: true })
  process.once('exit', dropShaders)
  try {
    let firstRun = null
    if (shaders) {
      firstRun = await measure(Math.max(...SIZES), shaders)
      console.log(
        `first run, empty shader cache, ${firstRun.size} to-dos: ${JSON.stringify({ ...firstRun, byName: undefined })}`,
      )
    }
    const runs = []
    for (const size of SIZES) {
      const r = await measure(size, shaders)
      console.log(`${size} to-dos: ${JSON.stringify({ ...r, byName: undefined })}`)
      runs.push(r)
    }
    if (firstRun) printTable('first run, empty shader cache', [firstRun])
    printTable(shaders ? 'shader cache warm, as after the first run' : 'every run with an empty shader cache', runs)
    if (JSON_OUT)
      await writeFile(JSON_OUT, JSON.stringify({ shaderCache: shaders ? 'warm' : 'empty', firstRun, runs }, null, 2))
  } finally {
    if (shaders) await rm(shaders, { recursive: true, force: true })
  }
}

main().catch((e) => {
  console.error(`bench/scale: ${e.message}`)
  process.exit(1)
})
