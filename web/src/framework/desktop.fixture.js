// For the float window's tests: the fake bridge with a window that answers the geometry
// operations the way the native side does (sizes asked in logical px and reported at once,
// positions in physical px, a move event on every position change and on every resize, and a
// resize event in physical px on every resize) and a window-state file behind load_float_ball /
// save_float_ball.
import { installFakeBridge } from './bridge.fixture.js'

export const monitor = (x, y, width, height, scaleFactor = 1) => ({
  name: `m${x},${y}`,
  position: { x, y },
  size: { width, height },
  scaleFactor,
})

const inside = (m, p) =>
  p.x >= m.position.x && p.x < m.position.x + m.size.width && p.y >= m.position.y && p.y < m.position.y + m.size.height

export function installDesktop({
  label = 'float',
  monitors = [monitor(0, 0, 1920, 1080)],
  window = { x: 100, y: 100, width: 300, height: 560 },
  scale = 1,
  storedBall = null,
  handlers = {},
} = {}) {
  const win = { ...window }
  const file = { ball: storedBall }
  let fake = null

  const moved = () => fake.fire('tidlo://move', { x: win.x, y: win.y })
  const physical = (v) => Math.round(v * scale)
  const resized = () => fake.fire('tidlo://resize', { width: physical(win.width), height: physical(win.height) })

  fake = installFakeBridge({
    label,
    handlers: {
      'plugin:window|get_all_windows': () => [
        'main',
        'float',
        'datepop',
        'editpop',
        'quickpop',
        'qel1',
        'qel2',
        'qel3',
      ],
      'plugin:window|outer_position': () => ({ x: win.x, y: win.y }),
      'plugin:window|outer_size': () => ({ width: physical(win.width), height: physical(win.height) }),
      'plugin:window|scale_factor': () => scale,
      'plugin:window|current_monitor': () => monitors.find((m) => inside(m, win)) ?? monitors[0] ?? null,
      'plugin:window|available_monitors': () => monitors,
      'plugin:window|set_size': ({ value }) => {
        win.width = value.width
        win.height = value.height
        moved()
        resized()
        return null
      },
      'plugin:window|set_position': ({ value }) => {
        win.x = value.x
        win.y = value.y
        moved()
        return null
      },
      load_float_ball: () => (file.ball ? [...file.ball] : null),
      save_float_ball: ({ x, y }) => {
        file.ball = [x, y]
        return null
      },
      set_float_glass: () => true,
      ...handlers,
    },
  })

  // The window operations and commands in call order, as "name arg" strings, listening left out.
  function ops() {
    return fake.calls
      .filter(({ cmd }) => !cmd.startsWith('plugin:event|'))
      .map(({ cmd, args }) => describeCall(cmd, args))
  }

  return {
    fake,
    win,
    file,
    ops,
    clearCalls: () => fake.calls.splice(0),
    userMove: (x, y) => {
      win.x = x
      win.y = y
      moved()
    },
  }
}

function describeCall(cmd, args = {}) {
  const name = cmd.replace('plugin:window|', '')
  const v = args?.value
  if (name === 'set_size') return `set_size ${v.width}x${v.height}`
  if (name === 'set_position') return `set_position ${v.x},${v.y}`
  if (typeof v === 'boolean') return `${name} ${v}`
  if (cmd === 'set_float_glass') return `set_float_glass ${args.enabled}`
  if (cmd === 'save_float_ball') return `save_float_ball ${args.x},${args.y}`
  return name
}
