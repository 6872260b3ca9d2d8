// The desktop cat's state machine: one 40 ms tick that advances the cat and redraws it, the window
// sizes per mode kept on one bottom-centre point, the walks, strolls and flights that move the
// window, the idle actions, the eyes, and where the cat's place is remembered.
import { clipLabels, clipList } from './clips.js'
import { petBehavior, petBehaviorSummary } from './petBehavior.js'
import {
  SIT_SIZE,
  TICK_MS,
  TYPING_SIZE,
  atlasFrameFrom,
  canvasBacking,
  clipFrameAt,
  clipWindowSize,
  sleepWindowSize,
} from './petGeometry.js'
import { createPetInput } from './petInput.js'
import { createCursorPace, frameKey, gazeTarget, gazeText, smoothEyes, stepBlink } from './petLook.js'
import { createPetRoams } from './petRoam.js'
import { createTyping, keyboardLayout } from './petTyping.js'
import { typingFrameKey } from './petTypingDraw.js'
import { createQelDriver } from './qelDriver.js'

export const POSITION_KEY = 'tidlo-float-ball-pos'
export const EYES_POLL_MS = 160
export const SAVE_DELAY_MS = 350
// How long the window's place read for the eyes is trusted when the engine has not moved it.
export const PLACE_TRUST_MS = 1000
// The shortest time between two pictures that differ only in where the eyes look.
export const GAZE_FRAME_MS = 80
export const BLINK_FIRST_MS = 3500
export const FIRST_IDLE_MS = [20000, 40000]
export const QELU_GAP_MS = 20000

const SLEEP_AFTER_MS = petBehavior.sleepAfterIdleSec * 1000
const [COOLDOWN_MIN, COOLDOWN_MAX] = petBehavior.afterActionCooldown
const ROAMS = Object.freeze({ walk: 'walk', stroll: 'stroll', flyaround: 'flight' })
// One draw in [0, 1) against the weights in order; rounded so that the sums do not drift.
const IDLE_CUTS = (() => {
  const { qelu, walk, stroll } = petBehavior.idle
  const cut = (v) => Math.round(v * 1e6) / 1e6
  return { qelu: cut(qelu), walk: cut(qelu + walk), stroll: cut(qelu + walk + stroll) }
})()
const NO_QELU_FROM = new Set(['sleep', 'doze', 'wake', 'petclip', 'walk', 'stroll', 'flyaround', 'landing'])

const isSit = (w, h) => w === SIT_SIZE.width && h === SIT_SIZE.height

export function cutText(err, max) {
  return String(err?.message ?? err).slice(0, max)
}

