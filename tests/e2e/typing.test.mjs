// Typing along end to end: letters typed into the focused main window make the cat in the float window
// type at its keyboard, the Qelu companions come out onto the keyboard and one pounces on the struck key,
// and after a quiet spell the cat rests, sits and the companions go; nothing typed reaches a log.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { existsSync, readdirSync, readFileSync } from 'node:fs'
import { mkdir, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { requireApp, JOBS } from './lib/app.js'
import { APP_ID, sleep, waitFor } from './lib/env.js'
import {
  catStatesSince,
  catView,
  floatGeometry,
  inOrder,
  petWorld,
  recordCatStates,
  SIT,
  START,
  waitGeometry,
  xdotool,
} from './lib/pet.js'
import { clickWithPointer } from './lib/pointer.js'
import { focusedWindow, focusWindow, grabScreen, parseXwininfo, windowsByRole } from './lib/x11.js'
import { composited } from './lib/xshot.js'
import { encodePng } from '../server/lib/png.mjs'

requireApp()
const T = { timeout: 180000 }
const artifacts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '.artifacts')

const TYPING = { width: 210, height: 210 }
const QEL = { width: 140, height: 110 }
// Letters no log line would hold by chance; typed with the main window focused.
const WORD = 'zqxjvwfq'

// The test pack's keyboard on the 210 x 210 canvas: 420 sheet px wide at 0.42 (176.4 px), its picture
// 600 x 220, so 64.68 px high; its left edge at 105 - 210 x 0.42, its top 6 + 64.68 above the bottom.
const KBD = { x: 16.8, y: 210 - 6 - 64.68, width: 176.4, height: 64.68 }
// K's cap in the keyboard picture: [304, 90, 34, 34].
const K_CAP = { cx: (304 + 17) / 600, cy: (90 + 17) / 220 }

// The companion windows' top-left for a ball centred on canvas point (x, y) of a float window at `at`.
const qelWindowAt = (at, x, y) => ({
  x: Math.round(at.x + x) - QEL.width / 2,
  y: Math.round(at.y + y) - QEL.height / 2,
})

function windowInfo(env, id) {
  return new Promise((resolve, reject) => {
    execFile('xwininfo', ['-id', id], { env: env.vars(), timeout: 5000, encoding: 'utf8' }, (err, out, errOut) =>
      err ? reject(new Error(`xwininfo: ${err.message} ${errOut}`)) : resolve(parseXwininfo(out)),
    )
  })
}

// The world of lib/pet.js with typing along switched on in the settings card (which turns the cat form
// on too), and a compositor: the companions' windows lie over the keyboard, which only then shows through.
const typingWorld = (t) =>
  petWorld(t, {
    prepare: async (env) => {
      env.spawn('xcompmgr', 'xcompmgr', [])
      await waitFor('the compositor', () => composited(env), { timeout: 5000 })
    },
    switchOn: async (env, session) => {
      await clickWithPointer(env, session, '.pet-card .typing-row .toggle-switch')
      await waitFor(
        'typing along and the cat form stored',
        async () =>
          (await session.execute(
            `return [localStorage.getItem('tidlo-cat-typing'), localStorage.getItem('tidlo-cat-skin')].join()`,
          )) === '1,1',
      )
      await waitFor('the answer of the key watch', () =>
        session.execute(`return document.querySelector('.pet-msg')?.textContent.includes('已开启') ?? false`),
      )
    },
  })

// Focuses main with no field or button of its page focused, so the keys go nowhere but to the page.
async function focusMain(env, session) {
  await session.windowByLabel('main')
  await session.execute('document.activeElement?.blur(); return null')
  const main = (await windowsByRole(env)).get('main')?.[0]
  assert.ok(main?.viewable, 'main is shown')
  await focusWindow(env, main.id)
  assert.equal(await focusedWindow(env), Number(main.id), 'main has the keyboard focus')
  return main
}

// The share of a rectangle's pixels that pass `ok`.
function share(shot, rect, ok) {
  let n = 0
  for (let y = Math.round(rect.y); y < Math.round(rect.y + rect.height); y++)
    for (let x = Math.round(rect.x); x < Math.round(rect.x + rect.width); x++) if (ok(shot.pixel(x, y))) n++
  return n / (Math.round(rect.width) * Math.round(rect.height))
}
// The black cat, and the keyboard's blue-grey frame.
const black = ([r, g, b]) => Math.max(r, g, b) < 40
const slate = ([r, g, b]) => b - r >= 10 && b < 120 && r > 30

