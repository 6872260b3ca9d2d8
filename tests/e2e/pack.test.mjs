// The pet pack: a first install only from the pet centre, checks that fetch only what changed, and a
// killed download that leaves the installed pack as it was.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { readFile, readdir } from 'node:fs/promises'
import path from 'node:path'
import { requireApp, startApp, JOBS } from './lib/app.js'
import { waitFor, sleep } from './lib/env.js'
import { clickWithPointer } from './lib/pointer.js'
import { signInWorld, signInDemo, dismissOnboarding, isSignedIn } from './lib/signin.js'

requireApp()
const T = { timeout: 180000 }

const MANIFEST_PATH = '/admin-api/vintra/tidlo/cat/manifest'
const ASSET_PATH = '/admin-api/vintra/tidlo/cat/asset'
const MISSING_TEXT = '尚未安装资源包，下载完成后即可使用Mochet猫形态'
const readyText = (version) => `已安装 v${version}，之后会自动后台更新`

const packDir = (env) => path.join(env.dirs.appData, 'cat-pack')
const sha256 = (buf) => createHash('sha256').update(buf).digest('hex')
const lastSeq = (server) => server.log.reduce((m, e) => Math.max(m, e.seq), 0)
const gets = (server, since, p) => server.log.filter((e) => e.seq > since && e.method === 'GET' && e.path === p)
const assetNames = (server, since) => gets(server, since, ASSET_PATH).map((e) => e.query.name)

