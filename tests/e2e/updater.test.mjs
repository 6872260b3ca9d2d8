// The program updating itself against the test server: a signed release is offered with its version,
// downloaded with progress, put in place of the program's file and started in place of the program;
// a release signed with another key is refused and changes nothing; a release that is not newer offers nothing.
// Each test runs a copy of the program, so the build's own executable is never replaced.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { chmod, copyFile, mkdir, readdir, readFile } from 'node:fs/promises'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { appPath, requireApp, JOBS } from './lib/app.js'
import { APP_ID, waitFor } from './lib/env.js'
import { clickWithPointer, openSettings } from './lib/pointer.js'
import { processTable } from './lib/procs.js'
import { dismissOnboarding, signInDemo, signInWorld } from './lib/signin.js'
import { bundleHost, otherKeySigner, publishRelease, testKeySigner } from './lib/updates.js'

requireApp()
const T = { timeout: 180000 }
const UPDATER_PATH = '/admin-api/vintra/tidlo/updater/latest'

// The stand-in release, padded so that its download takes several progress events (a program ignores
// bytes after its last segment).
const STANDIN_PATH = path.join(path.dirname(appPath()), 'tidlo-update-standin')
const standin = () => {
  const program = readFileSync(STANDIN_PATH)
  return Buffer.concat([program, Buffer.alloc(256 * 1024 - program.length, 0x5a)])
}

const exists = (session, css) => session.execute('return !!document.querySelector(arguments[0])', [css])
const textOf = (session, css) =>
  session.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null', [css])
const shown = (session, css, timeout) => waitFor(`${css} to show`, () => exists(session, css), { timeout })

// A world whose program runs from a copy in a folder of its own; signed in, with the automatic checks
// off so that only the manual check opens the dialog.
async function updaterWorld(t) {
  let exe
  const world = await signInWorld(t, {
    prepare: async (env) => {
      const folder = path.join(env.dirs.root, 'opt')
      await mkdir(folder)
      exe = path.join(folder, 'tidlo-app')
      await copyFile(appPath(), exe)
      await chmod(exe, 0o755)
    },
    binary: () => exe,
  })
  await signInDemo(world.session)
  await dismissOnboarding(world.session)
  await world.session.execute(`localStorage.setItem('tidlo-auto-update', '0')`)
  return { ...world, exe, original: await readFile(exe) }
}

// The manual check on the settings page; resolves once the server was asked and the page has its answer.
async function checkNow(env, session, server) {
  const mark = server.log.at(-1)?.seq ?? 0
  await openSettings(env, session)
  await clickWithPointer(env, session, '.check-now')
  await waitFor(
    'the check to end',
    async () =>
      server.log.some((e) => e.seq > mark && e.path === UPDATER_PATH) &&
      (await textOf(session, '.check-now')) === '立即检查',
  )
}

// Records in the page every event of the updater's downloads (their names carry the offer's number).
const recordDownloadEvents = (session) =>
  session.execute(`
    window.__updateEvents = [];
    return Promise.all(Array.from({ length: 32 }, (_, i) =>
      window.__TIDLO_BRIDGE__.listen('tidlo://updater-progress/' + (i + 1), (e) => window.__updateEvents.push(e.payload))));`)

const readReport = async (env) => {
  try {
    return JSON.parse(await readFile(path.join(env.dirs.home, 'update-standin.json'), 'utf8'))
  } catch {
    return null
  }
}

