// The native key watch: keys pressed anywhere on the display reach the float window's page as
// tidlo-key events through the helper process, and nothing typed shows up in a log.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, readdirSync, existsSync } from 'node:fs'
import path from 'node:path'
import { spawn } from 'node:child_process'
import { appPath, launch, requireApp, JOBS } from './lib/app.js'
import { APP_ID, sleep, startEnv, waitFor } from './lib/env.js'
import { KEYS, helpers, key, watching, xdotool } from './lib/keys.js'
import { descendants, processTable } from './lib/procs.js'

requireApp()
const T = { timeout: 120000 }
const PYTHON = process.env.TIDLO_E2E_PYTHON ?? '/usr/bin/python3'

async function eventsFor(w, count, what) {
  return waitFor(what, async () => {
    const k = await w.keys()
    return k.length >= count && k
  })
}

describe('key watch', { concurrency: JOBS }, () => {
  test('every key of the table arrives in the float page under its name, shift, caps and clicks too', T, async (t) => {
    const w = await watching(await launch(t))
    await xdotool(w.env, ['key', '--delay', '15', ...KEYS.map(([sym]) => sym)])
    const want = KEYS.flatMap(([, id]) => [key(id, true), key(id, false)])
    await eventsFor(w, want.length, `${want.length} key events`)
    await sleep(300)
    assert.deepEqual(
      await w.texts(),
      want.map((e) => JSON.stringify(e)),
      'names, and members in order',
    )

    await w.clear()
    await xdotool(w.env, [
      ...['keydown', 'Shift_L', 'key', 'a', 'keyup', 'Shift_L'],
      ...['key', 'Caps_Lock', 'q', 'Caps_Lock', 'Shift_L', 'Control_L', 'Alt_L', 'Super_L', 'F1', 'Up', 'KP_Enter'],
    ])
    await eventsFor(w, 4, 'shifted and caps-locked keys')
    await sleep(300)
    assert.deepEqual(await w.keys(), [
      key('A', true, true),
      key('A', false, true),
      key('Q', true, false, true),
      key('Q', false, false, true),
    ])

    await w.clear()
    await xdotool(w.env, ['click', '1', 'click', '2', 'click', '3', 'click', '4', 'click', '5'])
    await eventsFor(w, 2, 'two clicks')
    await sleep(300)
    assert.deepEqual(await w.keys(), [key('Mouse', true), key('Mouse', true)])
  })

  test('a held key gives one press, and nothing typed reaches a log', T, async (t) => {
    const w = await watching(await launch(t))
    // Auto-repeat as the server sends it: further presses without a release.
    await xdotool(w.env, ['keydown', 'e'])
    for (let i = 0; i < 5; i++) await xdotool(w.env, ['keydown', 'e'])
    await xdotool(w.env, ['keyup', 'e'])
    await eventsFor(w, 2, 'the held key')
    await sleep(300)
    assert.deepEqual(await w.keys(), [key('E', true), key('E', false)])

    const typed = 'zqxjkvwb'
    await xdotool(w.env, ['type', '--delay', '20', typed])
    await eventsFor(w, 2 + typed.length * 2, 'the typed word')
    await sleep(300)
    await w.session.windowByLabel('main')
    // What the page would log is written when it writes; give it the chance.
    await sleep(500)
    const logs = path.join(w.env.dirs.state, APP_ID, 'logs')
    const texts = existsSync(logs) ? readdirSync(logs).map((f) => readFileSync(path.join(logs, f), 'utf8')) : []
    assert.ok(texts.length > 0, 'the program wrote no log to look through')
    texts.push(w.driver.child.stdout, w.driver.child.stderr)
    for (const text of texts) {
      assert.ok(!text.includes(typed), 'the typed word is in a log')
      assert.ok(!/tidlo-key|"id":"[A-Z]"|\bD \d+ \d+/.test(text), 'a key event is in a log')
    }
  })

  test('typing along off keeps the watch running, and the settings pane opens nothing here', T, async (t) => {
    const w = await watching(await launch(t))
    const ask = (cmd, args = {}) =>
      w.session.execute('return window.__TIDLO_BRIDGE__.invoke(arguments[0], arguments[1])', [cmd, args])
    const [helper] = helpers(w.pid)
    const before = new Set(descendants(w.pid))
    assert.equal(await ask('cat_watch_set_enabled', { enabled: false }), 'off')
    assert.equal(await ask('cat_watch_status'), 'off')
    assert.equal(await ask('open_input_monitoring'), null)
    await sleep(300)
    assert.deepEqual(
      descendants(w.pid).filter((p) => !before.has(p) && processTable().get(p)?.state !== 'Z'),
      [],
      'a process was started',
    )
    assert.deepEqual(helpers(w.pid), [helper])
    await w.clear()
    await xdotool(w.env, ['key', 'slash'])
    await waitFor('the key with typing along off', async () => (await w.keys()).length >= 2)
    assert.deepEqual(await w.keys(), [key('/', true), key('/', false)])
    assert.equal(await ask('cat_watch_set_enabled', { enabled: true }), 'ok')
    assert.deepEqual(helpers(w.pid), [helper])
  })

  test('the helper is restarted after it dies, and goes when the program is killed', T, async (t) => {
    const w = await watching(await launch(t))
    const [first] = helpers(w.pid)
    process.kill(first, 'SIGKILL')
    await waitFor('the helper to be reaped', () => !helpers(w.pid).includes(first), { timeout: 2000 })
    const gone = Date.now()
    const [second] = await waitFor('a new helper', () => helpers(w.pid).length === 1 && helpers(w.pid), {
      timeout: 10000,
      interval: 50,
    })
    assert.ok(Date.now() - gone >= 4000, `restarted after ${Date.now() - gone} ms`)
    await w.clear()
    await waitFor(
      'keys through the new helper',
      async () => {
        await xdotool(w.env, ['key', 'Tab'])
        return (await w.keys()).length > 0
      },
      { timeout: 5000, interval: 200 },
    )
    // The helper may have come up between a press and its release: a whole press, once it listens
    // and the last press's release is in.
    await sleep(300)
    await w.clear()
    await xdotool(w.env, ['key', 'Tab'])
    await waitFor('a whole press', async () => (await w.keys()).length >= 2, { timeout: 5000, interval: 50 })
    assert.deepEqual((await w.keys()).slice(0, 2), [key('Tab', true), key('Tab', false)])

    process.kill(w.pid, 'SIGKILL')
    await waitFor(
      'the helper to end with its program',
      () => {
        const p = processTable().get(second)
        return !p || p.state === 'Z'
      },
      { timeout: 2000, interval: 20 },
    )
  })

  test('the helper ends at once when its input ends, and when its parent goes to another reaper', T, async (t) => {
    const env = await startEnv()
    t.after(() => env.stop())
    const helper = spawn(appPath(), ['--keywatch-helper'], { env: env.vars(), stdio: ['pipe', 'pipe', 'inherit'] })
    const ended = new Promise((resolve) =>
      helper.on('exit', (code, signal) => resolve({ code, signal, at: Date.now() })),
    )
    await sleep(500)
    const closed = Date.now()
    helper.stdin.end()
    const end = await ended
    assert.deepEqual([end.code, end.signal], [0, null])
    assert.ok(end.at - closed < 500, `ended ${end.at - closed} ms after its input`)

    // The orphaned helper is adopted by this reaper, not by the first process; its input stays open.
    const reaper = spawn(PYTHON, ['-c', ADOPTING_REAPER, appPath()], {
      env: env.vars(),
      stdio: ['pipe', 'pipe', 'inherit'],
    })
    let out = ''
    reaper.stdout.on('data', (d) => (out += d))
    await new Promise((resolve) => reaper.on('exit', resolve))
    reaper.stdin.end()
    const [ms, status] = out.trim().split(' ')
    assert.equal(status, '0', `the helper ${out.trim()}`)
    assert.ok(Number(ms) <= 3000, `ended ${ms} ms after its parent`)
  })

  test('the helper ends when its reader has gone, even with broken pipes ignored', T, async (t) => {
    const env = await startEnv()
    t.after(() => env.stop())
    const run = spawn(PYTHON, ['-c', DEAF_READER, appPath()], {
      env: env.vars(),
      stdio: ['ignore', 'pipe', 'inherit'],
    })
    let out = ''
    run.stdout.on('data', (d) => (out += d))
    await new Promise((resolve) => run.on('exit', resolve))
    assert.equal(out.trim(), '4', 'the helper kept running after its output failed')
  })
})

