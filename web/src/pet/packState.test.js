import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import { fail, installFakeServer, ok, TEST_BASE } from '../core/server.fixture.js'
import { resetLogger } from '../core/logger.js'
import { setServerBase } from '../core/server.js'
import { resetSessionState } from '../core/session.js'
import { resetPackCache } from './packLoader.js'
import {
  PACK_CHECK_INTERVAL_MS,
  checkPack,
  listenPackProgress,
  packState,
  refreshInstalledPack,
  resetPackState,
  startPackChecks,
  stopPackChecks,
  updatePack,
} from './packState.js'

vi.mock('./packLoader.js', async (importOriginal) => ({ ...(await importOriginal()), resetPackCache: vi.fn() }))

const MANIFEST_PATH = '/vintra/tidlo/cat/manifest'
const sha = (c) => c.repeat(64)
const file = (name, c, size = 100) => ({ name, size, sha256: sha(c) })
const A = file('a.png', 'a', 1000)
const B = file('b.png', 'b', 2000)
const C = file('c.png', 'c', 3000)
const pack = (version, files) => ({
  version,
  files,
  cat: { sit: { file: 'a.png' } },
  keyboard: { file: 'b.png', keys: 'c.png' },
})

const bytesOf = (value) =>
  Array.from(new TextEncoder().encode(typeof value === 'string' ? value : JSON.stringify(value)))

let fake
let server
let lines
let installed
let serverAnswer
let downloads
let downloadAnswer

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('tidlo-token', 'T')
  setServerBase(TEST_BASE)
  lines = []
  for (const level of ['log', 'warn', 'error']) vi.spyOn(console, level).mockImplementation((l) => lines.push(l))
  installed = null
  serverAnswer = ok(pack(1, [A, B, C]))
  downloads = []
  downloadAnswer = null
  fake = installFakeBridge({
    handlers: {
      read_cat_file: ({ rel }) => {
        if (rel !== 'manifest.json') throw new Error(`unexpected read ${rel}`)
        if (installed === null) throw 'pack missing'
        return bytesOf(installed)
      },
      // Installs the manifest it was given, like the shell once the swap is done.
      download_cat_pack: async (args) => {
        downloads.push(args)
        if (downloadAnswer) await downloadAnswer(args)
        installed = args.manifest
        return '/pack/cat-pack'
      },
    },
  })
  server = installFakeServer((req) => (req.path === MANIFEST_PATH ? serverAnswer : { status: 404 }))
})

afterEach(() => {
  resetPackState()
  resetSessionState()
  resetLogger()
  fake?.uninstall()
  vi.useRealTimers()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
  vi.clearAllMocks()
})

const emitted = () => fake.calls.filter((c) => c.cmd === 'plugin:event|emit').map((c) => c.args.event)
const logged = (text) => lines.filter((l) => l.includes(text))

function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

describe('the installed pack', () => {
  // [status before, installed manifest, status after, answer, installed version]
  it.each([
    ['unknown', pack(4, [A]), 'ready', true, 4],
    ['missing', pack(4, [A]), 'ready', true, 4],
    ['error', pack(4, [A]), 'error', true, 4],
    ['downloading', pack('x', [A]), 'downloading', true, 0],
    ['unknown', null, 'missing', false, 0],
    ['ready', null, 'missing', false, 0],
    ['checking', null, 'checking', false, 0],
    ['error', null, 'error', false, 0],
    ['unknown', 'not json', 'missing', false, 0],
    ['unknown', '[1,2]', 'missing', false, 0],
  ])('%s with %j: %s', async (before, manifest, after, answer, version) => {
    installed = manifest
    packState.status = before
    packState.installedVersion = 9
    expect(await refreshInstalledPack()).toBe(answer)
    expect([packState.status, packState.installedVersion]).toEqual([after, version])
  })

  it('outside the app there is none', async () => {
    fake.uninstall()
    fake = undefined
    expect(await refreshInstalledPack()).toBe(false)
    expect(packState.status).toBe('missing')
  })
})

