// The pet's native context menu: popped up over the floating window from its page, its items chosen with
// the real pointer and the keyboard, and what each choice does to the windows and the pages.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launch, requireApp, JOBS } from './lib/app.js'
import { sleep, waitFor } from './lib/env.js'
import { settledFloat } from './lib/pet.js'
import { signInDemo, signInWorld } from './lib/signin.js'
import { requireSni } from './lib/sni.js'
import { parseXwininfo, topLevelIds, windowsByRole } from './lib/x11.js'

requireApp()
requireSni()
const T = { timeout: 120000 }
const GRAB = path.join(path.dirname(fileURLToPath(import.meta.url)), 'lib/grab.py')
// Debian's interpreter, which has python3-gi (as the status area's stand-in needs).
const PYTHON = process.env.TIDLO_E2E_PYTHON ?? '/usr/bin/python3'

function run(env, cmd, args) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { env: env.vars(), timeout: 5000, encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${cmd} ${args.join(' ')}: ${err.message} ${stderr}`))
      else resolve(stdout)
    })
  })
}

const xdotool = (env, ...args) => run(env, 'xdotool', args.map(String))

// Moves the real pointer to root (x, y). (xdotool's own --sync waits for good when it is there already.)
async function pointTo(env, x, y) {
  await xdotool(env, 'mousemove', x, y)
  await waitFor(`the pointer at (${x}, ${y})`, async () => {
    const at = await xdotool(env, 'getmouselocation', '--shell')
    return at.includes(`X=${x}\n`) && at.includes(`Y=${y}\n`)
  })
}

// Calls a command from the current window's page: {ok, value} or {ok: false, refused}.
function call(session, name, args = {}) {
  return session.execute(
    `const [name, args] = arguments;
     return window.__TIDLO_BRIDGE__.invoke(name, args).then((value) => ({ ok: true, value }), (refused) => ({ ok: false, refused }));`,
    [name, args],
  )
}

async function windowOf(env, role) {
  return (await windowsByRole(env)).get(role)?.[0]
}

async function waitShown(env, role, shown, what) {
  await waitFor(
    what ?? `${role} ${shown ? 'shown' : 'hidden'}`,
    async () => (await windowOf(env, role))?.viewable === shown,
    {
      timeout: 10000,
    },
  )
}

// The shown override-redirect windows that are not in `baseline`: GTK's menus are such windows. The
// menu's 10 × 10 helper off the screen's corner (it takes the pointer grab) is not one of them.
async function shownPopups(env, baseline) {
  const found = []
  for (const id of await topLevelIds(env)) {
    if (baseline.includes(id)) continue
    const text = await run(env, 'xwininfo', ['-id', id]).catch(() => '')
    const info = parseXwininfo(text)
    const offScreen = info.x + info.width <= 0 || info.y + info.height <= 0
    if (info.mapState === 'IsViewable' && /Override Redirect State:\s+yes/.test(text) && !offScreen)
      found.push({ id, ...info })
  }
  return found
}

// Pops the pet menu up from the float page with the pointer over float; resolves with the menu's window.
async function popUpCatMenu(env, session) {
  // The page sizes its window after it shows: the pointer goes to where the window stays.
  await settledFloat(env, session)
  const float = await windowOf(env, 'float')
  assert.ok(float?.viewable, 'float is shown')
  await pointTo(env, float.x + Math.round(float.width / 2), float.y + Math.round(float.height / 2))
  const baseline = await topLevelIds(env)
  await session.windowByLabel('float')
  assert.deepEqual(await call(session, 'show_cat_menu'), { ok: true, value: true })
  let menus = []
  await waitFor('the pet menu to show', async () => (menus = await shownPopups(env, baseline)).length > 0, {
    timeout: 5000,
  })
  assert.equal(menus.length, 1, `one menu window, not ${JSON.stringify(menus)}`)
  // Nine rows, three of them separators: far taller than wide rows would make a one-line popup.
  assert.ok(menus[0].height > 120 && menus[0].width > 40, `a menu's shape: ${JSON.stringify(menus[0])}`)
  return { menu: menus[0], baseline }
}

async function waitMenuGone(env, baseline) {
  await waitFor('the pet menu to close', async () => (await shownPopups(env, baseline)).length === 0, {
    timeout: 5000,
  })
}

// Every `cat-menu-action` the float page hears from now on, in order.
async function recordMenuActions(session) {
  await session.windowByLabel('float')
  await session.execute(`
    window.__catMenuActions = [];
    return Promise.resolve(window.__TIDLO_BRIDGE__.listen('cat-menu-action', (e) => window.__catMenuActions.push(e.payload)));`)
}

async function menuActions(session) {
  await session.windowByLabel('float')
  return session.execute('return window.__catMenuActions')
}

// Keys go to the menu, which holds the pointer and the keyboard while it is up.
async function keys(env, ...names) {
  await xdotool(env, 'key', '--delay', 120, ...names)
}

const hasSettingsView = (session) => session.execute(`return !!document.querySelector('.settings-view')`)

