// The pet in the float window: the pack put in place as a finished install leaves it, a program with the
// cat sitting where a test wants it, the real pointer, and what the cat's page shows of its state.
import { execFile } from 'node:child_process'
import { mkdir, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { Pack } from '../../server/lib/pack.mjs'
import { startServer } from '../../server/server.mjs'
import { launch } from './app.js'
import { waitFor } from './env.js'
import { clickWithPointer } from './pointer.js'
import { dismissOnboarding, signInDemo } from './signin.js'
import { drawnFrames, windowsByRole } from './x11.js'

// The cat's window while it sits.
export const SIT = Object.freeze({ width: 196, height: 186 })
export const atSit = (g) => g.shown && g.width === SIT.width && g.height === SIT.height
// Where the worlds below put the cat: right of the main window (980 x 700 at 470,190 on the 1920 x 1080
// screen), with room around it.
export const START = Object.freeze({ x: 1500, y: 420 })

// Writes the pack (the test server's own by default) to the app folder's pack folder.
export async function installPack(env, pack = new Pack()) {
  const dir = path.join(env.dirs.appData, 'cat-pack')
  await mkdir(path.join(dir, 'assets'), { recursive: true })
  const manifest = pack.manifest()
  for (const f of manifest.files) await writeFile(path.join(dir, 'assets', f.name), pack.file(f.name))
  // The manifest goes last: the program takes the folder as installed once it is there.
  await writeFile(path.join(dir, 'manifest.json'), JSON.stringify(manifest))
  return dir
}

// Runs xdotool on the world's display with `args` (several commands may follow each other).
export function xdotool(env, args, { timeout = 10000 } = {}) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args.map(String), { env: env.vars(), timeout, encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) reject(new Error(`xdotool ${args.slice(0, 12).join(' ')}: ${err.message} ${stderr}`))
      else resolve(stdout)
    })
  })
}

export async function pointerAt(env) {
  const out = await xdotool(env, ['getmouselocation', '--shell'])
  return { x: Number(out.match(/^X=(-?\d+)$/m)?.[1]), y: Number(out.match(/^Y=(-?\d+)$/m)?.[1]) }
}

// Moves the pointer to (x, y) and fails unless it arrived there.
export async function movePointer(env, x, y) {
  await xdotool(env, ['mousemove', '--sync', x, y])
  const at = await pointerAt(env)
  if (at.x !== x || at.y !== y) throw new Error(`the pointer did not arrive at (${x}, ${y}): ${JSON.stringify(at)}`)
}

// The float window's X geometry: { x, y, width, height, shown }, or null when it has none.
export async function floatGeometry(env) {
  const w = (await windowsByRole(env)).get('float')?.[0]
  return w ? { x: w.x, y: w.y, width: w.width, height: w.height, shown: w.viewable } : null
}

// The float window's geometry once it is unchanged across a span of frames its page drew.
export async function settledFloat(env, session, { timeout = 15000 } = {}) {
  await session.windowByLabel('float')
  const deadline = Date.now() + timeout
  for (;;) {
    const a = await floatGeometry(env)
    await drawnFrames(session)
    const b = await floatGeometry(env)
    if (JSON.stringify(a) === JSON.stringify(b)) return b
    if (Date.now() > deadline) throw new Error(`the float window kept changing: ${JSON.stringify(b)}`)
  }
}

// What the cat's root element says in the float page (the session must be there):
// { state, gaze: { px, py, tilt } | null, menu: whether the page menu is shown, walking }, or null without a cat.
export function catView(session) {
  return session.execute(`
    const el = document.querySelector('.cat-ball');
    if (!el) return null;
    const g = (el.dataset.catGaze || '').split(',').map(Number);
    const menu = document.querySelector('.pet-menu');
    const box = menu ? menu.getBoundingClientRect() : null;
    return {
      state: el.dataset.catState ?? null,
      gaze: g.length === 3 && g.every(Number.isFinite) ? { px: g[0], py: g[1], tilt: g[2] } : null,
      menu: !!box && box.width > 0 && box.height > 0 && getComputedStyle(menu).visibility !== 'hidden',
      walking: document.documentElement.dataset.catWalking === '1',
    };`)
}

