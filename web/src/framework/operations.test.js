import { afterEach, describe, expect, it } from 'vitest'
import { installFakeBridge } from './bridge.fixture.js'
import { LogicalPosition, LogicalSize, PhysicalPosition, PhysicalSize } from './dpi.js'
import { Window, getCurrentWindow } from './window.js'
import { WebviewWindow, getAllWebviewWindows, getCurrentWebviewWindow } from './webviewWindow.js'
import { relaunch } from './process.js'
import { disable, enable, isEnabled } from './autostart.js'
import { openUrl, revealItemInDir } from './opener.js'
import { isPermissionGranted, requestPermission, sendNotification } from './notification.js'
import { emit, emitTo } from './event.js'

let fake
afterEach(() => fake?.uninstall())

const monitor = { name: 'HDMI-1', position: { x: 1920, y: 0 }, size: { width: 2560, height: 1440 }, scaleFactor: 2 }
const w = new Window('datepop')

// [call, operation, args, native answer, expected result]
const cases = [
  [() => w.show(), 'plugin:window|show', { label: 'datepop' }],
  [() => w.hide(), 'plugin:window|hide', { label: 'datepop' }],
  [() => w.close(), 'plugin:window|close', { label: 'datepop' }],
  [() => w.setFocus(), 'plugin:window|set_focus', { label: 'datepop' }],
  [() => w.minimize(), 'plugin:window|minimize', { label: 'datepop' }],
  [() => w.unminimize(), 'plugin:window|unminimize', { label: 'datepop' }],
  [() => w.toggleMaximize(), 'plugin:window|toggle_maximize', { label: 'datepop' }],
  [() => w.startDragging(), 'plugin:window|start_dragging', { label: 'datepop' }],
  [() => w.isVisible(), 'plugin:window|is_visible', { label: 'datepop' }, true, true],
  [() => w.isMinimized(), 'plugin:window|is_minimized', { label: 'datepop' }, false, false],
  [() => w.isAlwaysOnTop(), 'plugin:window|is_always_on_top', { label: 'datepop' }, true, true],
  [() => w.scaleFactor(), 'plugin:window|scale_factor', { label: 'datepop' }, 1.5, 1.5],
  [() => w.setAlwaysOnTop(true), 'plugin:window|set_always_on_top', { label: 'datepop', value: true }],
  [() => w.setShadow(false), 'plugin:window|set_shadow', { label: 'datepop', value: false }],
  [() => w.setResizable(false), 'plugin:window|set_resizable', { label: 'datepop', value: false }],
  [() => w.setTitle('tidlo 日期'), 'plugin:window|set_title', { label: 'datepop', value: 'tidlo 日期' }],
  [
    () => w.setSize(new LogicalSize(300, 460)),
    'plugin:window|set_size',
    { label: 'datepop', value: { type: 'Logical', width: 300, height: 460 } },
  ],
  [
    () => w.setSize(new PhysicalSize(600, 920)),
    'plugin:window|set_size',
    { label: 'datepop', value: { type: 'Physical', width: 600, height: 920 } },
  ],
  [
    () => w.setPosition(new PhysicalPosition(-40, 12)),
    'plugin:window|set_position',
    { label: 'datepop', value: { type: 'Physical', x: -40, y: 12 } },
  ],
  [
    () => w.setPosition(new LogicalPosition(10, 20)),
    'plugin:window|set_position',
    { label: 'datepop', value: { type: 'Logical', x: 10, y: 20 } },
  ],
  [
    () => w.innerSize(),
    'plugin:window|inner_size',
    { label: 'datepop' },
    { width: 648, height: 1000 },
    new PhysicalSize(648, 1000),
  ],
  [
    () => w.outerSize(),
    'plugin:window|outer_size',
    { label: 'datepop' },
    { width: 650, height: 1002 },
    new PhysicalSize(650, 1002),
  ],
  [
    () => w.innerPosition(),
    'plugin:window|inner_position',
    { label: 'datepop' },
    { x: 5, y: 6 },
    new PhysicalPosition(5, 6),
  ],
  [
    () => w.outerPosition(),
    'plugin:window|outer_position',
    { label: 'datepop' },
    { x: 4, y: 5 },
    new PhysicalPosition(4, 5),
  ],
  [
    () => w.cursorPosition(),
    'plugin:window|cursor_position',
    { label: 'datepop' },
    { x: 700, y: 80 },
    new PhysicalPosition(700, 80),
  ],
  [
    () => w.currentMonitor(),
    'plugin:window|current_monitor',
    { label: 'datepop' },
    monitor,
    { name: 'HDMI-1', position: new PhysicalPosition(1920, 0), size: new PhysicalSize(2560, 1440), scaleFactor: 2 },
  ],
  [() => w.primaryMonitor(), 'plugin:window|primary_monitor', { label: 'datepop' }, null, null],
  [
    () => w.monitorFromPoint(2000, 10),
    'plugin:window|monitor_from_point',
    { label: 'datepop', x: 2000, y: 10 },
    monitor,
    { name: 'HDMI-1', position: new PhysicalPosition(1920, 0), size: new PhysicalSize(2560, 1440), scaleFactor: 2 },
  ],
  [
    () => w.availableMonitors(),
    'plugin:window|available_monitors',
    { label: 'datepop' },
    [monitor],
    [{ name: 'HDMI-1', position: new PhysicalPosition(1920, 0), size: new PhysicalSize(2560, 1440), scaleFactor: 2 }],
  ],
  [() => getCurrentWindow().show(), 'plugin:window|show', { label: 'float' }],
  [() => emit('tidlo-refresh'), 'plugin:event|emit', { event: 'tidlo-refresh', payload: undefined }],
  [
    () => emitTo('float', 'tidlo-login', { a: 1 }),
    'plugin:event|emit_to',
    { target: 'float', event: 'tidlo-login', payload: { a: 1 } },
  ],
  [() => w.emit('datepop-open', 7), 'plugin:event|emit_to', { target: 'datepop', event: 'datepop-open', payload: 7 }],
  [() => relaunch(), 'plugin:process|restart', {}],
  [() => enable(), 'plugin:autostart|enable', {}],
  [() => disable(), 'plugin:autostart|disable', {}],
  [() => isEnabled(), 'plugin:autostart|is_enabled', {}, true, true],
  [() => openUrl('https://example.org/a?b=1'), 'plugin:opener|open_url', { url: 'https://example.org/a?b=1' }],
  [() => revealItemInDir('/home/u/tidlo.log'), 'plugin:opener|reveal_item_in_dir', { path: '/home/u/tidlo.log' }],
  [() => isPermissionGranted(), 'plugin:notification|is_permission_granted', {}, false, false],
  [() => requestPermission(), 'plugin:notification|request_permission', {}, 'granted', 'granted'],
  [
    () => sendNotification({ title: '提醒', body: '买菜', sound: 'default' }),
    'plugin:notification|notify',
    { options: { title: '提醒', body: '买菜', sound: 'default' } },
  ],
]

