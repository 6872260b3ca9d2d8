// The cat in the float window, driven with the real pointer: its picture on the screen, its eyes
// following the pointer, a drag that carries it (and its place kept across a restart), the page menu
// and its items, and a click that opens the to-do panel.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdir, readFile, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { requireApp, startApp, JOBS } from './lib/app.js'
import { APP_ID, sleep, waitFor } from './lib/env.js'
import { clickWithPointer } from './lib/pointer.js'
import {
  atSit,
  catStatesSince,
  catView,
  floatGeometry,
  floatSizeByXdotool,
  inOrder,
  movePointer,
  petWorld,
  recordCatStates,
  SIT,
  sitting,
  START,
  waitGeometry,
  xdotool,
} from './lib/pet.js'
import { grabScreen } from './lib/x11.js'
import { encodePng } from '../server/lib/png.mjs'

requireApp()
const T = { timeout: 180000 }
const artifacts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '.artifacts')

const MENU = { width: 208, height: 448 }
// On the cat's body: across the middle, below its head.
const BODY = { x: 98, y: 130 }

const windowStateFile = (env) => path.join(env.dirs.data, APP_ID, 'window-state.json')

// Sitting at one place for over a second: an idle action due at the end of another state (a clip,
// a walk, a stroll) has started and ended by then.
async function settled(env, session) {
  for (let i = 0; i < 5; i++) {
    const a = await sitting(env, session)
    await sleep(1500)
    const b = await sitting(env, session)
    if (a.x === b.x && a.y === b.y) return b
  }
  throw new Error('the cat never stays in one place for 1.5 s')
}

// The world of lib/pet.js with the cat form switched on by its own toggle.
const catWorld = (t) =>
  petWorld(t, {
    switchOn: async (env, session) => {
      await clickWithPointer(env, session, '.pet-card .skin-row .toggle-switch')
      await waitFor(
        'the cat form stored',
        async () => (await session.execute(`return localStorage.getItem('tidlo-cat-skin')`)) === '1',
      )
    },
  })

// The share of the rectangle's pixels that are near black, the box holding them, and how many pixels
// have the eye whites' colour (#ffffdc).
function darkPixels(shot) {
  let n = 0
  let eyes = 0
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity }
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      const [r, g, b] = shot.pixel(x, y)
      if (r >= 245 && g >= 245 && Math.abs(b - 220) <= 10) eyes++
      if (Math.max(r, g, b) > 60) continue
      n++
      box.left = Math.min(box.left, x)
      box.right = Math.max(box.right, x)
      box.top = Math.min(box.top, y)
      box.bottom = Math.max(box.bottom, y)
    }
  }
  return { share: n / (shot.width * shot.height), box, eyes }
}

// Presses the left button at (x, y), moves by (dx, dy) in `steps` steps, then releases it. `during`
// runs after the middle step, with the button held. As a hand does, the pointer first moves a little and
// the cat is picked up before the carrying starts.
async function dragWithPointer(env, from, by, { steps = 20, during } = {}) {
  await movePointer(env, from.x, from.y)
  await xdotool(env, ['mousedown', 1])
  try {
    await xdotool(env, ['mousemove', '--sync', from.x + 4, from.y + 4])
    await sleep(400)
    for (let i = 1; i <= steps; i++) {
      await xdotool(env, [
        'mousemove',
        '--sync',
        Math.round(from.x + (by.x * i) / steps),
        Math.round(from.y + (by.y * i) / steps),
      ])
      await sleep(40)
      if (i === steps >> 1 && during) await during()
    }
    // The follower catches up with the last step before the release.
    await sleep(300)
  } finally {
    await xdotool(env, ['mouseup', 1])
  }
}

async function rightClickAt(env, x, y) {
  await movePointer(env, x, y)
  await xdotool(env, ['click', 3])
}

// Opens the page menu with a right click on the cat sitting in window `g`; answers the menu's geometry.
async function openMenu(env, session, g) {
  await rightClickAt(env, g.x + BODY.x, g.y + BODY.y)
  const menu = await waitGeometry(
    env,
    'the menu window at 208 x 448',
    (m) => m.shown && m.width === MENU.width && m.height === MENU.height,
  )
  await waitFor('the page menu shown', async () => (await catView(session))?.menu)
  return menu
}

const clickItem = (env, session, id, text) =>
  clickWithPointer(env, session, `.pet-menu .pet-menu-item[data-id="${id}"]`, { label: 'float', text })

