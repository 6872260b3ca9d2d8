// A Qelu companion window: shown and placed by the float page's events, it leaves the keyboard focus
// where it was, lets a real click through to the window below, draws its ball, and hides again.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { mkdir, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launch, requireApp, JOBS } from './lib/app.js'
import { sleep, waitFor } from './lib/env.js'
import { clickAt, focusedWindow, focusWindow, topLevelIds, windowsByRole } from './lib/x11.js'
import { screenRegion } from './lib/xshot.js'
import { Pack } from '../server/lib/pack.mjs'
import { encodePng } from '../server/lib/png.mjs'

requireApp()
const T = { timeout: 120000 }
const artifacts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '.artifacts')

// The test server's pack, as a finished install leaves it in the app folder.
async function installPack(env) {
  const dir = path.join(env.dirs.appData, 'cat-pack')
  await mkdir(path.join(dir, 'assets'), { recursive: true })
  const pack = new Pack()
  const manifest = pack.manifest()
  for (const f of manifest.files) await writeFile(path.join(dir, 'assets', f.name), pack.file(f.name))
  await writeFile(path.join(dir, 'manifest.json'), JSON.stringify(manifest))
}

function xprop(env, id, names) {
  return new Promise((resolve, reject) => {
    execFile(
      'xprop',
      ['-id', id, ...names],
      { env: env.vars(), timeout: 5000, encoding: 'utf8' },
      (err, out, errOut) => (err ? reject(new Error(`xprop: ${err.message} ${errOut}`)) : resolve(out)),
    )
  })
}

// Runs a bridge call in the current page and answers its value.
const bridge = (session, cmd, args) =>
  session.execute('return window.__TIDLO_BRIDGE__.invoke(arguments[0], arguments[1])', [cmd, args])

const windowOf = async (env, label) => (await windowsByRole(env)).get(label)?.[0] ?? null

// What a user clicking at (x, y) hits: the page of main counts its presses at that screen point.
const MAIN_CLICKS = `
  window.__clicks = [];
  addEventListener('mousedown', (e) => window.__clicks.push([e.screenX, e.screenY]), true);
  return true;`

// Ball-coloured pixels: the test pack's Qelu is a peach ball with a darker rim.
function ballPixels(region) {
  let n = 0
  for (let i = 0; i + 2 < region.rgb.length; i += 3) {
    const [r, g, b] = [region.rgb[i], region.rgb[i + 1], region.rgb[i + 2]]
    if (r > 150 && g > 90 && r - b > 40) n++
  }
  return n
}