// Starts the helper with SIGPIPE ignored, stops reading its output, presses a key and reports the
// helper's exit status ("stayed" when it still runs 3 s later).
const DEAF_READER = `
import signal, subprocess, sys, time
signal.signal(signal.SIGPIPE, signal.SIG_IGN)
p = subprocess.Popen([sys.argv[1], '--keywatch-helper'], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     restore_signals=False)
time.sleep(1)
p.stdout.close()
subprocess.run(['xdotool', 'key', 'a', 'b'], check=True)
try:
    print(p.wait(timeout=3), flush=True)
except subprocess.TimeoutExpired:
    p.kill()
    p.wait()
    print('stayed', flush=True)
`

// Becomes a subreaper, starts the helper from a child that then ends, and reports how long the
// orphaned helper took to end and its status ("stayed" when it did not end within 6 s).
const ADOPTING_REAPER = `
import ctypes, os, subprocess, sys, time
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)
r, w = os.pipe()
mid = os.fork()
if mid == 0:
    p = subprocess.Popen([sys.argv[1], '--keywatch-helper'], stdout=subprocess.DEVNULL)
    os.write(w, f'{p.pid}\\n'.encode())
    time.sleep(0.5)
    os._exit(0)
os.waitpid(mid, 0)
helper = int(os.read(r, 64))
gone = time.monotonic()
while True:
    pid, status = os.waitpid(helper, os.WNOHANG)
    if pid:
        print(f'{(time.monotonic() - gone) * 1000:.0f} {os.waitstatus_to_exitcode(status)}', flush=True)
        break
    if time.monotonic() - gone > 6:
        os.kill(helper, 9)
        os.waitpid(helper, 0)
        print('- stayed', flush=True)
        break
    time.sleep(0.02)
`