describe('typing along', { concurrency: JOBS }, () => {
  test(
    'letters typed into main make the cat type, a Qelu pounces on the key, and 15 s later all is back',
    T,
    async (t) => {
      const { env, session, driver } = await typingWorld(t)
      const mark = await recordCatStates(session)
      await focusMain(env, session)

      await xdotool(env, ['type', '--delay', '20', WORD])
      assert.equal(await focusedWindow(env), Number((await windowsByRole(env)).get('main')[0].id), 'main kept focus')
      await session.windowByLabel('float')
      const typing = await waitGeometry(
        env,
        'the float window at 210 x 210 on the same bottom centre',
        (g) =>
          g.width === TYPING.width &&
          g.height === TYPING.height &&
          g.x === START.x + (SIT.width - TYPING.width) / 2 &&
          g.y === START.y + SIT.height - TYPING.height,
      )
      assert.equal((await catView(session)).state, 'typing')

      // Both companions out, each ball resting 4 px above the keyboard's lower edge, 0.24 of its width
      // either side of its middle (more than half the 36 px Qelu + 10).
      const homes = [
        qelWindowAt(typing, KBD.x + KBD.width / 2 - KBD.width * 0.24, KBD.y + KBD.height - 4 - 18),
        qelWindowAt(typing, KBD.x + KBD.width / 2 + KBD.width * 0.24, KBD.y + KBD.height - 4 - 18),
      ]
      let qels
      await waitFor(
        'qel1 and qel2 shown at their homes',
        async () => {
          const byRole = await windowsByRole(env)
          qels = ['qel1', 'qel2'].map((l) => byRole.get(l)?.[0])
          return qels.every((w, i) => w?.viewable && w.x === homes[i].x && w.y === homes[i].y)
        },
        { timeout: 5000, interval: 50 },
      ).catch((e) => {
        throw new Error(`${e.message}; homes ${JSON.stringify(homes)}, seen ${JSON.stringify(qels)}`)
      })
      assert.deepEqual([qels[1].width, qels[1].height], [QEL.width, QEL.height])

      // K, right of the keyboard's middle: qel2 hops with its ball 10 px above the cap's centre, then home.
      // (Soon after the companions came out: they start idle hops of their own 4 s after that.)
      const onKey = qelWindowAt(typing, KBD.x + K_CAP.cx * KBD.width, KBD.y + K_CAP.cy * KBD.height - 10)
      const seen = []
      const stop = Date.now() + 4000
      await xdotool(env, ['key', 'k'])
      const struck = Date.now()
      let reached = false
      let back = false
      while (Date.now() < stop && !back) {
        const w = await windowInfo(env, qels[1].id)
        if (seen.at(-1)?.x !== w.x || seen.at(-1)?.y !== w.y) seen.push({ x: w.x, y: w.y })
        if (w.x === onKey.x && w.y === onKey.y) reached = true
        else if (reached && w.x === homes[1].x && w.y === homes[1].y) back = true
        await sleep(15)
      }
      assert.ok(reached && back, `qel2 on K at ${JSON.stringify(onKey)} and back: ${JSON.stringify(seen)}`)

      // The cat at its keyboard with the k floating beside it, and a Qelu.
      await mkdir(artifacts, { recursive: true })
      const shot = await grabScreen(env, typing)
      await writeFile(path.join(artifacts, 'typing-float.png'), encodePng(shot.width, shot.height, shot.pixel))
      const cat = share(shot, { x: 0, y: 0, width: TYPING.width, height: KBD.y }, black)
      const keyboard = share(shot, KBD, slate)
      // One cat: copies of it left from earlier frames of its lean would darken more.
      assert.ok(
        cat > 0.08 && cat < 0.14 && keyboard > 0.2,
        `the cat (${cat.toFixed(3)}) and its keyboard (${keyboard.toFixed(3)})`,
      )
      const now = await windowInfo(env, qels[1].id)
      const ball = await grabScreen(env, { x: now.x, y: now.y, ...QEL })
      await writeFile(path.join(artifacts, 'typing-qelu.png'), encodePng(ball.width, ball.height, ball.pixel))
      const peach = share(ball, { x: 0, y: 0, ...QEL }, ([r, g, b]) => r > 150 && g > 90 && r - b > 40)
      assert.ok(peach > 0.03, `the Qelu's ball drawn in qel2 (${peach.toFixed(3)} of it)`)

      // 15 s after the last key the cat rests, sits in its 196 x 186 window where it sat, and the
      // companions are gone.
      await waitGeometry(
        env,
        'the cat back at 196 x 186 at its place',
        (g) => g.width === SIT.width && g.height === SIT.height && g.x === START.x && g.y === START.y,
        25000,
      )
      assert.ok(Date.now() - struck > 15000, `back ${Date.now() - struck} ms after the last key`)
      const states = await catStatesSince(session, mark)
      assert.ok(inOrder(states, ['typing', 'rest', 'sit']), `states ${JSON.stringify(states)}`)
      assert.equal((await catView(session)).state, 'sit')
      await waitFor('qel1 and qel2 hidden', async () => {
        const byRole = await windowsByRole(env)
        return ['qel1', 'qel2', 'qel3'].every((l) => !byRole.get(l)?.[0]?.viewable)
      })

      // What the pages log is written as they write it; give them the chance.
      await sleep(500)
      const logs = path.join(env.dirs.state, APP_ID, 'logs')
      const texts = existsSync(logs) ? readdirSync(logs).map((f) => readFileSync(path.join(logs, f), 'utf8')) : []
      assert.ok(texts.length > 0, 'the program wrote no log to look through')
      const lines = texts.join('\n').split('\n')
      const got = lines.filter((l) => l.includes('[cat] 收到全局按键'))
      assert.equal(got.length, 1, 'the first key is logged once')
      assert.doesNotMatch(got[0], /"id"/, 'the first key is logged without its name')
      for (const text of [...texts, driver.child.stdout, driver.child.stderr]) {
        assert.ok(!text.includes(WORD), 'the typed word is in a log or the output')
        assert.ok(!/tidlo-key|"id":"[A-Z]"|扑键/.test(text), 'a key or a pounce is in a log or the output')
      }
    },
  )
})
