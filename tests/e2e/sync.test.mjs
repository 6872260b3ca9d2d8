// Items written by another client reach the signed-in windows with the next incremental sync.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { requireApp, JOBS } from './lib/app.js'
import { waitFor } from './lib/env.js'
import { signInWorld, signInDemo, dismissOnboarding } from './lib/signin.js'

requireApp()
const T = { timeout: 90000 }

// The titles in the item cache the page keeps in its storage.
const cachedTitles = (session) =>
  session.execute(`
  const raw = localStorage.getItem('tidlo-items-cache-v1');
  if (!raw) return [];
  const data = JSON.parse(raw);
  const items = Array.isArray(data) ? data : Object.values(data.items ?? data);
  return items.map((i) => i && i.title).filter(Boolean);`)

describe('sync', { concurrency: JOBS }, () => {
  test('an item another client created appears after the next incremental sync', T, async (t) => {
    const { server, session } = await signInWorld(t)
    await signInDemo(session)
    await waitFor('the first pull in the cache', async () => (await cachedTitles(session)).length > 0, {
      timeout: 15000,
    })
    const res = await fetch(`${server.url}/__test/items`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ user: 'demo', item: { type: 2, title: '别的设备上加的待办', dueAt: Date.now() + 60000 } }),
    })
    assert.equal(res.status, 200)
    // A refresh from any window makes main sync at once instead of at its next idle tick.
    await session.execute(`return window.__TIDLO_BRIDGE__.invoke('plugin:event|emit', { event: 'tidlo-refresh' })`)
    await waitFor('the new item in main', async () => (await cachedTitles(session)).includes('别的设备上加的待办'), {
      timeout: 15000,
    })
    const syncs = server.log.filter((e) => e.method === 'POST' && e.path.endsWith('/vintra/tidlo/sync'))
    assert.ok(syncs.length > 0, 'an incremental sync reached the server')

    // The floating window pulled it too, and an edit in main reaches it through the refresh event.
    const floatTitles = () =>
      session.execute(`
      return [...document.querySelectorAll('.todo-row:not(.done) .row-title')].map((t) => t.textContent)`)
    await session.windowByLabel('float')
    await waitFor('the new item in the float panel', async () => (await floatTitles()).includes('别的设备上加的待办'), {
      timeout: 15000,
    })
    await session.windowByLabel('main')
    await dismissOnboarding(session)
    const rowId = await waitFor('its row in main', () =>
      session.execute(`
      const row = [...document.querySelectorAll('.todo-row')].find((r) => r.textContent.includes('别的设备上加的待办'));
      return row ? row.dataset.rowId : null;`),
    )
    await session.clickOn(`.todo-row[data-row-id="${rowId}"] .row-check`)
    await waitFor('ticked on the server', async () => {
      const state = await (await fetch(`${server.url}/__test/state`)).json()
      return state.items.find((i) => i.title === '别的设备上加的待办')?.done === 1
    })
    await session.windowByLabel('float')
    await waitFor(
      'the float panel no longer lists it as open',
      async () => !(await floatTitles()).includes('别的设备上加的待办'),
      { timeout: 15000 },
    )
  })
})
