// The to-dos view against the test server: add, tick, rename, pin, trash, restore, subtasks.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdir, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startApp, requireApp, JOBS } from './lib/app.js'
import { waitFor } from './lib/env.js'
import { drawnFrames, grabScreen, windowsByRole } from './lib/x11.js'
import { signInWorld, signInDemo, dismissOnboarding } from './lib/signin.js'

requireApp()
const T = { timeout: 120000 }
const ENTER = '\uE007'
const artifacts = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '.artifacts')

// The demo user's items as the server holds them.
async function serverItems(server) {
  const state = await (await fetch(`${server.url}/__test/state`)).json()
  const demo = state.users.find((u) => u.username === 'demo')
  return state.items.filter((i) => i.memberId === demo.id || i.userId === demo.id || i.ownerId === demo.id)
}

async function serverItem(server, title) {
  return (await serverItems(server)).find((i) => i.title === title)
}

// The row of the to-do titled `title` in column 2, as a CSS selector.
async function rowSelector(session, title) {
  const id = await waitFor(`the row ${title}`, () =>
    session.execute(
      `
    const rows = [...document.querySelectorAll('.todo-row')];
    // The title cell also holds the pin star and the subtask count.
    const row = rows.find((r) => r.querySelector('.row-title')?.textContent.includes(arguments[0]));
    return row ? row.dataset.rowId : null;`,
      [title],
    ),
  )
  return `.todo-row[data-row-id="${id}"]`
}

async function typeInto(session, css, text) {
  const el = await session.findElement(css)
  await session.click(el)
  await session.sendKeys(el, text)
}

async function openRowMenu(session, row) {
  await session.execute(
    `
    const el = document.querySelector(arguments[0]);
    const r = el.getBoundingClientRect();
    el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.x + 40, clientY: r.y + 10 }));`,
    [row],
  )
  await waitFor('the row menu', () => session.execute(`return !!document.querySelector('.row-menu')`))
}

async function menuItem(session, text) {
  await session.execute(
    `
    const b = [...document.querySelectorAll('.row-menu .menu-item')].find((m) => m.textContent.includes(arguments[0]));
    b.click();`,
    [text],
  )
}

// Pixels of the list's scrollbar band that differ on the screen between the list as it is and the
// list not scrolling, inside the card that covers it: nothing under the card may show through.
async function listBarThroughCard(session, env, card) {
  const area = await session.execute(
    `
    const list = document.querySelector('.list-body');
    list.scrollTop = 40;
    const l = list.getBoundingClientRect();
    const c = document.querySelector(arguments[0]).getBoundingClientRect();
    const band = { x: Math.round(l.right) - 10, y: Math.round(c.top) + 16, width: 10, height: Math.round(c.height) - 32 };
    const hits = [];
    for (let y = band.y; y < band.y + band.height; y += 20) {
      const el = document.elementFromPoint(band.x + 5, y);
      hits.push(!!el && !!el.closest(arguments[0]));
    }
    return { band, inside: band.x > c.left && band.x + band.width < c.right, scrolls: list.scrollHeight > list.clientHeight, hits };`,
    [card],
  )
  assert.ok(area.inside && area.scrolls, `the list scrolls under ${card}: ${JSON.stringify(area)}`)
  assert.ok(
    area.hits.every(Boolean),
    `${card} is the topmost element over the list's edge: ${JSON.stringify(area.hits)}`,
  )
  const main = (await windowsByRole(env)).get('main')[0]
  const rect = { ...area.band, x: main.x + area.band.x, y: main.y + area.band.y }
  // Frames drawn since the change, however slow they come.
  await drawnFrames(session, { frames: 3, ms: 300 })
  const shown = await grabScreen(env, rect)
  await session.execute(`document.querySelector('.list-body').style.overflow = 'hidden'`)
  await drawnFrames(session, { frames: 3, ms: 300 })
  const without = await grabScreen(env, rect)
  await session.execute(`document.querySelector('.list-body').style.overflow = ''`)
  let differing = 0
  for (let y = 0; y < rect.height; y++) {
    for (let x = 0; x < rect.width; x++) if (shown.pixel(x, y).join() !== without.pixel(x, y).join()) differing++
  }
  return differing
}

