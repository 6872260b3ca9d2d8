// What the user does to the cat: presses, clicks, double-clicks, carrying it about, the menu the
// cat draws in its own window, and the actions of the native pet menu.
import { LIFT_SCALE, MENU_SIZE, SIT_SIZE, atlasWindowSize } from './petGeometry.js'
import { menuPlacement, needsAwakeCat, restoredSize } from './petMenu.js'
import { setQelSize } from './qelSprites.js'

export const DRAG_START_PX = 4
export const CLICK_SLOP_PX = 5
export const FOLLOW_MS = 16
export const SETTLE_MS = 700
export const HEAD_HOP_MS = 2600
const NEVER = Number.MAX_SAFE_INTEGER
const NOT_CARRIED = new Set(['typing', 'rest', 'sleep', 'doze'])
const WOKEN_BY_PRESS = new Set(['sleep', 'wake', 'doze'])
const DROPS_CLIP = new Set(['lift', 'petclip', 'landing', 'stroll', 'flyaround'])
const ROAM_RECORDS = new Set(['stroll', 'flyaround', 'landing'])

const cut = (err, max) => String(err?.message ?? err).slice(0, max)

export function createPetInput(core) {
  const { pet, deps, now } = core
  const { win, log } = deps
  const drag = {
    pressed: false,
    dragging: false,
    press: null,
    wokeOnPress: false,
    start: null,
    followTimer: null,
    following: false,
    lastFollow: null,
  }

  // Pressing and clicking

  function pointerDown(event) {
    if (pet.menu.open || event.button !== 0) return
    drag.press = { x: event.clientX, y: event.clientY }
    drag.pressed = true
    drag.dragging = false
    pet.lastActivity = now()
    drag.wokeOnPress = WOKEN_BY_PRESS.has(pet.state)
    const state = pet.state
    if (state === 'sleep') core.wakePet()
    else if (state === 'doze' || state === 'wake') core.toSit()
    else if (DROPS_CLIP.has(state)) {
      if (ROAM_RECORDS.has(state)) {
        core.endRoam()
        core.scheduleSavePosition()
      }
      core.toSit()
    } else if (state === 'walk') core.endWalk()
  }

  function pointerMove(event) {
    if (pet.menu.open) return
    pet.lastActivity = now()
    if (!drag.pressed || drag.dragging || !drag.press) return
    const dx = Math.abs(event.clientX - drag.press.x)
    const dy = Math.abs(event.clientY - drag.press.y)
    if (dx >= DRAG_START_PX || dy >= DRAG_START_PX) startLift()
  }

  function pointerUp(event) {
    if (pet.menu.open || !drag.pressed) return
    const near =
      drag.press &&
      Math.abs(event.clientX - drag.press.x) <= CLICK_SLOP_PX &&
      Math.abs(event.clientY - drag.press.y) <= CLICK_SLOP_PX
    if (!drag.dragging && near) {
      drag.pressed = false
      if (drag.wokeOnPress) drag.wokeOnPress = false
      else deps.emit('expand')
      return
    }
    drag.wokeOnPress = false
    endLift()
  }

  function pointerCancel() {
    if (drag.pressed) endLift()
  }

  function doubleClick() {
    if (pet.menu.open) return
    if (pet.state === 'sleep') core.wakePet()
    pet.lastActivity = now()
  }

  // Carrying

  function stopFollower() {
    if (drag.followTimer !== null) clearInterval(drag.followTimer)
    drag.followTimer = null
    drag.following = false
  }

  // Lifted, or lifted again after settling in mid-air; it settles once the window stops moving.
  function carried(t) {
    pet.anchor = null
    if (pet.state !== 'lift') {
      core.setState('lift')
      pet.frame = 0
      pet.stateStart = t
    }
    pet.lift.end = t + SETTLE_MS
  }

  async function cursor() {
    try {
      return await deps.invoke('cursor_pos')
    } catch {
      return null
    }
  }

  async function follow() {
    if (!drag.pressed) {
      stopFollower()
      return
    }
    if (drag.following) return
    drag.following = true
    try {
      const c = await cursor()
      const s = drag.start
      if (!c || !drag.pressed || !s || drag.start !== s) return
      const x = Math.trunc(s.win.x + c.x * s.f - s.cursor.x)
      const y = Math.trunc(s.win.y + c.y * s.f - s.cursor.y)
      if (drag.lastFollow && drag.lastFollow.x === x && drag.lastFollow.y === y) return
      drag.lastFollow = { x, y }
      core.moveWindow(x, y)
      if (!NOT_CARRIED.has(pet.state)) carried(now())
    } finally {
      drag.following = false
    }
  }

  // The release may come during any of the waits: after each one a released cat is left alone.
  async function startLift() {
    drag.dragging = true
    pet.anchor = null
    core.setState('lift')
    pet.frame = 0
    pet.stateStart = now()
    pet.lift.end = NEVER
    const atlas = pet.pack?.manifest?.cat?.lift
    const size = atlas ? atlasWindowSize(atlas, LIFT_SCALE) : SIT_SIZE
    if (size.width !== pet.asked.width || size.height !== pet.asked.height) {
      await core.resizeKeepingBottom(size.width, size.height)
    }
    if (!drag.pressed) return
    const c = await cursor()
    if (!c || !drag.pressed) return
    let p
    let f
    try {
      p = await core.readPosition()
      f = await win.scaleFactor()
    } catch {
      return
    }
    if (!drag.pressed) return
    drag.start = { cursor: { x: c.x * f, y: c.y * f }, win: { x: p.x, y: p.y }, f }
    drag.lastFollow = { x: p.x, y: p.y }
    pet.anchor = null
    stopFollower()
    drag.followTimer = setInterval(follow, FOLLOW_MS)
  }

  function endLift() {
    stopFollower()
    drag.start = null
    if (pet.state === 'lift') pet.lift.end = now() + SETTLE_MS
    drag.pressed = false
    drag.dragging = false
    core.scheduleSavePosition()
  }

  // Moved by something other than the engine while the button is held: the cat is being carried.
  function onMoved(pos) {
    if (!pos || core.isOwnMove(pos)) return
    if (!drag.pressed || NOT_CARRIED.has(pet.state)) return
    carried(now())
  }

  // The page menu

  function contextMenu() {
    if (pet.menu.open) return closePetMenu()
    return openPetMenu()
  }

  async function openPetMenu() {
    try {
      const [position, size, scale] = await Promise.all([core.readPosition(), win.outerSize(), win.scaleFactor()])
      let monitor = null
      try {
        monitor = await win.currentMonitor()
      } catch {
        monitor = null
      }
      const place = menuPlacement({ position, size, scale, monitor })
      pet.menu.saved = { x: position.x, y: position.y, width: size.width, height: size.height, scale }
      // a roam under way ends here, so nothing holds back saving the place afterwards
      core.endRoam()
      core.setState('sit')
      pet.frame = 0
      pet.clip = null
      pet.menu.page = 'main'
      pet.menu.open = true
      // the menu's place is not the cat's: the float page must not store it as the ball's
      core.setMark('catBusy', true)
      core.setCanvas(MENU_SIZE.width, MENU_SIZE.height)
      pet.asked = { width: MENU_SIZE.width, height: MENU_SIZE.height }
      pet.anchor = null
      core.viewMenu()
      await core.setOwnSize(MENU_SIZE.width, MENU_SIZE.height, position)
      await core.moveWindow(place.x, place.y)
      log.info('[cat] 打开右键菜单', { x: place.x, y: place.y, sf: scale })
    } catch (err) {
      log.warn('[cat] 打开右键菜单失败', cut(err, 140))
    }
  }

  async function closePetMenu() {
    if (!pet.menu.open) return
    pet.menu.open = false
    const saved = pet.menu.saved
    pet.menu.saved = null
    const size = restoredSize(saved)
    core.setCanvas(size.width, size.height)
    // the next resize starts from the size the window gets back
    pet.asked = { width: size.width, height: size.height }
    pet.anchor = null
    core.setMark('catBusy', size.width !== SIT_SIZE.width || size.height !== SIT_SIZE.height)
    core.viewMenu()
    try {
      const at = await core.readPosition()
      await core.setOwnSize(size.width, size.height, at)
      if (saved) await core.moveWindow(saved.x, saved.y)
    } catch {
      // the window stays as it is
    }
  }

  function menuBack() {
    if (!pet.menu.open) return
    pet.menu.page = 'main'
    core.viewMenu()
  }

  function itemAction(id) {
    if (id === 'fly') return () => core.startFlyAround()
    if (id === 'qelhead') {
      return () => {
        if (pet.state !== 'sit') return
        const t = now()
        pet.headHop = { start: t, end: t + HEAD_HOP_MS }
      }
    }
    const name = id.slice('clip:'.length)
    return () => core.playClip(name)
  }

  async function runCommand(id, command) {
    try {
      await deps.invoke(command)
    } catch (err) {
      log.warn('[cat] 菜单动作失败', `${id} ${cut(err, 100)}`)
    }
  }

  async function onPetMenuItem(id) {
    if (typeof id !== 'string') return
    if (id === 'clips' || id === 'qelsize') {
      pet.menu.page = id
      core.viewMenu()
      return
    }
    if (id.startsWith('qel:')) {
      const size = Number(id.slice(4))
      setQelSize(size)
      await closePetMenu()
      log.info('[cat] Qelu尺寸', { size })
      return
    }
    await closePetMenu()
    if (id === 'expand') deps.emit('expand')
    else if (id === 'sleep') core.startDoze()
    else if (id === 'wake') core.wakePet()
    else if (needsAwakeCat(id)) {
      const action = itemAction(id)
      if (pet.state === 'sleep' || pet.state === 'doze') core.wakePet(action)
      else action()
    } else if (id === 'settings') await runCommand(id, 'cat_open_settings')
    else if (id === 'hide') await runCommand(id, 'cat_hide_window')
  }

  // The native pet menu

  function onMenuAction(payload) {
    if (typeof payload !== 'string') return
    if (payload === 'expand') deps.emit('expand')
    else if (payload === 'sleep') core.startDoze()
    else if (payload === 'wake') core.wakePet()
    else if (payload === 'petclip:fly') core.startFlyAround()
    else if (payload.startsWith('petclip:')) core.playClip(payload.slice('petclip:'.length))
  }

  function stop() {
    stopFollower()
    drag.pressed = false
    drag.dragging = false
  }

  return {
    pressed: () => drag.pressed,
    onMoved,
    onMenuAction,
    stop,
    api: {
      pointerDown,
      pointerMove,
      pointerUp,
      pointerCancel,
      doubleClick,
      contextMenu,
      startLift,
      endLift,
      openPetMenu,
      closePetMenu,
      menuBack,
      onPetMenuItem,
      onMenuAction,
      drag,
    },
  }
}
