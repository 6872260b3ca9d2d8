// The main window's other long lists at scale: with 10,000 to-dos the quadrants, the calendar's
// day and the search results draw a screenful at a time, count everything, and an entry found by
// scrolling still acts.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { requireApp, JOBS } from './lib/app.js'
import { waitFor } from './lib/env.js'
import { clickWithPointer } from './lib/pointer.js'
import { demoItems, manyTodosWorld } from './lib/scale.js'

requireApp()
const T = { timeout: 180000 }
const MANY = 10000

const manyWorld = (t) => manyTodosWorld(t, MANY)

async function showView(session, key) {
  await session.clickOn(`.rail-btn[data-view="${key}"]`)
}

// The drawn slots of the list inside `box`: each slot's index and the id of the row it holds.
const drawnIn = (session, box, row) =>
  session.execute(
    `const [box, row] = arguments;
     return [...document.querySelectorAll(box + ' .virtual-slot')]
       .map((s) => ({ index: Number(s.dataset.index), id: Number(s.querySelector(row).dataset.itemId) }))
       .sort((a, b) => a.index - b.index);`,
    [box, row],
  )

const TAB = '\uE004'
const ENTER = '\uE007'

// Key presses to whatever holds the focus, at a brisk typing pace.
async function pressKeys(session, keys) {
  const actions = keys.flatMap((value) => [
    { type: 'keyDown', value },
    { type: 'keyUp', value },
    { type: 'pause', duration: 80 },
  ])
  await session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
}

async function scrollToEnd(session, css) {
  await session.execute(`const el = document.querySelector(arguments[0]); el.scrollTop = el.scrollHeight;`, [css])
  await new Promise((r) => setTimeout(r, 300))
}

