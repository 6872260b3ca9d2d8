// One isolated world per test: temp HOME with XDG folders, its own Xvfb and session bus.
import { spawn } from 'node:child_process'
import { mkdtemp, mkdir, rm, writeFile, chmod, readFile } from 'node:fs/promises'
import { rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { descendants } from './procs.js'

export const APP_ID = 'cn.velqo.tidloapp'

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// The value of `promise`, or `undefined` when it takes longer than `ms` (the timer doesn't outlive it).
export function within(promise, ms) {
  let timer
  return Promise.race([
    promise,
    new Promise((r) => {
      timer = setTimeout(() => r(undefined), ms)
    }),
  ]).finally(() => clearTimeout(timer))
}

// Polls `fn` until it returns a truthy value; throws with `what` (and the last error) after `timeout` ms.
export async function waitFor(what, fn, { timeout = 10000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout
  let lastError
  for (;;) {
    try {
      const v = await fn()
      if (v) return v
    } catch (e) {
      lastError = e
    }
    if (Date.now() >= deadline) {
      const why = lastError ? `: last error: ${lastError.message}` : ''
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${why}`)
    }
    await sleep(interval)
  }
}

const TAIL = 4000

// A child process in its own process group, its output kept (bounded) for error messages.
export class Child {
  constructor(name, cmd, args, options) {
    this.name = name
    this.cmd = cmd
    this.stdout = ''
    this.stderr = ''
    this.proc = spawn(cmd, args, { ...options, detached: true })
    this.pid = this.proc.pid
    this.exited = new Promise((resolve) => {
      this.proc.on('error', (err) => {
        this.spawnError = err
        this.exitInfo = { code: null, signal: null, error: err }
        resolve(this.exitInfo)
      })
      this.proc.on('exit', (code, signal) => {
        this.exitInfo = { code, signal }
        resolve(this.exitInfo)
      })
    })
    const keep = (key) => (chunk) => {
      this[key] += chunk.toString()
      if (this[key].length > 4 * TAIL) this[key] = this[key].slice(-2 * TAIL)
      for (const fn of this.listeners[key]) fn(this[key])
    }
    this.listeners = { stdout: [], stderr: [] }
    this.proc.stdout?.on('data', keep('stdout'))
    this.proc.stderr?.on('data', keep('stderr'))
  }

  get running() {
    return this.exitInfo === undefined
  }

  // Resolves with the first match of `re` in the stream, or rejects on exit / time-out.
  waitForOutput(stream, re, { timeout = 10000 } = {}) {
    return new Promise((resolve, reject) => {
      const check = (text) => {
        const m = text.match(re)
        if (m) {
          done()
          resolve(m)
          return true
        }
        return false
      }
      const timer = setTimeout(() => {
        done()
        reject(new Error(`${this.name}: no ${re} on ${stream} within ${timeout} ms${this.describeTail()}`))
      }, timeout)
      const onExit = () => {
        if (check(this[stream])) return
        done()
        reject(
          new Error(
            `${this.name} exited (${JSON.stringify(this.exitInfo)}) before ${re} on ${stream}${this.describeTail()}`,
          ),
        )
      }
      const done = () => {
        clearTimeout(timer)
        this.listeners[stream] = this.listeners[stream].filter((f) => f !== check)
      }
      if (check(this[stream])) return
      this.listeners[stream].push(check)
      this.exited.then(onExit)
    })
  }

  describeTail() {
    const err = lastLines(this.stderr, 30, TAIL)
    const out = lastLines(this.stdout, 10, TAIL / 4)
    let s = ''
    if (this.spawnError) s += `\n  spawn error: ${this.spawnError.message}`
    if (err) s += `\n  ${this.name} stderr tail:\n${indent(err)}`
    if (out) s += `\n  ${this.name} stdout tail:\n${indent(out)}`
    return s
  }

  signalGroup(sig) {
    if (!this.running || !this.pid) return
    try {
      process.kill(-this.pid, sig)
    } catch {
      try {
        process.kill(this.pid, sig)
      } catch {
        /* gone */
      }
    }
  }

  // TERM the process group, KILL it after `grace` ms; resolves once the leader has exited.
  async stop(grace = 3000) {
    if (!this.running) return this.exitInfo
    this.signalGroup('SIGTERM')
    const t = await within(this.exited, grace)
    if (t) return t
    this.signalGroup('SIGKILL')
    return (await within(this.exited, 2000)) ?? { code: null, signal: 'lost' }
  }
}

function lastLines(text, lines, chars) {
  return text.trim().split('\n').slice(-lines).join('\n').slice(-chars)
}

function indent(s) {
  return s
    .split('\n')
    .map((l) => '    ' + l)
    .join('\n')
}

// Reads the first line written to the pipe at fd 3 of `child` (Xvfb -displayfd, dbus --print-address).
function readFd3Line(child, what, timeout) {
  return new Promise((resolve, reject) => {
    let buf = ''
    const stream = child.proc.stdio[3]
    const timer = setTimeout(() => {
      reject(new Error(`${what}: nothing on fd 3 within ${timeout} ms${child.describeTail()}`))
    }, timeout)
    stream.on('data', (d) => {
      buf += d.toString()
      const nl = buf.indexOf('\n')
      if (nl >= 0) {
        clearTimeout(timer)
        resolve(buf.slice(0, nl).trim())
      }
    })
    child.exited.then((info) => {
      clearTimeout(timer)
      reject(new Error(`${what} exited (${JSON.stringify(info)}) before it was ready${child.describeTail()}`))
    })
  })
}

// A desktop entry that records the addresses the program hands to the system handler, and the
// environment the handler was started with.
async function installUriRecorder(dirs) {
  const script = path.join(dirs.root, 'uri-recorder')
  const log = path.join(dirs.root, 'opened-uris.txt')
  const envLog = path.join(dirs.root, 'handler-env.txt')
  await writeFile(script, `#!/bin/sh\nenv -0 > '${envLog}'\nfor u in "$@"; do printf '%s\\n' "$u" >> '${log}'; done\n`)
  await chmod(script, 0o755)
  const appsDir = path.join(dirs.data, 'applications')
  await mkdir(appsDir, { recursive: true })
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`)
  await writeFile(
    path.join(appsDir, 'tidlo-e2e-uri-recorder.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=uri recorder',
      'NoDisplay=true',
      `Exec=${script} %u`,
      `MimeType=${schemes.join(';')};`,
      '',
    ].join('\n'),
  )
  await writeFile(
    path.join(dirs.config, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `${s}=tidlo-e2e-uri-recorder.desktop`), ''].join('\n'),
  )
  return log
}

/**
 * Starts a fresh world: temp HOME + XDG folders, Xvfb, a session bus.
 * opts.screen: the Xvfb -screen value (default 1920x1080x24); opts.timeout: per-step start time-out (ms);
 * opts.busServices: { name: [command, ...args] } the session bus can start on demand (D-Bus activation).
 */
export async function startEnv(opts = {}) {
  const timeout = opts.timeout ?? 15000
  const root = await mkdtemp(path.join(tmpdir(), 'tidlo-e2e-'))
  const dirs = {
    root,
    home: path.join(root, 'home'),
    data: path.join(root, 'home/.local/share'),
    config: path.join(root, 'home/.config'),
    state: path.join(root, 'home/.local/state'),
    cache: path.join(root, 'home/.cache'),
    runtime: path.join(root, 'runtime'),
  }
  for (const d of Object.values(dirs)) await mkdir(d, { recursive: true, mode: 0o700 })
  await chmod(dirs.runtime, 0o700)
  dirs.appData = path.join(dirs.data, APP_ID)

  const env = new Env(dirs)
  installExitHook()
  live.add(env)
  try {
    env.openedUrisFile = await installUriRecorder(dirs)

    const xvfb = env.track(
      new Child(
        'Xvfb',
        'Xvfb',
        ['-displayfd', '3', '-screen', '0', opts.screen ?? '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
        { stdio: ['ignore', 'pipe', 'pipe', 'pipe'], env: { ...process.env } },
      ),
    )
    const displayNum = await readFd3Line(xvfb, 'Xvfb', timeout)
    if (!/^\d+$/.test(displayNum)) throw new Error(`Xvfb gave display "${displayNum}"${xvfb.describeTail()}`)
    env.display = `:${displayNum}`

    if (opts.busServices) {
      // The bus reads its service folder when it starts, so the files go there first.
      const services = path.join(dirs.data, 'dbus-1/services')
      await mkdir(services, { recursive: true })
      for (const [name, argv] of Object.entries(opts.busServices)) {
        await writeFile(
          path.join(services, `${name}.service`),
          `[D-BUS Service]\nName=${name}\nExec=${argv.join(' ')}\n`,
        )
      }
    }
    const busPath = path.join(dirs.runtime, 'bus')
    // The bus finds its service folder through XDG_DATA_HOME (its own default is the account's home).
    const busEnv = { ...process.env, HOME: dirs.home, ...(opts.busServices ? { XDG_DATA_HOME: dirs.data } : {}) }
    const bus = env.track(
      new Child(
        'dbus-daemon',
        'dbus-daemon',
        ['--session', '--nofork', '--nopidfile', `--address=unix:path=${busPath}`, '--print-address=3'],
        { stdio: ['ignore', 'pipe', 'pipe', 'pipe'], env: busEnv },
      ),
    )
    env.busAddress = await readFd3Line(bus, 'dbus-daemon', timeout)
  } catch (e) {
    await env.stop()
    throw e
  }
  return env
}

// Worlds not yet stopped; if this process dies first, their processes and folders go with it.
const live = new Set()
let exitHookInstalled = false
function installExitHook() {
  if (exitHookInstalled) return
  exitHookInstalled = true
  process.on('exit', () => {
    for (const env of live) env.stopNow()
  })
  for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    process.once(sig, () => process.exit(128 + { SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[sig]))
  }
}

const DROP = [
  'WAYLAND_DISPLAY',
  'XAUTHORITY',
  'DBUS_SESSION_BUS_ADDRESS',
  'SESSION_MANAGER',
  'WEBKIT_INSPECTOR_SERVER',
  'TIDLO_TRACE_FIRST_FRAME',
  'XDG_SESSION_TYPE',
  'XDG_CURRENT_DESKTOP',
]

class Env {
  constructor(dirs) {
    this.dirs = dirs
    this.children = []
    this.cleanups = []
    this.extraVars = {}
  }

  // Adds variables to the environment of every process started after this call.
  setVar(name, value) {
    this.extraVars[name] = value
  }

  // The environment every process of this world runs with.
  vars(extra = {}) {
    const base = { ...process.env }
    for (const k of DROP) delete base[k]
    return {
      ...base,
      HOME: this.dirs.home,
      XDG_DATA_HOME: this.dirs.data,
      XDG_CONFIG_HOME: this.dirs.config,
      XDG_STATE_HOME: this.dirs.state,
      XDG_CACHE_HOME: this.dirs.cache,
      XDG_RUNTIME_DIR: this.dirs.runtime,
      DISPLAY: this.display,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      WEBKIT_DISABLE_DMABUF_RENDERER: '1',
      LIBGL_ALWAYS_SOFTWARE: '1',
      LANG: base.LANG || 'C.UTF-8',
      ...this.extraVars,
      ...extra,
    }
  }

  track(child) {
    this.children.push(child)
    return child
  }

  // Starts `cmd` in this world; it is stopped by env.stop().
  spawn(name, cmd, args = [], { env: extra, stdio } = {}) {
    return this.track(
      new Child(name, cmd, args, {
        stdio: stdio ?? ['ignore', 'pipe', 'pipe'],
        env: this.vars(extra),
        cwd: this.dirs.home,
      }),
    )
  }

  // Runs before the processes are stopped (e.g. ending a WebDriver session cleanly).
  onStop(fn) {
    this.cleanups.push(fn)
  }

  // The environment the system handler last started with, as name → value.
  async handlerEnv() {
    const text = await readFile(path.join(this.dirs.root, 'handler-env.txt'), 'utf8')
    return Object.fromEntries(
      text
        .split('\0')
        .filter(Boolean)
        .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
    )
  }

  async openedUris() {
    try {
      return (await readFile(this.openedUrisFile, 'utf8')).split('\n').filter(Boolean)
    } catch {
      return []
    }
  }

  // Last resort when the process exits: synchronous, no clean session end.
  stopNow() {
    live.delete(this)
    for (const c of this.children) {
      for (const p of c.running ? descendants(c.pid) : []) {
        try {
          process.kill(p, 'SIGKILL')
        } catch {
          /* gone */
        }
      }
      c.signalGroup('SIGKILL')
    }
    if (process.env.TIDLO_E2E_KEEP !== '1') {
      try {
        rmSync(this.dirs.root, { recursive: true, force: true })
      } catch {
        /* best effort */
      }
    }
  }

  async stop() {
    if (this.stopped) return
    this.stopped = true
    live.delete(this)
    for (const fn of this.cleanups.reverse()) {
      try {
        await fn()
      } catch {
        /* keep tearing down */
      }
    }
    // Children that left the process group (or were reparented) are ended by pid.
    const strays = new Set()
    for (const c of this.children) if (c.running) for (const p of descendants(c.pid)) strays.add(p)
    // Programs first, display and bus last.
    const infra = this.children.filter((c) => c.name === 'Xvfb' || c.name === 'dbus-daemon')
    const rest = this.children.filter((c) => !infra.includes(c))
    await Promise.all(rest.reverse().map((c) => c.stop()))
    for (const p of strays) {
      try {
        process.kill(p, 'SIGKILL')
      } catch {
        /* gone */
      }
    }
    await Promise.all(infra.map((c) => c.stop()))
    if (process.env.TIDLO_E2E_KEEP === '1') {
      process.stderr.write(`tidlo-e2e: kept ${this.dirs.root}\n`)
    } else {
      await rm(this.dirs.root, { recursive: true, force: true, maxRetries: 3 })
    }
  }
}
