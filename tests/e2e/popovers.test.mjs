// The date-and-reminder popover opens beside the window that asked for it.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { requireApp, JOBS } from './lib/app.js'
import { waitFor } from './lib/env.js'
import { windowsByRole } from './lib/x11.js'
import { signInWorld, signInDemo, dismissOnboarding } from './lib/signin.js'

requireApp()
const T = { timeout: 90000 }

describe('popovers', { concurrency: JOBS }, () => {
  test("the editor's date button opens the date popover beside main, inside the screen", T, async (t) => {
    const { session, env } = await signInWorld(t)
    await signInDemo(session)
    await waitFor('the editor', () => session.execute(`return !!document.querySelector('.date-button')`), {
      timeout: 15000,
    })
    await dismissOnboarding(session)
    await session.clickOn('.date-button')
    const pop = await waitFor(
      'the date popover shown',
      async () => {
        const w = (await windowsByRole(env)).get('datepop')?.[0]
        return w?.viewable && w
      },
      { timeout: 10000 },
    )
    const main = (await windowsByRole(env)).get('main')[0]
    assert.ok(pop.x >= 0 && pop.y >= 0 && pop.x + pop.width <= 1920 && pop.y + pop.height <= 1080, JSON.stringify(pop))
    // Beside main's date button: it overlaps main's span horizontally or sits right next to it.
    assert.ok(pop.x < main.x + main.width + 8 && pop.x + pop.width > main.x - 8, JSON.stringify({ pop, main }))
    await session.windowByLabel('datepop')
    await waitFor('its tabs', () => session.execute(`return !!document.querySelector('.date-remind-popover .tab')`))
  })
})
