// Starting the program under test, through WebDriver or directly.
import { existsSync, realpathSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startEnv, waitFor, within } from './env.js'
import { startDriver } from './webdriver.js'
import { processTable, descendants } from './procs.js'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')

export const LABELS = ['main', 'float', 'datepop', 'editpop', 'quickpop', 'qel1', 'qel2', 'qel3']
export const PAGE_URL = 'tidlo://localhost/index.html'

export function appPath() {
  return path.resolve(process.env.TIDLO_APP ?? path.join(root, 'build/tidlo-app'))
}

// Throws when the program is not built: a missing binary fails the test file, it never skips its tests.
export function requireApp() {
  const p = appPath()
  if (!existsSync(p))
    throw new Error(`${p} is not built (cmake -S . -B build -DTIDLO_TEST_HOOKS=ON && cmake --build build)`)
}

// The pid of the first process below `parent` that runs the program's executable (or `binary`).
export function findAppPid(parent, binary = appPath()) {
  const want = realpathSync(binary)
  const table = processTable()
  for (const pid of descendants(parent, table)) {
    const p = table.get(pid)
    if (p?.exe && p.exe.replace(/ \(deleted\)$/, '') === want && p.state !== 'Z') return pid
  }
  return null
}

/**
 * Starts WebKitWebDriver and a session against the program (with --automation), or against a copy of
 * it at `binary`. Waits until all eight views are window handles. Returns { driver, session, pid }.
 */
export async function startApp(env, { args = [], timeout = 30000, binary = appPath() } = {}) {
  const driver = await startDriver(env)
  let session
  let pid = null
  // The driver doesn't notice a program that dies while starting; watch for that ourselves.
  let watching = true
  const died = (async () => {
    let seen = null
    const comm = path.basename(binary).slice(0, 15)
    while (watching) {
      const now = findAppPid(driver.child.pid, binary)
      const table = processTable()
      const zombie = descendants(driver.child.pid, table).find(
        (p) => table.get(p)?.state === 'Z' && table.get(p).comm === comm,
      )
      if (zombie) throw new Error(`the program (pid ${zombie}) exited while the session was being created`)
      if (seen && !now) throw new Error(`the program (pid ${seen}) exited while the session was being created`)
      seen = now ?? seen
      await new Promise((r) => setTimeout(r, 100))
    }
  })()
  died.catch(() => {})
  try {
    session = await Promise.race([driver.newSession({ binary, args: ['--automation', ...args], timeout }), died])
  } catch (e) {
    watching = false
    await driver.child.stop()
    const tail = e.message.includes('stderr tail') ? '' : driver.child.describeTail()
    throw new Error(`the program did not start under WebDriver: ${e.message}${tail}`)
  }
  watching = false
  await died
  env.onStop(async () => {
    await session.deleteSession({ timeout: 5000 })
    await waitFor('the program to end after the session', () => !pid || !processTable().has(pid), {
      timeout: 5000,
    }).catch(() => {})
  })
  pid = await waitFor("the program's process", () => findAppPid(driver.child.pid, binary), { timeout: 5000 })
  await waitFor(
    `${LABELS.length} window handles`,
    async () => (await session.windowHandles()).length >= LABELS.length,
    { timeout: 15000, interval: 200 },
  )
  // Main's page loads first and the others after it: wait until every view has its page.
  for (const handle of await session.windowHandles()) {
    await session.switchTo(handle)
    await waitFor("a view's page", () => session.bridgeLabel(), { timeout: 15000, interval: 50 })
  }
  return { driver, session, pid }
}

/**
 * Starts the program without WebDriver. Returns { child, exitCode, stdout(), stderr() }.
 * exitCode resolves to the exit status (or the signal name).
 */
export function spawnApp(env, args = [], { env: extra } = {}) {
  const child = env.spawn('tidlo-app', appPath(), args, { env: extra })
  const exitCode = child.exited.then((i) => (i.error ? Promise.reject(i.error) : (i.code ?? i.signal)))
  exitCode.catch(() => {})
  return { child, pid: child.pid, exitCode, stdout: () => child.stdout, stderr: () => child.stderr }
}

// Resolves with the exit status, or rejects if the program is still running after `timeout` ms.
export async function exitWithin(app, timeout) {
  const r = await within(app.exitCode, timeout)
  if (r === undefined) throw new Error(`the program still runs after ${timeout} ms${app.child.describeTail()}`)
  return r
}

// Worlds a test file runs at once (each has its own display, bus, driver and program).
export const JOBS = Number(process.env.TIDLO_E2E_JOBS) || 4

/**
 * The usual test set-up: a fresh world, `prepare(env)` (e.g. files in the app folder), then the program
 * under WebDriver. Everything is torn down when test `t` ends. `world` holds startEnv's options.
 */
export async function launch(t, { prepare, args, world, binary } = {}) {
  const env = await startEnv(world)
  t.after(() => env.stop())
  if (prepare) await prepare(env)
  const app = await startApp(env, { args, binary: typeof binary === 'function' ? binary(env) : binary })
  return { env, ...app }
}
