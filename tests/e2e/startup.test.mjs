// What a start does to the files earlier runs left: old daily logs pruned, cut-short temporaries removed.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdir, readdir, readFile, stat, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { launch, requireApp, JOBS } from './lib/app.js'
import { APP_ID, waitFor } from './lib/env.js'
import { windowsByRole } from './lib/x11.js'

requireApp()
const T = { timeout: 90000 }

const appDir = (env) => path.join(env.dirs.data, APP_ID)
const logDir = (env) => path.join(env.dirs.state, APP_ID, 'logs')
const downloads = (env) => path.join(env.dirs.home, 'Downloads')

const DAY_MS = 86400000
// YYYYMMDD of the UTC day `days` before the one holding `now`.
const utcDate = (now, days) => new Date(now - days * DAY_MS).toISOString().slice(0, 10).replaceAll('-', '')

async function names(dir) {
  return (await readdir(dir)).sort()
}

// Setup shows main after its clean-up, so a shown main means the clean-up has run.
async function afterSetup(session, env) {
  await session.windowByLabel('main')
  await waitFor('main shown by setup', async () => (await windowsByRole(env)).get('main')?.[0]?.viewable)
}

describe('startup', { concurrency: JOBS }, () => {
  test(
    'a start deletes the log files dated nine or more days before today (UTC) and keeps the eight days before',
    T,
    async (t) => {
      // A start that straddles midnight UTC shifts the boundary by a day: such a run is made again.
      for (let attempt = 1; ; attempt++) {
        const now = Date.now()
        const old = `tidlo-${utcDate(now, 9)}.log`
        const older = `tidlo-${utcDate(now, 40)}.log`
        const kept = `tidlo-${utcDate(now, 8)}.log`
        const other = 'notes.txt'
        await t.test(`attempt ${attempt}`, async (st) => {
          const { session, env } = await launch(st, {
            prepare: async (e) => {
              await mkdir(logDir(e), { recursive: true })
              for (const name of [old, older, kept, other]) await writeFile(path.join(logDir(e), name), `${name}\n`)
            },
          })
          await afterSetup(session, env)
          const left = await names(logDir(env))
          if (attempt === 1 && utcDate(Date.now(), 0) !== utcDate(now, 0)) return
          assert.ok(!left.includes(old), `${old} outlived the start: ${left}`)
          assert.ok(!left.includes(older), `${older} outlived the start: ${left}`)
          assert.ok(left.includes(kept), `${kept} was deleted: ${left}`)
          assert.ok(left.includes(other), `${other} was deleted: ${left}`)
          assert.equal(await readFile(path.join(logDir(env), kept), 'utf8'), `${kept}\n`)
        })
        if (attempt === 2 || utcDate(Date.now(), 0) === utcDate(now, 0)) break
      }
    },
  )

  test('a start removes the temporaries that killed writes left, and nothing else', T, async (t) => {
    const stale = [
      ['app', '.auth-cache.json.tmp-4242-0-0123abcd', '{"token":"partial'],
      ['app', '.window-state.json.tmp-4242-1-89abcdef', '{"main_vis'],
      ['downloads', '.tidlo-logs-1767225600123.txt.tmp-77-0-00000000', '===== tidlo-2026'],
    ]
    const kept = [
      ['app', 'auth-cache.json', '{"token":"t","account":"a","refresh_token":"r"}'],
      ['app', '.auth-cache.json.tmp-4242-0-0123ABCD', 'not ours'],
      ['app', '.notes.json.tmp-4242-0-0123abcd', 'not ours'],
      ['downloads', '.report.pdf.tmp-77-0-00000000', 'not ours'],
      ['downloads', 'tidlo-logs-1767225600123.txt', 'an earlier export'],
    ]
    const where = (env, place) => (place === 'app' ? appDir(env) : downloads(env))
    const { session, env } = await launch(t, {
      prepare: async (e) => {
        await mkdir(appDir(e), { recursive: true, mode: 0o700 })
        await mkdir(downloads(e), { recursive: true })
        for (const [place, name, text] of [...stale, ...kept]) await writeFile(path.join(where(e, place), name), text)
      },
    })
    await afterSetup(session, env)
    const left = { app: await names(appDir(env)), downloads: await names(downloads(env)) }
    for (const [place, name] of stale)
      assert.ok(!left[place].includes(name), `${name} outlived the start: ${left[place]}`)
    for (const [place, name, text] of kept) {
      assert.ok(left[place].includes(name), `${name} was removed: ${left[place]}`)
      assert.equal(await readFile(path.join(where(env, place), name), 'utf8'), text)
    }
  })

  test('exporting the logs on an account without a downloads folder creates it, owner-only', T, async (t) => {
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    await assert.rejects(stat(downloads(env)), { code: 'ENOENT' })
    const answer = await session.execute(`return window.__TIDLO_BRIDGE__.invoke('export_logs', {});`)
    assert.match(answer ?? '', new RegExp(`^${downloads(env).replaceAll('.', '\\.')}/tidlo-logs-\\d+\\.txt$`))
    assert.equal((await stat(downloads(env))).mode & 0o777, 0o700)
    assert.ok((await stat(answer)).isFile())
  })
})
