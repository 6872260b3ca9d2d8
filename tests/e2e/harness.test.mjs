// The test worlds themselves: isolated, usable, and gone after stop().
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { existsSync, statSync } from 'node:fs'
import { startEnv } from './lib/env.js'
import { startDriver } from './lib/webdriver.js'
import { processTable } from './lib/procs.js'

const run = (env, cmd, args) =>
  new Promise((resolve, reject) => {
    execFile(cmd, args, { env: env.vars(), timeout: 5000 }, (err, stdout, stderr) =>
      err ? reject(new Error(`${cmd}: ${err.message} ${stderr}`)) : resolve(stdout),
    )
  })

test(
  'two worlds get their own display, bus, folders and driver, and stop() leaves nothing behind',
  { timeout: 30000 },
  async () => {
    const envs = await Promise.all([startEnv(), startEnv()])
    try {
      assert.notEqual(envs[0].display, envs[1].display)
      assert.notEqual(envs[0].busAddress, envs[1].busAddress)
      for (const env of envs) {
        assert.equal(statSync(env.dirs.runtime).mode & 0o777, 0o700)
        await run(env, 'xdpyinfo', []).catch(() => run(env, 'xwininfo', ['-root']))
        const id = await run(env, 'dbus-send', [
          '--session',
          '--print-reply',
          '--dest=org.freedesktop.DBus',
          '/org/freedesktop/DBus',
          'org.freedesktop.DBus.GetId',
        ])
        assert.match(id, /string "/)
        const driver = await startDriver(env)
        assert.equal((await driver.request('GET', '/status')).ready, true)
      }
    } finally {
      const pids = envs.flatMap((e) => e.children.map((c) => c.pid))
      await Promise.all(envs.map((e) => e.stop()))
      const table = processTable()
      assert.deepEqual(
        pids.filter((p) => table.has(p) && table.get(p).state !== 'Z'),
        [],
        'processes left running',
      )
      if (process.env.TIDLO_E2E_KEEP !== '1') {
        for (const e of envs) assert.equal(existsSync(e.dirs.root), false, `${e.dirs.root} left behind`)
      }
    }
  },
)

test('a world that fails to start says what failed', { timeout: 30000 }, async () => {
  await assert.rejects(startEnv({ screen: 'not-a-screen' }), /Xvfb/)
})