describe('an update', () => {
  // [case, installed, server manifest, files downloaded, names kept]
  it.each([
    ['no pack installed: every file', null, pack(1, [A, B]), ['a.png', 'b.png'], []],
    ['one changed file', pack(1, [A, B, C]), pack(2, [A, file('b.png', 'e'), C]), ['b.png'], ['a.png', 'c.png']],
    [
      'a newer version over the same files writes the manifest',
      pack(1, [A, B]),
      pack(2, [A, B]),
      [],
      ['a.png', 'b.png'],
    ],
    ['a new file in a pack of the same version', pack(1, [A]), pack(1, [A, B]), ['b.png'], ['a.png']],
  ])('%s', async (_name, have, remote, files, keep) => {
    installed = have
    serverAnswer = ok(remote)
    expect(await updatePack()).toBe(true)
    expect(downloads).toHaveLength(1)
    const args = downloads[0]
    expect(args).toEqual({
      baseUrl: TEST_BASE,
      token: 'T',
      tenantId: '1',
      manifest: JSON.stringify(remote),
      files: remote.files.filter((f) => files.includes(f.name)),
      keep,
    })
    expect(packState).toMatchObject({
      status: 'ready',
      installedVersion: remote.version,
      remoteVersion: remote.version,
      error: '',
    })
    expect(resetPackCache).toHaveBeenCalledTimes(1)
    expect(emitted()).toEqual(['tidlo-cat-pack-updated'])
    expect(logged('[INFO] [web] [pack] 资源包更新完成')).toEqual([
      expect.stringContaining(`| {"version":${remote.version},"changed":${files.length},"kept":${keep.length}}`),
    ])
  })

  it.each([
    ['the same version', 3, 3],
    ['an older server version', 3, 2],
  ])('same files and %s: nothing to download', async (_name, have, remote) => {
    installed = pack(have, [A, B])
    serverAnswer = ok(pack(remote, [A, B]))
    expect(await updatePack()).toBe(true)
    expect(downloads).toHaveLength(0)
    expect(packState).toMatchObject({ status: 'ready', installedVersion: have, remoteVersion: remote })
    expect(emitted()).toEqual([])
  })

  it('sets the progress totals when the download starts and sends no token it does not have', async () => {
    localStorage.removeItem('tidlo-token')
    const gate = deferred()
    downloadAnswer = () => gate.promise
    const run = updatePack()
    await vi.waitFor(() => expect(downloads).toHaveLength(1))
    expect(packState).toMatchObject({ status: 'downloading', done: 0, total: 3, bytes: 0, bytesTotal: 6000 })
    expect(downloads[0].token).toBe('')
    gate.resolve()
    expect(await run).toBe(true)
  })

  // [case, server answer, download refusal, error text]
  it.each([
    ['an empty file list', ok(pack(2, [])), null, '资源清单为空'],
    ['no file list', ok({ version: 2 }), null, '资源清单为空'],
    ['no manifest at all', ok(null), null, '资源清单为空'],
    ['the server failing', { status: 500 }, null, 'HTTP 500'],
    ['the server refusing', fail(1002, '无权限'), null, '无权限'],
    [
      'a file name that leaves the pack',
      ok(pack(2, [A, file('../auth-cache.json', 'x')])),
      null,
      'bad file name ../auth-cache.json',
    ],
    ['the download refused', ok(pack(2, [A])), 'a.png: sha256 mismatch', 'a.png: sha256 mismatch'],
  ])('%s ends in an error', async (_name, answer, refusal, text) => {
    installed = pack(1, [B])
    serverAnswer = answer
    if (refusal) downloadAnswer = () => Promise.reject(refusal)
    expect(await updatePack()).toBe(false)
    expect(downloads).toHaveLength(refusal ? 1 : 0)
    expect([packState.status, packState.error]).toEqual(['error', text])
    expect(logged('[ERROR] [web] [pack] 资源包更新失败')).toEqual([
      expect.stringMatching(new RegExp(`\\| ${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`)),
    ])
    expect(emitted()).toEqual([])
  })

  it('logs a long failure cut to 160 characters and keeps it whole for the pet centre', async () => {
    const long = `a.png: ${'x'.repeat(300)}`
    downloadAnswer = () => Promise.reject(long)
    expect(await updatePack()).toBe(false)
    expect(packState.error).toBe(long)
    expect(logged('资源包更新失败')[0].endsWith(`| ${long.slice(0, 160)}`)).toBe(true)
  })

  it('a retry after a failure starts afresh', async () => {
    downloadAnswer = () => Promise.reject('a.png: HTTP 401 Unauthorized')
    expect(await updatePack()).toBe(false)
    downloadAnswer = null
    expect(await updatePack()).toBe(true)
    expect([packState.status, packState.error, downloads.length]).toEqual(['ready', '', 2])
  })

  it('outside the app does nothing', async () => {
    fake.uninstall()
    fake = undefined
    expect(await updatePack()).toBe(false)
    expect(server.requests).toHaveLength(0)
  })
})

