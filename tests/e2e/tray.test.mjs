// The tray: a status item on the session bus, its menu, its clicks and the popover they open.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launch, spawnApp, exitWithin, requireApp, JOBS } from './lib/app.js'
import { startEnv, waitFor, sleep } from './lib/env.js'
import { windowsByRole, focusedWindow, focusWindow, clickAt } from './lib/x11.js'
import { startWatcher, sni, menuEntries, requireSni } from './lib/sni.js'

requireApp()
requireSni()
const T = { timeout: 60000 }
const ICON = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../icons/32x32.rgba')
const FIXED = ['显示主窗口', '悬浮窗', '立即同步', '退出']
// More than the double-click time, so the next activation is a click of its own.
const CLICK_APART = 700

// A fresh world with the stand-in status area, then the program; resolves once its item registered.
async function startWithTray(t, { args = [], screen, env: extra } = {}) {
  const env = await startEnv(screen ? { screen } : {})
  t.after(() => env.stop())
  const watcher = await startWatcher(env)
  const app = spawnApp(env, args, { env: extra })
  const service = await watcher.registered().catch((e) => {
    throw new Error(`${e.message}${app.child.describeTail()}`)
  })
  return { env, app, watcher, service }
}

async function windowOf(env, role) {
  return (await windowsByRole(env)).get(role)?.[0]
}

// Waits until `role` is shown (or hidden); returns the last look at it.
async function waitShown(env, role, shown, what) {
  let w
  await waitFor(
    what ?? `${role} ${shown ? 'shown' : 'hidden'}`,
    async () => {
      w = await windowOf(env, role)
      return w && w.viewable === shown
    },
    { timeout: 10000, interval: 100 },
  )
  return w
}

// Waits until `role`'s window holds the keyboard focus; fails with the role that has it instead.
async function waitFocused(env, role) {
  let holder
  await waitFor(
    `${role} focused`,
    async () => {
      const focus = await focusedWindow(env)
      const w = await windowOf(env, role)
      holder = focus
      return w && Number(w.id) === focus
    },
    { timeout: 10000, interval: 100 },
  ).catch(async (e) => {
    const roles = [...(await windowsByRole(env))].filter(([, ws]) => ws.some((w) => Number(w.id) === holder))
    throw new Error(`${e.message}; the focus is on ${roles.map(([r]) => r).join(', ') || holder}`)
  })
}

function geometry(w) {
  return { x: w.x, y: w.y, width: w.width, height: w.height }
}

