// Destructive buttons that no dialog guards take two clicks: the first arms one key for a while,
// the second click on the same key acts.
import { onBeforeUnmount, ref } from 'vue'

export const ARM_MS = 3000

export function useArming(ms = ARM_MS) {
  const armed = ref(null)
  let timer = null

  function stopTimer() {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  function disarm() {
    stopTimer()
    armed.value = null
  }

  function arm(key = true) {
    disarm()
    armed.value = key
    timer = setTimeout(disarm, ms)
  }

  // Keeps the key armed with no time limit (a failed action: the next click retries at once).
  function hold() {
    stopTimer()
  }

  const isArmed = (key = true) => armed.value === key

  onBeforeUnmount(disarm)
  return { armed, arm, disarm, hold, isArmed }
}
