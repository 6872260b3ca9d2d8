// A stand-in status area (StatusNotifierWatcher) on a test's bus, and calls on the program's tray item.
import { execFile, execFileSync } from 'node:child_process'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'sni.py')
// Debian's interpreter: python3-gi is installed for it, not for other pythons on PATH.
const PYTHON = process.env.TIDLO_E2E_PYTHON ?? '/usr/bin/python3'

// Throws when the stand-ins (this one and notifyd.py) can't run for want of python3-gi: a missing test
// dependency fails the test file, it never skips its tests.
export function requireSni() {
  try {
    execFileSync(PYTHON, ['-c', 'import gi; gi.require_version("Gio", "2.0"); from gi.repository import Gio, GLib'], {
      stdio: 'ignore',
      timeout: 10000,
    })
  } catch {
    throw new Error(
      `${PYTHON} cannot import gi, which the status area and notification stand-ins need (apt-get install python3-gi)`,
    )
  }
}

// Starts the watcher; resolves once it owns its name. registered() resolves with the item's service.
export async function startWatcher(env) {
  const child = env.spawn('sni-watcher', PYTHON, [SCRIPT, 'watch'])
  await child.waitForOutput('stdout', /"event": "ready"/)
  return {
    child,
    async registered({ timeout = 15000 } = {}) {
      const m = await child.waitForOutput('stdout', /"event": "registered", "service": "([^"]+)"/, { timeout })
      return m[1]
    },
  }
}

// One call of sni.py (props, layout, click, activate, method); resolves with its JSON answer.
export function sni(env, ...args) {
  return new Promise((resolve, reject) => {
    execFile(
      PYTHON,
      [SCRIPT, ...args.map(String)],
      { env: env.vars(), timeout: 10000, encoding: 'utf8' },
      (err, stdout, stderr) => {
        if (err) reject(new Error(`sni.py ${args.join(' ')}: ${err.message} ${stderr}`))
        else resolve(JSON.parse(stdout))
      },
    )
  })
}

// The menu's entries below the root: { id, label, type, enabled }.
export async function menuEntries(env, service) {
  const { root } = await sni(env, 'layout', service)
  return root.children.map((c) => ({
    id: c.id,
    label: c.props.label ?? null,
    type: c.props.type ?? 'standard',
    enabled: c.props.enabled ?? true,
  }))
}