describe('Qelu companion window', { concurrency: JOBS }, () => {
  test(
    'placed by the float page over main, it keeps main focused, lets a click through, draws its ball and pounces',
    T,
    async (t) => {
      const { env, session } = await launch(t, { prepare: installPack })

      await session.windowByLabel('main')
      await bridge(session, 'plugin:window|show', { label: 'main' })
      await bridge(session, 'plugin:window|set_position', {
        label: 'main',
        value: { type: 'Physical', x: 100, y: 100 },
      })
      const main = await waitFor('main shown at (100, 100)', async () => {
        const w = await windowOf(env, 'main')
        return w?.viewable && w.x === 100 && w.y === 100 && w
      })
      await session.execute(MAIN_CLICKS)
      await focusWindow(env, main.id)
      assert.equal(await focusedWindow(env), Number(main.id))

      await session.windowByLabel('qel1')
      await waitFor('the companion view in qel1', () =>
        session.execute(`return !!document.querySelector('.qel-pet-view canvas')`),
      )
      const qelView = await session.execute(`
        const root = document.querySelector('.qel-pet-view');
        return { pointer: getComputedStyle(root).pointerEvents, clicks: 0 };`)
      assert.equal(qelView.pointer, 'none')
      await session.execute(`
        window.__clicks = 0;
        addEventListener('mousedown', () => window.__clicks++, true);
        return true;`)

      // The float page shows qel1 and tells it where its ball rests: (500, 400) on the screen.
      await session.windowByLabel('float')
      await bridge(session, 'plugin:window|show', { label: 'qel1' })
      const qel = await waitFor(
        'qel1 shown centred on (500, 400)',
        async () => {
          await bridge(session, 'plugin:event|emit_to', {
            target: 'qel1',
            event: 'tidlo-qel-home',
            payload: { x: 500, y: 400, roam: true, idx: 1 },
          })
          const w = await windowOf(env, 'qel1')
          return w?.viewable && w.x === 430 && w.y === 345 && w
        },
        { timeout: 15000, interval: 300 },
      )
      assert.deepEqual([qel.width, qel.height], [140, 110])
      // another companion's home is not qel1's
      await bridge(session, 'plugin:event|emit_to', {
        target: 'qel1',
        event: 'tidlo-qel-home',
        payload: { x: 900, y: 700, roam: true, idx: 2 },
      })

      // Above main in the stacking order, so the click below really lands on qel1's area first.
      const order = await topLevelIds(env)
      // xwininfo lists the children from the top of the stack down
      assert.ok(order.indexOf(qel.id) < order.indexOf(main.id), 'qel1 is stacked above main')
      await sleep(500)
      assert.equal(await focusedWindow(env), Number(main.id), 'showing qel1 left the focus on main')

      const props = await xprop(env, qel.id, [
        'WM_HINTS',
        '_NET_WM_WINDOW_TYPE',
        '_NET_WM_USER_TIME',
        '_NET_WM_DESKTOP',
      ])
      assert.match(props, /Client accepts input or input focus: False/)
      assert.match(props, /_NET_WM_WINDOW_TYPE\(ATOM\) = _NET_WM_WINDOW_TYPE_NOTIFICATION/)
      assert.match(props, /_NET_WM_USER_TIME\(CARDINAL\) = 0\b/)
      assert.match(props, /_NET_WM_DESKTOP\(CARDINAL\) = 4294967295\b/)

      await clickAt(env, 500, 400)
      await session.windowByLabel('main')
      const clicks = await waitFor('the click in main', async () => {
        const c = await session.execute('return window.__clicks')
        return c.length > 0 && c
      })
      assert.deepEqual(clicks, [[500, 400]])
      await session.windowByLabel('qel1')
      assert.equal(await session.execute('return window.__clicks'), 0, 'qel1 got no click')
      assert.equal(await focusedWindow(env), Number(main.id), 'the click left the focus on main')
      assert.deepEqual(
        [(await windowOf(env, 'qel1')).x, (await windowOf(env, 'qel1')).y],
        [430, 345],
        'the home for idx 2 did not move qel1',
      )

      // Its ball, drawn on the window's middle.
      const region = await waitFor('the ball drawn in qel1', async () => {
        const r = await screenRegion(env, { x: qel.x, y: qel.y, width: qel.width, height: qel.height })
        return ballPixels(r) > 300 && r
      })
      await mkdir(artifacts, { recursive: true })
      const at = (x, y) => [...region.rgb.subarray((y * region.width + x) * 3, (y * region.width + x) * 3 + 3)]
      await writeFile(path.join(artifacts, 'qelu.png'), encodePng(region.width, region.height, at))

      // A pounce on a key 100 px to the right: the window hops there (10 px above the key), then home.
      await session.windowByLabel('float')
      await bridge(session, 'plugin:event|emit_to', {
        target: 'qel1',
        event: 'tidlo-qel-pounce',
        payload: { x: 600, y: 410, idx: 1 },
      })
      await waitFor(
        'qel1 on the key',
        async () => {
          const w = await windowOf(env, 'qel1')
          return w.x === 530 && w.y === 345
        },
        { interval: 40 },
      )
      await waitFor(
        'qel1 back home',
        async () => {
          const w = await windowOf(env, 'qel1')
          return w.x === 430 && w.y === 345
        },
        { interval: 40 },
      )

      await bridge(session, 'plugin:event|emit_to', { target: 'qel1', event: 'tidlo-qel-hide', payload: {} })
      await waitFor('qel1 hidden', async () => !(await windowOf(env, 'qel1'))?.viewable)
    },
  )
})
