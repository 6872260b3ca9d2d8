// The shared web process: after it dies the views come back in one process again; a crash loop stops.
// The automation session ends with the web process, so these tests run the program on its own and
// read what its pages do from the daily log.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFile, readdir } from 'node:fs/promises'
import path from 'node:path'
import { spawnApp, requireApp, LABELS, JOBS } from './lib/app.js'
import { startEnv, waitFor, sleep, APP_ID } from './lib/env.js'
import { childrenNamed } from './lib/procs.js'

requireApp()
const T = { timeout: 120000 }

function webProcesses(pid) {
  return childrenNamed(pid, 'WebKitWebProcess').map((p) => p.pid)
}

async function logText(env) {
  const dir = path.join(env.dirs.state, APP_ID, 'logs')
  const files = (await readdir(dir).catch(() => [])).filter((f) => /^tidlo-\d{8}\.log$/.test(f)).sort()
  let text = ''
  for (const f of files) text += await readFile(path.join(dir, f), 'utf8')
  return text
}

// How often each window's page has started (each start logs its window through a native command).
async function startsByLabel(env) {
  const text = await logText(env)
  return Object.fromEntries(
    LABELS.map((l) => [
      l,
      text.split('\n').filter((line) => line.includes(`[INFO] [${l}] [STARTUP]`) && line.endsWith(`窗口=${l}`)).length,
    ]),
  )
}

const everyLabel = (n) => Object.fromEntries(LABELS.map((l) => [l, n]))

async function waitForStarts(env, n, what) {
  let seen
  await waitFor(
    what,
    async () => {
      seen = await startsByLabel(env)
      return LABELS.every((l) => seen[l] >= n)
    },
    { timeout: 30000, interval: 200 },
  ).catch((e) => {
    throw new Error(`${e.message}; starts so far: ${JSON.stringify(seen)}`)
  })
  return seen
}

// Whether the web process has loaded the program's own part, the one that hands malloc's free
// pages back.
const hasOwnPart = async (webPid) =>
  (await readFile(`/proc/${webPid}/maps`, 'utf8')).includes('/web-extensions/libtidlo-web-extension.so')

// Kills the one web process and answers its pid.
function killWebProcess(pid) {
  const web = webProcesses(pid)
  assert.equal(web.length, 1, `web processes before the kill: ${web.join(', ')}`)
  process.kill(web[0], 'SIGKILL')
  return web[0]
}

async function start(t) {
  const env = await startEnv()
  t.after(() => env.stop())
  const app = spawnApp(env)
  await waitForStarts(env, 1, 'every page started')
  return { env, app }
}

describe('web process', { concurrency: JOBS }, () => {
  test('after the web process is killed, the eight pages come back in one shared web process', T, async (t) => {
    const { env, app } = await start(t)
    assert.ok(await hasOwnPart(webProcesses(app.pid)[0]), "the program's part is in the first web process")
    const dead = killWebProcess(app.pid)
    assert.deepEqual(await waitForStarts(env, 2, 'every page started again'), everyLabel(2))
    // Views that start a process of their own do so while loading; give stragglers time to show.
    await sleep(1500)
    const after = webProcesses(app.pid)
    assert.equal(after.length, 1, `web processes after the recovery: ${after.join(', ')}`)
    assert.notEqual(after[0], dead)
    assert.ok(await hasOwnPart(after[0]), "the program's part is in the new web process")
    assert.equal(app.child.running, true)
  })

  test('the third end of the web process within a minute leaves the pages unloaded and says why', T, async (t) => {
    const { env, app } = await start(t)
    killWebProcess(app.pid)
    await waitForStarts(env, 2, 'every page started again after the first kill')
    killWebProcess(app.pid)
    await waitForStarts(env, 3, 'every page started again after the second kill')
    assert.doesNotMatch(app.stderr(), /not loaded again/)
    killWebProcess(app.pid)

    await waitFor(
      'the give-up on stderr',
      () =>
        LABELS.every((l) =>
          app
            .stderr()
            .includes(`the page of the window ${l} lost its web process 3 times within 60 s; it is not loaded again`),
        ),
      { timeout: 10000 },
    ).catch((e) => {
      throw new Error(`${e.message}${app.child.describeTail()}`)
    })
    await sleep(3000)
    assert.deepEqual(webProcesses(app.pid), [], 'a web process was started again')
    assert.deepEqual(await startsByLabel(env), everyLabel(3))
    assert.equal(app.child.running, true, `the program ended${app.child.describeTail()}`)
  })
})
