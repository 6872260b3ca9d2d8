// A view's own clock for relative dates: read every 60 s while mounted, and again whenever the
// window comes back to the front, so a day change during sleep shows at once.
import { onBeforeUnmount, ref } from 'vue'

export const CLOCK_TICK_MS = 60000

export function useClock(now = () => Date.now()) {
  const clock = ref(now())
  const tick = () => {
    clock.value = now()
  }
  const onVisible = () => {
    if (document.visibilityState !== 'hidden') tick()
  }
  const timer = setInterval(tick, CLOCK_TICK_MS)
  window.addEventListener('focus', tick)
  document.addEventListener('visibilitychange', onVisible)
  onBeforeUnmount(() => {
    clearInterval(timer)
    window.removeEventListener('focus', tick)
    document.removeEventListener('visibilitychange', onVisible)
  })
  return clock
}