describe('the updater', { concurrency: JOBS }, () => {
  test(
    'a newer signed release is downloaded with progress, replaces the program and starts in its place',
    T,
    async (t) => {
      const { server, session, env, pid, exe, original } = await updaterWorld(t)
      const bundle = standin()
      const holdAt = 160 * 1024
      const host = await bundleHost(t, bundle, { holdAt })
      publishRelease(server, { version: '0.9.9', url: host.url, signature: testKeySigner().sign(bundle) })
      await recordDownloadEvents(session)

      await checkNow(env, session, server)
      await shown(session, '.update-box')
      assert.equal(await textOf(session, '.update-versions'), 'v0.9.9 可用，当前 v0.9.8')
      const asked = server.log.filter((e) => e.path === UPDATER_PATH).at(-1)
      assert.deepEqual(asked.query, { platform: 'linux-x86_64', cv: '0.9.8' })

      await clickWithPointer(env, session, '.update-now')
      // The host holds the rest back: the page has the start and the progress so far, and the program's
      // file is still the old one.
      const progressed = () =>
        session.execute(`return (window.__updateEvents || []).reduce((n, e) => n + (e.data?.chunkLength || 0), 0)`)
      await waitFor('progress of the first part', async () => (await progressed()) >= 128 * 1024, { timeout: 20000 })
      const events = await session.execute('return window.__updateEvents')
      assert.deepEqual(events[0], { event: 'Started', data: { contentLength: bundle.length } })
      assert.ok(
        events.slice(1).every((e) => e.event === 'Progress' && e.data.chunkLength > 0),
        JSON.stringify(events),
      )
      const sum = await progressed()
      assert.ok(sum <= holdAt, `${sum} bytes reported of ${holdAt} sent`)
      assert.equal(await textOf(session, '.update-now'), '下载中…')
      await waitFor(
        'the percent',
        async () => (await textOf(session, '.update-percent')) === `${Math.round((sum / bundle.length) * 100)}%`,
      )
      assert.deepEqual(await readFile(exe), original)

      host.release()
      const report = await waitFor('the new program to start', () => readReport(env), { timeout: 30000 })
      // The same process, now running the new file, with its arguments, and the instance lock was free for it.
      assert.equal(report.pid, pid)
      assert.equal(report.lock, 'free')
      assert.ok(report.args.includes('--automation'), JSON.stringify(report.args))
      assert.deepEqual(await readFile(exe), bundle)
      // The previous program stays beside it until a start of the new one has got going.
      assert.deepEqual((await readdir(path.dirname(exe))).sort(), ['.tidlo-app.previous', 'tidlo-app'])
      assert.deepEqual(await readFile(path.join(path.dirname(exe), '.tidlo-app.previous')), original)
    },
  )

  test('a release signed with another key is downloaded, refused, and changes nothing', T, async (t) => {
    const { server, session, env, pid, exe, original } = await updaterWorld(t)
    const bundle = standin()
    const host = await bundleHost(t, bundle)
    publishRelease(server, { version: '0.9.9', url: host.url, signature: otherKeySigner().sign(bundle) })

    await checkNow(env, session, server)
    await shown(session, '.update-box')
    await clickWithPointer(env, session, '.update-now')
    await waitFor('the failure toast', async () => (await textOf(session, '.toast')) === '更新失败，请稍后重试', {
      timeout: 30000,
    })
    assert.equal(host.served, 1)
    assert.equal(await session.execute(`return document.querySelector('.update-now').disabled`), false)
    assert.deepEqual(await readFile(exe), original)
    assert.deepEqual(await readdir(path.dirname(exe)), ['tidlo-app'])
    assert.equal(await readReport(env), null)
    assert.ok(processTable().has(pid))
    // The refusal is the signature's.
    const logDir = path.join(env.dirs.state, APP_ID, 'logs')
    await waitFor('the logged refusal', async () => {
      const files = await readdir(logDir).catch(() => [])
      const texts = await Promise.all(files.map((f) => readFile(path.join(logDir, f), 'utf8')))
      return texts.some((s) =>
        s.includes('[update] install failed | The signature was created with a different key than the one provided'),
      )
    })
  })

  test('a release that is not newer offers nothing, and a wrong answer is not called a network error', T, async (t) => {
    const { server, session, env } = await updaterWorld(t)
    const answer = (body) =>
      server.faults.add({ path: UPDATER_PATH, status: 200, body, contentType: 'application/json' })
    const url = 'https://downloads.invalid/tidlo-app'
    const cases = [
      [{ version: '0.9.8', url, signature: 'c2ln' }, '已是最新版本 v0.9.8'],
      [{ version: '0.9.7', url, signature: 'c2ln' }, '已是最新版本 v0.9.8'],
      [
        { version: '0.9.9', platforms: { 'darwin-aarch64': { url, signature: 'c2ln' } } },
        '检查失败：无法读取更新信息，请稍后重试',
      ],
    ]
    for (const [release, message] of cases) {
      server.faults.clear()
      answer(JSON.stringify(release))
      const since = server.log.at(-1)?.seq ?? 0
      await checkNow(env, session, server)
      assert.equal(await textOf(session, '.update-msg'), message, JSON.stringify(release))
      assert.equal(await exists(session, '.update-box'), false)
      assert.equal(server.log.filter((e) => e.seq > since && e.path === UPDATER_PATH).length, 1)
    }
    server.faults.clear()
    server.faults.add({ path: UPDATER_PATH, drop: true })
    await checkNow(env, session, server)
    assert.equal(await textOf(session, '.update-msg'), '检查失败：网络错误，请稍后重试')
  })
})