// From now on the float page keeps every state the cat enters, in order, in a list of its own.
export function recordCatStates(session) {
  return session.execute(`
    if (!window.__catStates) {
      window.__catStates = [];
      const note = () => {
        const s = document.querySelector('.cat-ball')?.dataset.catState;
        if (s && window.__catStates.at(-1) !== s) window.__catStates.push(s);
      };
      note();
      new MutationObserver(note).observe(document.documentElement, {
        subtree: true, childList: true, attributes: true, attributeFilter: ['data-cat-state'],
      });
    }
    return window.__catStates.length;`)
}

// The states recorded from index `from` on.
export const catStatesSince = (session, from = 0) =>
  session.execute(`return window.__catStates.slice(arguments[0])`, [from])

// Whether `want` appears in `seen` in this order (other states may come between).
export function inOrder(seen, want) {
  let i = 0
  for (const s of seen) if (s === want[i]) i++
  return i === want.length
}

// The float window's size as xdotool reports it: { width, height }.
export async function floatSizeByXdotool(env) {
  const w = (await windowsByRole(env)).get('float')?.[0]
  if (!w) throw new Error('no float window')
  const out = await xdotool(env, ['getwindowgeometry', Number(w.id)])
  const m = out.match(/Geometry: (\d+)x(\d+)/)
  if (!m) throw new Error(`xdotool getwindowgeometry said: ${out}`)
  return { width: Number(m[1]), height: Number(m[2]) }
}

// Waits for the float window to pass `ok`; answers its geometry, or fails with the last one seen.
export async function waitGeometry(env, what, ok, timeout = 10000) {
  let seen
  return waitFor(
    what,
    async () => {
      seen = await floatGeometry(env)
      return seen && ok(seen) && seen
    },
    { timeout, interval: 50 },
  ).catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(seen)}`)
  })
}

// Waits until the cat sits in its 196 x 186 window, not roaming, and answers that window.
export async function sitting(env, session, what = 'the cat sitting at 196 x 186', timeout = 30000) {
  let view
  return waitFor(
    what,
    async () => {
      view = await catView(session)
      if (view?.state !== 'sit' || view.walking) return false
      const g = await floatGeometry(env)
      return g && atSit(g) && g
    },
    { timeout, interval: 100 },
  ).catch((e) => {
    throw new Error(`${e.message}; last seen ${JSON.stringify(view)}`)
  })
}

/**
 * A signed-in program with the test server's pack installed, the cat form switched on in the settings
 * card with `switchOn(env, session)` (which clicks its toggle and waits for what that stores), and the
 * float window collapsed to the cat with the pointer; the cat sits with its window's top-left at START,
 * and the float page records the states it enters. `prepare(env)` runs before the program starts. The
 * session is in the float page.
 */
export async function petWorld(t, { switchOn, prepare }) {
  const server = await startServer({ port: 0 })
  t.after(() => server.close())
  const world = await launch(t, {
    prepare: async (env) => {
      env.setVar('TIDLO_TEST_SERVER_BASE', server.apiBase)
      await installPack(env, server.pack)
      await prepare?.(env)
    },
  })
  const { env, session } = world
  await session.windowByLabel('main')
  await signInDemo(session)
  await dismissOnboarding(session)
  await session.clickOn('.rail-profile')
  await waitFor('the settings page', () => session.execute(`return !!document.querySelector('.settings-view')`))
  await switchOn(env, session)

  // the panel eases to its height after start; aimed at before then, the click finds a page smaller than its window
  await settledFloat(env, session)
  await clickWithPointer(env, session, '.ball-btn', { label: 'float' })
  await waitFor('the cat in the float page', () => session.execute(`return !!document.querySelector('.cat-ball')`), {
    timeout: 15000,
  })
  await recordCatStates(session)
  await waitGeometry(env, 'the float window at 196 x 186', atSit, 15000)
  await session.execute(
    `return window.__TIDLO_BRIDGE__.invoke('plugin:window|set_position', { value: { type: 'Physical', x: ${START.x}, y: ${START.y} } })`,
  )
  await waitGeometry(env, `the cat moved to ${START.x},${START.y}`, (g) => g.x === START.x && g.y === START.y)
  await sitting(env, session)
  return { ...world, server }
}
