// The program's shell: windows, page origin, embedded files, asset protocol, navigation, single instance,
// and the tools around it: scripts/run and the checks of tests/e2e/run.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdir, mkdtemp, readFile, rm, writeFile, symlink } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { execFile } from 'node:child_process'
import net from 'node:net'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launch, spawnApp, exitWithin, requireApp, appPath, findAppPid, LABELS, PAGE_URL, JOBS } from './lib/app.js'
import { startEnv, waitFor, sleep, within } from './lib/env.js'
import { windowsByRole, topLevelIds, watchNewShownWindows } from './lib/x11.js'
import { childrenNamed } from './lib/procs.js'
import { recordingServer } from './lib/http.js'

requireApp()
const T = { timeout: 60000 }
const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')

const WINDOWS = [
  { role: 'main', title: 'tidlo 备忘', width: 980, height: 700 },
  { role: 'float', title: 'tidlo 清单', width: 300, height: 560 },
  { role: 'datepop', title: 'tidlo 日期', width: 324, height: 500 },
  { role: 'editpop', title: 'tidlo 编辑', width: 324, height: 520 },
  { role: 'quickpop', title: 'tidlo 面板', width: 340, height: 480 },
  { role: 'qel1', title: 'Qelu', width: 140, height: 110 },
  { role: 'qel2', title: 'Qelu', width: 140, height: 110 },
  { role: 'qel3', title: 'Qelu', width: 140, height: 110 },
]

async function mainMapped(env, want) {
  const byRole = await windowsByRole(env)
  const main = byRole.get('main')?.[0]
  return main && main.viewable === want
}

