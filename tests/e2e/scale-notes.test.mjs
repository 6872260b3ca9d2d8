// Notes at scale: an account of 10,000 notes in the notes view, drawn a screenful at a time, with
// the last one still found by scrolling, edited and saved through to the server.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { requireApp, JOBS } from './lib/app.js'
import { waitFor } from './lib/env.js'
import { clickWithPointer } from './lib/pointer.js'
import { signInWorld, signInDemo, dismissOnboarding } from './lib/signin.js'
import { demoItems, seedMany } from './lib/scale.js'

requireApp()
const T = { timeout: 180000 }
const MANY = 10000

async function demoNotes(server) {
  return (await demoItems(server)).filter((i) => i.type === 1)
}

// The notes view's order: pinned first, then the sort number, then the newest change first.
const viewOrder = (a, b) => b.pinned - a.pinned || a.sortNo - b.sortNo || b.updateTime - a.updateTime || a.id - b.id

// The ids of the cards drawn, in list order.
const drawnCards = (session) =>
  session.execute(`
  return [...document.querySelectorAll('.notes-body .note-slot')]
    .sort((a, b) => a.dataset.index - b.dataset.index)
    .map((s) => ({ index: Number(s.dataset.index), id: Number(s.querySelector('.note-card').dataset.noteId) }));`)

describe('notes at scale', { concurrency: JOBS }, () => {
  test('the last of 10,000 notes, found by scrolling, is edited through to the server', T, async (t) => {
    const { server, session, env } = await signInWorld(t, { seed: 'accounts' })
    await seedMany(server, MANY, 'note')
    const order = (await demoNotes(server)).sort(viewOrder).map((n) => n.id)
    assert.equal(order.length, MANY)

    await signInDemo(session)
    await dismissOnboarding(session)
    await session.clickOn('.rail-btn[data-view="notes"]')
    const top = await waitFor(
      'the first cards',
      async () => {
        const cards = await drawnCards(session)
        return cards.length > 0 && cards[0].id === order[0] && cards
      },
      { timeout: 60000 },
    )
    assert.ok(top.length < 80, `${top.length} cards drawn of ${MANY}`)
    assert.deepEqual(
      top.map((c) => c.id),
      order.slice(0, top.length),
    )

    await session.execute(`const el = document.querySelector('.notes-body'); el.scrollTop = el.scrollHeight;`)
    const end = await waitFor('the last card drawn', async () => {
      const cards = await drawnCards(session)
      return cards.at(-1)?.index === MANY - 1 && cards
    })
    assert.ok(end.length < 80, `${end.length} cards drawn at the end`)
    const last = end.at(-1).id
    assert.equal(last, order.at(-1))

    await clickWithPointer(env, session, `.note-card[data-note-id="${last}"] .card-button.edit`)
    const title = await waitFor('the editor with the note', () =>
      session.execute(`return document.querySelector('.note-editor .editor-title')?.value ?? null`),
    )
    assert.equal(title, (await demoNotes(server)).find((n) => n.id === last).title)
    await session.execute(
      `const el = document.querySelector('.note-editor .editor-title');
       el.value = '滚到底的随笔';
       el.dispatchEvent(new Event('input', { bubbles: true }));`,
    )
    await clickWithPointer(env, session, '.note-editor .save-button')
    await waitFor(
      'the new title on the server',
      async () => (await demoNotes(server)).find((n) => n.id === last)?.title === '滚到底的随笔',
      { timeout: 15000 },
    )
    await waitFor('the editor closed', () => session.execute(`return !document.querySelector('.note-editor')`))
  })
})
