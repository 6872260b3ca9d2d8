import { currentLabel, invoke } from './core.js'
import { emitTo, listen, once } from './event.js'
import { PhysicalPosition, PhysicalSize } from './dpi.js'

function sizeValue(size) {
  if (
    !size ||
    (size.type !== 'Logical' && size.type !== 'Physical') ||
    !Number.isFinite(size.width) ||
    !Number.isFinite(size.height)
  ) {
    throw new TypeError('expected a LogicalSize or PhysicalSize')
  }
  return { type: size.type, width: size.width, height: size.height }
}

function positionValue(pos) {
  if (
    !pos ||
    (pos.type !== 'Logical' && pos.type !== 'Physical') ||
    !Number.isFinite(pos.x) ||
    !Number.isFinite(pos.y)
  ) {
    throw new TypeError('expected a LogicalPosition or PhysicalPosition')
  }
  return { type: pos.type, x: pos.x, y: pos.y }
}

function toMonitor(m) {
  if (!m) return null
  return {
    ...m,
    position: new PhysicalPosition(m.position.x, m.position.y),
    size: new PhysicalSize(m.size.width, m.size.height),
  }
}

// One of the program's windows, addressed by its label; the page cannot create or destroy windows.
export class Window {
  constructor(label) {
    this.label = label
  }

  op(command, extra) {
    return invoke(`plugin:window|${command}`, { label: this.label, ...extra })
  }

  show() {
    return this.op('show')
  }
  hide() {
    return this.op('hide')
  }
  close() {
    return this.op('close')
  }
  setFocus() {
    return this.op('set_focus')
  }
  minimize() {
    return this.op('minimize')
  }
  unminimize() {
    return this.op('unminimize')
  }
  toggleMaximize() {
    return this.op('toggle_maximize')
  }
  startDragging() {
    return this.op('start_dragging')
  }

  isVisible() {
    return this.op('is_visible')
  }
  isMinimized() {
    return this.op('is_minimized')
  }
  isAlwaysOnTop() {
    return this.op('is_always_on_top')
  }
  scaleFactor() {
    return this.op('scale_factor')
  }

  setAlwaysOnTop(value) {
    return this.op('set_always_on_top', { value: !!value })
  }
  setShadow(value) {
    return this.op('set_shadow', { value: !!value })
  }
  setResizable(value) {
    return this.op('set_resizable', { value: !!value })
  }
  setTitle(title) {
    return this.op('set_title', { value: String(title) })
  }

  async setSize(size) {
    return this.op('set_size', { value: sizeValue(size) })
  }

  async setPosition(position) {
    return this.op('set_position', { value: positionValue(position) })
  }

  async innerSize() {
    const s = await this.op('inner_size')
    return new PhysicalSize(s.width, s.height)
  }

  async outerSize() {
    const s = await this.op('outer_size')
    return new PhysicalSize(s.width, s.height)
  }

  async innerPosition() {
    const p = await this.op('inner_position')
    return new PhysicalPosition(p.x, p.y)
  }

  async outerPosition() {
    const p = await this.op('outer_position')
    return new PhysicalPosition(p.x, p.y)
  }

  async cursorPosition() {
    const p = await this.op('cursor_position')
    return new PhysicalPosition(p.x, p.y)
  }

  async currentMonitor() {
    return toMonitor(await this.op('current_monitor'))
  }
  async primaryMonitor() {
    return toMonitor(await this.op('primary_monitor'))
  }

  async monitorFromPoint(x, y) {
    return toMonitor(await this.op('monitor_from_point', { x, y }))
  }

  async availableMonitors() {
    const list = await this.op('available_monitors')
    return (list || []).map(toMonitor)
  }

  // Events aimed at a window arrive only in that window's page, so these are meant for the
  // current window.
  listen(event, handler) {
    return listen(event, handler)
  }
  once(event, handler) {
    return once(event, handler)
  }
  emit(event, payload) {
    return emitTo(this.label, event, payload)
  }

  onMoved(handler) {
    return listen('tidlo://move', (e) => handler({ ...e, payload: new PhysicalPosition(e.payload.x, e.payload.y) }))
  }

  onResized(handler) {
    return listen('tidlo://resize', (e) =>
      handler({ ...e, payload: new PhysicalSize(e.payload.width, e.payload.height) }),
    )
  }

  async onFocusChanged(handler) {
    const offFocus = await listen('tidlo://focus', (e) => handler({ ...e, payload: true }))
    let offBlur
    try {
      offBlur = await listen('tidlo://blur', (e) => handler({ ...e, payload: false }))
    } catch (err) {
      await offFocus()
      throw err
    }
    return () => Promise.all([offFocus(), offBlur()]).then(() => {})
  }

  // Closing only hides the window natively; this just reports the request.
  onCloseRequested(handler) {
    return listen('tidlo://close-requested', handler)
  }
}

export function getCurrentWindow() {
  return new Window(currentLabel() ?? 'main')
}
