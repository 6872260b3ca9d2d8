// A stand-in notification service (org.freedesktop.Notifications) on a test's bus, recording what it was sent.
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { waitFor } from './env.js'

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'notifyd.py')
const PYTHON = process.env.TIDLO_E2E_PYTHON ?? '/usr/bin/python3'

// The command line that runs the service (for a bus that starts it on demand).
export const NOTIFYD_COMMAND = [PYTHON, SCRIPT]

/**
 * Starts the service; resolves once it owns its name. It needs the same python3-gi as the status area
 * (requireSni() in sni.js checks that it is there).
 * opts.fail: summaries whose Notify is answered with a D-Bus error; opts.caps: the capabilities it lists.
 */
export async function startNotifyd(env, { fail = [], caps } = {}) {
  const args = [SCRIPT]
  for (const s of fail) args.push('--fail', s)
  if (caps) args.push('--caps', caps.join(','))
  const child = env.spawn('notifyd', PYTHON, args)
  // Every call, parsed as it comes (the child's own output buffer keeps only its tail).
  const calls = []
  let partial = ''
  child.proc.stdout.on('data', (chunk) => {
    partial += chunk.toString()
    let nl
    while ((nl = partial.indexOf('\n')) >= 0) {
      const line = partial.slice(0, nl)
      partial = partial.slice(nl + 1)
      try {
        const event = JSON.parse(line)
        if (event.event === 'call') calls.push(event)
      } catch {
        /* not ours */
      }
    }
  })
  await child.waitForOutput('stdout', /"event": "ready"/)
  return {
    child,
    calls,
    // The Notify calls so far: { summary, body, hints, failed, ... }.
    notifications: () => calls.filter((c) => c.method === 'Notify'),
    async waitForNotifications(count, { timeout = 15000 } = {}) {
      await waitFor(
        `${count} notification(s) (have ${calls.filter((c) => c.method === 'Notify').length})`,
        () => calls.filter((c) => c.method === 'Notify').length >= count,
        { timeout },
      )
      return calls.filter((c) => c.method === 'Notify')
    },
  }
}
