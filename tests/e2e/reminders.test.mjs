// Reminders as system notifications and the tray's to-do entries, for a signed-in user of the test server.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFile, readdir } from 'node:fs/promises'
import path from 'node:path'
import { launch, requireApp, JOBS } from './lib/app.js'
import { APP_ID, waitFor, sleep } from './lib/env.js'
import { startWatcher, sni, menuEntries, requireSni } from './lib/sni.js'
import { startNotifyd } from './lib/notifyd.js'
import { signInDemo } from './lib/signin.js'
import { startServer } from '../server/server.mjs'

requireApp()
requireSni()
const T = { timeout: 120000 }
const FIXED = ['显示主窗口', '悬浮窗', '立即同步', '退出']
const MIN = 60000

async function control(server, method, route, body) {
  const res = await fetch(`${server.url}${route}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const data = await res.json()
  if (!res.ok) throw new Error(`${method} ${route}: ${res.status} ${JSON.stringify(data)}`)
  return data
}

// Writes items as another client of `demo`; answers them with their ids.
async function demoItems(server, items) {
  return (await control(server, 'POST', '/__test/items', { user: 'demo', items })).items
}

const serverItem = (server, id) => server.state.items.find((i) => i.id === id)

// A world with the stand-in status area and notification service, the program talking to its own
// test server (accounts only, so nothing falls due that the test did not put there).
async function world(t, { fail = [], items = async () => {} } = {}) {
  const server = await startServer({ port: 0, seed: 'accounts' })
  t.after(() => server.close())
  const made = await items(server)
  let watcher
  let notifyd
  const w = await launch(t, {
    prepare: async (env) => {
      env.setVar('TIDLO_TEST_SERVER_BASE', server.apiBase)
      watcher = await startWatcher(env)
      notifyd = await startNotifyd(env, { fail })
    },
  })
  const service = await watcher.registered()
  await w.session.windowByLabel('main')
  return { server, made, service, notifyd, ...w }
}

// The to-do entries of the tray menu, below the separator.
async function trayTodoLabels(env, service) {
  const entries = await menuEntries(env, service)
  assert.deepEqual(
    entries.slice(0, 4).map((e) => e.label),
    FIXED,
  )
  if (entries.length === 4) return []
  assert.equal(entries[4].type, 'separator')
  return entries.slice(5).map((e) => e.label)
}

// Waits for the menu to list `expected`; with `sync`, asks for a sync now and then meanwhile (the
// first request may come before the signed-in page listens for the tray).
async function waitTray(env, service, expected, what, { sync = false } = {}) {
  let last
  let polls = 0
  await waitFor(
    what,
    async () => {
      if (sync && polls++ % 12 === 0) await sni(env, 'click', service, '立即同步')
      last = await trayTodoLabels(env, service)
      return JSON.stringify(last) === JSON.stringify(expected)
    },
    { timeout: 20000, interval: 250 },
  ).catch((e) => {
    throw new Error(`${e.message}; the menu lists ${JSON.stringify(last)}`)
  })
}

async function logText(env) {
  const dir = path.join(env.dirs.state, APP_ID, 'logs')
  const files = (await readdir(dir).catch(() => [])).filter((f) => /^tidlo-\d{8}\.log$/.test(f))
  return (await Promise.all(files.map((f) => readFile(path.join(dir, f), 'utf8')))).join('')
}

// Five open top-level to-dos in a known order, and two that never reach the tray.
async function todos(server) {
  const [report, milk, pinned, untitled, done] = await demoItems(server, [
    { type: 2, title: '写周报', sortNo: 3, endAt: Date.now() + 3 * 3600000 },
    { type: 2, title: '买牛奶', sortNo: 2 },
    { type: 2, title: '置顶事项', pinned: 1, sortNo: 1 },
    { type: 2, title: '', sortNo: 0 },
    { type: 2, title: '已完成的事', sortNo: 3, done: 1 },
  ])
  const [sub] = await demoItems(server, [{ type: 2, title: '子任务', sortNo: 3, parentId: report.id }])
  await demoItems(server, [{ type: 1, title: '一条随笔', pinned: 1 }])
  return { report, milk, pinned, untitled, done, sub }
}
const OPEN_LABELS = ['置顶事项', '🔴 写周报', '🟠 买牛奶', '未命名']

describe('reminders and the tray', { concurrency: JOBS }, () => {
  test('after sign-in the tray lists the open to-dos in order; a click on one ticks it on the server', T, async (t) => {
    const { env, session, server, service, made } = await world(t, { items: todos })
    assert.deepEqual(await trayTodoLabels(env, service), [], 'no to-dos before sign-in')
    await signInDemo(session)

    // The list goes out after the first incremental sync, which "立即同步" asks for at once.
    await waitTray(env, service, OPEN_LABELS, 'the open to-dos in the tray', { sync: true })

    await sni(env, 'click', service, '🟠 买牛奶')
    await waitFor('the to-do ticked on the server', () => serverItem(server, made.milk.id)?.done === 1)
    await waitTray(env, service, ['置顶事项', '🔴 写周报', '未命名'], 'the ticked to-do gone from the tray')
    const puts = server.log.filter((e) => e.method === 'PUT' && e.path.endsWith(`/item/${made.milk.id}`))
    assert.deepEqual(
      puts.map((e) => e.body),
      [{ done: 1 }],
      'one PUT flipping the done flag',
    )
    assert.equal(serverItem(server, made.report.id).done, 0, 'nothing else changed')

    // An edit made elsewhere reaches the tray with the next sync.
    await demoItems(server, [{ id: made.untitled.id, title: '取快递', sortNo: 3 }])
    await waitTray(env, service, ['置顶事项', '🔴 写周报', '🔴 取快递'], 'the renamed to-do in the tray', {
      sync: true,
    })
  })

  test('a due reminder gives exactly one notification with its title and body, and is marked sent', T, async (t) => {
    const { env, session, server, service, notifyd, made } = await world(t, {
      items: (server) =>
        demoItems(server, [
          { type: 2, title: '交水电费', content: '本月账单已出', remindAt: Date.now() - 30000 },
          { type: 2, title: '明天的提醒', content: '还没到', remindAt: Date.now() + 24 * 3600000 },
          { type: 3, title: '', content: '无标题日程', remindAt: Date.now() - MIN },
        ]),
    })
    await signInDemo(session)
    const [due, , untitled] = made

    await waitFor(
      'both due reminders marked sent on the server',
      () => serverItem(server, due.id)?.remindSent === 1 && serverItem(server, untitled.id)?.remindSent === 1,
    )
    const shown = await notifyd.waitForNotifications(2)
    assert.deepEqual(
      shown.map((n) => ({ summary: n.summary, body: n.body })),
      [
        { summary: '备忘提醒', body: '无标题日程' },
        { summary: '交水电费', body: '本月账单已出' },
      ],
      'in the order the server gave them (earliest reminder first)',
    )

    // Another poll finds nothing due: still exactly one notification each.
    await sni(env, 'click', service, '立即同步')
    await sleep(2000)
    assert.equal(notifyd.notifications().length, 2)
    assert.equal(serverItem(server, made[1].id).remindSent, 0, 'the reminder not yet due stays unsent')
    await waitFor('the reminders in the log', async () =>
      (await logText(env)).includes(`[REMIND] 触发提醒 #${due.id} 交水电费`),
    )
  })

  test('a weekly reminder moves on to its next day instead of being marked sent', T, async (t) => {
    const remindAt = Date.now() - 2 * MIN
    const { session, server, notifyd, made } = await world(t, {
      items: (server) =>
        demoItems(server, [{ type: 2, title: '每天喝水', content: '八杯', repeatMask: 127, remindAt }]),
    })
    await signInDemo(session)
    const [weekly] = made
    const next = new Date(remindAt)
    next.setDate(next.getDate() + 1)
    await waitFor('the reminder moved on', () => serverItem(server, weekly.id)?.remindAt === next.getTime())
    assert.equal(serverItem(server, weekly.id).remindSent, 0)
    const shown = await notifyd.waitForNotifications(1)
    assert.deepEqual(
      shown.map((n) => [n.summary, n.body]),
      [['每天喝水', '八杯']],
    )
    assert.equal(server.log.filter((e) => e.path.includes('/remind-sent/')).length, 0)
  })

  test('a notification the service refuses is logged and does not hold back the next one', T, async (t) => {
    const { env, session, server, notifyd, made } = await world(t, {
      fail: ['先到的提醒'],
      items: (server) =>
        demoItems(server, [
          { type: 2, title: '先到的提醒', content: 'a', remindAt: Date.now() - 2 * MIN },
          { type: 2, title: '后到的提醒', content: 'b', remindAt: Date.now() - MIN },
        ]),
    })
    await signInDemo(session)
    const shown = await notifyd.waitForNotifications(2)
    assert.deepEqual(
      shown.map((n) => [n.summary, Boolean(n.failed)]),
      [
        ['先到的提醒', true],
        ['后到的提醒', false],
      ],
    )
    await waitFor('both marked sent', () => made.every((m) => serverItem(server, m.id)?.remindSent === 1))
    await waitFor('the failure in the log', async () =>
      /\[WARN\] \[main\] \[notify\] 通知发送失败/.test(await logText(env)),
    )
    assert.doesNotMatch(await logText(env), /提醒轮询失败/)
  })
})
