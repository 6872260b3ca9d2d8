// What lies under the transparent windows' pages: the desktop where a compositor runs, an opaque
// light backdrop where none does (the bare X server shows clear pixels as black).
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnApp, requireApp, JOBS } from './lib/app.js'
import { startEnv, waitFor } from './lib/env.js'
import { windowsByRole } from './lib/x11.js'
import { screenRegion, brightness, composited } from './lib/xshot.js'

requireApp()
const T = { timeout: 60000 }

// The floating panel's rectangle, inset past its border and rounded corners; null while hidden.
async function floatPanel(env) {
  const w = (await windowsByRole(env)).get('float')?.[0]
  if (!w?.viewable || w.height < 60) return null
  const inset = 16
  return { x: w.x + inset, y: w.y + inset, width: w.width - 2 * inset, height: w.height - 2 * inset }
}

// Waits until the panel's pixels pass `ok`; fails with the last brightness seen. The panel sizes
// itself to its content after it shows, so its place is read anew each time.
async function waitPanel(env, what, ok) {
  let seen
  await waitFor(
    what,
    async () => {
      const rect = await floatPanel(env)
      if (!rect) return false
      seen = { ...brightness(await screenRegion(env, rect)), rect }
      // The same place again afterwards: the pixels were read from the window, not from where it was.
      return ok(seen) && JSON.stringify(await floatPanel(env)) === JSON.stringify(rect)
    },
    { timeout: 15000, interval: 250 },
  ).catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`)
  })
  return seen
}

const light = (b) => b.median > 200 && b.lightShare > 0.5

describe('backdrop', { concurrency: JOBS }, () => {
  test('without a compositor the floating panel before sign-in is light, not black', T, async (t) => {
    const env = await startEnv()
    t.after(() => env.stop())
    spawnApp(env)
    const b = await waitPanel(env, 'a light panel', light)
    assert.ok(light(b), JSON.stringify(b))
  })

  test(
    'with a compositor the desktop shows through the panel, and once it ends the panel turns light',
    T,
    async (t) => {
      const env = await startEnv()
      t.after(() => env.stop())
      const compositor = env.spawn('xcompmgr', 'xcompmgr', [])
      await waitFor('the compositor', () => composited(env), { timeout: 5000 })
      spawnApp(env)
      // The compositor paints the bare desktop mid grey; only the panel's faint white lies over it.
      const through = await waitPanel(env, 'the desktop through the panel', (b) => b.median > 60 && b.median < 180)
      assert.ok(!light(through), JSON.stringify(through))
      await compositor.stop()
      await waitFor('the compositor gone', async () => !(await composited(env)), { timeout: 5000 })
      await waitPanel(env, 'a light panel once the compositor ended', light)
    },
  )
})
