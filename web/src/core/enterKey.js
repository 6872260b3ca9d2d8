// The Enter that picks an input-method candidate arrives after the composition has ended (the key
// release always, in some engines the press too); it must not also submit what was typed so far.
export const COMPOSITION_GRACE_MS = 150

export function createEnterGuard(now = () => Date.now()) {
  let composing = false
  let endedAt = -Infinity
  return {
    compositionStart() {
      composing = true
    },
    compositionEnd() {
      composing = false
      endedAt = now()
    },
    isSubmitEnter(event) {
      if (event?.key !== 'Enter') return false
      if (composing || event.isComposing || event.keyCode === 229) return false
      return now() - endedAt > COMPOSITION_GRACE_MS
    },
  }
}