describe('one install at a time', () => {
  it('two overlapping updates make one download and share its answer', async () => {
    const gate = deferred()
    downloadAnswer = () => gate.promise
    const first = updatePack()
    await vi.waitFor(() => expect(downloads).toHaveLength(1))
    const second = updatePack()
    // Long enough for a second run of its own to reach the shell.
    await new Promise((r) => setTimeout(r, 20))
    expect(downloads).toHaveLength(1)
    gate.resolve()
    expect(await Promise.all([first, second])).toEqual([true, true])
    expect(downloads).toHaveLength(1)
  })

  it('a periodic check during a first install waits for it instead of calling the pack missing', async () => {
    const gate = deferred()
    downloadAnswer = () => gate.promise
    const install = updatePack()
    await vi.waitFor(() => expect(downloads).toHaveLength(1))
    const check = checkPack()
    await new Promise((r) => setTimeout(r, 0))
    expect(packState.status).toBe('downloading')
    gate.resolve()
    await Promise.all([install, check])
    expect(downloads).toHaveLength(1)
    expect(packState.status).toBe('ready')
  })

  it('a check that finds an update while the pet centre installs joins that install', async () => {
    installed = pack(1, [A])
    serverAnswer = ok(pack(2, [A, B]))
    const manifestGate = deferred()
    server = installFakeServer(async (req) => {
      if (server.requests.length === 1) await manifestGate.promise
      return req.path === MANIFEST_PATH ? serverAnswer : { status: 404 }
    })
    const gate = deferred()
    downloadAnswer = () => gate.promise
    const check = checkPack()
    await vi.waitFor(() => expect(server.requests).toHaveLength(1))
    const install = updatePack()
    await vi.waitFor(() => expect(downloads).toHaveLength(1))
    manifestGate.resolve()
    await new Promise((r) => setTimeout(r, 0))
    expect(packState.status).toBe('downloading')
    gate.resolve()
    await Promise.all([check, install])
    expect(downloads).toHaveLength(1)
    expect(packState.status).toBe('ready')
  })
})

