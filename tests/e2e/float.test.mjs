// The float window: the signed-in user's to-dos in its panel, ticking one there, the ball, and
// the ball's place kept across a restart.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFile } from 'node:fs/promises'
import path from 'node:path'
import { startApp, requireApp, JOBS } from './lib/app.js'
import { APP_ID, waitFor } from './lib/env.js'
import { drawnFrames, windowsByRole } from './lib/x11.js'
import { signInWorld, signInDemo } from './lib/signin.js'

requireApp()
const T = { timeout: 120000 }

// Seeded for the demo account: open with a deadline later today, and open with yesterday's deadline.
const DUE_TODAY = '整理本周待办清单'
const OVERDUE = '提交季度报告'

const floatRows = (session) =>
  session.execute(`
  return [...document.querySelectorAll('.todo-row')].map((r) => ({
    id: Number(r.dataset.id),
    title: r.querySelector('.row-title').textContent,
    time: r.querySelector('.row-time').textContent,
    overdue: r.classList.contains('overdue'),
  }));`)

// main's store as its item cache shows it.
const mainCached = (session, id) =>
  session.execute(
    `
  const data = JSON.parse(localStorage.getItem('tidlo-items-cache-v1') || '[]');
  return (Array.isArray(data) ? data : []).find((i) => i && i.id === arguments[0]) || null;`,
    [id],
  )

async function floatWindow(env) {
  return (await windowsByRole(env)).get('float')?.[0]
}

function geometry(w) {
  return w && { x: w.x, y: w.y, width: w.width, height: w.height, shown: w.viewable }
}

const windowStateFile = (env) => path.join(env.dirs.data, APP_ID, 'window-state.json')