describe('foundation', { concurrency: JOBS }, () => {
  test(
    'a normal start creates the eight windows with their roles, titles and sizes; main is shown by the program and float by its own page',
    T,
    async (t) => {
      const { env, session } = await launch(t)
      // The floating window's page fits the window's height to its panel once it has drawn it.
      await session.windowByLabel('float')
      const panelHeight = () =>
        session.execute(
          `const p = document.querySelector('.float-panel'); return p ? Math.round(p.getBoundingClientRect().height) : null`,
        )
      // Wait for the expected state, but compare whatever was last seen so a failure shows every difference.
      let byRole = new Map()
      let floatHeight = null
      await waitFor(
        'eight roled windows with main and float shown, float fitted to its panel',
        async () => {
          byRole = await windowsByRole(env)
          floatHeight = await panelHeight()
          return (
            WINDOWS.every((w) => byRole.has(w.role)) &&
            byRole.get('main')[0].viewable &&
            byRole.get('float')[0].viewable &&
            byRole.get('float')[0].height === floatHeight
          )
        },
        { timeout: 15000, interval: 250 },
      ).catch(() => {})
      assert.ok(
        floatHeight > 0 && floatHeight <= 560,
        `the float panel is drawn within its configured 560 px (${floatHeight})`,
      )

      const actual = WINDOWS.map(({ role }) => {
        const ws = byRole.get(role) ?? []
        const w = ws[0] ?? {}
        return {
          role,
          count: ws.length,
          title: w.name,
          wmClass: w.wmClass?.includes('tidlo-app') ?? false,
          width: w.width,
          height: w.height,
          shown: w.viewable,
        }
      })
      // The native side shows main alone; the floating window's page shows its own window at every start.
      const expected = WINDOWS.map((w) => ({
        ...w,
        count: 1,
        wmClass: true,
        shown: w.role === 'main' || w.role === 'float',
        ...(w.role === 'float' ? { height: floatHeight } : {}),
      }))
      assert.deepEqual(actual, expected)
      const strays = [...byRole.keys()].filter((r) => !WINDOWS.some((w) => w.role === r))
      assert.deepEqual(strays, [], 'windows with roles nobody configured')
    },
  )

  test(
    "every view shows the page at tidlo://localhost/index.html and its bridge reports the view's own label",
    T,
    async (t) => {
      const { session } = await launch(t)
      const views = []
      for (const handle of await session.windowHandles()) {
        await session.switchTo(handle)
        views.push({ label: await session.bridgeLabel(), url: await session.url(), title: await session.title() })
      }
      views.sort((a, b) => LABELS.indexOf(a.label) - LABELS.indexOf(b.label))
      assert.deepEqual(
        views,
        LABELS.map((label) => ({ label, url: PAGE_URL, title: 'tidlo 备忘' })),
      )
    },
  )

  test('embedded files: a flight frame is a 303x246 WebP, an unknown path answers index.html', T, async (t) => {
    const { session } = await launch(t)
    await session.windowByLabel('main')
    const frame = await session.execute(`
      const r = await fetch('/qel/fly/v7v_flap_03_blank.webp');
      const blob = await r.blob();
      let size;
      try {
        const bmp = await createImageBitmap(blob);
        size = [bmp.width, bmp.height];
      } catch (e) {
        const img = new Image();
        img.src = URL.createObjectURL(blob);
        await img.decode();
        size = [img.naturalWidth, img.naturalHeight];
      }
      return { status: r.status, type: r.headers.get('content-type'), size };
    `)
    assert.deepEqual(frame, { status: 200, type: 'image/webp', size: [303, 246] })

    const pages = await session.execute(
      `
      const get = async (p) => { const r = await fetch(p); return { ok: r.ok, text: await r.text() }; };
      const index = await get('/index.html');
      const out = {};
      for (const p of arguments[0]) {
        const r = await get(p);
        out[p] = { ok: r.ok, sameAsIndex: r.text === index.text };
      }
      return { indexLength: index.text.length, out };
    `,
      [['/no/such/page', '/no-such-file.js', '/qel/fly/']],
    )
    assert.ok(pages.indexLength > 0, 'index.html is empty')
    for (const [p, r] of Object.entries(pages.out)) assert.deepEqual(r, { ok: true, sameAsIndex: true }, p)
  })

  test('asset protocol serves regular files inside cat-pack only', T, async (t) => {
    const manifest = JSON.stringify({ name: 'e2e pack', frames: 3 })
    const nested = '{"猫":"idle"}'
    let appData
    const { session } = await launch(t, {
      prepare: async (env) => {
        appData = env.dirs.appData
        const pack = path.join(appData, 'cat-pack')
        await mkdir(path.join(pack, 'frames dir'), { recursive: true, mode: 0o700 })
        await writeFile(path.join(pack, 'manifest.json'), manifest)
        await writeFile(path.join(pack, 'frames dir', 'idle 猫 #1.json'), nested)
        await writeFile(path.join(appData, 'window-state.json'), '{}')
        await symlink(path.join(appData, 'window-state.json'), path.join(pack, 'escape.json'))
      },
    })
    const pack = path.join(appData, 'cat-pack')
    // refused: the status the address must answer (the folder itself may be either refusal)
    const cases = [
      { name: 'the manifest', file: path.join(pack, 'manifest.json'), body: manifest },
      {
        name: 'a nested file with spaces, # and CJK in its name',
        file: path.join(pack, 'frames dir', 'idle 猫 #1.json'),
        body: nested,
      },
      { name: 'a file beside cat-pack', file: path.join(appData, 'window-state.json'), refused: [403] },
      { name: 'a .. path that climbs out of cat-pack', file: `${pack}/../window-state.json`, refused: [403] },
      {
        name: 'a .. path in the raw address',
        url: `tidlo-asset://localhost${pack}/../window-state.json`,
        refused: [403],
      },
      { name: 'a symlink inside cat-pack to a file outside', file: path.join(pack, 'escape.json'), refused: [403] },
      { name: 'a missing file', file: path.join(pack, 'missing.json'), refused: [404] },
      { name: 'the cat-pack folder itself', file: pack, refused: [403, 404] },
    ]
    await session.windowByLabel('main')
    const results = await session.execute(
      `
      const out = [];
      for (const c of arguments[0]) {
        const url = c.url ?? window.__TIDLO_BRIDGE__.convertFileSrc(c.file);
        try {
          const r = await fetch(url);
          out.push({ url, status: r.status, text: await r.text() });
        } catch (e) {
          out.push({ url, error: String(e) });
        }
      }
      return out;
    `,
      [cases],
    )
    cases.forEach((c, i) => {
      const r = results[i]
      if (c.body !== undefined) {
        assert.equal(r.url, `tidlo-asset://localhost/${encodeURIComponent(c.file)}`, `${c.name}: address`)
        assert.deepEqual({ status: r.status, text: r.text }, { status: 200, text: c.body }, c.name)
      } else {
        assert.ok(
          c.refused.includes(r.status),
          `${c.name}: expected ${c.refused.join(' or ')}, got ${JSON.stringify(r)}`,
        )
        assert.notEqual(r.text, '{}', `${c.name} leaked window-state.json`)
      }
    })
  })

  test('a view never leaves tidlo://localhost; a clicked outside link goes to the system handler', T, async (t) => {
    const server = await recordingServer()
    t.after(() => server.close())
    const { env, session } = await launch(t)
    await session.windowByLabel('main')
    const ways = [
      {
        name: 'a script sets location.href',
        go: () =>
          session.execute('setTimeout(() => { location.href = arguments[0]; }, 0); return true;', [
            server.url + 'script',
          ]),
      },
      {
        name: 'the user clicks a link',
        go: async () => {
          await session.execute(
            `
            const a = document.createElement('a');
            a.id = 'e2e-outside-link';
            a.href = arguments[0];
            a.textContent = 'outside';
            a.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:60px;z-index:2147483647;background:#fff;display:block';
            document.body.appendChild(a);
            return true;
          `,
            [server.url + 'link'],
          )
          await session.click(await session.findElement('#e2e-outside-link'))
        },
        handler: server.url + 'link',
      },
    ]
    for (const way of ways) {
      await way.go()
      await sleep(1500)
      assert.equal(await session.url(), PAGE_URL, `${way.name}: the view left the page`)
      assert.equal(await session.bridgeLabel(), 'main', `${way.name}: the bridge is gone`)
      assert.deepEqual(
        server.requests.map((r) => r.url),
        [],
        `${way.name}: the outside server got a request`,
      )
      if (way.handler) {
        await waitFor(
          `${way.handler} at the system handler`,
          async () => (await env.openedUris()).includes(way.handler),
          { timeout: 5000 },
        )
        // The engine's own switches and tuning stay with the engine: the handler starts with the
        // environment the program was given.
        const given = env.vars()
        const got = await env.handlerEnv()
        for (const name of [
          'WEBKIT_DISABLE_DMABUF_RENDERER',
          'WEBKIT_DMABUF_RENDERER_FORCE_SHM',
          'WEBKIT_SKIA_ENABLE_CPU_RENDERING',
          'MALLOC_ARENA_MAX',
        ])
          assert.equal(got[name], given[name], `${name} at the system handler`)
      }
      await session.execute('document.getElementById("e2e-outside-link")?.remove(); return true;')
    }
  })

  test('a second start hands over, exits 0 without a window, and the first shows main', T, async (t) => {
    const { env, session } = await launch(t)
    await waitFor('main shown', () => mainMapped(env, true), { timeout: 15000, interval: 250 })
    await session.windowByLabel('main')
    await session.execute("return window.__TIDLO_BRIDGE__.invoke('plugin:window|hide', { label: 'main' })")
    await waitFor('main hidden', () => mainMapped(env, false), { timeout: 5000 })
    const before = [...(await windowsByRole(env)).values()]
      .flat()
      .map((w) => w.id)
      .sort()
    const watch = watchNewShownWindows(env, await topLevelIds(env))

    const second = spawnApp(env, [])
    const webProcesses = new Set()
    const poll = setInterval(() => {
      for (const p of childrenNamed(second.pid, 'WebKitWebProcess')) webProcesses.add(p.pid)
    }, 20)
    let code
    try {
      code = await exitWithin(second, 15000)
    } finally {
      clearInterval(poll)
    }
    const shownBySecond = await watch.stop()
    assert.equal(code, 0, `second start's status${second.child.describeTail()}`)
    assert.deepEqual(shownBySecond, [], 'windows shown during the second start')
    assert.deepEqual([...webProcesses], [], 'the second start made web processes')

    await waitFor('main shown again', () => mainMapped(env, true), { timeout: 5000 })
    const after = [...(await windowsByRole(env)).values()]
      .flat()
      .map((w) => w.id)
      .sort()
    assert.deepEqual(after, before, 'the set of windows changed')
    assert.equal(
      await session.execute("return window.__TIDLO_BRIDGE__.invoke('plugin:window|is_visible', { label: 'main' })"),
      true,
    )
  })

  test('all eight views share one web process', T, async (t) => {
    const { session, pid } = await launch(t)
    for (const handle of await session.windowHandles()) {
      await session.switchTo(handle)
      await waitFor(
        "the view's document to load",
        async () => (await session.execute('return document.readyState')) === 'complete',
      )
    }
    const web = childrenNamed(pid, 'WebKitWebProcess')
    assert.equal(web.length, 1, `web processes: ${web.map((p) => p.pid).join(', ')}`)
  })
})

