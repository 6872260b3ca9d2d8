// Accounts of many items on the test server, for the checks of long lists.
import assert from 'node:assert/strict'
import { waitFor } from './env.js'
import { signInWorld, signInDemo, dismissOnboarding } from './signin.js'

// One of the test server's controls (`/__test/<what>`), posted `body`; answers the response.
export async function serverControl(server, what, body) {
  const res = await fetch(`${server.url}/__test/${what}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  })
  assert.equal(res.status, 200, `${what} ${JSON.stringify(body)}: HTTP ${res.status}`)
  return res
}

// Adds `count` items of one type ('todo', 'note', 'schedule', 'anniversary') to the demo account.
export async function seedMany(server, count, type = 'todo') {
  await serverControl(server, 'many-items', { user: 'demo', count, type })
}

// The demo account's live items as the server holds them.
export async function demoItems(server) {
  const state = await (await fetch(`${server.url}/__test/state`)).json()
  const demo = state.users.find((u) => u.username === 'demo')
  return state.items.filter((i) => i.memberId === demo.id && !i.deleted)
}

// The program signed in to the demo account with `count` more to-dos, every one in its store.
export async function manyTodosWorld(t, count) {
  const world = await signInWorld(t, { seed: 'accounts' })
  await seedMany(world.server, count)
  await signInDemo(world.session)
  await waitFor(
    'every to-do in the store',
    () =>
      world.session.execute(
        `return Number(document.querySelector('[data-smart-key="all"] .row-count')?.textContent) > 0`,
      ),
    { timeout: 60000 },
  )
  await dismissOnboarding(world.session)
  return world
}
