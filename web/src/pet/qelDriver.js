// The cat's side of the Qelu companions: shows their windows while the cat types along, tells each
// where on the keyboard its ball rests, sends the nearest one to a struck key, and hides them again.
//
// What the engine does with it (createPetEngine):
// - once, after its record and the typing module exist:
//     const qel = createQelDriver({ pet, win, log, qelSize: deps.qelSize,
//       windows: { get: (label) => WebviewWindow.getByLabel(label) }, send: sendTo,
//       keyboardRect: () => typing.keyboardRect() })
//   win is the float window port (outerPosition, scaleFactor); WebviewWindow from
//   framework/webviewWindow.js and sendTo from core/events.js, or the same passed in as deps for tests.
//   The typing module's ops get `pounce: (x, y) => qel.pounceQel(x, y)` (canvas px of the cap's centre).
// - petTick: qel.tick(t) right after typing.tick(t). It shows the companions on the first tick in
//   typing, re-homes them at most every 400 ms while typing, and hides them in every other state.
// - unmount: qel.stop().
// Nothing here logs a key's position: from pounce positions the typed text could be read back.

export const QEL_LABELS = Object.freeze(['qel1', 'qel2'])
export const ALL_QEL_LABELS = Object.freeze(['qel1', 'qel2', 'qel3'])
export const HOME_AFTER_SHOW_MS = Object.freeze([280, 640])
export const REHOME_EVERY_MS = 400

// The two resting points (canvas px) on the keyboard's top edge, either side of its middle.
export function homePoints(k, q) {
  const b = k.y + k.height - 4
  const c = k.x + k.width * 0.5
  const g = Math.max(q * 0.5 + 10, k.width * 0.24)
  const y = b - q * 0.5
  return [
    { x: c - g, y },
    { x: c + g, y },
  ]
}

// The index (1-based) of the home point whose x is nearest to `x`; the first on a tie.
export function nearestHome(homes, x) {
  let best = 0
  for (let i = 1; i < homes.length; i++) if (Math.abs(homes[i].x - x) < Math.abs(homes[best].x - x)) best = i
  return best + 1
}

const cutText = (err, max) => String(err?.message ?? err).slice(0, max)

// Sends are fire and forget; one that fails changes nothing here.
function quietly(fn) {
  try {
    Promise.resolve(fn()).catch(() => {})
  } catch {
    // as above
  }
}

const rounded = (k) => [k.x, k.y, k.width, k.height].map(Math.round)

// What the companions' places depend on: the keyboard's rectangle and the window's place.
export function placementKey(k, pos) {
  return [...rounded(k), pos ? `${pos.x},${pos.y}` : ''].join(',')
}

export function createQelDriver(deps) {
  const { pet, win, windows, send, keyboardRect, qelSize, log } = deps
  const timers = deps.timers ?? { setTimeout, clearTimeout }
  pet.qel ??= { shown: false, homes: null, placeKey: '', placedLogged: false }
  const q = pet.qel
  const pending = new Set()
  // Hiding starts a new spell; work begun in an older spell does nothing once it resumes.
  let spell = 0
  let lastRehomeAt = null
  let rehoming = false

  function later(ms, fn) {
    const id = timers.setTimeout(() => {
      pending.delete(id)
      fn()
    }, ms)
    pending.add(id)
  }

  function clearPending() {
    for (const id of pending) timers.clearTimeout(id)
    pending.clear()
  }

  async function canvasToScreen(x, y) {
    const [p, f] = await Promise.all([win.outerPosition(), win.scaleFactor()])
    return { x: p.x + x * f, y: p.y + y * f }
  }

  async function showQelWindows() {
    q.shown = true
    const mine = spell
    try {
      for (const label of QEL_LABELS) {
        let w = null
        try {
          w = await windows.get(label)
        } catch {
          w = null
        }
        if (mine !== spell) return
        if (!w) continue
        try {
          await w.show()
        } catch {
          // a window that cannot be shown stays hidden
        }
      }
      if (mine !== spell) return
      for (const ms of HOME_AFTER_SHOW_MS) later(ms, homeQelWindows)
      log.info('[cat] Qelu出场（独立小窗）', { count: QEL_LABELS.length })
    } catch (err) {
      log.warn('[cat] Qelu小窗出场失败', cutText(err, 120))
    }
  }

  function hideQelWindows() {
    spell++
    q.shown = false
    q.placeKey = ''
    q.placedLogged = false
    // the next spell's first key finds no home yet
    q.homes = null
    lastRehomeAt = null
    clearPending()
    for (const label of ALL_QEL_LABELS) quietly(() => send(label, 'tidlo-qel-hide', {}))
  }

  async function homeQelWindows() {
    const k = keyboardRect()
    if (!k) return
    const mine = spell
    const homes = homePoints(k, qelSize())
    q.homes = homes
    let pts
    try {
      pts = await Promise.all(homes.map((h) => canvasToScreen(h.x, h.y)))
    } catch {
      return
    }
    if (mine !== spell) return
    pts = pts.map((p) => ({ x: Math.round(p.x), y: Math.round(p.y) }))
    pts.forEach((p, i) => {
      const idx = i + 1
      quietly(() => send(`qel${idx}`, 'tidlo-qel-home', { x: p.x, y: p.y, roam: true, idx }))
    })
    if (q.placedLogged) return
    q.placedLogged = true
    const [kx, ky, kw, kh] = rounded(k)
    log.info('[cat] Qelu摆位', {
      canvas: `${pet.canvas.w}x${pet.canvas.h}`,
      kbd: `${kx},${ky} ${kw}x${kh}`,
      pts: pts.map((p) => `${p.x},${p.y}`).join(' / '),
    })
  }

  async function rehomeIfMoved() {
    const k = keyboardRect()
    if (!k || rehoming) return
    rehoming = true
    const mine = spell
    let pos = null
    try {
      pos = await win.outerPosition()
    } catch {
      pos = null
    } finally {
      rehoming = false
    }
    if (mine !== spell || !q.shown) return
    const key = placementKey(k, pos)
    if (key === q.placeKey) return
    q.placeKey = key
    await homeQelWindows()
  }

  async function pounceQel(x, y) {
    const homes = q.homes
    if (!homes) return
    const idx = nearestHome(homes, x)
    const mine = spell
    try {
      const p = await canvasToScreen(x, y)
      if (mine !== spell) return
      await send(`qel${idx}`, 'tidlo-qel-pounce', { x: Math.round(p.x), y: Math.round(p.y), idx })
    } catch {
      // the companion simply stays put
    }
  }

  function tick(t) {
    if (pet.state !== 'typing') {
      if (q.shown) hideQelWindows()
      return
    }
    if (!q.shown) showQelWindows()
    if (lastRehomeAt !== null && t - lastRehomeAt < REHOME_EVERY_MS) return
    lastRehomeAt = t
    rehomeIfMoved()
  }

  function stop() {
    if (q.shown) hideQelWindows()
    clearPending()
  }

  return { tick, stop, showQelWindows, hideQelWindows, homeQelWindows, rehomeIfMoved, pounceQel, canvasToScreen }
}