describe('the periodic check', () => {
  // [case, installed, server manifest, status after, downloads]
  it.each([
    ['no pack installed: never a first install', null, pack(1, [A, B]), 'missing', 0],
    ['current files and version', pack(2, [A, B]), pack(2, [A, B]), 'ready', 0],
    ['current files, older server version', pack(2, [A, B]), pack(1, [A, B]), 'ready', 0],
    ['current files, newer server version', pack(2, [A, B]), pack(3, [A, B]), 'ready', 1],
    ['a changed file', pack(2, [A, B]), pack(2, [A, file('b.png', 'f')]), 'ready', 1],
    ['an empty server list', pack(2, [A, B]), pack(3, []), 'error', 0],
  ])('%s', async (_name, have, remote, status, n) => {
    installed = have
    serverAnswer = ok(remote)
    await checkPack()
    expect(downloads).toHaveLength(n)
    expect(packState.status).toBe(status)
    expect(packState.remoteVersion).toBe(remote.version)
  })

  it('logs the update it found before installing it', async () => {
    installed = pack(2, [A, B])
    serverAnswer = ok(pack(5, [A, file('b.png', 'f'), C]))
    await checkPack()
    expect(logged('[INFO] [web] [pack] 检测到资源包更新')).toEqual([
      expect.stringContaining('| {"from":2,"to":5,"changed":2}'),
    ])
    expect(downloads[0].files.map((f) => f.name)).toEqual(['b.png', 'c.png'])
  })

  // [case, installed, status after]
  it.each([
    ['a pack installed', pack(1, [A]), 'ready'],
    ['none installed', null, 'missing'],
  ])('a failing server with %s: a warning, and the status stays %s', async (_name, have, after) => {
    installed = have
    serverAnswer = { status: 503 }
    await checkPack()
    expect(logged('[WARN] [web] [pack] 资源包检查失败')).toEqual([expect.stringContaining('| HTTP 503')])
    expect([packState.status, downloads.length]).toEqual([after, 0])
  })

  it('outside the app does nothing', async () => {
    fake.uninstall()
    fake = undefined
    await checkPack()
    expect(server.requests).toHaveLength(0)
    expect(packState.status).toBe('unknown')
  })

  it('runs at once and then every six hours until stopped', async () => {
    vi.useFakeTimers()
    installed = pack(1, [A, B, C])
    const manifestReads = () => server.requests.filter((r) => r.path === MANIFEST_PATH).length
    startPackChecks()
    await vi.advanceTimersByTimeAsync(0)
    expect(manifestReads()).toBe(1)
    await vi.advanceTimersByTimeAsync(PACK_CHECK_INTERVAL_MS - 1)
    expect(manifestReads()).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(manifestReads()).toBe(2)
    startPackChecks()
    await vi.advanceTimersByTimeAsync(0)
    expect(manifestReads()).toBe(3)
    await vi.advanceTimersByTimeAsync(PACK_CHECK_INTERVAL_MS)
    expect(manifestReads()).toBe(4)
    stopPackChecks()
    await vi.advanceTimersByTimeAsync(3 * PACK_CHECK_INTERVAL_MS)
    expect(manifestReads()).toBe(4)
  })
})

describe('download progress', () => {
  const progress = (done, total, bytes, bytesTotal) => ({ done, total, bytes, bytes_total: bytesTotal, file: 'x.png' })

  it('moves the counters of a running download', async () => {
    await listenPackProgress()
    await listenPackProgress()
    expect(fake.listenerCount('cat-pack-progress')).toBe(1)
    packState.status = 'downloading'
    fake.fire('cat-pack-progress', progress(3, 40, 1200, 10000))
    expect(packState).toMatchObject({ done: 3, total: 40, bytes: 1200, bytesTotal: 10000 })
    fake.fire('cat-pack-progress', { done: 'x', total: 40, bytes: null, bytes_total: 10000 })
    expect(packState).toMatchObject({ done: 0, total: 40, bytes: 0, bytesTotal: 10000 })
    fake.fire('cat-pack-progress', null)
    expect(packState.total).toBe(40)
  })

  it('leaves the counters alone when no download runs', async () => {
    await listenPackProgress()
    packState.status = 'ready'
    fake.fire('cat-pack-progress', progress(1, 2, 3, 4))
    expect(packState).toMatchObject({ done: 0, total: 0, bytes: 0, bytesTotal: 0 })
  })

  it('a refused listener is ignored, and a later call tries again', async () => {
    fake.uninstall()
    let refuse = true
    fake = installFakeBridge({ handlers: { 'plugin:event|listen': () => (refuse ? Promise.reject('denied') : null) } })
    await expect(listenPackProgress()).resolves.toBeUndefined()
    refuse = false
    await listenPackProgress()
    expect(fake.listenerCount('cat-pack-progress')).toBe(1)
  })
})