// A copy of the source tree for scripts/run: the real script, test server and program, with setup and
// build standing in (they install packages and compile, which is not what is tested here).
async function runTree(env) {
  const tree = path.join(env.dirs.root, 'tree')
  for (const d of ['scripts', 'build', 'tests']) await mkdir(path.join(tree, d), { recursive: true })
  await symlink(path.join(REPO, 'scripts/run'), path.join(tree, 'scripts/run'))
  await symlink(path.join(REPO, 'tests/server'), path.join(tree, 'tests/server'))
  await symlink(appPath(), path.join(tree, 'build/tidlo-app'))
  await writeFile(path.join(tree, 'scripts/setup'), '#!/bin/sh\nexit 0\n', { mode: 0o755 })
  await writeFile(
    path.join(tree, 'scripts/build'),
    `#!/bin/sh\nprintf '%s\\n' "$*" >> '${tree}/build/build-args.txt'\n`,
    { mode: 0o755 },
  )
  return { tree, run: path.join(tree, 'scripts/run') }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer()
    s.on('error', reject)
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address()
      s.close(() => resolve(port))
    })
  })
}

// 'test server', 'refused' (nothing listens) or 'other'.
async function whoAnswers(port) {
  try {
    const r = await fetch(`http://127.0.0.1:${port}/__test/health`, { signal: AbortSignal.timeout(3000) })
    return (await r.json().catch(() => null))?.server === 'tidlo-test-server' ? 'test server' : 'other'
  } catch (e) {
    return e.cause?.code === 'ECONNREFUSED' ? 'refused' : 'other'
  }
}