describe('pet menu', { concurrency: JOBS }, () => {
  test('pops up over float at the pointer, and "隐藏猫" clicked with the pointer hides float', T, async (t) => {
    const { env, session } = await launch(t)
    await waitShown(env, 'float', true, 'float shown by its page')
    await recordMenuActions(session)
    const { menu, baseline } = await popUpCatMenu(env, session)
    const float = await windowOf(env, 'float')
    const [px, py] = [float.x + Math.round(float.width / 2), float.y + Math.round(float.height / 2)]
    const near = (a, b) => Math.abs(a - b) <= 2
    assert.ok(
      (near(menu.x, px) || near(menu.x + menu.width, px)) && (near(menu.y, py) || near(menu.y + menu.height, py)),
      `a corner of the menu ${JSON.stringify(menu)} lies at the pointer (${px}, ${py})`,
    )

    // The last row is 隐藏猫: well inside it, above the menu's bottom padding.
    await pointTo(env, menu.x + Math.round(menu.width / 2), menu.y + menu.height - 12)
    await sleep(200)
    await xdotool(env, 'click', 1)
    await waitShown(env, 'float', false, 'float hidden by 隐藏猫')
    await waitMenuGone(env, baseline)
    await sleep(300)
    assert.deepEqual(await menuActions(session), [], '隐藏猫 sends no action')
    assert.equal((await windowOf(env, 'main')).viewable, true, 'main is left as it was')
  })

  test('"飞一圈" and 更多动作 › "抖左耳" reach the pages as their clips', T, async (t) => {
    const { env, session } = await launch(t)
    await waitShown(env, 'float', true, 'float shown by its page')
    await recordMenuActions(session)

    // 更多动作 is the fourth row that can be chosen; its clips open with the first one selected.
    let { baseline } = await popUpCatMenu(env, session)
    await keys(env, 'Down', 'Down', 'Down', 'Down', 'Right', ...Array(16).fill('Down'), 'Return')
    await waitMenuGone(env, baseline)
    await waitFor('飞一圈 to arrive', async () => (await menuActions(session)).length === 1, { timeout: 5000 })
    assert.deepEqual(await menuActions(session), ['petclip:fly'])

    ;({ baseline } = await popUpCatMenu(env, session))
    await keys(env, 'Down', 'Down', 'Down', 'Down', 'Right', ...Array(5).fill('Down'), 'Return')
    await waitMenuGone(env, baseline)
    await waitFor('抖左耳 to arrive', async () => (await menuActions(session)).length === 2, { timeout: 5000 })
    assert.deepEqual(await menuActions(session), ['petclip:fly', 'petclip:body_earflickL'])
    assert.equal((await windowOf(env, 'float')).viewable, true, 'float stays shown')
  })

  test('"设置…" shows main with its settings view open; "展开面板" shows a hidden float', T, async (t) => {
    const { env, session } = await signInWorld(t)
    await signInDemo(session)
    await waitShown(env, 'float', true, 'float shown once signed in')
    assert.equal(await hasSettingsView(session), false, 'main starts on another view')
    await call(session, 'plugin:window|hide', { label: 'main' })
    await waitShown(env, 'main', false)
    await recordMenuActions(session)

    let { baseline } = await popUpCatMenu(env, session)
    await keys(env, 'Down', 'Down', 'Down', 'Down', 'Down', 'Return')
    await waitMenuGone(env, baseline)
    await waitShown(env, 'main', true, 'main shown by 设置…')
    await session.windowByLabel('main')
    await waitFor('the settings view', () => hasSettingsView(session), { timeout: 10000 })
    assert.deepEqual(await menuActions(session), [], '设置… sends no action')

    // The popup asks for float first; once up, float is hidden under it and 展开面板 brings it back.
    ;({ baseline } = await popUpCatMenu(env, session))
    await session.windowByLabel('main')
    await call(session, 'plugin:window|hide', { label: 'float' })
    await waitShown(env, 'float', false)
    await keys(env, 'Down', 'Return')
    await waitMenuGone(env, baseline)
    await waitShown(env, 'float', true, 'float shown by 展开面板')
    await waitFor('expand to arrive', async () => (await menuActions(session)).length === 1, { timeout: 5000 })
    assert.deepEqual(await menuActions(session), ['expand'])
  })

  test('a menu that cannot take the pointer is not shown, and the command answers false', T, async (t) => {
    const { env, session } = await launch(t)
    await waitShown(env, 'float', true, 'float shown by its page')
    const holder = env.spawn('grab', PYTHON, [GRAB])
    await holder.waitForOutput('stdout', /"event": "grabbed"/)
    const baseline = await topLevelIds(env)
    await session.windowByLabel('float')
    assert.deepEqual(await call(session, 'show_cat_menu'), { ok: true, value: false })
    await sleep(300)
    assert.deepEqual(await shownPopups(env, baseline), [], 'no menu shows')

    // Once the other grab ends, the same call shows the menu.
    await holder.stop()
    await popUpCatMenu(env, session)
  })

  test("the page menu's commands answer null and hide float or open the settings", T, async (t) => {
    const { env, session } = await signInWorld(t)
    await signInDemo(session)
    await waitShown(env, 'float', true, 'float shown once signed in')
    await call(session, 'plugin:window|hide', { label: 'main' })
    await waitShown(env, 'main', false)

    await session.windowByLabel('float')
    assert.deepEqual(await call(session, 'cat_open_settings'), { ok: true, value: null })
    await waitShown(env, 'main', true, 'main shown by cat_open_settings')
    await session.windowByLabel('main')
    await waitFor('the settings view', () => hasSettingsView(session), { timeout: 10000 })

    await session.windowByLabel('float')
    assert.deepEqual(await call(session, 'cat_hide_window'), { ok: true, value: null })
    await waitShown(env, 'float', false, 'float hidden by cat_hide_window')
    // Hidden already: still null, nothing else happens.
    assert.deepEqual(await call(session, 'cat_hide_window'), { ok: true, value: null })
    await sleep(300)
    assert.equal((await windowOf(env, 'float')).viewable, false)
  })
})
