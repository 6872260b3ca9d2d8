// A view's listeners that outlive a single call: all are stopped when the view goes, and one
// whose registration finishes after that is stopped at once.
import { onBeforeUnmount } from 'vue'
import { attempt } from './attempt.js'
import { onPageEvent } from './events.js'

export function usePageListeners() {
  const stops = []
  let alive = true

  function keep(stop) {
    if (alive) stops.push(stop)
    else attempt(stop)
  }

  async function listen(event, handler) {
    keep(await onPageEvent(event, handler))
  }

  onBeforeUnmount(() => {
    alive = false
    for (const stop of stops.splice(0)) attempt(stop)
  })

  return { keep, listen, alive: () => alive }
}