function runFile(cmd, args, env) {
  return new Promise((resolve) => {
    execFile(cmd, args, { cwd: REPO, env, timeout: 30000, encoding: 'utf8' }, (err, stdout, stderr) =>
      resolve({ code: err ? err.code : 0, stdout, stderr }),
    )
  })
}

describe('tools around the program', { concurrency: JOBS }, () => {
  test(
    'scripts/run a second time reuses the running test server, hands over and exits 0; the first stops its server',
    T,
    async (t) => {
      const env = await startEnv()
      t.after(() => env.stop())
      const { tree, run } = await runTree(env)
      const port = await freePort()
      const vars = { TIDLO_RUN_PORT: String(port) }

      const first = env.spawn('scripts/run (first)', run, [], { env: vars })
      await first.waitForOutput('stdout', new RegExp(`run: test server at http://127\\.0\\.0\\.1:${port}/admin-api`), {
        timeout: 20000,
      })
      const appPid = await waitFor('the first program', () => findAppPid(first.pid), { timeout: 10000 })
      await waitFor('main shown', () => mainMapped(env, true), { timeout: 20000, interval: 250 })

      const second = env.spawn('scripts/run (second)', run, [], { env: vars })
      const ended = await within(second.exited, 30000)
      assert.ok(ended, `the second run still runs${second.describeTail()}`)
      assert.equal(ended.code, 0, `the second run's status${second.describeTail()}`)
      assert.match(
        second.stdout,
        new RegExp(`reusing the test server already running at http://127\\.0\\.0\\.1:${port}/admin-api`),
      )
      assert.equal(first.running, true, 'the first run ended')
      assert.equal(await whoAnswers(port), 'test server', "the second run took the first run's server down")
      assert.deepEqual(
        childrenNamed(first.pid, path.basename(appPath())).map((p) => p.pid),
        [appPid],
        'programs of the first run',
      )
      const builds = await readFile(path.join(tree, 'build/build-args.txt'), 'utf8')
      assert.deepEqual(
        builds.trim().split('\n'),
        Array(2).fill(`-DTIDLO_SERVER_BASE=http://127.0.0.1:${port}/admin-api`),
      )

      process.kill(appPid, 'SIGTERM')
      assert.ok(await within(first.exited, 15000), `the first run outlived its program${first.describeTail()}`)
      await waitFor("the first run's server to stop", async () => (await whoAnswers(port)) === 'refused', {
        timeout: 10000,
      })
    },
  )

  test('scripts/run refuses a port that something else answers on, and starts nothing', T, async (t) => {
    const env = await startEnv()
    t.after(() => env.stop())
    const other = await recordingServer()
    t.after(() => other.close())
    const { run } = await runTree(env)
    const r = await runFile(run, [], env.vars({ TIDLO_RUN_PORT: String(other.port) }))
    assert.notEqual(r.code, 0)
    assert.match(r.stderr, new RegExp(`port ${other.port} is in use by something other than the test server`))
    assert.doesNotMatch(r.stdout, /test server at/)
    assert.equal(await within(mainMapped(env, true), 3000), undefined, 'a program was started')
  })

  // A PATH holding every tool the run checks but the one left out, and what bash needs to get there.
  async function pathWithout(dir, left) {
    await mkdir(dir, { recursive: true })
    for (const tool of [
      'dirname',
      'Xvfb',
      'dbus-daemon',
      'dbus-send',
      'WebKitWebDriver',
      'xwininfo',
      'xprop',
      'xdotool',
      'xcompmgr',
    ]) {
      if (tool === left) continue
      const found = await runFile('/bin/sh', ['-c', `command -v ${tool}`], process.env)
      assert.equal(found.code, 0, `${tool} is not installed here`)
      await symlink(found.stdout.trim(), path.join(dir, tool))
    }
    return dir
  }

  // Straight through node --test, as an editor or CI step might run one file.
  const FILE_CASES = [
    {
      name: 'the program is not built',
      file: 'tests/e2e/windows.test.mjs',
      vars: { TIDLO_APP: '/nonexistent/tidlo-app' },
      want: /\/nonexistent\/tidlo-app is not built/,
    },
    {
      name: 'python3-gi is missing',
      file: 'tests/e2e/tray.test.mjs',
      vars: { TIDLO_E2E_PYTHON: '/bin/false' },
      want: /\/bin\/false cannot import gi/,
    },
  ]
  for (const c of FILE_CASES) {
    test(`a test file fails, and skips nothing, when ${c.name}`, T, async () => {
      const vars = { ...process.env, ...c.vars }
      delete vars.NODE_TEST_CONTEXT // else the inner run reports to this one instead of printing
      const r = await runFile(process.execPath, ['--test', c.file], vars)
      assert.notEqual(r.code, 0, `node --test ${c.file} passed:\n${r.stdout.slice(-2000)}`)
      assert.match(r.stdout + r.stderr, c.want)
    })
  }

  const RUN_CASES = [
    { name: 'xdotool missing', left: 'xdotool', want: /tests\/e2e\/run: missing xdotool/ },
    { name: 'WebKitWebDriver missing', left: 'WebKitWebDriver', want: /tests\/e2e\/run: missing WebKitWebDriver/ },
    { name: 'a python without gi', python: '/bin/false', want: /tests\/e2e\/run: \/bin\/false cannot import gi/ },
  ]
  for (const c of RUN_CASES) {
    test(`tests/e2e/run fails before any test with ${c.name}`, T, async (t) => {
      const dir = await mkdtemp(path.join(tmpdir(), 'tidlo-e2e-run-'))
      t.after(() => rm(dir, { recursive: true, force: true }))
      const bin = await pathWithout(path.join(dir, 'bin'), c.left)
      const vars = { ...process.env, PATH: bin, TIDLO_APP: appPath() }
      if (c.python) vars.TIDLO_E2E_PYTHON = c.python
      const r = await runFile(path.join(REPO, 'tests/e2e/run'), ['tests/e2e/harness.test.mjs'], vars)
      assert.notEqual(r.code, 0)
      assert.match(r.stderr, c.want)
    })
  }
})
