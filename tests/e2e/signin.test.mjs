// Signing in from the main window against the local test server.
import { describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFile, readdir, stat } from 'node:fs/promises'
import path from 'node:path'
import { startApp, requireApp, JOBS } from './lib/app.js'
import { signInWorld, typeSignIn, isSignedIn } from './lib/signin.js'
import { APP_ID, waitFor } from './lib/env.js'

requireApp()
const T = { timeout: 90000 }

const signedIn = isSignedIn

describe('sign-in', { concurrency: JOBS }, () => {
  test('signs in with the demo account; requests carry the tenant, the version and the token', T, async (t) => {
    const { server, session, env } = await signInWorld(t)
    await typeSignIn(session, 'demo', 'demo123')
    await waitFor('signed in', () => signedIn(session), { timeout: 15000 })

    const log = server.log
    const login = log.find((e) => e.method === 'POST' && e.path.endsWith('/system/auth/login'))
    assert.ok(login, 'the sign-in request reached the server')
    assert.equal(login.headers['tenant-id'], '1')
    assert.equal(login.headers['x-tidlo-version'], '0.9.8')
    const authed = log.filter((e) => e.auth && e.tokenValid)
    assert.ok(authed.length > 0, 'a later request carried a valid bearer token')
    for (const e of authed) assert.equal(e.headers['tenant-id'], '1')

    const cacheFile = path.join(env.dirs.data, APP_ID, 'auth-cache.json')
    await waitFor('the sign-in cache', async () =>
      (await readFile(cacheFile, 'utf8').catch(() => '')).includes('"token":"'),
    )
    assert.equal((await stat(cacheFile)).mode & 0o777, 0o600)
    const cache = JSON.parse(await readFile(cacheFile, 'utf8'))
    assert.deepEqual(Object.keys(cache), ['token', 'account', 'refresh_token'])
    assert.ok(cache.token.length > 0 && cache.refresh_token.length > 0)

    const logDir = path.join(env.dirs.state, APP_ID, 'logs')
    let text = ''
    await waitFor('page log lines in a daily file', async () => {
      const files = (await readdir(logDir).catch(() => [])).filter((f) => /^tidlo-\d{8}\.log$/.test(f))
      text = (await Promise.all(files.map((f) => readFile(path.join(logDir, f), 'utf8')))).join('')
      return text.includes('[login] 点击登录')
    })
    assert.doesNotMatch(text, /demo123/, 'the password never reaches the log')
    assert.doesNotMatch(text, new RegExp(cache.token.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')), 'nor the token')

    // A fresh start signs in from the cache, without the form.
    await session.deleteSession()
    const again = await startApp(env)
    await again.session.windowByLabel('main')
    await waitFor('signed in again from the cache', () => signedIn(again.session), { timeout: 15000 })
  })

  test("a wrong password shows the server's message and keeps the form filled", T, async (t) => {
    const { session } = await signInWorld(t)
    await typeSignIn(session, 'demo', 'wrong')
    const error = await waitFor('the error line', () =>
      session.execute(`const e = document.querySelector('.login-error'); return e ? e.textContent : null`),
    )
    assert.equal(error, '登录失败，账号或密码不正确')
    assert.deepEqual(
      await session.execute(
        `return [document.getElementById('loginUser').value, document.getElementById('loginPwd').value]`,
      ),
      ['demo', 'wrong'],
    )
  })
})
