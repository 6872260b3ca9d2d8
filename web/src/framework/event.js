import { bridgeListen, bridgeUnlisten, invoke } from './core.js'

// Resolves with a function that removes the listener; calling it more than once is harmless.
export async function listen(event, handler) {
  const id = await bridgeListen(event, handler)
  let active = true
  return () => {
    if (!active) return Promise.resolve()
    active = false
    return bridgeUnlisten(event, id)
  }
}

export async function once(event, handler) {
  let fired = false
  let unlisten = null
  const stop = () => (unlisten ? unlisten() : Promise.resolve())
  unlisten = await listen(event, (e) => {
    if (fired) return
    fired = true
    stop().catch(() => {})
    handler(e)
  })
  if (fired) stop().catch(() => {})
  return stop
}

export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload })
}

export function emitTo(target, event, payload) {
  return invoke('plugin:event|emit_to', { target, event, payload })
}