describe('to-dos', { concurrency: JOBS }, () => {
  test('a to-do goes through its life in the view and every change reaches the server', T, async (t) => {
    const { server, session, env } = await signInWorld(t)
    await signInDemo(session)
    await waitFor(
      'the to-dos view',
      () => session.execute(`return !!document.querySelector('.todos-view .quick-add-input')`),
      { timeout: 15000 },
    )
    await dismissOnboarding(session)
    // The all list shows every open to-do, whatever its date.
    await session.clickOn('.smart-row[data-smart-key="all"] .smart-btn')

    await typeInto(session, '.quick-add-input', `买牛奶${ENTER}`)
    await waitFor('the new to-do on the server', () => serverItem(server, '买牛奶'))
    let row = await rowSelector(session, '买牛奶')

    await session.execute(
      `document.querySelector(arguments[0] + ' .row-title').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))`,
      [row],
    )
    const rename = await session.findElement(`${row} .rename-input`)
    await session.execute(`const i = document.querySelector(arguments[0]); i.select();`, [`${row} .rename-input`])
    await session.sendKeys(rename, `买燕麦奶${ENTER}`)
    await waitFor('renamed on the server', () => serverItem(server, '买燕麦奶'))
    row = await rowSelector(session, '买燕麦奶')

    await openRowMenu(session, row)
    await menuItem(session, '置顶')
    await waitFor('pinned on the server', async () => (await serverItem(server, '买燕麦奶'))?.pinned === 1)

    await session.clickOn(`${row} .row-title`)
    await waitFor('the editor', () => session.execute(`return !!document.querySelector('.add-sub')`))
    await session.clickOn('.add-sub')
    await typeInto(session, '.sub-add-input', `看保质期${ENTER}`)
    const parent = await serverItem(server, '买燕麦奶')
    await waitFor(
      'the subtask on the server',
      async () => (await serverItem(server, '看保质期'))?.parentId === parent.id,
    )

    await openRowMenu(session, row)
    await menuItem(session, '删除')
    await waitFor('trashed on the server', async () => (await serverItem(server, '买燕麦奶'))?.deleted === 1)
    await session.clickOn('.smart-row[data-smart-key="trash"] .smart-btn')
    await waitFor('the trash row', () =>
      session.execute(`
      return [...document.querySelectorAll('.trash-row')].some((r) => r.textContent.includes('买燕麦奶'))`),
    )
    await session.execute(`
      const r = [...document.querySelectorAll('.trash-row')].find((x) => x.textContent.includes('买燕麦奶'));
      r.querySelector('.trash-restore').click();`)
    await waitFor('restored on the server', async () => (await serverItem(server, '买燕麦奶'))?.deleted === 0)

    await session.clickOn('.smart-row[data-smart-key="all"] .smart-btn')
    row = await rowSelector(session, '买燕麦奶')
    await session.clickOn(`${row} .row-check`)
    // An open subtask makes the view ask first.
    await waitFor('the question about the subtask', () =>
      session.execute(`return !!document.querySelector('.confirm-ok')`),
    )
    await session.clickOn('.confirm-ok')
    await waitFor('ticked on the server', async () => (await serverItem(server, '买燕麦奶'))?.done === 1)

    // Everything is still there after a restart.
    await session.deleteSession()
    const again = await startApp(env)
    await again.session.windowByLabel('main')
    await waitFor('signed in again', () => again.session.execute(`return !!document.querySelector('.todos-view')`), {
      timeout: 15000,
    })
    await again.session.clickOn('.smart-row[data-smart-key="done"] .smart-btn')
    assert.ok(
      await rowSelector(again.session, '买燕麦奶'),
      'the ticked, renamed to-do is in the done list after a restart',
    )
    const saved = await serverItem(server, '买燕麦奶')
    assert.deepEqual([saved.done, saved.pinned, saved.deleted], [1, 1, 0])
  })

  test('ten to-dos in the view, for a look at the layout', T, async (t) => {
    const { server, session } = await signInWorld(t)
    const titles = [
      '交房租',
      '给妈妈打电话',
      '预约体检',
      '周会材料',
      '修自行车',
      '买菜：西红柿、鸡蛋',
      '还书',
      '写周报',
      '续签合同',
      '订机票',
    ]
    await fetch(`${server.url}/__test/items`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        user: 'demo',
        items: titles.map((title, i) => ({
          type: 2,
          title,
          sortNo: 1 + (i % 3),
          dueAt: Date.now() + (i - 3) * 86400000,
          pinned: i === 0 ? 1 : 0,
        })),
      }),
    })
    await signInDemo(session)
    await waitFor('the to-dos view', () => session.execute(`return !!document.querySelector('.todos-view')`), {
      timeout: 15000,
    })
    await dismissOnboarding(session)
    await session.clickOn('.smart-row[data-smart-key="all"] .smart-btn')
    await waitFor('ten rows', () => session.execute(`return document.querySelectorAll('.todo-row').length >= 10`))
    await new Promise((r) => setTimeout(r, 500))
    const png = await session.screenshot()
    await mkdir(artifacts, { recursive: true })
    await writeFile(path.join(artifacts, 'todos-view.png'), Buffer.from(png, 'base64'))
  })

  test('the sidebar, the chips and the cards keep to their boxes', T, async (t) => {
    const { server, session, env } = await signInWorld(t)
    await fetch(`${server.url}/__test/items`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        user: 'demo',
        items: Array.from({ length: 16 }, (_, i) => ({ type: 2, title: `待办 ${i + 1}` })),
      }),
    })
    await signInDemo(session)
    await waitFor(
      'the first-run card over the to-dos view',
      () =>
        session.execute(`return !!document.querySelector('.todos-view') && !!document.querySelector('.onboard-card')`),
      { timeout: 15000 },
    )
    // Under the card, so not through a pointer.
    await session.execute(`document.querySelector('.smart-row[data-smart-key="all"] .smart-btn').click()`)
    await waitFor('the rows of every to-do', () =>
      session.execute(`return document.querySelectorAll('.todo-row').length >= 20`),
    )

    for (const dim of ['list', 'group', 'tag', 'urgent']) {
      await session.execute(`document.querySelector('.dim-tab[data-dim="' + arguments[0] + '"]').click()`, [dim])
      const sidebar = await session.execute(
        `const s = document.querySelector('.todo-sidebar'); return [s.scrollWidth, s.clientWidth];`,
      )
      assert.ok(
        sidebar[0] <= sidebar[1],
        `the sidebar scrolls sideways on the ${dim} tab: scroll width ${sidebar[0]}, client width ${sidebar[1]}`,
      )
    }

    // Every chip shows its whole name, or ends in an ellipsis with the name as its tooltip.
    const chips = await session.execute(`return [...document.querySelectorAll('.row-chip')].map((c) => {
      const name = c.querySelector('.row-chip-name');
      return { text: c.textContent.trim(), title: c.title, chip: [c.scrollWidth, c.clientWidth], name: name && [name.scrollWidth, name.clientWidth] };
    });`)
    const work = chips.filter((c) => c.text === '工作')
    assert.ok(work.length >= 2, `the demo's 工作 chips: ${JSON.stringify(chips)}`)
    for (const c of chips) {
      assert.ok(c.chip[0] <= c.chip[1], `chip ${JSON.stringify(c)} is cut`)
      if (c.name && c.name[0] > c.name[1])
        assert.equal(c.title, c.text, `chip ${JSON.stringify(c)} is shortened without its name`)
    }
    for (const c of work) assert.ok(c.name[0] <= c.name[1], `the 工作 chip ${JSON.stringify(c)} is shortened`)

    assert.equal(
      await listBarThroughCard(session, env, '.onboard-card'),
      0,
      "the list's scrollbar shows through the first-run card",
    )
    await session.execute(`document.querySelector('.onboard-finish').click()`)
    await session.execute(`document.querySelector('.rail [data-action="help"]').click()`)
    await waitFor('the help card', () => session.execute(`return !!document.querySelector('.help-card')`))
    assert.equal(
      await listBarThroughCard(session, env, '.help-card'),
      0,
      "the list's scrollbar shows through the help card",
    )
  })
})
