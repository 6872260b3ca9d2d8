// Transparent windows under a compositor: when the page's picture changes, what it drew before is gone
// from the screen, even where the new picture is clear.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdir, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launch, requireApp, JOBS } from './lib/app.js'
import { sleep, waitFor } from './lib/env.js'
import { grabScreen, windowsByRole } from './lib/x11.js'
import { composited } from './lib/xshot.js'
import { encodePng } from '../server/lib/png.mjs'

requireApp()
const T = { timeout: 120000 }
const artifacts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '.artifacts')

const BOX = 40
const black = ([r, g, b]) => Math.max(r, g, b) < 40

// The share of a square of the grab, BOX on a side at (x, y), that is black.
function blackShare(shot, x, y) {
  let n = 0
  for (let py = y; py < y + BOX; py++) for (let px = x; px < x + BOX; px++) if (black(shot.pixel(px, py))) n++
  return n / (BOX * BOX)
}

// Hides the page's own content and puts a black square at (x, y) of the window, over everything.
const PLACE_BOX = `
  let box = document.getElementById('trail-box');
  if (!box) {
    document.body.style.visibility = 'hidden';
    box = document.createElement('div');
    box.id = 'trail-box';
    box.style.cssText = 'position:fixed;z-index:2147483647;background:#000;width:${BOX}px;height:${BOX}px';
    document.documentElement.appendChild(box);
  }
  box.style.left = arguments[0] + 'px';
  box.style.top = arguments[1] + 'px';
  return true;`

const bridge = (session, cmd, args) =>
  session.execute('return window.__TIDLO_BRIDGE__.invoke(arguments[0], arguments[1])', [cmd, args])

describe('transparent windows', { concurrency: JOBS }, () => {
  for (const label of ['qel1', 'float']) {
    test(`${label} keeps no trace of an earlier picture`, T, async (t) => {
      const { env, session } = await launch(t, {
        prepare: async (env) => {
          env.spawn('xcompmgr', 'xcompmgr', [])
          await waitFor('the compositor', () => composited(env), { timeout: 5000 })
        },
      })
      await session.windowByLabel('main')
      await bridge(session, 'plugin:window|show', { label })
      await bridge(session, 'plugin:window|set_position', { label, value: { type: 'Physical', x: 300, y: 300 } })
      const win = await waitFor(`${label} shown at (300, 300)`, async () => {
        const w = (await windowsByRole(env)).get(label)?.[0]
        return w?.viewable && w.x === 300 && w.y === 300 && w
      })
      assert.ok(win.width >= 3 * BOX && win.height >= BOX + 20, `${label} is ${win.width} x ${win.height}`)
      const from = { x: 10, y: 10 }
      const to = { x: win.width - BOX - 10, y: 10 }

      await session.windowByLabel(label)
      await session.execute(PLACE_BOX, [from.x, from.y])
      await waitFor('the square drawn at its first place', async () => {
        const shot = await grabScreen(env, win)
        return blackShare(shot, from.x, from.y) > 0.9 && blackShare(shot, to.x, to.y) < 0.05
      })
      await session.execute(PLACE_BOX, [to.x, to.y])
      await waitFor('the square drawn at its second place', async () => {
        return blackShare(await grabScreen(env, win), to.x, to.y) > 0.9
      })
      // A frame or two later still: a trace would stay.
      await sleep(300)
      const shot = await grabScreen(env, win)
      await mkdir(artifacts, { recursive: true })
      await writeFile(path.join(artifacts, `transparent-${label}.png`), encodePng(shot.width, shot.height, shot.pixel))
      assert.ok(blackShare(shot, to.x, to.y) > 0.9, 'the square at its second place')
      const left = blackShare(shot, from.x, from.y)
      assert.ok(left < 0.05, `${(left * 100).toFixed(0)} % of the square is still at its first place`)
    })
  }
})
