// A world whose program talks to its own test server, and signing in through the form.
import { launch } from './app.js'
import { waitFor } from './env.js'
import { startServer } from '../../server/server.mjs'

// `seed` "accounts" gives the accounts without any items; `prepare` and `binary` go to launch.
export async function signInWorld(t, { args, seed, prepare, binary } = {}) {
  const server = await startServer({ port: 0, seed })
  t.after(() => server.close())
  const world = await launch(t, {
    args,
    binary,
    prepare: async (env) => {
      env.setVar('TIDLO_TEST_SERVER_BASE', server.apiBase)
      if (prepare) await prepare(env)
    },
  })
  await world.session.windowByLabel('main')
  return { server, ...world }
}

export async function typeSignIn(session, account, password) {
  await waitFor('the sign-in form', () => session.execute(`return !!document.getElementById('loginBtn')`))
  await session.execute(
    `const [a, p] = arguments;
     for (const [id, v] of [['loginUser', a], ['loginPwd', p]]) {
       const el = document.getElementById(id);
       el.value = v;
       el.dispatchEvent(new Event('input', { bubbles: true }));
     }
     document.getElementById('loginBtn').click();`,
    [account, password],
  )
}

export const isSignedIn = (session) =>
  session.execute(`return !document.getElementById('loginBtn') && !!document.querySelector('.main-view')`)

// Signs in as the demo user and waits until main shows the signed-in frame.
export async function signInDemo(session) {
  await typeSignIn(session, 'demo', 'demo123')
  await waitFor('signed in', () => isSignedIn(session), { timeout: 15000 })
}

// Closes the first-run card if it shows, so clicks reach the view behind it.
export async function dismissOnboarding(session) {
  await new Promise((r) => setTimeout(r, 300))
  await session.execute(`document.querySelector('.onboard-finish')?.click()`)
  await waitFor('no first-run card', () => session.execute(`return !document.querySelector('.onboard-mask')`))
}
