// Window geometry the pages rely on: sizes and positions set by the page, read back at once.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { appPath, launch, requireApp, JOBS } from './lib/app.js'
import { waitFor } from './lib/env.js'
import { windowsByRole } from './lib/x11.js'

requireApp()
const T = { timeout: 60000 }
// Built beside the program: a window manager that carries out moves only this long after they are asked.
const SLOW_WM = path.join(path.dirname(appPath()), 'tidlo-slow-wm')
const WM_DELAY_MS = 150

// Sets a logical size (and position) from main's page and answers the size read back right after.
async function setGeometry(session, label, width, height, position) {
  return session.execute(
    `
    const [label, width, height, position] = arguments;
    const b = window.__TIDLO_BRIDGE__;
    await b.invoke('plugin:window|set_size', { label, value: { type: 'Logical', width, height } });
    if (position) await b.invoke('plugin:window|set_position', { label, value: { type: 'Physical', ...position } });
    return b.invoke('plugin:window|outer_size', { label });`,
    [label, width, height, position],
  )
}

// Moves a window from main's page and answers the position read back right after.
async function setPlace(session, label, position) {
  return session.execute(
    `
    const [label, position] = arguments;
    const b = window.__TIDLO_BRIDGE__;
    await b.invoke('plugin:window|set_position', { label, value: { type: 'Physical', ...position } });
    return b.invoke('plugin:window|outer_position', { label });`,
    [label, position],
  )
}

// Runs one window operation from main's page; answers {ok, value} or {ok: false, refused}.
async function op(session, name, args) {
  return session.execute(
    `
    const [name, args] = arguments;
    return window.__TIDLO_BRIDGE__.invoke('plugin:window|' + name, args)
      .then((value) => ({ ok: true, value }), (refused) => ({ ok: false, refused }));`,
    [name, args],
  )
}

describe('window geometry', { concurrency: JOBS }, () => {
  test('the page sizes windows the user cannot resize, and the new size reads back at once', T, async (t) => {
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    await session.execute(`return window.__TIDLO_BRIDGE__.invoke('plugin:window|show', { label: 'datepop' })`)
    const cases = [
      ['datepop', 324, 300, { width: 324, height: 300 }],
      ['datepop', 400, 600, { width: 400, height: 600 }],
      ['main', 1000, 720, { width: 1000, height: 720 }],
      ['main', 500, 300, { width: 760, height: 540 }], // main's smallest size holds
    ]
    for (const [label, w, h, want] of cases) {
      assert.deepEqual(await setGeometry(session, label, w, h), want, `${label} ${w}x${h}`)
    }
    assert.equal(
      await session.execute(
        `return window.__TIDLO_BRIDGE__.invoke('plugin:window|is_resizable', { label: 'datepop' })`,
      ),
      false,
    )
    await waitFor('datepop at 400x600 on screen', async () => {
      const d = (await windowsByRole(env)).get('datepop')?.[0]
      return d && d.viewable && d.width === 400 && d.height === 600
    })
  })

  test('a position in physical pixels holds on a hidden window and after it is shown', T, async (t) => {
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    await setGeometry(session, 'editpop', 324, 400, { x: 1500, y: 600 })
    await session.execute(`return window.__TIDLO_BRIDGE__.invoke('plugin:window|show', { label: 'editpop' })`)
    await waitFor('editpop placed', async () => {
      const f = (await windowsByRole(env)).get('editpop')?.[0]
      return f && f.viewable && f.x === 1500 && f.y === 600 && f.width === 324 && f.height === 400
    })
    const pos = await session.execute(
      `return window.__TIDLO_BRIDGE__.invoke('plugin:window|outer_position', { label: 'editpop' })`,
    )
    assert.deepEqual(pos, { x: 1500, y: 600 })
  })

  test('a shown window reads back the position asked for before a slow window manager carries it out', T, async (t) => {
    const { session, env } = await launch(t, {
      prepare: async (env) => {
        const wm = env.spawn('slow window manager', SLOW_WM, [String(WM_DELAY_MS)])
        await wm.waitForOutput('stdout', /ready/)
      },
    })
    await session.windowByLabel('main')
    await session.execute(`return window.__TIDLO_BRIDGE__.invoke('plugin:window|show', { label: 'datepop' })`)
    await waitFor('datepop shown', async () => (await windowsByRole(env)).get('datepop')?.[0]?.viewable)
    for (const place of [
      { x: 200, y: 150 },
      { x: 1300, y: 420 },
      { x: 1301, y: 421 },
    ]) {
      assert.deepEqual(await setPlace(session, 'datepop', place), place)
      await waitFor(`datepop at ${place.x},${place.y} on screen`, async () => {
        const d = (await windowsByRole(env)).get('datepop')?.[0]
        return d && d.x === place.x && d.y === place.y
      })
    }
  })

  test("sizes and positions no monitor can show are refused, and main's page lives on", T, async (t) => {
    const { session } = await launch(t)
    await session.windowByLabel('main')
    await session.execute('window.__beforeRefusals = true')
    const sizeBefore = await op(session, 'outer_size', { label: 'main' })
    // The screen is 1920 × 1080; float's own largest size is 420 × 820.
    const cases = [
      ['set_size', { label: 'main', value: { type: 'Logical', width: 32767, height: 32767 } }, 'expected a size'],
      ['set_size', { label: 'main', value: { type: 'Logical', width: 1921, height: 600 } }, 'expected a size'],
      ['set_size', { label: 'datepop', value: { type: 'Physical', width: 300, height: 1081 } }, 'expected a size'],
      ['set_size', { label: 'float', value: { type: 'Logical', width: 421, height: 300 } }, 'expected a size'],
      ['set_size', { label: 'float', value: { type: 'Logical', width: 420, height: 820 } }, null],
      ['set_position', { label: 'main', value: { type: 'Physical', x: 30000, y: 30000 } }, 'expected a position'],
      ['set_position', { label: 'editpop', value: { type: 'Physical', x: -324, y: 10 } }, 'expected a position'],
      ['set_position', { label: 'editpop', value: { type: 'Physical', x: -323, y: 10 } }, null],
    ]
    for (const [name, args, refused] of cases) {
      const want = refused ? { ok: false, refused } : { ok: true, value: null }
      assert.deepEqual(await op(session, name, args), want, `${name} ${JSON.stringify(args)}`)
    }
    // A crashed web process would come back with a fresh page, without the mark.
    await new Promise((resolve) => setTimeout(resolve, 2500))
    assert.equal(await session.execute('return window.__beforeRefusals === true'), true)
    assert.deepEqual(await op(session, 'outer_size', { label: 'main' }), sizeBefore)
  })
})