describe('cat', { concurrency: JOBS }, () => {
  test(
    'the cat is drawn in its 196 x 186 window, its eyes follow the pointer and a click opens the panel',
    T,
    async (t) => {
      const { env, session } = await catWorld(t)
      const g = await sitting(env, session)
      assert.deepEqual({ width: g.width, height: g.height }, SIT, 'the float window is 196 x 186')
      assert.deepEqual(await floatSizeByXdotool(env), SIT, 'xdotool sees the float window at 196 x 186')

      // The picture, with the pointer straight below the cat: the head upright, the sit picture drawn.
      await movePointer(env, g.x + SIT.width / 2, g.y + SIT.height + 300)
      let view
      await waitFor(
        'the head upright',
        async () => {
          view = await catView(session)
          return view?.state === 'sit' && view.gaze && Math.abs(view.gaze.tilt) < 0.05
        },
        { timeout: 8000 },
      ).catch((e) => {
        throw new Error(`${e.message}; last seen ${JSON.stringify(view)}`)
      })
      // A blink closes the eyes for a quarter of a second: a grab during one is taken again.
      let shot
      let dark
      for (let i = 0; i < 4 && !(dark?.eyes > 100); i++) {
        if (i) await sleep(300)
        shot = await grabScreen(env, g)
        dark = darkPixels(shot)
      }
      assert.deepEqual(await floatGeometry(env), g, 'the window did not change during the grab')
      await mkdir(artifacts, { recursive: true })
      await writeFile(path.join(artifacts, 'cat-float.png'), encodePng(shot.width, shot.height, shot.pixel))
      // The sit picture (247 x 300 sheet px, dark from 3 to 244 across and 0 to 295 down) at 0.42,
      // centred, its bottom 6 px above the window's: dark from 47 to 149 across and 54 to 178 down.
      const near = (a, b) => Math.abs(a - b) <= 3
      assert.ok(
        near(dark.box.left, 47) && near(dark.box.right, 149) && near(dark.box.top, 54) && near(dark.box.bottom, 178),
        `the dark part's box ${JSON.stringify(dark.box)}`,
      )
      assert.ok(dark.share > 0.15 && dark.share < 0.3, `dark share ${dark.share.toFixed(3)} of the window`)
      // Its eyes: the whites of the sit eyes inside the dark part.
      assert.ok(dark.eyes > 100, `${dark.eyes} pixels of eye white`)

      // The eyes: left of the cat the pupils and the head turn left, right of it they turn right.
      const centre = { x: g.x + SIT.width / 2, y: g.y + SIT.height / 2 }
      const gazeTo = async (side) => {
        await movePointer(env, Math.round(centre.x + side * 300), Math.round(centre.y))
        await waitFor(
          side < 0 ? 'the eyes and head turned left' : 'the eyes and head turned right',
          async () => {
            view = await catView(session)
            const gz = view?.gaze
            return (
              gz &&
              Math.sign(gz.px) === side &&
              Math.abs(gz.px) >= 5 &&
              Math.sign(gz.tilt) === side &&
              Math.abs(gz.tilt) >= 0.3
            )
          },
          { timeout: 8000 },
        ).catch((e) => {
          throw new Error(`${e.message}; last seen ${JSON.stringify(view)}`)
        })
        return view.gaze
      }
      const left = await gazeTo(-1)
      const right = await gazeTo(1)
      assert.ok(left.px < 0 && left.tilt < 0 && right.px > 0 && right.tilt > 0, JSON.stringify({ left, right }))

      // A press and release without moving on the awake cat opens the to-do panel.
      const here = await settled(env, session)
      await movePointer(env, here.x + BODY.x, here.y + BODY.y)
      await xdotool(env, ['click', 1])
      await waitGeometry(env, 'the to-do panel at 300 wide', (p) => p.shown && p.width === 300)
      await waitFor('the panel in the page', () =>
        session.execute(
          `return !!document.querySelector('.float-panel')?.offsetParent && !document.querySelector('.cat-ball')`,
        ),
      )
    },
  )

  test(
    "a drag carries the cat in lift, moves the window by the pointer's travel, and a restart brings it back there",
    T,
    async (t) => {
      const { env, session } = await catWorld(t)
      const g = await settled(env, session)
      const travel = { x: 160, y: 240 }
      const mark = await recordCatStates(session)
      let during
      await dragWithPointer(env, { x: g.x + BODY.x, y: g.y + BODY.y }, travel, {
        during: async () => {
          during = await catView(session)
        },
      })
      assert.equal(during?.state, 'lift', `the state while carried: ${JSON.stringify(during)}`)
      const dropped = await sitting(env, session, 'the cat sitting again after the drop')
      assert.ok(inOrder(await catStatesSince(session, mark), ['lift', 'sit']), 'lift, then sit')
      assert.ok(
        Math.abs(dropped.x - (g.x + travel.x)) <= 5 && Math.abs(dropped.y - (g.y + travel.y)) <= 5,
        `moved from ${g.x},${g.y} by ${travel.x},${travel.y}: now ${dropped.x},${dropped.y}`,
      )
      await waitFor(
        'the drop place in the window-state file',
        async () =>
          JSON.parse(await readFile(windowStateFile(env), 'utf8').catch(() => '{}')).float_ball?.join(',') ===
          `${dropped.x},${dropped.y}`,
        { timeout: 10000 },
      )

      await session.deleteSession()
      const again = await startApp(env)
      await waitGeometry(
        env,
        `the cat back at ${dropped.x},${dropped.y}`,
        (w) => atSit(w) && w.x === dropped.x && w.y === dropped.y,
        20000,
      )
      await again.session.windowByLabel('float')
      await waitFor('the cat in the page again', async () => (await catView(again.session))?.state === 'sit', {
        timeout: 15000,
      })
      // It stays there: nothing moves it once it has started.
      await sleep(1500)
      const later = await floatGeometry(env)
      assert.deepEqual({ x: later.x, y: later.y }, { x: dropped.x, y: dropped.y })
    },
  )

  test('a right click opens the page menu, its items act, and × puts the window back', T, async (t) => {
    const { env, session } = await catWorld(t)

    // Opened and closed: the window comes back at its size and place.
    let g = await settled(env, session)
    const menu = await openMenu(env, session, g)
    assert.deepEqual(
      { x: menu.x, y: menu.y },
      { x: g.x, y: Math.max(0, g.y + g.height - MENU.height) },
      'the menu bottom-aligned with the cat',
    )
    assert.equal((await catView(session)).state, 'sit')
    await clickWithPointer(env, session, '.pet-menu .pet-menu-close', { label: 'float', text: '×' })
    await waitGeometry(env, 'the window back at its size and place', (w) => atSit(w) && w.x === g.x && w.y === g.y)
    await waitFor('the page menu gone', async () => !(await catView(session)).menu)
    await sleep(1000)
    assert.deepEqual(await floatGeometry(env), { ...g }, 'no jump after the menu closed')

    // "睡一会": it dozes off, then sleeps.
    g = await settled(env, session)
    let mark = await recordCatStates(session)
    await openMenu(env, session, g)
    await clickItem(env, session, 'sleep', '睡一会')
    let seen
    await waitFor(
      'doze, then sleep',
      async () => {
        seen = await catStatesSince(session, mark)
        return inOrder(seen, ['doze', 'sleep']) && seen.at(-1) === 'sleep'
      },
      { timeout: 45000, interval: 200 },
    ).catch((e) => {
      throw new Error(`${e.message}; states ${JSON.stringify(seen)}`)
    })

    // Asleep in the sleep window (248 x 143 with the pack's sleep sheet) on the sitting cat's bottom centre.
    const asleep = await waitGeometry(
      env,
      "the sleeping cat's window on the same bottom centre",
      (w) => w.shown && w.width === 248 && w.height === 143 && w.x === g.x + 98 - 124 && w.y === g.y + 186 - 143,
    )

    // "叫醒": it wakes up, then sits.
    mark = await recordCatStates(session)
    await openMenu(env, session, asleep)
    await clickItem(env, session, 'wake', '叫醒')
    await waitFor(
      'wake, then sit',
      async () => {
        seen = await catStatesSince(session, mark)
        return inOrder(seen, ['wake', 'sit'])
      },
      { timeout: 30000, interval: 200 },
    ).catch((e) => {
      throw new Error(`${e.message}; states ${JSON.stringify(seen)}`)
    })
    // Every resize kept the bottom centre, so the cat sits where it sat before it slept (an idle action
    // that starts at once also ends there: the longest, the tea clip, takes 14.4 s).
    await waitGeometry(env, 'the cat back at its sit place', (w) => atSit(w) && w.x === g.x && w.y === g.y, 40000)

    // "隐藏猫" hides the float window.
    g = await settled(env, session)
    await openMenu(env, session, g)
    await clickItem(env, session, 'hide', '隐藏猫')
    await waitGeometry(env, 'the float window hidden', (w) => !w.shown)
  })
})
