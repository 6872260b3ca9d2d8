// Top-level X windows of a test's display, read with xwininfo and xprop (x11-utils), and its keyboard focus (xdotool).
import { execFile } from 'node:child_process'
import { screenRegion } from './xshot.js'

function run(env, cmd, args) {
  return new Promise((resolve, reject) => {
    execFile(
      cmd,
      args,
      { env: env.vars({ LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' }), timeout: 5000, encoding: 'utf8' },
      (err, stdout, stderr) => {
        if (err) reject(new Error(`${cmd} ${args.join(' ')}: ${err.message} ${stderr}`))
        else resolve(stdout)
      },
    )
  })
}

// xprop writes bytes it can't print as \ooo escapes.
function unescapeOctal(s) {
  if (!/\\[0-7]{3}/.test(s)) return s
  const bytes = []
  for (let i = 0; i < s.length; i++) {
    const m = s.slice(i).match(/^\\([0-7]{3})/)
    if (m) {
      bytes.push(parseInt(m[1], 8))
      i += 3
    } else {
      bytes.push(...Buffer.from(s[i]))
    }
  }
  return Buffer.from(bytes).toString('utf8')
}

// 'NAME(TYPE) = "a", "b"' -> ['a', 'b']; a missing property -> null.
export function parseXprop(text) {
  const props = {}
  for (const line of text.split('\n')) {
    const m = line.match(/^([A-Z_a-z0-9]+)(?:\(([A-Z_0-9]+)\))?\s*=\s*(.*)$/)
    if (!m) continue
    const values = [...m[3].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((v) => unescapeOctal(v[1]).replace(/\\(.)/g, '$1'))
    props[m[1]] = values.length ? values : [m[3]]
  }
  return props
}

export function parseXwininfo(text) {
  const get = (re) => text.match(re)?.[1]
  return {
    mapState: get(/Map State:\s+(\w+)/),
    x: Number(get(/Absolute upper-left X:\s+(-?\d+)/)),
    y: Number(get(/Absolute upper-left Y:\s+(-?\d+)/)),
    width: Number(get(/Width:\s+(\d+)/)),
    height: Number(get(/Height:\s+(\d+)/)),
  }
}

/**
 * Every child of the root window: { id, role, name, wmClass, mapState, viewable, x, y, width, height }.
 * role/name/wmClass are null when the window doesn't carry them.
 */
export async function topLevelWindows(env) {
  const tree = await run(env, 'xwininfo', ['-root', '-children'])
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+)\s/gim)].map((m) => m[1])
  const rootId = tree.match(/Window id: (0x[0-9a-f]+)/i)?.[1]
  const windows = []
  for (const id of ids) {
    if (id === rootId) continue
    let props, info
    try {
      props = parseXprop(await run(env, 'xprop', ['-id', id, 'WM_WINDOW_ROLE', 'WM_CLASS', '_NET_WM_NAME', 'WM_NAME']))
      info = parseXwininfo(await run(env, 'xwininfo', ['-id', id]))
    } catch {
      continue // destroyed meanwhile
    }
    windows.push({
      id,
      role: props.WM_WINDOW_ROLE?.[0] ?? null,
      name: (props._NET_WM_NAME ?? props.WM_NAME)?.[0] ?? null,
      wmClass: props.WM_CLASS ?? null,
      ...info,
      viewable: info.mapState === 'IsViewable',
    })
  }
  return windows
}

// The top-level windows that carry a role: role -> [windows] (more than one means a duplicate).
export async function windowsByRole(env) {
  const all = await topLevelWindows(env)
  const map = new Map()
  for (const w of all)
    if (w.role) {
      if (!map.has(w.role)) map.set(w.role, [])
      map.get(w.role).push(w)
    }
  return map
}

export async function topLevelIds(env) {
  const tree = await run(env, 'xwininfo', ['-root', '-children'])
  return [...tree.matchAll(/^\s+(0x[0-9a-f]+)\s/gim)].map((m) => m[1])
}

/**
 * Watches for top-level windows that are not in `baseline` and get mapped, until stop() is called.
 * stop() resolves with the ones seen ({ id, role, name, ... }). A window shown for less than a poll goes unseen.
 */
export function watchNewShownWindows(env, baseline, { interval = 40 } = {}) {
  const known = new Set(baseline)
  const shown = new Map()
  let running = true
  const loop = (async () => {
    while (running) {
      try {
        for (const id of await topLevelIds(env)) {
          if (known.has(id) || shown.has(id)) continue
          const info = parseXwininfo(await run(env, 'xwininfo', ['-id', id]).catch(() => ''))
          if (info.mapState === 'IsViewable') {
            const props = parseXprop(
              await run(env, 'xprop', ['-id', id, 'WM_WINDOW_ROLE', '_NET_WM_NAME']).catch(() => ''),
            )
            shown.set(id, {
              id,
              role: props.WM_WINDOW_ROLE?.[0] ?? null,
              name: props._NET_WM_NAME?.[0] ?? null,
              ...info,
            })
          }
        }
      } catch {
        /* display busy or gone; try again */
      }
      await new Promise((r) => setTimeout(r, interval))
    }
  })()
  return {
    async stop() {
      running = false
      await loop
      return [...shown.values()]
    },
  }
}

// The top-level window that holds the keyboard focus (XGetInputFocus, walked up to its client window),
// as a number; null when the focus is on no window (none or the pointer root).
export async function focusedWindow(env) {
  let out
  try {
    out = await run(env, 'xdotool', ['getwindowfocus'])
  } catch {
    return null
  }
  const id = Number(out.trim())
  return Number.isInteger(id) && id > 1 ? id : null
}

// Gives the keyboard focus to window `id` (a number or "0x…") and waits until it has it.
export async function focusWindow(env, id) {
  await run(env, 'xdotool', ['windowfocus', '--sync', String(Number(id))])
}

// A real left click at root position (x, y), through the XTEST pointer.
export async function clickAt(env, x, y) {
  await run(env, 'xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1'])
}

// Resolves once the current page has drawn `frames` animation frames over `ms` at least: windows a page
// sizes on its frames, unchanged across such a span, have settled.
export function drawnFrames(session, { frames = 10, ms = 400 } = {}) {
  return session.execute(
    `return new Promise((done) => {
      const start = performance.now();
      let n = 0;
      const next = () => (++n >= arguments[0] && performance.now() - start >= arguments[1] ? done(n) : requestAnimationFrame(next));
      requestAnimationFrame(next);
    })`,
    [frames, ms],
  )
}

/**
 * The screen's pixels in a rectangle of root coordinates, as the user sees them (whatever the page
 * draws and in what order): { width, height, pixel(x, y) -> [r, g, b] } relative to the rectangle.
 */
export async function grabScreen(env, rect) {
  const r = Object.fromEntries(['x', 'y', 'width', 'height'].map((k) => [k, Math.round(rect[k])]))
  const { width, height, rgb } = await screenRegion(env, r)
  return { width, height, pixel: (px, py) => [...rgb.subarray((py * width + px) * 3, (py * width + px) * 3 + 3)] }
}