async function control(server, route, body) {
  const res = await fetch(`${server.url}/__test/${route}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  })
  assert.equal(res.status, 200, `${route} answered ${res.status}`)
  return res.json()
}

// The manifest the server offers now (the control answers it; changing nothing leaves it as it is).
const serverManifest = (server) => control(server, 'cat-pack', {})

// The files of the pack folder against `manifest`: each present with its listed size and digest.
async function assertInstalled(env, manifest) {
  const dir = packDir(env)
  const names = manifest.files.map((f) => f.name).sort()
  assert.deepEqual((await readdir(path.join(dir, 'assets'))).sort(), names, 'the folder holds exactly the listed files')
  for (const f of manifest.files) {
    const buf = await readFile(path.join(dir, 'assets', f.name))
    assert.equal(buf.length, f.size, `${f.name}: size`)
    assert.equal(sha256(buf), f.sha256, `${f.name}: digest`)
  }
}

const statusText = (session) =>
  session.execute(
    `const s = document.querySelector('.pet-center-view .status'); return s ? s.textContent.trim() : null`,
  )

async function openPetCenter(session) {
  await session.windowByLabel('main')
  await dismissOnboarding(session)
  await session.clickOn('.rail-profile')
  await waitFor('the settings page', () => session.execute(`return !!document.querySelector('.settings-view')`))
  await session.clickOn('.open-petcenter')
  await waitFor('the pet centre', () => session.execute(`return !!document.querySelector('.pet-center-view')`), {
    timeout: 15000,
  })
}

// Collects the window's pack progress events into a global of its page.
async function collectProgress(session, label) {
  await session.windowByLabel(label)
  await session.execute(`
    window.__packEvents = [];
    return Promise.resolve(window.__TIDLO_BRIDGE__.listen('cat-pack-progress', (e) => window.__packEvents.push(e.payload)))
      .then(() => true);`)
}

const progressOf = async (session, label) => {
  await session.windowByLabel(label)
  return session.execute('return window.__packEvents')
}

// Signs in, sets the server's pack version and installs the pack from the pet centre with the pointer.
async function installedWorld(t, version) {
  const world = await signInWorld(t)
  const { server, session, env } = world
  await signInDemo(session)
  await control(server, 'cat-pack', { version })
  await openPetCenter(session)
  await waitFor('the missing status', async () => (await statusText(session)) === MISSING_TEXT, { timeout: 15000 })
  await collectProgress(session, 'main')
  await collectProgress(session, 'float')
  const since = lastSeq(server)
  await clickWithPointer(env, session, '.pet-center-view .action')
  await session.windowByLabel('main')
  await waitFor('the installed version', async () => (await statusText(session)) === readyText(version), {
    timeout: 60000,
  })
  return { ...world, since }
}

// Ends the program and starts it again in the same world; resolves once main is signed in.
async function restart(env, session) {
  await session.deleteSession()
  const again = await startApp(env)
  await again.session.windowByLabel('main')
  await waitFor('signed in from the cache', () => isSignedIn(again.session), { timeout: 15000 })
  return again
}

describe('pet pack', { concurrency: JOBS }, () => {
  test(
    'a signed-in start without a pack only reads the manifest, and the pet centre says it is missing',
    T,
    async (t) => {
      const { server, session, env } = await signInWorld(t)
      await signInDemo(session)
      const since = lastSeq(server)
      const again = await restart(env, session)
      await waitFor('the start check reads the manifest', () => gets(server, since, MANIFEST_PATH).length > 0, {
        timeout: 15000,
      })
      // Give a wrongly started download the time to reach the server.
      await sleep(3000)
      assert.deepEqual(assetNames(server, 0), [], 'no pack file fetched since the sign-in')
      await openPetCenter(again.session)
      await waitFor('the missing status', async () => (await statusText(again.session)) === MISSING_TEXT, {
        timeout: 15000,
      })
      await sleep(1000)
      assert.deepEqual(assetNames(server, 0), [], 'opening the pet centre fetches no pack file')
      assert.ok(!(await readdir(env.dirs.appData)).includes('cat-pack'), 'no pack folder')
    },
  )

  test("the pet centre's button installs the pack, with progress in every window", T, async (t) => {
    const { server, session, env, since } = await installedWorld(t, 7)
    const manifest = await serverManifest(server)
    assert.equal(manifest.version, 7)
    const names = manifest.files.map((f) => f.name)
    assert.deepEqual(assetNames(server, since).sort(), [...names].sort(), 'every file fetched once')
    await assertInstalled(env, manifest)
    const installed = JSON.parse(await readFile(path.join(packDir(env), 'manifest.json'), 'utf8'))
    assert.equal(installed.version, 7)
    assert.deepEqual(installed.files, manifest.files)

    const total = manifest.files.length
    const bytesTotal = manifest.files.reduce((s, f) => s + f.size, 0)
    for (const label of ['main', 'float']) {
      const events = await progressOf(session, label)
      assert.equal(events.length, total, `${label}: one progress event per file`)
      assert.deepEqual(
        events.map((e) => e.done),
        names.map((_, i) => i + 1),
        `${label}: the count rises file by file`,
      )
      assert.ok(
        events.every((e) => e.total === total && e.bytes_total === bytesTotal),
        `${label}: totals`,
      )
      assert.equal(events.at(-1).bytes, bytesTotal, `${label}: all bytes at the end`)
    }
  })

  test('a later start with nothing changed downloads nothing', T, async (t) => {
    const { server, session, env } = await installedWorld(t, 3)
    const before = await readFile(path.join(packDir(env), 'manifest.json'), 'utf8')
    const since = lastSeq(server)
    const again = await restart(env, session)
    await waitFor('the start check reads the manifest', () => gets(server, since, MANIFEST_PATH).length > 0, {
      timeout: 15000,
    })
    await sleep(3000)
    assert.deepEqual(assetNames(server, since), [])
    assert.equal(await readFile(path.join(packDir(env), 'manifest.json'), 'utf8'), before)
    await openPetCenter(again.session)
    await waitFor('the installed version', async () => (await statusText(again.session)) === readyText(3))
  })

  test('a file changed on the server is the only one downloaded', T, async (t) => {
    const { server, session, env } = await installedWorld(t, 4)
    const old = await serverManifest(server)
    const changed = await control(server, 'cat-pack', { touch: ['cat_sit.png'], version: 5 })
    assert.notEqual(
      changed.files.find((f) => f.name === 'cat_sit.png').sha256,
      old.files.find((f) => f.name === 'cat_sit.png').sha256,
    )
    const since = lastSeq(server)
    const again = await restart(env, session)
    await openPetCenter(again.session)
    await waitFor('the new version', async () => (await statusText(again.session)) === readyText(5), {
      timeout: 30000,
    })
    assert.deepEqual(assetNames(server, since), ['cat_sit.png'])
    await assertInstalled(env, changed)
    const installed = JSON.parse(await readFile(path.join(packDir(env), 'manifest.json'), 'utf8'))
    assert.equal(installed.version, 5)
  })

  test('a program killed during a download leaves the previous pack readable at the next start', T, async (t) => {
    const { server, session, env } = await installedWorld(t, 2)
    const old = await serverManifest(server)
    const oldText = await readFile(path.join(packDir(env), 'manifest.json'), 'utf8')
    const touched = old.files.slice(0, 6).map((f) => f.name)
    await control(server, 'cat-pack', { touch: touched, version: 9 })
    await control(server, 'faults', { path: '/vintra/tidlo/cat/asset', delayMs: 1500 })
    const since = lastSeq(server)

    await session.deleteSession()
    const running = await startApp(env)
    await waitFor('the download under way', () => assetNames(server, since).length >= 2, { timeout: 30000 })
    assert.ok(assetNames(server, since).length < touched.length, 'killed before the download ended')
    process.kill(running.pid, 'SIGKILL')
    await waitFor('the program gone', () => {
      try {
        process.kill(running.pid, 0)
        return false
      } catch {
        return true
      }
    })

    assert.equal(await readFile(path.join(packDir(env), 'manifest.json'), 'utf8'), oldText, 'the old manifest stays')
    await assertInstalled(env, old)

    // The next start cannot reach the manifest, so what it shows is the pack on disk.
    await fetch(`${server.url}/__test/faults`, { method: 'DELETE' })
    await control(server, 'faults', { path: '/vintra/tidlo/cat/manifest', status: 503 })
    await running.driver.child.stop()
    const next = await startApp(env)
    await next.session.windowByLabel('main')
    await waitFor('signed in from the cache', () => isSignedIn(next.session), { timeout: 15000 })
    const read = await next.session.execute(`
      return window.__TIDLO_BRIDGE__.invoke('read_cat_file', { rel: 'manifest.json' })
        .then((b) => new TextDecoder().decode(new Uint8Array(b)));`)
    assert.equal(read, oldText)
    await openPetCenter(next.session)
    await waitFor('the old version', async () => (await statusText(next.session)) === readyText(2), {
      timeout: 15000,
    })
  })
})
