// The float window's two forms and its place on the desktop: switching between the panel and
// the ball with each form's window flags and size, the panel's height following its content,
// keeping the window on its monitor, and the stored ball and panel positions. The rules are in
// geometry.js; this is the part that reads and moves the window.
import { reactive } from 'vue'
import { invoke } from '../framework/core.js'
import { LogicalSize, PhysicalPosition } from '../framework/dpi.js'
import { quietly } from '../core/attempt.js'
import { logInfo, logWarn } from '../core/logger.js'
import { readKey, writeKey } from '../core/storage.js'
import {
  ballOnScreen,
  ballWindowSize,
  canApply,
  clampPanelHeight,
  heightStep,
  KEEP_INSIDE_DELAY_MS,
  keepInside,
  MEASURE_DELAY_MS,
  needsResize,
  NO_POSITION,
  PANEL_FALLBACK_HEIGHT,
  PANEL_WIDTH,
  parseNativeBall,
  parseStoredPosition,
  positionText,
  toStoredPoint,
} from './geometry.js'

export const KEY_FLOAT_BALL = 'tidlo-float-ball'
export const KEY_FLOAT_BALL_POS = 'tidlo-float-ball-pos'
export const KEY_FLOAT_PANEL_POS = 'tidlo-float-panel-pos'

