// A full pull and an incremental sync of 10,000 items from the test server, through the page's
// own client, store merge, order and cache save; beside fetching and parsing the same JSON alone.
import { startServer } from '../../tests/server/server.mjs'
import { setServerBase } from '../../web/src/core/server.js'
import { setToken } from '../../web/src/core/session.js'
import { pullAllItems, syncIncremental } from '../../web/src/core/sync.js'
import { saveItemsCache } from '../../web/src/core/cache.js'
import { appState, activeItems } from '../../web/src/core/store.js'
import { sortByTodoOrder } from '../../web/src/core/order.js'

const COUNT = 10000
const RUNS = Number(process.env.TIDLO_BENCH_RUNS) || 5

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

async function time(fn) {
  const t = performance.now()
  await fn()
  return performance.now() - t
}

test('sync of 10,000 items', async () => {
  const server = await startServer({ port: 0 })
  try {
    const items = Array.from({ length: COUNT }, (_, i) => ({
      type: 2 + (i % 3 === 0 ? 1 : 0),
      title: `任务 ${i}`,
      content: `第 ${i} 条的内容`,
      dueAt: Date.now() + (i % 97) * 3600e3,
      sortNo: 1 + (i % 3),
      pinned: i % 50 === 0 ? 1 : 0,
    }))
    for (let i = 0; i < COUNT; i += 1000) {
      await fetch(`${server.url}/__test/items`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ user: 'demo', items: items.slice(i, i + 1000) }),
      })
    }
    const login = await (
      await fetch(`${server.apiBase}/system/auth/login`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'tenant-id': '1' },
        body: JSON.stringify({ username: 'demo', password: 'demo123' }),
      })
    ).json()
    const token = login.data.accessToken
    setServerBase(server.apiBase)
    setToken(token)
    const headers = { 'tenant-id': '1', authorization: `Bearer ${token}` }

    const raw = [],
      pull = [],
      sync = [],
      order = [],
      cache = []
    for (let r = 0; r < RUNS; r++) {
      raw.push(
        await time(async () => {
          const body = await (await fetch(`${server.apiBase}/vintra/tidlo/items`, { headers })).json()
          if (!Array.isArray(body.data) || body.data.length < COUNT) throw new Error('short answer')
        }),
      )
      pull.push(
        await time(async () => {
          if (!(await pullAllItems())) throw new Error('pull failed')
        }),
      )
      order.push(await time(() => sortByTodoOrder(activeItems.value)))
      cache.push(await time(() => saveItemsCache()))
      // Every item changed since the cursor: the incremental path merges all of them.
      localStorage.setItem('tidlo-last-sync', '0')
      sync.push(
        await time(async () => {
          await syncIncremental({ quiet: true })
        }),
      )
    }
    if (Object.keys(appState.items).length < COUNT) throw new Error('the store lost items')
    const m = (xs) => median(xs).toFixed(1)
    const full = median(pull) + median(order) + median(cache)
    console.log(
      [
        `sync bench, ${COUNT} items, median of ${RUNS}:`,
        `  fetch + JSON.parse alone:          ${m(raw)} ms`,
        `  full pull (fetch, parse, merge):   ${m(pull)} ms`,
        `  to-do order:                       ${m(order)} ms`,
        `  cache save:                        ${m(cache)} ms`,
        `  incremental sync of all items:     ${m(sync)} ms`,
        `  full pull + order + cache / raw:   ${(full / median(raw)).toFixed(2)}`,
        `  incremental sync / raw:            ${(median(sync) / median(raw)).toFixed(2)}`,
      ].join('\n'),
    )
  } finally {
    await server.close()
  }
})
