// The main window's dialogs under the real pointer: each one opens at the top of the page over its mask,
// and its buttons and its mask take a click as a user gives it (xdotool), doing their work on the test server.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFile } from 'node:fs/promises'
import path from 'node:path'
import { requireApp, JOBS } from './lib/app.js'
import { APP_ID, waitFor } from './lib/env.js'
import { clickBeside, clickWithPointer, openSettings } from './lib/pointer.js'
import { startNotifyd } from './lib/notifyd.js'
import { dismissOnboarding, isSignedIn, signInDemo, signInWorld, typeSignIn } from './lib/signin.js'
import { windowsByRole } from './lib/x11.js'

requireApp()
const T = { timeout: 180000 }

const exists = (session, css) => session.execute('return !!document.querySelector(arguments[0])', [css])
const textOf = (session, css) =>
  session.execute('const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null', [css])
const shown = (session, css, timeout) => waitFor(`${css} to show`, () => exists(session, css), { timeout })
const gone = (session, css, timeout) => waitFor(`${css} to go`, async () => !(await exists(session, css)), { timeout })

// The server's log position now; `sent` lists what came after it.
const mark = (server) => server.log.at(-1)?.seq ?? 0
const sent = (server, since, method, apiPath) =>
  server.log.filter((e) => e.seq > since && e.method === method && e.path === `/admin-api${apiPath}`)

async function signInAdmin(session) {
  await typeSignIn(session, 'admin', 'admin123')
  await waitFor('signed in as admin', () => isSignedIn(session), { timeout: 15000 })
}

async function typeInto(session, css, text) {
  await session.sendKeys(await session.findElement(css), text)
}

// Opens a dialog with the pointer; resolves once its card shows.
async function openWith(env, session, button, card) {
  await clickWithPointer(env, session, button)
  await shown(session, card)
}

