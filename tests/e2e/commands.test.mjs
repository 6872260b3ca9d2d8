// The program's commands through the real bridge: answers, refusals, grants, origins, local files.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { createHash } from 'node:crypto'
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises'
import path from 'node:path'
import { launch, requireApp, JOBS } from './lib/app.js'
import { APP_ID, waitFor } from './lib/env.js'
import { recordingServer } from './lib/http.js'
import { windowsByRole } from './lib/x11.js'

requireApp()
const T = { timeout: 60000 }

const appDir = (env) => path.join(env.dirs.data, APP_ID)
const logDir = (env) => path.join(env.dirs.state, APP_ID, 'logs')

// Calls a command from main's page; answers {ok, value} or {ok: false, refused}. (A script result
// with an `error` member would read as a driver error.)
async function call(session, name, args) {
  return session.execute(
    `const [name, args] = arguments;
     return window.__TIDLO_BRIDGE__.invoke(name, args).then((value) => ({ ok: true, value }), (refused) => ({ ok: false, refused }));`,
    [name, args],
  )
}

async function mainShown(env) {
  const main = (await windowsByRole(env)).get('main')?.[0]
  return main?.viewable ?? null
}

describe('commands', { concurrency: JOBS }, () => {
  test('answers and refusals come back exactly as the page sees them', T, async (t) => {
    const { session } = await launch(t)
    await session.windowByLabel('main')
    const cases = [
      ['updater_target', {}, { ok: true, value: 'linux-x86_64' }],
      ['load_float_ball', { unrelated: 1 }, { ok: true, value: null }],
      ['Quit_app', {}, { ok: false, refused: 'Command Quit_app not found' }],
      ['quit_app ', {}, { ok: false, refused: 'Command quit_app  not found' }],
      [
        'save_float_ball',
        { y: 3 },
        {
          ok: false,
          refused: 'invalid args `x` for command `save_float_ball`: command save_float_ball missing required key x',
        },
      ],
      [
        'set_float_glass',
        { enabled: 'false' },
        {
          ok: false,
          refused:
            'invalid args `enabled` for command `set_float_glass`: invalid type: string "false", expected a boolean',
        },
      ],
      ['plugin:window|create', {}, { ok: false, refused: 'Command plugin:window|create not allowed by ACL' }],
      ['plugin:process|exit', {}, { ok: false, refused: 'Command plugin:process|exit not allowed by ACL' }],
      [
        'plugin:window|set_skip_taskbar',
        { label: 'main', value: true },
        { ok: false, refused: 'Command plugin:window|set_skip_taskbar not allowed by ACL' },
      ],
      ['plugin:window|is_visible', { label: 'datepop' }, { ok: true, value: false }],
      [
        'plugin:opener|open_url',
        { url: 'file:///etc/passwd' },
        { ok: false, refused: 'Not allowed to open url file:///etc/passwd' },
      ],
    ]
    for (const [name, args, want] of cases) {
      assert.deepEqual(await call(session, name, args), want, name)
    }
  })

  test('a frame of another origin can call nothing, whatever it names', T, async (t) => {
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    const answers = await session.execute(`
      const frame = document.createElement('iframe');
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<script>' +
        'const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tidlo;' +
        'const ask = (cmd) => h ? h.postMessage({ cmd, args: {} }).then((t) => JSON.parse(t)) : Promise.resolve({});' +
        'Promise.all([ask("load_auth_cache"), ask("quit_app"), ask("plugin:window|hide")])' +
        '.then((r) => parent.postMessage({ r: r.map((a) => [a.ok, a.error]), bridge: typeof window.__TIDLO_BRIDGE__ }, "*"));' +
        '</scr' + 'ipt>';
      const got = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
      document.body.appendChild(frame);
      return got;`)
    assert.equal(answers.bridge, 'undefined')
    assert.deepEqual(answers.r, [
      [false, 'Command load_auth_cache not allowed by ACL'],
      [false, 'Command quit_app not allowed by ACL'],
      [false, 'Command plugin:window|hide not allowed by ACL'],
    ])
    assert.equal(await mainShown(env), true, 'main is still shown and the program runs')
  })

  test(
    "arguments nested too deeply or holding text that is not Unicode are refused by the command's name",
    T,
    async (t) => {
      const { session, env } = await launch(t)
      await session.windowByLabel('main')
      // Built in the page: the driver's own transport would repair the lone surrogates.
      const answers = await session.execute(`
      const b = window.__TIDLO_BRIDGE__;
      const nest = (levels) => { let v = 1; for (let i = 0; i < levels; i++) v = { a: v }; return v; };
      const ask = (name, args) => b.invoke(name, args).then((value) => ({ ok: true, value }), (refused) => ({ ok: false, refused }));
      const cycle = {};
      cycle.self = cycle;
      return Promise.all([
        ask('save_auth_cache', { token: 't\\ud800', account: 'a', refreshToken: 'r' }),
        ask('set_tray_todos', { todos: [[1, 'x\\udc00y']] }),
        ask('quit_app\\ud800', {}),
        ask('plugin:event|emit', { event: 'tidlo-deep', payload: nest(127) }),
        ask('plugin:event|emit', { event: 'tidlo-deep', payload: nest(128) }),
        ask('append_log_lines', { date: '20260304', lines: ['x'.repeat(17 << 20)] }),
        ask('set_tray_todos', { todos: cycle }),
        ask('plugin:event|emit', { event: 'tidlo-deep', payload: nest(30000) }),
      ]);`)
      assert.deepEqual(answers, [
        { ok: false, refused: 'Command save_auth_cache refused: its arguments are not valid Unicode' },
        { ok: false, refused: 'Command set_tray_todos refused: its arguments are not valid Unicode' },
        { ok: false, refused: 'Command refused: its name is not valid Unicode' },
        { ok: true, value: null },
        { ok: false, refused: 'Command plugin:event|emit refused: its arguments are nested more than 128 levels deep' },
        { ok: false, refused: 'Command append_log_lines refused: its arguments are longer than 16 MiB' },
        { ok: false, refused: 'Command set_tray_todos refused: its arguments cannot be read' },
        { ok: false, refused: 'Command plugin:event|emit refused: its arguments are nested more than 128 levels deep' },
      ])
      assert.equal(await session.execute('return typeof window.__TIDLO_BRIDGE__'), 'object', 'the page survived')
      await assert.rejects(stat(path.join(appDir(env), 'auth-cache.json')), { code: 'ENOENT' })
      await assert.rejects(stat(path.join(logDir(env), 'tidlo-20260304.log')), { code: 'ENOENT' })
    },
  )

  test('closing main hides it and records it as hidden; the ball position survives', T, async (t) => {
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    const file = path.join(appDir(env), 'window-state.json')
    await waitFor(
      'main recorded as shown',
      async () => (await readFile(file, 'utf8').catch(() => '')) === '{"main_visible":true,"float_ball":null}',
    )
    assert.deepEqual(await call(session, 'save_float_ball', { x: -1440, y: 87, z: 1 }), { ok: true, value: null })
    assert.deepEqual(await call(session, 'plugin:window|close', { label: 'main' }), { ok: true, value: null })
    await waitFor('main unmapped', async () => (await mainShown(env)) === false)
    assert.equal(await readFile(file, 'utf8'), '{"main_visible":false,"float_ball":[-1440,87]}')
    assert.deepEqual(await call(session, 'load_float_ball', {}), { ok: true, value: [-1440, 87] })
  })

  test("the sign-in cache is the user's alone and answers its members in order", T, async (t) => {
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    const saved = await call(session, 'save_auth_cache', { token: 'tok"1', account: 'demo', refreshToken: 'r\\n' })
    assert.deepEqual(saved, { ok: true, value: true })
    const file = path.join(appDir(env), 'auth-cache.json')
    assert.equal((await stat(file)).mode & 0o777, 0o600)
    const text = await session.execute(
      `return window.__TIDLO_BRIDGE__.invoke('load_auth_cache', {}).then((v) => JSON.stringify(v));`,
    )
    assert.equal(text, '{"token":"tok\\"1","account":"demo","refresh_token":"r\\\\n"}')
  })

  test("log lines from the page land in that day's file, one line each", T, async (t) => {
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    const r = await call(session, 'append_log_lines', { date: '20260304', lines: ['[INFO] [main] a', 'b\nforged'] })
    assert.deepEqual(r, { ok: true, value: true })
    assert.equal(await readFile(path.join(logDir(env), 'tidlo-20260304.log'), 'utf8'), '[INFO] [main] a\nb\\nforged\n')
    const bad = await call(session, 'append_log_lines', { date: '2026-03-04', lines: ['x'] })
    assert.deepEqual(bad, { ok: true, value: false })
    const all = await call(session, 'read_logs', {})
    assert.ok(all.value.startsWith('===== tidlo-20260304.log =====\n'), all.value)
  })

  test('a pet pack installs from the server, reports its progress in order and reads back', T, async (t) => {
    const body = 'new a'
    const server = await recordingServer(body)
    t.after(() => server.close())
    const { session, env } = await launch(t)
    await session.windowByLabel('main')
    assert.deepEqual(await call(session, 'cat_pack_base', {}), { ok: true, value: null })
    assert.deepEqual(await call(session, 'read_cat_file', { rel: '../auth-cache.json' }), {
      ok: false,
      refused: 'bad path',
    })
    assert.deepEqual(await call(session, 'read_cat_file', { rel: 'manifest.json' }), {
      ok: false,
      refused: 'pack missing',
    })
    const sha256 = createHash('sha256').update(body).digest('hex')
    const outcome = await session.execute(
      `const [base, sha256] = arguments;
       const bridge = window.__TIDLO_BRIDGE__;
       const events = [];
       return Promise.resolve(bridge.listen('cat-pack-progress', (e) => events.push(JSON.stringify(e.payload))))
         .then(() => bridge.invoke('download_cat_pack', {
           baseUrl: base, token: 'tok', tenantId: '1', manifest: '{"v":1}',
           files: [{ name: 'a.png', size: 5, sha256 }, ['b.png', 5, sha256]], keep: [],
         }))
         .then((value) => new Promise((r) => setTimeout(() => r({ value, events }), 200)),
               (refused) => ({ refused, events }));`,
      [server.url, sha256],
    )
    const folder = path.join(appDir(env), 'cat-pack')
    assert.deepEqual(outcome, {
      value: folder,
      events: [
        '{"done":1,"total":2,"bytes":5,"bytes_total":10,"file":"a.png"}',
        '{"done":2,"total":2,"bytes":10,"bytes_total":10,"file":"b.png"}',
      ],
    })
    assert.equal(server.requests[0].url, '/vintra/tidlo/cat/asset?name=a.png')
    assert.equal(server.requests[0].headers.authorization, 'Bearer tok')
    assert.deepEqual(await call(session, 'cat_pack_base', {}), { ok: true, value: folder })
    assert.deepEqual(await call(session, 'read_cat_file', { rel: 'assets/b.png' }), {
      ok: true,
      value: [...Buffer.from(body)],
    })
  })

  test('a start at login shows main only when it was shown last time', T, async (t) => {
    for (const [stored, shown] of [
      [null, false],
      ['{"main_visible":false,"float_ball":null}', false],
      ['{"main_visible":true,"float_ball":[1,2]}', true],
      ['{"main_visible":1}', false],
    ]) {
      await t.test(`stored ${stored}`, async (st) => {
        const { session, env } = await launch(st, {
          args: ['--autostart'],
          prepare: async (e) => {
            if (stored === null) return
            await mkdir(appDir(e), { recursive: true })
            await writeFile(path.join(appDir(e), 'window-state.json'), stored)
          },
        })
        await session.windowByLabel('main')
        await waitFor('setup done', async () => (await mainShown(env)) !== null)
        // Setup runs once the loop is up; give it a moment before reading the outcome.
        await new Promise((r) => setTimeout(r, 500))
        assert.equal(await mainShown(env), shown)
      })
    }
  })
})