export function createPetEngine(deps) {
  const now = deps.now ?? (() => Date.now())
  const random = deps.random ?? Math.random
  const { win, log, marks } = deps
  const created = now()

  const pet = {
    state: 'sit',
    frame: 0,
    stateStart: created,
    canvas: { w: SIT_SIZE.width, h: SIT_SIZE.height },
    pack: null,
    clip: null,
    blink: { next: created + BLINK_FIRST_MS, start: null, phase: 0 },
    eyes: { tx: 0, ty: 0, px: 0, py: 0, tiltTarget: 0, tilt: 0 },
    walk: null,
    stroll: null,
    flight: null,
    headHop: null,
    flyImages: new Map(),
    menu: { open: false, page: 'main', saved: null },
    lastActivity: created,
    nextIdleAt: created + FIRST_IDLE_MS[0] + random() * (FIRST_IDLE_MS[1] - FIRST_IDLE_MS[0]),
    firstIdleDone: false,
    lift: { end: 0 },
    // the size asked last starts as the one the host gave the window
    asked: { width: SIT_SIZE.width, height: SIT_SIZE.height },
    anchor: null,
    sitPos: null,
    saved: null,
    lastQeluAt: null,
  }

  let alive = false
  let started = false
  let tickTimer = null
  let pollTimer = null
  let saveTimer = null
  let settleTimer = null
  let chain = Promise.resolve()
  let tickWarned = false
  let lastDrawn = null
  let lastStill = null
  let lastDrawnAt = -Infinity
  let lastGaze = null
  let shownState = null
  let thenAfterWake = null
  let polling = false
  const cursorPace = createCursorPace()
  let placeForEyes = null
  const stops = []
  // Positions the engine itself asked for, so their moved events are not taken as drags.
  const ownMoves = []

  const core = {
    pet,
    deps,
    now,
    random,
    setState,
    resizeKeepingBottom,
    scheduleSavePosition,
    moveWindow,
    wakePet,
    startDoze,
    playClip,
    toSit,
    isOwnMove,
    setOwnSize,
    readPosition,
    setMark,
    setCanvas,
    viewMenu,
    alive: () => alive,
  }
  const roams = createPetRoams(core)
  const { startWalk, walkStep, endWalk, endRoam, startStroll, strollStep, startFlyAround, flightStep } = roams
  Object.assign(core, { endWalk, endRoam, startFlyAround })
  const input = createPetInput(core)
  const typing = createTyping({
    pet,
    now,
    invoke: deps.invoke,
    log,
    isTypingOn: deps.isTypingOn ?? (() => false),
    ops: {
      setState,
      resizeKeepingBottom,
      wakePet,
      moveWindow,
      scheduleSavePosition,
      placeOverSitPosition,
      scaleFactor: () => win.scaleFactor(),
      pounce: (x, y) => qel.pounceQel(x, y),
    },
  })
  // the companions' windows, by label, and sends to one of them
  const qel = createQelDriver({
    pet,
    win,
    log,
    qelSize: deps.qelSize,
    windows: deps.windows,
    send: deps.send,
    keyboardRect: () => typing.keyboardRect(),
  })

  // The view's marks

  function viewState() {
    if (shownState === pet.state) return
    shownState = pet.state
    deps.view?.state(pet.state)
  }

  function viewGaze() {
    const text = gazeText(pet.eyes)
    if (text === lastGaze) return
    lastGaze = text
    deps.view?.gaze(text)
  }

  function viewMenu() {
    deps.view?.menu({ open: pet.menu.open, page: pet.menu.page })
  }

  function setMark(name, on) {
    if (on) marks[name] = '1'
    else delete marks[name]
  }

  // Any state change drops a roam the new state does not continue, so its mark never outlives it.
  function setState(state) {
    for (const [roamState, field] of Object.entries(ROAMS)) {
      if (state !== roamState && pet[field]) {
        pet[field] = null
        setMark('catWalking', false)
      }
    }
    pet.state = state
    viewState()
  }

  // Canvas and window

  function setCanvas(w, h) {
    pet.canvas = { w, h }
    const canvas = deps.canvas
    const b = canvasBacking(w, h, deps.devicePixelRatio?.() ?? 1)
    if (canvas.width !== b.width) canvas.width = b.width
    if (canvas.height !== b.height) canvas.height = b.height
    canvas.style.width = `${w}px`
    canvas.style.height = `${h}px`
    canvas.getContext('2d')?.setTransform(b.scale, 0, 0, b.scale, 0, 0)
    lastDrawn = null
  }

  function rememberOwnMove(x, y) {
    const at = now()
    placeForEyes = null
    while (ownMoves.length > 0 && (ownMoves.length >= 64 || at - ownMoves[0].at > 2000)) ownMoves.shift()
    ownMoves.push({ x, y, at })
  }

  // A moved event at a place the engine set is its own; the window reports a place a pixel off
  // when the scale does not divide it.
  function isOwnMove(pos) {
    const i = ownMoves.findIndex((p) => Math.abs(p.x - pos.x) <= 2 && Math.abs(p.y - pos.y) <= 2)
    if (i < 0) return false
    ownMoves.splice(0, i + 1)
    return true
  }

  // A resize reports the window where it stands; that is no move either.
  async function setOwnSize(width, height, at) {
    rememberOwnMove(at.x, at.y)
    await win.setSize(width, height)
  }

  function moveWindow(x, y) {
    rememberOwnMove(x, y)
    return Promise.resolve()
      .then(() => win.setPosition(x, y))
      .catch(() => {})
  }

  function readPosition() {
    return win.outerPosition()
  }

  function resizeKeepingBottom(width, height) {
    if (pet.menu.open) return Promise.resolve()
    setMark('catBusy', !isSit(width, height))
    if (pet.asked.width === width && pet.asked.height === height) {
      setCanvas(width, height)
      return chain
    }
    const before = pet.asked
    pet.asked = { width, height }
    setCanvas(width, height)
    chain = chain.then(async () => {
      try {
        const p = await readPosition()
        const f = await win.scaleFactor()
        pet.anchor ??= { x: p.x + (before.width * f) / 2, y: p.y + before.height * f }
        await setOwnSize(width, height, p)
        const x = Math.round(pet.anchor.x - (width * f) / 2)
        const y = Math.round(pet.anchor.y - height * f)
        rememberOwnMove(x, y)
        await win.setPosition(x, y)
        if (isSit(width, height)) {
          pet.anchor = null
          scheduleSavePosition()
        }
      } catch {
        // the window keeps whatever it got; the next resize starts from there
      }
    })
    return chain
  }

  // Where the typing-size window goes when typing starts after a roam was cut short: its bottom
  // centre on that of the last sit-size window.
  function placeOverSitPosition(width, height, f) {
    const s = pet.sitPos
    pet.anchor = null
    if (!s) return Promise.resolve()
    const x = Math.round(s.x + ((SIT_SIZE.width - width) * f) / 2)
    const y = Math.round(s.y + (SIT_SIZE.height - height) * f)
    return moveWindow(x, y)
  }

  // Position saving

  function mayStorePosition() {
    return marks.catWalking !== '1' && !input.pressed() && isSit(pet.asked.width, pet.asked.height)
  }

  async function savePetPosition() {
    if (!mayStorePosition()) return
    let p
    try {
      p = await readPosition()
    } catch {
      return
    }
    if (!mayStorePosition()) return
    const text = JSON.stringify({ x: p.x, y: p.y })
    if (text === pet.saved) return
    pet.saved = text
    pet.sitPos = { x: p.x, y: p.y }
    deps.writeKey(POSITION_KEY, text)
    try {
      await deps.invoke('save_float_ball', { x: p.x, y: p.y })
    } catch {
      // the local copy is already written
    }
    log.info('[cat] 记住球位置', { x: p.x, y: p.y })
  }

  function scheduleSavePosition() {
    if (saveTimer !== null) clearTimeout(saveTimer)
    saveTimer = setTimeout(() => {
      saveTimer = null
      savePetPosition()
    }, SAVE_DELAY_MS)
  }

  // Sleeping and waking

  function cancelBlink() {
    pet.blink.start = null
    pet.blink.phase = 0
  }

  function startDoze() {
    if (pet.state === 'doze' || pet.state === 'sleep' || pet.state === 'wake') return
    setState('doze')
    pet.stateStart = now()
    pet.frame = 0
    cancelBlink()
    const size = sleepWindowSize()
    log.info('[cat] 进入入睡过渡', { w: size.width, h: size.height })
    resizeKeepingBottom(size.width, size.height)
  }

  function startSleep() {
    setState('sleep')
    pet.stateStart = now()
    pet.frame = 56
    cancelBlink()
    const size = sleepWindowSize()
    resizeKeepingBottom(size.width, size.height)
  }

  function wakePet(then) {
    thenAfterWake = then ?? null
    setState('wake')
    pet.stateStart = now()
    pet.frame = 57
    pet.lastActivity = now()
    const size = sleepWindowSize()
    resizeKeepingBottom(size.width, size.height)
  }

  function toSit() {
    setState('sit')
    pet.frame = 0
    pet.clip = null
    return resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
  }

  // Clips and idle actions

  async function playClip(name, returnState = 'sit') {
    const def =
      name === undefined ? clipList[Math.floor(random() * clipList.length)] : clipList.find((c) => c.name === name)
    if (!def) return false
    try {
      const images = {}
      for (const file of new Set(def.frames.map((fr) => fr.file))) {
        const picture = await deps.loadSheet(file)
        if (!picture) return false
        images[file] = picture
      }
      if (!alive) return false
      pet.clip = { def, images, divisor: def.name === 'body_qelv' ? 1.6 : 1, returnState, ending: false }
      setState(returnState === 'landing' ? 'landing' : 'petclip')
      pet.frame = 0
      pet.stateStart = now()
      const size = clipWindowSize(def)
      await resizeKeepingBottom(size.width, size.height)
      log.info('[cat] 播放动作', {
        clip: def.name,
        label: clipLabels[def.name] ?? def.name,
        win: `${size.width}x${size.height}`,
      })
      return true
    } catch (err) {
      log.warn('[cat] 动作播放失败', cutText(err, 160))
      return false
    }
  }

  function finishClip(t) {
    const clip = pet.clip
    const back = clip.returnState === 'typing' ? 'typing' : 'sit'
    pet.clip = null
    typing.clipEnded()
    setState(back)
    pet.frame = 0
    if (back === 'typing') resizeKeepingBottom(TYPING_SIZE.width, TYPING_SIZE.height)
    else resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
    pet.nextIdleAt = t + COOLDOWN_MIN + random() * (COOLDOWN_MAX - COOLDOWN_MIN)
  }

  function clipStep(t) {
    const clip = pet.clip
    if (!clip) return
    const { index, done } = clipFrameAt(clip.def, (t - pet.stateStart) / clip.divisor)
    pet.frame = index
    if (!done || clip.ending) return
    clip.ending = true
    if (clip.def.name === 'body_qelv') {
      // the tail swish always ends with the balls coming home; without them it simply ends
      playClip('qelin', clip.returnState).then((ok) => {
        if (!ok && pet.clip === clip) finishClip(now())
      })
      return
    }
    finishClip(t)
  }

  function pickIdleAction(t) {
    if (petBehavior.firstIdleIsPetClip && !pet.firstIdleDone) {
      pet.firstIdleDone = true
      pet.nextIdleAt = t + petBehavior.idleMinSec * 1000
      log.info('[cat] 闲置动作', { kind: 'pet', first: true, clips: clipList.length })
      playClip()
      return
    }
    const r = random()
    pet.nextIdleAt = t + (petBehavior.idleMinSec + random() * (petBehavior.idleMaxSec - petBehavior.idleMinSec)) * 1000
    if (r < IDLE_CUTS.qelu) releaseQelu(t)
    else if (r < IDLE_CUTS.walk) startWalk(t)
    else if (r < IDLE_CUTS.stroll) startStroll()
    else {
      log.info('[cat] 闲置动作', { kind: 'pet', clips: clipList.length, r: Math.round(r * 100) / 100 })
      playClip()
    }
  }

  async function releaseQelu(t) {
    if (pet.lastQeluAt !== null && t - pet.lastQeluAt < QELU_GAP_MS) return
    if (NO_QELU_FROM.has(pet.state)) return
    pet.lastQeluAt = t
    const from = pet.state
    if (await playClip('body_qelout')) log.info('[cat] Qelu出现', { from })
    else log.warn('[cat] Qelu素材不可用', 'body_qelout')
  }

  // The tick

  function liftStep(t) {
    pet.frame = Math.floor((t - pet.stateStart) / 83) % 14
    if (t <= pet.lift.end) return
    toSit()
    if (settleTimer !== null) clearTimeout(settleTimer)
    settleTimer = setTimeout(() => {
      settleTimer = null
      scheduleSavePosition()
    }, 500)
  }

  function sleepChainStep(t, first, onDone) {
    const atlas = pet.pack?.manifest?.cat?.sleepchain
    if (!atlas) {
      onDone()
      return
    }
    const { cell, done } = atlasFrameFrom(atlas, first, t - pet.stateStart)
    pet.frame = cell
    if (done) onDone()
  }

  function afterWake() {
    setState('sit')
    pet.frame = 0
    pet.lastActivity = now()
    resizeKeepingBottom(SIT_SIZE.width, SIT_SIZE.height)
    const then = thenAfterWake
    thenAfterWake = null
    if (then) {
      log.info('[cat] 睡醒后执行排队指令')
      then()
    }
  }

  const STEPS = {
    walk: walkStep,
    stroll: strollStep,
    flyaround: flightStep,
    landing: clipStep,
    petclip: clipStep,
    lift: liftStep,
    doze: (t) => sleepChainStep(t, 0, startSleep),
    sleep: () => (pet.frame = 56),
    wake: (t) => sleepChainStep(t, 57, afterWake),
  }

  function petTick(t) {
    if (pet.menu.open) return
    stepBlink(pet.blink, pet.state === 'sit', t, random)
    if (pet.state === 'sit' && t - pet.lastActivity > SLEEP_AFTER_MS) startDoze()
    STEPS[pet.state]?.(t)
    typing.tick(t)
    qel.tick(t)
    if (pet.state === 'sit' && t >= pet.nextIdleAt) pickIdleAction(t)
    if (pet.headHop && t >= pet.headHop.end) pet.headHop = null
    smoothEyes(pet.eyes, pet.state === 'sit')
    viewGaze()
  }

  // typing and rest without a keyboard in the pack are drawn as sit, and keyed as sit
  function drawsKeyboard() {
    return (pet.state === 'typing' || pet.state === 'rest') && keyboardLayout(pet.pack, pet.canvas) !== null
  }

  function drawPet(t) {
    if (!pet.pack) return
    // an unchanged picture is not drawn again
    const typing = drawsKeyboard()
    const key = typing ? typingFrameKey(pet, t) : frameKey(pet, t, deps.qelSize())
    if (key === lastDrawn) return
    // eyes following a moving pointer are redrawn at half the tick rate
    const still = typing ? key : frameKey(pet, t, deps.qelSize(), false)
    if (still === lastStill && t - lastDrawnAt < GAZE_FRAME_MS) return
    const ctx = deps.canvas.getContext('2d')
    if (!ctx) return
    lastDrawn = key
    lastStill = still
    lastDrawnAt = t
    deps.drawPet(ctx, pet, t, { qelSize: deps.qelSize(), drawQel: deps.qel.drawQel })
  }

  function petFrame() {
    if (!alive) return
    const t = now()
    try {
      petTick(t)
      drawPet(t)
    } catch (err) {
      if (tickWarned) return
      tickWarned = true
      log.warn('[cat] 渲染异常', cutText(err, 160))
    }
  }

  // Eyes

  // Each read is a call into the program; the place only changes when the window moves.
  async function windowPlaceForEyes() {
    const t = now()
    if (placeForEyes && t - placeForEyes.at < PLACE_TRUST_MS) return placeForEyes
    const [p, f] = await Promise.all([readPosition(), win.scaleFactor()])
    placeForEyes = { p, f, at: t }
    return placeForEyes
  }

  async function pollCursor() {
    const e = pet.eyes
    if (pet.state !== 'sit' || deps.hidden?.() || pet.menu.open) {
      e.tx = 0
      e.ty = 0
      return
    }
    if (polling || !cursorPace.due()) return
    polling = true
    try {
      const c = await deps.invoke('cursor_pos')
      if (!c) return
      cursorPace.seen(c)
      const { p, f } = await windowPlaceForEyes()
      if (pet.state !== 'sit') return
      const aim = gazeTarget(c, p, pet.canvas, f)
      e.tx = aim.tx
      e.ty = aim.ty
      if (aim.tiltTarget !== null) e.tiltTarget = aim.tiltTarget
    } catch {
      // no reading this time
    } finally {
      polling = false
    }
  }

  // Page events

  // Every key or mouse press anywhere wakes a sleeping cat and restarts the idle clock; accepted
  // keys type along. Nothing of it while the page menu is open.
  function onKey(payload) {
    if (pet.menu.open) return
    typing.onKeyEvent(payload)
  }

  function onHidden() {
    pet.lastActivity = now()
  }

  async function keep(register) {
    try {
      const stop = await register()
      if (typeof stop !== 'function') return
      if (alive) stops.push(stop)
      else stop()
    } catch {
      // a listener that cannot be installed is left out
    }
  }

  // Mount and unmount

  async function mount() {
    alive = true
    setCanvas(SIT_SIZE.width, SIT_SIZE.height)
    const pack = await deps.loadPack()
    if (!alive) return
    if (!pack) {
      deps.emit('unavailable')
      return
    }
    pet.pack = pack
    started = true
    tickTimer = setInterval(petFrame, TICK_MS)
    log.info('[cat] 猫引擎启动', { pack: pack.manifest?.version })
    if (!pet.sitPos && isSit(pet.asked.width, pet.asked.height)) {
      try {
        const p = await readPosition()
        pet.sitPos ??= { x: p.x, y: p.y }
      } catch {
        // learnt at the first save instead
      }
    }
    if (!alive) return
    stops.push(deps.onVisibility?.((hidden) => hidden && onHidden()) ?? (() => {}))
    await keep(() => deps.listen('tidlo-key', onKey))
    await keep(() => deps.listen('tidlo-cat-typing-changed', (on) => typing.onTypingChanged(on)))
    await keep(() => deps.listen('cat-menu-action', (payload) => input.onMenuAction(payload)))
    await keep(() => win.onMoved((pos) => input.onMoved(pos)))
    if (!alive) return
    let ok = false
    try {
      ok = await deps.qel.loadQelSprites()
    } catch {
      ok = false
    }
    if (!alive) return
    log.info('[cat] Qelu素材加载', { ok })
    log.info('[cat] 动作频率口径', petBehaviorSummary)
    pet.lastActivity = now()
    pollTimer = setInterval(pollCursor, EYES_POLL_MS)
    viewState()
    typing.startWatch()
  }

  function unmount() {
    const wasStarted = started
    alive = false
    started = false
    if (tickTimer !== null) clearInterval(tickTimer)
    if (pollTimer !== null) clearInterval(pollTimer)
    if (saveTimer !== null) clearTimeout(saveTimer)
    if (settleTimer !== null) clearTimeout(settleTimer)
    tickTimer = pollTimer = saveTimer = settleTimer = null
    input.stop()
    typing.stop()
    qel.stop()
    if (wasStarted) savePetPosition()
    for (const stop of stops.splice(0)) {
      try {
        stop()
      } catch {
        // already gone
      }
    }
  }

  return {
    pet,
    mount,
    unmount,
    petTick,
    drawPet,
    resizeKeepingBottom,
    placeOverSitPosition,
    playClip,
    startDoze,
    startSleep,
    wakePet,
    pickIdleAction,
    releaseQelu,
    startWalk,
    startStroll,
    startFlyAround,
    savePetPosition,
    scheduleSavePosition,
    pollCursor,
    onKey,
    enterTyping: typing.enterTyping,
    ...input.api,
  }
}