describe('tray', { concurrency: JOBS }, () => {
  test('the item registers with the status area and carries the id, title, tooltip, icon and menu', T, async (t) => {
    const { env, app, service } = await startWithTray(t)
    assert.equal(service, `org.kde.StatusNotifierItem-${app.pid}-1`)

    const props = await sni(env, 'props', service)
    const rgba = await readFile(ICON)
    const argb = []
    for (let i = 0; i < rgba.length; i += 4) argb.push(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2])
    assert.deepEqual(
      {
        Category: props.Category,
        Id: props.Id,
        Title: props.Title,
        Status: props.Status,
        IconName: props.IconName,
        ToolTip: props.ToolTip,
        ItemIsMenu: props.ItemIsMenu,
        Menu: props.Menu,
      },
      {
        Category: 'ApplicationStatus',
        Id: 'tidlo-tray',
        Title: 'tidlo 备忘',
        Status: 'Active',
        IconName: '',
        ToolTip: ['', [], 'tidlo 备忘', ''],
        ItemIsMenu: false,
        Menu: '/MenuBar',
      },
    )
    assert.equal(props.IconPixmap.length, 1)
    const [width, height, pixels] = props.IconPixmap[0]
    assert.deepEqual([width, height], [32, 32])
    assert.deepEqual(pixels, argb, 'IconPixmap is the default icon as ARGB32 in network byte order')

    const entries = await menuEntries(env, service)
    assert.deepEqual(
      entries.map(({ label, type, enabled }) => ({ label, type, enabled })),
      FIXED.map((label) => ({ label, type: 'standard', enabled: true })),
      'four fixed items and no separator',
    )
  })

  test('"退出" ends the program with status 0', T, async (t) => {
    const { env, app, service } = await startWithTray(t)
    await sni(env, 'click', service, '退出')
    assert.equal(await exitWithin(app, 10000), 0)
  })

  test('"悬浮窗" hides the floating window, and a second click shows it again', T, async (t) => {
    const { env, service } = await startWithTray(t)
    // The floating window's page shows it once it has mounted.
    await waitShown(env, 'float', true, 'float shown by its page')
    await sni(env, 'click', service, '悬浮窗')
    await waitShown(env, 'float', false)
    await sni(env, 'click', service, '悬浮窗')
    await waitShown(env, 'float', true)
  })

  test('a left click opens quickpop at 340 x 480 above the click, kept inside the monitor', T, async (t) => {
    const { env, service } = await startWithTray(t)
    // A panel at the bottom of a 1920 x 1080 screen: centred on the click, 12 points above it.
    await sni(env, 'activate', service, 1000, 1070)
    let pop = await waitShown(env, 'quickpop', true)
    assert.deepEqual(geometry(pop), { x: 830, y: 578, width: 340, height: 480 })

    // Near the top right corner: kept 8 points inside the right and top edges.
    await sleep(CLICK_APART)
    await sni(env, 'activate', service, 1900, 10)
    await waitFor('quickpop moved', async () => (await windowOf(env, 'quickpop'))?.x === 1572, { timeout: 5000 }).catch(
      () => {},
    )
    pop = await windowOf(env, 'quickpop')
    assert.deepEqual({ ...geometry(pop), shown: pop.viewable }, { x: 1572, y: 8, width: 340, height: 480, shown: true })

    // Outside every monitor: placed on the primary one as if clicked there.
    await sleep(CLICK_APART)
    await sni(env, 'activate', service, 5000, 600)
    await waitFor('quickpop moved', async () => (await windowOf(env, 'quickpop'))?.y === 108, { timeout: 5000 }).catch(
      () => {},
    )
    pop = await windowOf(env, 'quickpop')
    assert.deepEqual(
      { ...geometry(pop), shown: pop.viewable },
      { x: 1572, y: 108, width: 340, height: 480, shown: true },
    )
  })

  test("at start main holds the keyboard focus, also once the floating window's page has shown it", T, async (t) => {
    const { env } = await startWithTray(t)
    await waitShown(env, 'main', true)
    await waitShown(env, 'float', true, 'float shown by its page')
    await sleep(1000)
    await waitFocused(env, 'main')
  })

  test(
    'a left click gives quickpop the keyboard focus after input elsewhere, and it hides once the focus leaves',
    T,
    async (t) => {
      const { env, service } = await startWithTray(t)
      const main = await waitShown(env, 'main', true)
      const float = await waitShown(env, 'float', true, 'float shown by its page')
      // The user worked in main, then in another window: the last input the program saw is older
      // than the last focus change.
      await clickAt(env, main.x + 20, main.y + main.height - 20)
      await focusWindow(env, float.id)
      await sni(env, 'activate', service, 1000, 1070)
      await waitShown(env, 'quickpop', true)
      await waitFocused(env, 'quickpop')

      await focusWindow(env, main.id)
      await waitShown(env, 'quickpop', false, 'quickpop hidden after the focus went to main')
    },
  )

  test('at scale 2 a click at physical (2800, 20) of 3024 x 1964 puts quickpop at logical (1164, 8)', T, async (t) => {
    const { env, service } = await startWithTray(t, { screen: '3024x1964x24', env: { GDK_SCALE: '2' } })
    await sni(env, 'activate', service, 2800, 20)
    const pop = await waitShown(env, 'quickpop', true)
    // X reports physical pixels: twice the logical placement and size.
    assert.deepEqual(geometry(pop), { x: 2328, y: 16, width: 680, height: 960 })
  })

  test('a double click hides quickpop and shows main', T, async (t) => {
    const { env, service } = await startWithTray(t, { args: ['--autostart'] })
    await sni(env, 'activate', service, 1000, 1070)
    await waitShown(env, 'quickpop', true)
    assert.equal((await windowOf(env, 'main')).viewable, false, 'main stays hidden at a start at login')
    await sleep(CLICK_APART)
    await sni(env, 'activate', service, 1000, 1070, 2, 80)
    await waitShown(env, 'main', true)
    await waitShown(env, 'quickpop', false)
  })

  test(
    "a double click hides quickpop natively, with the page's own hide on focus loss out of the way",
    T,
    async (t) => {
      let watcher
      const { env, session } = await launch(t, {
        prepare: async (e) => {
          watcher = await startWatcher(e)
        },
      })
      const service = await watcher.registered()
      await sni(env, 'activate', service, 1000, 1070)
      await waitShown(env, 'quickpop', true)
      await waitFocused(env, 'quickpop')
      await session.windowByLabel('quickpop')
      await session.execute("return window.__TIDLO_BRIDGE__.invoke('plugin:event|unlisten', { event: 'tidlo://blur' })")
      // Out of the way: the popover now stays when it loses the focus.
      const main = await windowOf(env, 'main')
      await focusWindow(env, main.id)
      await sleep(500)
      assert.equal((await windowOf(env, 'quickpop')).viewable, true, 'the page still hid quickpop on focus loss')

      await sleep(CLICK_APART)
      await sni(env, 'activate', service, 1000, 1070, 2, 80)
      await waitFocused(env, 'main')
      await waitShown(env, 'quickpop', false, 'quickpop hidden by the double click')
    },
  )

  test('a right or middle click opens no popover', T, async (t) => {
    const { env, service } = await startWithTray(t)
    await sni(env, 'method', service, 'ContextMenu', 1000, 1070)
    await sni(env, 'method', service, 'SecondaryActivate', 1000, 1070)
    await sleep(500)
    assert.equal((await windowOf(env, 'quickpop')).viewable, false)
    // The item still answers a left click afterwards.
    await sni(env, 'activate', service, 1000, 1070)
    await waitShown(env, 'quickpop', true)
  })

  test('a status area that appears after the start still gets the item', T, async (t) => {
    const env = await startEnv()
    t.after(() => env.stop())
    const app = spawnApp(env)
    await waitShown(env, 'main', true, 'main shown without a status area')
    await sleep(1000)
    const first = await startWatcher(env)
    const service = await first.registered()
    assert.equal(service, `org.kde.StatusNotifierItem-${app.pid}-1`)
    assert.deepEqual(
      (await menuEntries(env, service)).map((e) => e.label),
      FIXED,
    )

    // A status area that restarts gets the item again.
    await first.child.stop()
    const second = await startWatcher(env)
    assert.equal(await second.registered(), service)
    assert.equal(app.child.running, true)
  })

  test('without a session bus the program runs on and says nothing about a tray', T, async (t) => {
    const env = await startEnv()
    t.after(() => env.stop())
    const app = spawnApp(env, [], { env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${env.dirs.root}/no-bus` } })
    await waitShown(env, 'main', true, 'main shown without a bus')
    await sleep(1000)
    assert.equal(app.child.running, true, `the program ended${app.child.describeTail()}`)
    assert.doesNotMatch(app.stderr(), /StatusNotifier|dbusmenu|Failed to setup app|CRITICAL/i)
  })
})