describe('float window', { concurrency: JOBS }, () => {
  test(
    'shows the signed-in to-dos, ticks one through to main, collapses to the ball and keeps its place',
    T,
    async (t) => {
      const { server, session, env } = await signInWorld(t)
      await signInDemo(session)

      await session.windowByLabel('float')
      let rows = await waitFor(
        'the demo to-dos in the float panel',
        async () => {
          const r = await floatRows(session)
          return r.some((row) => row.title === DUE_TODAY) && r.some((row) => row.title === OVERDUE) && r
        },
        { timeout: 20000 },
      )
      const overdue = rows.find((row) => row.title === OVERDUE)
      assert.equal(overdue.overdue, true)
      assert.match(overdue.time, /^逾期 截止 \d{1,2}-\d{2} 17:00$/)
      // The rows and the title come from separate answers.
      await waitFor(
        "the signed-in user's title",
        async () =>
          (await session.execute(`return document.querySelector('.panel-title').textContent`)) === '演示用户的清单',
      )
      const panel = await waitFor('the float panel shown at 300 wide', async () => {
        const w = await floatWindow(env)
        return w?.viewable && w.width === 300 && w
      })
      assert.ok(panel.height >= 150 && panel.height <= 780, `panel height ${panel.height}`)

      // Main lists the overdue to-do before it is ticked in the float panel.
      await session.windowByLabel('main')
      const mainRow = `.todo-row[data-row-id="${overdue.id}"]`
      await waitFor('the overdue to-do in main', () =>
        session.execute(`return !!document.querySelector(arguments[0])`, [mainRow]),
      )

      await session.windowByLabel('float')
      await session.execute(`document.querySelector('.todo-row[data-id="' + arguments[0] + '"] .row-check').click()`, [
        overdue.id,
      ])
      await waitFor('the tick on the server', () => server.state.items.find((i) => i.id === overdue.id)?.done === 1)
      const put = server.log.find((e) => e.method === 'PUT' && e.path.endsWith(`/vintra/tidlo/item/${overdue.id}`))
      assert.deepEqual(put?.body, { done: 1 })
      await waitFor(
        "the ticked to-do leaves the float panel's today list",
        async () => !(await floatRows(session)).some((row) => row.id === overdue.id),
      )

      await session.windowByLabel('main')
      await waitFor(
        'main has it done after its refresh',
        async () => (await mainCached(session, overdue.id))?.done === 1,
        { timeout: 15000 },
      )
      await waitFor('main no longer lists it for today', () =>
        session.execute(`return !document.querySelector(arguments[0])`, [mainRow]),
      )

      // Collapse to the ball, then put it somewhere else the way a drag does: the window moves.
      await session.windowByLabel('float')
      await session.execute(`document.querySelector('.ball-btn').click()`)
      await waitFor('the 64 x 64 ball', async () => {
        const w = await floatWindow(env)
        return w?.viewable && w.width === 64 && w.height === 64
      })
      assert.equal(await session.execute(`return localStorage.getItem('tidlo-float-ball')`), '1')
      await session.execute(
        `return window.__TIDLO_BRIDGE__.invoke('plugin:window|set_position', { value: { type: 'Physical', x: 1500, y: 300 } })`,
      )
      await waitFor(
        "the ball's place in the window-state file",
        async () =>
          JSON.parse(await readFile(windowStateFile(env), 'utf8').catch(() => '{}')).float_ball?.join(',') ===
          '1500,300',
      )
      assert.deepEqual(JSON.parse(await session.execute(`return localStorage.getItem('tidlo-float-ball-pos')`)), {
        x: 1500,
        y: 300,
      })

      // Started again, the float window comes back as the ball where it was left.
      await session.deleteSession()
      const again = await startApp(env)
      let seen
      await waitFor(
        'the ball back at 1500,300',
        async () => {
          seen = geometry(await floatWindow(env))
          return seen?.shown && seen.x === 1500 && seen.y === 300 && seen.width === 64 && seen.height === 64
        },
        { timeout: 20000 },
      ).catch((e) => {
        throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`)
      })
      await again.session.windowByLabel('float')
      assert.equal(
        await again.session.execute(
          `return !!document.querySelector('.float-ball') && !document.querySelector('.float-panel').offsetParent`,
        ),
        true,
      )
    },
  )

  test('expanding the ball opens the panel where the ball was, moved inside the monitor', T, async (t) => {
    const { session, env } = await signInWorld(t)
    await signInDemo(session)
    await session.windowByLabel('float')
    await waitFor('the float panel rows', async () => (await floatRows(session)).length > 0, { timeout: 20000 })
    // The window follows the content: folding the to-do group shrinks it, unfolding grows it again.
    const open = await waitFor('a settled panel height', async () => {
      const a = (await floatWindow(env))?.height
      // The height moves on animation frames: unchanged only counts over a span the page drew frames in.
      await drawnFrames(session)
      const b = (await floatWindow(env))?.height
      return a === b && a
    })
    await session.execute(`document.querySelector('.todo-group .group-head').click()`)
    await waitFor('the folded panel shorter', async () => (await floatWindow(env))?.height < open - 20)
    await session.execute(`document.querySelector('.todo-group .group-head').click()`)
    await waitFor('the unfolded panel back', async () => Math.abs((await floatWindow(env))?.height - open) <= 3)
    await session.execute(`document.querySelector('.ball-btn').click()`)
    await waitFor('the ball', async () => (await floatWindow(env))?.width === 64)
    // Near the bottom-right corner of the 1920 x 1080 screen.
    await session.execute(
      `return window.__TIDLO_BRIDGE__.invoke('plugin:window|set_position', { value: { type: 'Physical', x: 1850, y: 1000 } })`,
    )
    await waitFor('the ball moved', async () => (await floatWindow(env))?.x === 1850)
    await session.execute(`
      const ball = document.querySelector('.float-ball');
      for (const type of ['mousedown', 'mouseup']) ball.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX: 30, clientY: 30 }));`)
    let seen
    await waitFor(
      'the panel inside the screen',
      async () => {
        seen = geometry(await floatWindow(env))
        return seen?.width === 300 && seen.x + seen.width === 1920 && seen.y + seen.height <= 1080 && seen.height >= 150
      },
      { timeout: 10000 },
    ).catch((e) => {
      throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`)
    })
    assert.equal(JSON.parse(await readFile(windowStateFile(env), 'utf8')).float_ball.join(','), '1850,1000')
  })

  test('after signing in with an empty list the window keeps to the panel, with no band below it', T, async (t) => {
    const { session, env } = await signInWorld(t, { seed: 'accounts' })
    // The window height and the panel's, once the window has stopped changing.
    let seen
    const settledAtPanel = (what) =>
      waitFor(
        what,
        async () => {
          const a = (await floatWindow(env))?.height
          await new Promise((r) => setTimeout(r, 600))
          const w = await floatWindow(env)
          const page = await session.execute(`return {
        panel: Math.round(document.querySelector('.float-panel').getBoundingClientRect().height),
        inner: window.innerHeight,
      }`)
          seen = { window: w?.height, ...page }
          return a === w?.height && w.width === 300 && Math.abs(w.height - page.panel) <= 1 && page.inner === w.height
        },
        { timeout: 15000 },
      ).catch((e) => {
        throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`)
      })

    // Signed out, the panel has already shrunk to its empty list before anyone signs in.
    await session.windowByLabel('float')
    await settledAtPanel('the signed-out panel settled')
    assert.ok(seen.window < 460, `signed-out window height ${seen.window}`)

    // Signing in restores the window to 300 x 460; the panel's height wins again.
    await session.windowByLabel('main')
    await signInDemo(session)
    await session.windowByLabel('float')
    await waitFor(
      'the empty today list in the signed-in float panel',
      () =>
        session.execute(`
      return document.querySelector('.panel-title')?.textContent === '演示用户的清单' &&
        document.querySelector('.float-panel .empty')?.textContent === '今天没有到期事项 🎉'`),
      { timeout: 20000 },
    )
    await settledAtPanel("the window back at the panel's height")
    assert.ok(seen.window < 460, `window height ${seen.window}`)
  })
})
