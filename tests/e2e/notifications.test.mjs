// Whether notifications count as allowed follows the session bus: a notification service must be there.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { launch, requireApp, JOBS } from './lib/app.js'
import { waitFor } from './lib/env.js'
import { requireSni } from './lib/sni.js'
import { startNotifyd, NOTIFYD_COMMAND } from './lib/notifyd.js'
import { signInDemo } from './lib/signin.js'
import { startServer } from '../server/server.mjs'

// The stand-in service needs the same python3-gi as the status area.
requireApp()
requireSni()
const T = { timeout: 90000 }

const SERVICE = 'org.freedesktop.Notifications'

const CASES = [
  { name: 'no notification service on the bus', granted: false },
  { name: 'a notification service that owns its name', running: true, granted: true },
  { name: 'a notification service the bus can start', activatable: true, granted: true },
]

describe('notification permission', { concurrency: JOBS }, () => {
  for (const c of CASES) {
    test(
      `${c.name}: the permission reads ${c.granted ? 'granted' : 'denied'}, and so does the first-run card`,
      T,
      async (t) => {
        const server = await startServer({ port: 0 })
        t.after(() => server.close())
        const { session } = await launch(t, {
          world: c.activatable ? { busServices: { [SERVICE]: NOTIFYD_COMMAND } } : undefined,
          prepare: async (env) => {
            env.setVar('TIDLO_TEST_SERVER_BASE', server.apiBase)
            if (c.running) await startNotifyd(env)
          },
        })
        await session.windowByLabel('main')
        const answers = await session.execute(`
        const invoke = window.__TIDLO_BRIDGE__.invoke;
        return Promise.all(['is_permission_granted', 'request_permission', 'permission_state']
          .map((op) => invoke('plugin:notification|' + op, {})));
      `)
        const word = c.granted ? 'granted' : 'denied'
        assert.deepEqual(answers, [c.granted, word, word])

        await signInDemo(session)
        await waitFor('the first-run card', () => session.execute('return !!document.querySelector(".onboard-card")'), {
          timeout: 10000,
        })
        const row = await session.execute(`
        const row = document.querySelector('.onboard-row[data-row="notify"]');
        return { done: row.querySelector('.onboard-done')?.textContent ?? null, button: row.querySelector('.onboard-btn')?.textContent ?? null };
      `)
        assert.deepEqual(row, c.granted ? { done: '✓ 已开启', button: null } : { done: null, button: '开启' })
      },
    )
  }
})
