// The key watch as a test drives it: the keys by their xdotool names, the helper processes, and a
// program whose float page collects its tidlo-key events.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { sleep, waitFor } from './env.js'
import { descendants, processTable } from './procs.js'
import { windowsByRole } from './x11.js'

// Every key the pet knows, by the key name xdotool presses it with on the US layout.
export const KEYS = [
  ...'abcdefghijklmnopqrstuvwxyz'.split('').map((c) => [c, c.toUpperCase()]),
  ...'0123456789'.split('').map((c) => [c, c]),
  ['space', 'Space'],
  ['Return', 'Enter'],
  ['BackSpace', 'Backspace'],
  ['Tab', 'Tab'],
  ['Escape', 'Esc'],
  ['semicolon', ';'],
  ['equal', '='],
  ['comma', ','],
  ['minus', '-'],
  ['period', '.'],
  ['slash', '/'],
  ['grave', '`'],
  ['bracketleft', '['],
  ['backslash', '\\'],
  ['bracketright', ']'],
  ['apostrophe', "'"],
]

export function xdotool(env, args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { env: env.vars(), timeout: 20000 }, (err, stdout, stderr) =>
      err ? reject(new Error(`xdotool ${args.join(' ')}: ${err.message} ${stderr}`)) : resolve(stdout),
    )
  })
}

function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')
  } catch {
    return []
  }
}

// The live key-watch helpers below the program.
export function helpers(appPid) {
  const table = processTable()
  return descendants(appPid, table).filter(
    (pid) => table.get(pid)?.state !== 'Z' && cmdline(pid).includes('--keywatch-helper'),
  )
}

export const key = (id, down, shift = false, caps = false) => ({ id, down, shift, caps })

/**
 * Starts the program, hides main (so no page of ours has the keyboard), listens for tidlo-key in
 * the float page and switches the watch on. Returns the world and a reader of the events so far.
 */
export async function watching(world) {
  const { session, env, pid } = world
  await session.windowByLabel('main')
  await session.execute("return window.__TIDLO_BRIDGE__.invoke('plugin:window|hide', { label: 'main' })")
  await session.windowByLabel('float')
  await session.execute(`
    window.__keys = [];
    return Promise.resolve(window.__TIDLO_BRIDGE__.listen('tidlo-key', (e) => window.__keys.push(JSON.stringify(e.payload))))`)
  const answer = await session.execute(
    "return window.__TIDLO_BRIDGE__.invoke('cat_watch_set_enabled', { enabled: true })",
  )
  assert.equal(answer, 'ok')
  await waitFor('the key-watch helper', () => helpers(pid).length === 1, { timeout: 5000 })
  // The helper needs a moment to select its events once it runs.
  // Kept as the page got them, so that the members' order shows.
  const keys = () => session.execute('return window.__keys')
  await waitFor(
    'a first key through the helper',
    async () => {
      await xdotool(env, ['key', 'Escape'])
      return (await keys()).length > 0
    },
    { timeout: 5000, interval: 200 },
  )
  await sleep(200)
  await session.execute('window.__keys = []; return null')
  // The pointer's clicks go where no window of ours is.
  const shown = [...(await windowsByRole(env)).values()].flat().filter((w) => w.viewable)
  const corner = [
    [2, 2],
    [1917, 2],
    [2, 1077],
    [1917, 1077],
  ].find(([x, y]) => !shown.some((w) => x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height))
  assert.ok(corner, 'a corner without a window')
  await xdotool(env, ['mousemove', '--sync', String(corner[0]), String(corner[1])])
  return {
    ...world,
    keys: async () => (await keys()).map((k) => JSON.parse(k)),
    texts: keys,
    clear: () => session.execute('window.__keys = []; return null'),
  }
}