describe('long lists of the main window at scale', { concurrency: JOBS }, () => {
  test(
    'the quadrants count every open to-do, and the last of the largest, scrolled to, opens and ticks',
    T,
    async (t) => {
      const { server, session, env } = await manyWorld(t)
      const open = (await demoItems(server)).filter((i) => i.type === 2 && !i.parentId && i.done === 0)
      await showView(session, 'quadrant')
      const counts = await waitFor('the quadrant counts', async () => {
        const c = await session.execute(
          `return [...document.querySelectorAll('[data-quadrant] .count')].map((e) => Number(e.textContent))`,
        )
        return c.length === 4 && c.reduce((a, b) => a + b) === open.length && c
      })
      const panels = ['q1', 'q2', 'q3', 'q4']
      for (const q of panels) {
        const drawn = await drawnIn(session, `[data-quadrant="${q}"]`, '.entry')
        assert.ok(drawn.length > 0 && drawn.length < 80, `${q}: ${drawn.length} entries drawn`)
      }
      const largest = panels[counts.indexOf(Math.max(...counts))]
      const panel = `[data-quadrant="${largest}"]`
      await scrollToEnd(session, `${panel} .panel-body`)
      const last = await waitFor('the last entry drawn', async () => {
        const d = await drawnIn(session, panel, '.entry')
        return d.at(-1)?.index === Math.max(...counts) - 1 && d.length < 80 && d.at(-1).id
      })
      await clickWithPointer(env, session, `${panel} .entry[data-item-id="${last}"]`)
      const title = open.find((i) => i.id === last).title
      await waitFor('its detail', () =>
        session.execute(`return document.querySelector('.detail-view .title-field')?.value === arguments[0]`, [title]),
      )
      await clickWithPointer(env, session, '.detail-view .big-check')
      await waitFor(
        'the tick on the server',
        async () => (await demoItems(server)).find((i) => i.id === last)?.done === 1,
        { timeout: 15000 },
      )
    },
  )

  test('Tab walks a quadrant past the entries first drawn, and Enter opens the one it reached', T, async (t) => {
    const { server, session } = await manyWorld(t)
    await showView(session, 'quadrant')
    const panel = '[data-quadrant="q4"]'
    await waitFor('the entries', () =>
      session.execute(`return !!document.querySelector(arguments[0] + ' .entry')`, [panel]),
    )
    const drawnFirst = (await drawnIn(session, panel, '.entry')).length
    const steps = drawnFirst + 20
    await session.execute(`document.querySelector(arguments[0] + ' .entry').focus()`, [panel])
    await pressKeys(session, Array(steps).fill(TAB))
    const reached = await waitFor('the focus far down the quadrant', () =>
      session.execute(
        `const el = document.activeElement;
         const slot = el?.closest('.virtual-slot');
         return el?.closest(arguments[0]) && slot && { index: Number(slot.dataset.index), id: Number(el.dataset.itemId) };`,
        [panel],
      ),
    )
    assert.equal(reached.index, steps)
    const drawn = await drawnIn(session, panel, '.entry')
    assert.ok(drawn.length < 80, `${drawn.length} entries drawn`)
    await pressKeys(session, [ENTER])
    const title = (await demoItems(server)).find((i) => i.id === reached.id).title
    await waitFor('its detail', () =>
      session.execute(`return document.querySelector('.detail-view .title-field')?.value === arguments[0]`, [title]),
    )
  })

  test("the calendar's crowded day draws three bars and a count, and the last row of its list ticks", T, async (t) => {
    const { server, session, env } = await manyWorld(t)
    await showView(session, 'calendar')
    const cell = '.day-cell.selected'
    const more = await waitFor('the count under the bars', () =>
      session.execute(
        `const c = document.querySelector(arguments[0]);
         const more = c?.querySelector('.day-more');
         return more && c.querySelectorAll('.day-bar').length === 3 && Number(more.textContent.slice(1));`,
        [cell],
      ),
    )
    assert.ok(more > 1000, `+${more} under today's bars`)
    const bars = await session.execute(`return document.querySelectorAll('.day-bar').length`)
    assert.ok(bars <= 3 * 42, `${bars} bars in the month`)
    const first = await drawnIn(session, '.day-panel', '.day-row')
    assert.ok(first.length > 0 && first.length < 80, `${first.length} day rows drawn`)
    await scrollToEnd(session, '.cal-body')
    const last = await waitFor('the last row drawn', async () => {
      const d = await drawnIn(session, '.day-panel', '.day-row')
      return d.at(-1)?.index === more + 2 && d.length < 80 && d.at(-1).id
    })
    const before = (await demoItems(server)).find((i) => i.id === last)
    await clickWithPointer(env, session, `.day-row[data-item-id="${last}"] .row-check`)
    await waitFor(
      'the tick on the server',
      async () => (await demoItems(server)).find((i) => i.id === last)?.done === 1 - before.done,
      { timeout: 15000 },
    )
  })

  test('search lists its hundred results a screenful at a time; the last one, scrolled to, opens', T, async (t) => {
    const { session, env } = await manyWorld(t)
    await showView(session, 'search')
    await session.execute(
      `const input = document.querySelector('.search-input');
       input.value = '批量待办 9';
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
    )
    await waitFor('the result count', () =>
      session.execute(`return document.querySelector('.search-view .count')?.textContent === '共 100 条结果'`),
    )
    const first = await drawnIn(session, '.search-view', '.result')
    assert.ok(first.length > 0 && first.length < 40, `${first.length} cards drawn`)
    assert.equal(first[0].index, 0)
    await scrollToEnd(session, '.search-view')
    const last = await waitFor('the last card drawn', async () => {
      const d = await drawnIn(session, '.search-view', '.result')
      return d.at(-1)?.index === 99 && d.length < 40 && d.at(-1).id
    })
    const title = await session.execute(
      `return document.querySelector('.result[data-item-id="' + arguments[0] + '"] .title').textContent`,
      [last],
    )
    assert.match(title, /^批量待办 9/)
    await clickWithPointer(env, session, `.result[data-item-id="${last}"]`)
    await waitFor('its detail', () =>
      session.execute(`return document.querySelector('.detail-view .title-field')?.value === arguments[0]`, [title]),
    )
  })
})