describe('framework operations', () => {
  it.each(cases.map((c) => [c[1], ...c]))('%s', async (_name, call, cmd, args, answer = null, expected = null) => {
    fake = installFakeBridge({ label: 'float', handlers: { [cmd]: () => answer } })
    const result = await call()
    expect(fake.calls).toEqual([{ cmd, args }])
    expect(result).toEqual(expected)
    if (expected && typeof expected === 'object' && !Array.isArray(expected) && expected.type) {
      expect(result).toBeInstanceOf(expected.constructor)
    }
  })

  it('wraps monitor geometry as physical values', async () => {
    fake = installFakeBridge({ handlers: { 'plugin:window|available_monitors': () => [monitor, monitor] } })
    const [m] = await w.availableMonitors()
    expect(m.position).toBeInstanceOf(PhysicalPosition)
    expect(m.size).toBeInstanceOf(PhysicalSize)
  })

  it.each([
    ['a bare object', { width: 1, height: 2 }],
    ['a position', new LogicalPosition(1, 2)],
    ['NaN', new LogicalSize(Number.NaN, 2)],
    ['nothing', undefined],
  ])('refuses to send a size that is %s', async (_name, size) => {
    fake = installFakeBridge()
    await expect(w.setSize(size)).rejects.toBeInstanceOf(TypeError)
    expect(fake.calls).toEqual([])
  })

  it.each([
    ['a size', new PhysicalSize(1, 2)],
    ['an infinite x', new PhysicalPosition(Infinity, 0)],
  ])('refuses to send a position that is %s', async (_name, pos) => {
    fake = installFakeBridge()
    await expect(w.setPosition(pos)).rejects.toBeInstanceOf(TypeError)
    expect(fake.calls).toEqual([])
  })
})

describe('finding windows by label', () => {
  const all = ['main', 'float', 'datepop', 'editpop', 'quickpop', 'qel1', 'qel2', 'qel3']

  it.each([
    ['float', 'float'],
    ['qel3', 'qel3'],
    ['settings', null],
    ['', null],
  ])('getByLabel(%j)', async (label, found) => {
    fake = installFakeBridge({ handlers: { 'plugin:window|get_all_windows': () => all } })
    const win = await WebviewWindow.getByLabel(label)
    expect(fake.calls).toEqual([{ cmd: 'plugin:window|get_all_windows', args: {} }])
    if (found === null) {
      expect(win).toBeNull()
    } else {
      expect(win).toBeInstanceOf(Window)
      expect(win.label).toBe(found)
    }
  })

  it('lists every window and addresses operations to each', async () => {
    fake = installFakeBridge({ handlers: { 'plugin:window|get_all_windows': () => all } })
    const wins = await getAllWebviewWindows()
    expect(wins.map((x) => x.label)).toEqual(all)
    await wins[5].hide()
    expect(fake.calls.at(-1)).toEqual({ cmd: 'plugin:window|hide', args: { label: 'qel1' } })
  })

  it('names the window it runs in', () => {
    fake = installFakeBridge({ label: 'editpop' })
    expect(getCurrentWebviewWindow().label).toBe('editpop')
    expect(getCurrentWindow().label).toBe('editpop')
  })

  it('passes a refusal of the lookup through', async () => {
    fake = installFakeBridge({
      handlers: {
        'plugin:window|get_all_windows': () =>
          Promise.reject('Command plugin:window|get_all_windows not allowed by ACL'),
      },
    })
    await expect(WebviewWindow.getByLabel('float')).rejects.toBe(
      'Command plugin:window|get_all_windows not allowed by ACL',
    )
  })
})