describe('dialogs under the real pointer', { concurrency: JOBS }, () => {
  test('the first-run card and the help dialog', T, async (t) => {
    const { session, env } = await signInWorld(t)
    // Notifications count as allowed only while the session bus has a notification service.
    await startNotifyd(env)
    await signInDemo(session)
    await shown(session, '.onboard-card', 15000)

    await clickWithPointer(env, session, '[data-row="autostart"] .onboard-btn')
    await shown(session, '[data-row="autostart"] .onboard-done')
    const entry = await readFile(path.join(env.dirs.config, 'autostart', `${APP_ID}.desktop`), 'utf8')
    assert.match(entry, /--autostart/)

    // Signing in shows the float window, and the notification service is there: those rows have no button.
    await shown(session, '[data-row="float"] .onboard-done')
    await shown(session, '[data-row="notify"] .onboard-done')
    assert.equal(await exists(session, '.onboard-card .onboard-btn'), false)
    assert.equal((await windowsByRole(env)).get('float')?.[0]?.viewable, true)

    // The mask of the first-run card does not close it.
    await clickBeside(env, session, '.onboard-card')
    await new Promise((r) => setTimeout(r, 300))
    assert.equal(await exists(session, '.onboard-card'), true)

    await clickWithPointer(env, session, '.onboard-finish')
    await gone(session, '.onboard-card')
    assert.equal(await session.execute(`return localStorage.getItem('tidlo-onboarded')`), '1')

    await openWith(env, session, '[data-action="help"]', '.help-card')
    assert.equal(await textOf(session, '.help-heading'), '使用帮助')
    await clickWithPointer(env, session, '.help-ok')
    await gone(session, '.help-card')
    await openWith(env, session, '[data-action="help"]', '.help-card')
    await clickBeside(env, session, '.help-card')
    await gone(session, '.help-card')
  })

  test('the settings page: the upload-log dialog, the diagnostic-log dialog and the confirm dialog', T, async (t) => {
    const { server, session, env } = await signInWorld(t)
    await signInAdmin(session)
    await dismissOnboarding(session)
    await openSettings(env, session)
    await shown(session, '.open-log-admin', 15000)

    // Upload dialog: "取消" and the mask close it and send nothing; "上传" sends the logs.
    let since = mark(server)
    await openWith(env, session, '.open-upload', '.upload-dialog')
    await typeInto(session, '.upload-desc', '不会发出')
    await clickWithPointer(env, session, '.cancel-upload')
    await gone(session, '.upload-dialog')
    await openWith(env, session, '.open-upload', '.upload-dialog')
    await clickBeside(env, session, '.upload-dialog')
    await gone(session, '.upload-dialog')
    assert.deepEqual(sent(server, since, 'POST', '/vintra/tidlo/logs/upload'), [])

    await openWith(env, session, '.open-upload', '.upload-dialog')
    await typeInto(session, '.upload-desc', '对话框点不到')
    await clickWithPointer(env, session, '.do-upload')
    await waitFor(
      'the upload on the server',
      () => sent(server, since, 'POST', '/vintra/tidlo/logs/upload').length === 1,
    )
    const uploaded = server.state.logs.find((l) => l.description === '对话框点不到')
    assert.ok(uploaded, 'the server keeps the upload with its description')
    assert.equal(
      await waitFor('the upload message', () => textOf(session, '.upload-msg')),
      `已上传（记录 #${uploaded.id}），感谢反馈！`,
    )
    await gone(session, '.upload-dialog', 5000)

    // Diagnostic-log dialog: view, two-click delete, "✕", and the mask.
    since = mark(server)
    await openWith(env, session, '.open-log-admin', '.log-dialog')
    const row = `.log-row[data-id="${uploaded.id}"]`
    await shown(session, row)
    assert.equal(sent(server, since, 'GET', '/vintra/tidlo/logs/page').length, 1)
    assert.equal(await textOf(session, `${row} .desc`), '对话框点不到')
    await clickWithPointer(env, session, `${row} .view`)
    await waitFor('the uploaded text', async () => (await textOf(session, '.log-content')) === uploaded.content.trim())
    assert.equal(sent(server, since, 'GET', '/vintra/tidlo/logs/get').length, 1)
    await clickWithPointer(env, session, `${row} .delete`)
    await waitFor('the armed delete', async () => (await textOf(session, `${row} .delete`)) === '确认删除？')
    await clickWithPointer(env, session, `${row} .delete`)
    await gone(session, row)
    assert.equal(sent(server, since, 'DELETE', '/vintra/tidlo/logs/delete').length, 1)
    assert.equal(
      server.state.logs.some((l) => l.id === uploaded.id),
      false,
    )
    await clickWithPointer(env, session, '.log-dialog .close')
    await gone(session, '.log-dialog')
    await openWith(env, session, '.open-log-admin', '.log-dialog')
    await clickBeside(env, session, '.log-dialog')
    await gone(session, '.log-dialog')

    // Confirm dialog: publishing a test build asks first; cancel and the mask send nothing, confirm publishes.
    const build = server.state.builds.find((b) => b.platform === 'linux-x86_64')
    await clickWithPointer(env, session, '.release-card .platform[data-platform="linux-x86_64"]')
    const publish = `.build[data-id="${build.id}"] .publish-build`
    since = mark(server)
    await openWith(env, session, publish, '.confirm-box')
    assert.equal(await textOf(session, '.confirm-title'), '发布测试包')
    await clickWithPointer(env, session, '.confirm-cancel')
    await gone(session, '.confirm-box')
    await openWith(env, session, publish, '.confirm-box')
    await clickBeside(env, session, '.confirm-box')
    await gone(session, '.confirm-box')
    assert.deepEqual(sent(server, since, 'PUT', '/vintra/tidlo/updater'), [])
    await openWith(env, session, publish, '.confirm-box')
    await clickWithPointer(env, session, '.confirm-ok')
    await gone(session, '.confirm-box')
    await waitFor('the release on the server', () => sent(server, since, 'PUT', '/vintra/tidlo/updater').length === 1)
    assert.deepEqual(
      server.state.releases.map((r) => [r.platform, r.version]),
      [['linux-x86_64', build.version]],
    )
    assert.equal(
      await waitFor('the card message', () => textOf(session, '.release-msg')),
      `已发布 Linux v${build.version}`,
    )
  })

  test('user administration: the password dialog', T, async (t) => {
    const { server, session, env } = await signInWorld(t)
    await signInAdmin(session)
    await dismissOnboarding(session)
    await openSettings(env, session)
    await clickWithPointer(env, session, '.open-useradmin')
    const demo = server.state.users.find((u) => u.username === 'demo')
    const reset = `.user-row[data-id="${demo.id}"] .op-reset`
    await shown(session, reset, 15000)

    const since = mark(server)
    await openWith(env, session, reset, '.reset-card')
    assert.equal(await textOf(session, '.reset-account'), 'demo')
    await typeInto(session, '.reset-password', 'forgotten1')
    await clickWithPointer(env, session, '.reset-cancel')
    await gone(session, '.reset-card')
    await openWith(env, session, reset, '.reset-card')
    await clickBeside(env, session, '.reset-card')
    await gone(session, '.reset-card')
    assert.deepEqual(sent(server, since, 'PUT', '/system/user/update-password'), [])

    await openWith(env, session, reset, '.reset-card')
    await typeInto(session, '.reset-password', 'newpass1')
    await clickWithPointer(env, session, '.reset-confirm')
    await gone(session, '.reset-card')
    await waitFor(
      'the reset on the server',
      () => sent(server, since, 'PUT', '/system/user/update-password').length === 1,
    )
    assert.equal(await waitFor('the message', () => textOf(session, '.op-msg')), '已重置 demo 的密码')
    const login = async (password) =>
      (
        await (
          await fetch(`${server.apiBase}/system/auth/login`, {
            method: 'POST',
            headers: { 'content-type': 'application/json', 'tenant-id': '1' },
            body: JSON.stringify({ username: 'demo', password }),
          })
        ).json()
      ).code
    assert.deepEqual([await login('newpass1'), await login('demo123')], [0, 1001])
  })

  // The dialog opens from a check of the program's updater against the test server.
  test('the update dialog', T, async (t) => {
    const { server, session, env } = await signInWorld(t)
    await signInAdmin(session)
    await dismissOnboarding(session)
    // Only the manual check may open the dialog here: an automatic one would cover the page unasked.
    await session.execute(`localStorage.setItem('tidlo-auto-update', '0')`)
    const build = server.state.builds.find((b) => b.platform === 'linux-x86_64')
    server.state.releases.push({
      platform: build.platform,
      version: build.version,
      url: build.url,
      signature: build.signature,
      desc: '',
      pubDate: new Date().toISOString(),
    })
    await openSettings(env, session)

    await openWith(env, session, '.check-now', '.update-box')
    assert.equal(await textOf(session, '.update-versions'), `v${build.version} 可用，当前 v0.9.8`)
    await clickWithPointer(env, session, '.update-later')
    await gone(session, '.update-box')
    assert.equal(await session.execute(`return sessionStorage.getItem('tidlo-upd-dismissed')`), build.version)

    // The manual check offers the declined version again; its bundle cannot be had, so the install fails.
    await openWith(env, session, '.check-now', '.update-box')
    await clickWithPointer(env, session, '.update-now')
    await waitFor('the failure toast', async () => (await textOf(session, '.toast')) === '更新失败，请稍后重试', {
      timeout: 30000,
    })
    assert.equal(await session.execute(`return document.querySelector('.update-now').disabled`), false)
    await clickBeside(env, session, '.update-box')
    await gone(session, '.update-box')
  })
})
