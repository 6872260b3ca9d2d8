// Lists at scale: an account of 10,000 to-dos in the to-dos view and the float panel, drawn a
// screenful at a time, with ticks, drag ordering and counts still right.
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

async function demoTodos(server) {
  return (await demoItems(server)).filter((i) => i.type === 2 && !i.parentId)
}

// The ids of the rows drawn, in list order, and the list's length as its header counts it.
const drawn = (session) =>
  session.execute(`
  const slots = [...document.querySelectorAll('.list-body .list-slot')].sort((a, b) => a.dataset.index - b.dataset.index);
  return {
    rows: slots.map((s) => ({ index: Number(s.dataset.index), id: Number(s.querySelector('.todo-row').dataset.rowId) })),
    count: Number(document.querySelector('.list-count').textContent),
  };`)

async function scrollList(session, where) {
  await session.execute(
    `const el = document.querySelector('.list-body'); el.scrollTop = arguments[0] === 'end' ? el.scrollHeight : 0;`,
    [where],
  )
  await new Promise((r) => setTimeout(r, 300))
}

async function showAll(session) {
  await session.clickOn('.smart-row[data-smart-key="all"] .smart-btn')
  await waitFor('the all list', () =>
    session.execute(`return document.querySelector('.list-title').textContent === '全部'`),
  )
}

describe('lists at scale', { concurrency: JOBS }, () => {
  test(
    'a to-do found at the bottom of "全部" is ticked through to the server; the float counts every to-do',
    T,
    async (t) => {
      const { server, session, env } = await manyWorld(t)
      const open = (await demoTodos(server)).filter((i) => i.done === 0)
      await showAll(session)
      await scrollList(session, 'end')
      const list = await waitFor('the last row drawn', async () => {
        const d = await drawn(session)
        return d.rows.at(-1)?.index === d.count - 1 && d
      })
      assert.equal(list.count, open.length)
      assert.ok(list.rows.length < 80, `${list.rows.length} rows drawn of ${list.count}`)
      const last = list.rows.at(-1).id
      await clickWithPointer(env, session, `.todo-row[data-row-id="${last}"] .row-check`)
      await waitFor(
        'the tick on the server',
        async () => (await demoTodos(server)).find((i) => i.id === last)?.done === 1,
        { timeout: 15000 },
      )

      const todos = await demoTodos(server)
      await session.windowByLabel('float')
      for (const [tab, expected] of [
        ['all', todos.length],
        ['done', todos.filter((i) => i.done === 1).length],
      ]) {
        await session.execute(`document.querySelector('[data-tab="' + arguments[0] + '"]').click()`, [tab])
        const shown = await waitFor(`the float's ${tab} count`, async () => {
          const n = await session.execute(
            `return Number(document.querySelector('.todo-group .group-count').textContent)`,
          )
          return n === expected && n
        })
        assert.equal(shown, expected)
        const rows = await session.execute(`return document.querySelectorAll('.float-panel .todo-row').length`)
        assert.ok(rows > 0 && rows < 80, `${rows} float rows drawn of ${expected}`)
      }
    },
  )

  test('a row dragged from the bottom of "全部" onto the top takes its place and keeps it', T, async (t) => {
    const { session } = await manyWorld(t)
    await showAll(session)
    const top = (await drawn(session)).rows.map((r) => r.id)
    await scrollList(session, 'end')
    const far = await waitFor('the last row drawn', async () => {
      const d = await drawn(session)
      return d.rows.at(-1)?.index === d.count - 1 && d.rows.at(-1).id
    })
    await session.execute(
      `window.__drag = new DataTransfer();
       document.querySelector('.todo-row[data-row-id="' + arguments[0] + '"]')
         .dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: window.__drag }));`,
      [far],
    )
    await scrollList(session, 'top')
    await session.execute(
      `const [source, target] = arguments;
       const at = (id) => document.querySelector('.todo-row[data-row-id="' + id + '"]');
       for (const type of ['dragenter', 'dragover', 'drop'])
         at(target).dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: window.__drag }));
       at(source).dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: window.__drag }));`,
      [far, top[1]],
    )
    const order = await waitFor('the new order', async () => {
      const ids = (await drawn(session)).rows.map((r) => r.id)
      return ids[1] === far && ids
    })
    assert.deepEqual(order.slice(0, 3), [top[0], far, top[1]])
    const stored = await session.execute(`return JSON.parse(localStorage.getItem('tidlo-todo-manual-order')).all`)
    assert.deepEqual(stored.slice(0, 3), [top[0], far, top[1]])
    assert.equal(stored.length, (await drawn(session)).count)
  })
})
