// Clicks with the real pointer: an element's place on the screen (its client rect in the page plus its
// window's origin on the X display), then xdotool moves the pointer there and presses the button. Whatever
// lies on top at that point gets the click, as it would for a user; a script click would reach a covered
// element all the same.
import { execFile } from 'node:child_process'
import { waitFor } from './env.js'
import { topLevelWindows } from './x11.js'

function xdotool(env, args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { env: env.vars(), timeout: 5000, encoding: 'utf8' }, (err, stdout, stderr) => {
      if (err) reject(new Error(`xdotool ${args.join(' ')}: ${err.message} ${stderr}`))
      else resolve(stdout)
    })
  })
}

// The first element matching `css` (and, when given, whose trimmed text is `text`), scrolled into view and
// measured once the page has drawn the scroll: { rect, view } in CSS pixels, or null when there is none.
async function measure(session, css, text) {
  return session.execute(
    `
    const [css, text] = arguments;
    const el = [...document.querySelectorAll(css)].find((e) => text === null || e.textContent.trim() === text);
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
      const r = el.getBoundingClientRect();
      resolve({ rect: { x: r.x, y: r.y, width: r.width, height: r.height }, view: { width: innerWidth, height: innerHeight } });
    })));`,
    [css, text ?? null],
  )
}

// The shown X window of `label` and how many device pixels one CSS pixel of its page takes.
async function windowOf(env, label, view) {
  const all = await topLevelWindows(env)
  const win = all.find((w) => w.role === label && w.viewable)
  if (!win) throw new Error(`the window "${label}" is not shown`)
  const scale = win.width / view.width
  if (Math.abs(win.height / view.height - scale) > 0.01) {
    throw new Error(
      `the page of "${label}" (${view.width}×${view.height}) does not fill its window (${win.width}×${win.height})`,
    )
  }
  return { win, scale, others: all.filter((w) => w.viewable && w.id !== win.id) }
}

/**
 * Moves the pointer to the point (x, y) of the page of window `label` (client coordinates, CSS pixels)
 * and clicks the left button there. The session must be in that window.
 */
export async function clickPageAt(env, session, label, x, y) {
  const view = await session.execute('return { width: innerWidth, height: innerHeight }')
  if (!(x >= 0 && y >= 0 && x < view.width && y < view.height)) {
    throw new Error(`the point (${x}, ${y}) lies outside the page of "${label}" (${view.width}×${view.height})`)
  }
  const { win, scale, others } = await windowOf(env, label, view)
  const sx = win.x + Math.round(x * scale)
  const sy = win.y + Math.round(y * scale)
  const cover = others.find((w) => sx >= w.x && sx < w.x + w.width && sy >= w.y && sy < w.y + w.height)
  if (cover) throw new Error(`the window "${cover.role ?? cover.name ?? cover.id}" covers (${sx}, ${sy}) of "${label}"`)
  await xdotool(env, ['mousemove', '--sync', String(sx), String(sy)])
  const at = await xdotool(env, ['getmouselocation', '--shell'])
  if (!at.includes(`X=${sx}\n`) || !at.includes(`Y=${sy}\n`))
    throw new Error(`the pointer did not arrive at (${sx}, ${sy}): ${at}`)
  await xdotool(env, ['click', '1'])
}

/**
 * Clicks the middle of the first element matching `css` (with the text `text`, when given) in the page of
 * window `label` with the real pointer. Fails when there is no such element or its middle is out of view.
 */
export async function clickWithPointer(env, session, css, { label = 'main', text } = {}) {
  await session.windowByLabel(label)
  const place = await measure(session, css, text)
  const what = text === undefined ? css : `${css} "${text}"`
  if (!place) throw new Error(`no ${what} in the page of "${label}"`)
  const { rect, view } = place
  if (rect.width <= 0 || rect.height <= 0) throw new Error(`${what} has no size`)
  const x = rect.x + rect.width / 2
  const y = rect.y + rect.height / 2
  if (!(x >= 0 && y >= 0 && x < view.width && y < view.height)) {
    throw new Error(
      `the middle of ${what} (${x}, ${y}) lies outside the page of "${label}" (${view.width}×${view.height})`,
    )
  }
  await clickPageAt(env, session, label, x, y)
}

/**
 * Clicks with the real pointer in the window's page beside the element matching `css` (in the widest
 * margin between it and the page's edge): on a modal's mask, outside its card.
 */
export async function clickBeside(env, session, css, { label = 'main' } = {}) {
  await session.windowByLabel(label)
  const place = await measure(session, css)
  if (!place) throw new Error(`no ${css} in the page of "${label}"`)
  const { rect, view } = place
  const margins = [
    [rect.x, () => [rect.x / 2, rect.y + rect.height / 2]],
    [view.width - (rect.x + rect.width), () => [(rect.x + rect.width + view.width) / 2, rect.y + rect.height / 2]],
    [rect.y, () => [rect.x + rect.width / 2, rect.y / 2]],
    [view.height - (rect.y + rect.height), () => [rect.x + rect.width / 2, (rect.y + rect.height + view.height) / 2]],
  ]
  const [room, point] = margins.reduce((a, b) => (b[0] > a[0] ? b : a))
  if (room < 8) throw new Error(`${css} leaves no room beside it in the page of "${label}"`)
  const [x, y] = point()
  await clickPageAt(env, session, label, x, y)
}

// The settings page opened from the rail, once it has stopped growing: its cards fill in from the server,
// and a button aimed at before then moves away from the pointer.
export async function openSettings(env, session) {
  await clickWithPointer(env, session, '.rail-profile')
  await waitFor('.settings-view to show', () => session.execute(`return !!document.querySelector('.settings-view')`))
  let last = null
  let since = Date.now()
  await waitFor('the settings page to settle', async () => {
    const height = await session.execute(`return document.querySelector('.settings-view').scrollHeight`)
    if (height !== last) [last, since] = [height, Date.now()]
    return Date.now() - since >= 600
  })
}