export function createFloatWindow({
  win,
  inShell = true,
  catForm = () => false,
  panelOnTop = () => true,
  measure = () => PANEL_FALLBACK_HEIGHT,
  nextRender = () => Promise.resolve(),
  requestFrame = (cb) =>
    typeof window.requestAnimationFrame === 'function' ? window.requestAnimationFrame(cb) : setTimeout(cb, 16),
  observeContent = () => {},
  rootFlags = () => document.documentElement.dataset,
  innerHeight = () => window.innerHeight,
  pixelRatio = () => window.devicePixelRatio,
  setTimer = (fn, ms) => setTimeout(fn, ms),
  clearTimer = (id) => clearTimeout(id),
}) {
  const state = reactive({
    ballMode: readKey(KEY_FLOAT_BALL) === '1',
    ballPos: { ...NO_POSITION },
    panelPos: { ...NO_POSITION },
    startupDone: false,
    restoredOnce: false,
    current: PANEL_FALLBACK_HEIGHT,
    target: PANEL_FALLBACK_HEIGHT,
    shown: PANEL_FALLBACK_HEIGHT,
  })

  let heightSetter = null
  let animating = false
  let animation = 0
  let measureTimer = null
  let keepInsideTimer = null
  let observing = false
  let switchTurn = 0
  let placingBall = 0
  let lastMoved = null
  let stopMoved = null
  let stopResized = null
  // The window's height as the window system last reported it (logical px), and the one outside
  // size already answered, so a height the window system keeps forcing is not fought in a loop.
  let reportedHeight = null
  let answeredOutside = null
  let disposed = false

  const setSize = (w, h) => win.setSize(new LogicalSize(w, h))
  const moveTo = (pos) => win.setPosition(new PhysicalPosition(pos.x, pos.y))

  // Positions

  function saveBallPosition(x, y) {
    const p = toStoredPoint(x, y)
    if (!p) return
    state.ballPos = p
    writeKey(KEY_FLOAT_BALL_POS, JSON.stringify(p))
    if (inShell) quietly(() => invoke('save_float_ball', p))
  }

  function savePanelPosition(x, y) {
    const p = toStoredPoint(x, y)
    if (!p) return
    state.panelPos = p
    writeKey(KEY_FLOAT_PANEL_POS, JSON.stringify(p))
  }

  async function loadBallPositionNative() {
    try {
      const p = parseNativeBall(await invoke('load_float_ball', {}))
      if (!p) return false
      state.ballPos = p
      logInfo('[float] 球位置读盘', { x: p.x, y: p.y })
      return true
    } catch {
      return false
    }
  }

  function loadBallPositionLocal() {
    const p = parseStoredPosition(readKey(KEY_FLOAT_BALL_POS))
    if (p) state.ballPos = p
  }

  async function ensureBallOnScreen() {
    if (!inShell || ballOnScreen(state.ballPos, []).action === 'skip') return
    try {
      const decision = ballOnScreen(state.ballPos, await win.availableMonitors())
      if (decision.action !== 'move') return
      logWarn('[float] 球位置越界，回落主屏右下角', { was: positionText(state.ballPos), to: positionText(decision.to) })
      saveBallPosition(decision.to.x, decision.to.y)
    } catch {
      // the position stays as it was
    }
  }

  async function keepInsideMonitor() {
    if (!inShell) return
    try {
      const monitor = await win.currentMonitor()
      if (!monitor) return
      const pos = await win.outerPosition()
      const size = await win.outerSize()
      const next = keepInside(pos, size, monitor)
      if (next) await moveTo(next)
    } catch {
      // the window stays where it is
    }
  }

  function scheduleKeepInside() {
    if (keepInsideTimer !== null) clearTimer(keepInsideTimer)
    keepInsideTimer = setTimer(() => {
      keepInsideTimer = null
      keepInsideMonitor()
    }, KEEP_INSIDE_DELAY_MS)
  }

  // Configure events also come when only the size changed; those are no moves.
  function onMoved(pos) {
    if (!state.startupDone || placingBall > 0 || disposed || !pos) return
    if (lastMoved && lastMoved.x === pos.x && lastMoved.y === pos.y) return
    lastMoved = { x: pos.x, y: pos.y }
    if (state.ballMode) {
      const flags = rootFlags() ?? {}
      if (flags.catWalking === '1' || flags.catBusy === '1') return
      saveBallPosition(pos.x, pos.y)
    } else {
      savePanelPosition(pos.x, pos.y)
    }
  }

  // The panel's height

  function setShown(h) {
    state.shown = h
  }

  function frame(run) {
    if (run !== animation) return
    if (disposed || !heightSetter || state.ballMode) {
      animating = false
      return
    }
    const step = heightStep(state.current, state.target)
    state.current = step.current
    if (step.set !== null) heightSetter(step.set)
    setShown(step.shown)
    if (step.done) {
      animating = false
      return
    }
    requestFrame(() => frame(run))
  }

  // A new target while an animation runs only changes where it heads.
  function animatePanelHeight(h) {
    state.target = h
    if (animating) return
    animating = true
    const run = ++animation
    requestFrame(() => frame(run))
  }

  function stopAnimation() {
    animation += 1
    animating = false
  }

  function measurePanelHeight() {
    try {
      return clampPanelHeight(measure())
    } catch {
      return null
    }
  }

  // Someone else sized the window (the main window restoring the float's geometry, the user):
  // the panel heads back to its content's height from where the window now is.
  function takeOutsideHeight() {
    if (animating || reportedHeight === null || !heightSetter) return
    if (Math.abs(reportedHeight - state.target) < 1) {
      answeredOutside = null
      return
    }
    if (answeredOutside !== null && Math.abs(reportedHeight - answeredOutside) < 1) return
    answeredOutside = reportedHeight
    state.current = reportedHeight
    state.target = reportedHeight
    setShown(Math.round(reportedHeight))
  }

  function scheduleMeasure() {
    if (measureTimer !== null) clearTimer(measureTimer)
    measureTimer = setTimer(() => {
      measureTimer = null
      if (state.ballMode || disposed) return
      takeOutsideHeight()
      const h = measurePanelHeight()
      if (h !== null && needsResize(h, state.target)) animatePanelHeight(h)
    }, MEASURE_DELAY_MS)
  }

  // Sizes arrive in physical px and late: the measure runs once they have settled.
  function onResized(size) {
    if (!state.startupDone || disposed || state.ballMode || !Number.isFinite(size?.height)) return
    const scale = Number(pixelRatio())
    reportedHeight = size.height / (Number.isFinite(scale) && scale > 0 ? scale : 1)
    scheduleMeasure()
  }

  function startSizeObserver() {
    if (observing) return
    observing = true
    try {
      observeContent(scheduleMeasure)
    } catch {
      // without an observer the height follows only the form switches
    }
  }

  // The panel's height setter: always 300 wide, then back inside the monitor.
  function installHeightSetter() {
    heightSetter = (h) => {
      quietly(async () => {
        await setSize(PANEL_WIDTH, h)
        scheduleKeepInside()
      })
    }
  }

  const setFloatGlass = (enabled) => (inShell ? quietly(() => invoke('set_float_glass', { enabled })) : undefined)

  // Set-up at mount; its own moves are not recorded.
  async function setup() {
    if (!inShell) return
    try {
      installHeightSetter()
      stopMoved = await quietly(() => win.onMoved((e) => onMoved(e?.payload)))
      stopResized = await quietly(() => win.onResized((e) => onResized(e?.payload)))
      const inner = innerHeight()
      const start = Number.isFinite(inner) && inner > 0 ? inner : PANEL_FALLBACK_HEIGHT
      state.current = start
      state.target = start
      setShown(start)
      if (!(await loadBallPositionNative())) loadBallPositionLocal()
      await ensureBallOnScreen()
      if (state.ballMode) {
        await quietly(() => win.setResizable(false))
        await setFloatGlass(false)
        await quietly(() => win.setShadow(false))
        const size = ballWindowSize(catForm())
        await quietly(() => setSize(size.width, size.height))
        if (canApply(state.ballPos)) {
          await quietly(() => moveTo(state.ballPos))
          await keepInsideMonitor()
        }
      } else {
        await quietly(() => win.setResizable(true))
        await setFloatGlass(true)
        const panel = parseStoredPosition(readKey(KEY_FLOAT_PANEL_POS))
        if (panel) state.panelPos = panel
        if (canApply(state.panelPos)) {
          await quietly(() => moveTo(state.panelPos))
          await keepInsideMonitor()
        }
      }
    } catch {
      heightSetter = null
    } finally {
      state.startupDone = true
    }
  }

  // Switches the form; the stored flag is written first, whatever happens after it.
  async function setBallMode(on) {
    writeKey(KEY_FLOAT_BALL, on ? '1' : '0')
    state.ballMode = on
    // The ball's sizes say nothing about the panel's.
    reportedHeight = null
    if (!inShell) return
    const turn = ++switchTurn
    const current = () => turn === switchTurn && !disposed
    try {
      if (on) {
        stopAnimation()
        // The resize reports the panel's corner as a move; that is not where the ball belongs.
        const spot = canApply(state.ballPos) ? { ...state.ballPos } : null
        placingBall += 1
        try {
          await win.setResizable(false)
          if (!current()) return
          await win.setAlwaysOnTop(true)
          await setFloatGlass(false)
          await win.setShadow(false)
          if (!current()) return
          const size = ballWindowSize(catForm())
          await setSize(size.width, size.height)
          if (spot && current()) await moveTo(spot)
        } finally {
          placingBall -= 1
        }
        return
      }
      await win.setResizable(true)
      const pos = await win.outerPosition()
      if (!current()) return
      saveBallPosition(pos.x, pos.y)
      await win.setAlwaysOnTop(panelOnTop())
      await setFloatGlass(true)
      await win.setShadow(true)
      await nextRender()
      if (!current()) return
      const h = measurePanelHeight() ?? PANEL_FALLBACK_HEIGHT
      await setSize(PANEL_WIDTH, h)
      state.current = h
      state.target = h
      setShown(h)
      if (!current()) return
      await keepInsideMonitor()
      startSizeObserver()
      scheduleMeasure()
    } catch {
      // the switch ends here; the window keeps what it had so far
    }
  }

  async function restorePositionOnShow() {
    if (!inShell || state.restoredOnce) return
    state.restoredOnce = true
    const pos = state.ballMode ? state.ballPos : state.panelPos
    if (canApply(pos)) await quietly(() => moveTo(pos))
    await keepInsideMonitor()
  }

  // The ball's size for the current cat form, when the window is the ball.
  async function resizeBall() {
    if (!inShell || !state.ballMode) return
    const size = ballWindowSize(catForm())
    await quietly(() => setSize(size.width, size.height))
  }

  function dispose() {
    disposed = true
    if (measureTimer !== null) clearTimer(measureTimer)
    if (keepInsideTimer !== null) clearTimer(keepInsideTimer)
    measureTimer = null
    keepInsideTimer = null
    if (typeof stopMoved === 'function') quietly(stopMoved)
    if (typeof stopResized === 'function') quietly(stopResized)
  }

  return {
    state,
    setup,
    setBallMode,
    saveBallPosition,
    savePanelPosition,
    loadBallPositionNative,
    loadBallPositionLocal,
    ensureBallOnScreen,
    keepInsideMonitor,
    scheduleKeepInside,
    scheduleMeasure,
    measurePanelHeight,
    animatePanelHeight,
    startSizeObserver,
    restorePositionOnShow,
    setFloatGlass,
    resizeBall,
    onMoved,
    onResized,
    dispose,
    hasHeightSetter: () => heightSetter !== null,
  }
}
