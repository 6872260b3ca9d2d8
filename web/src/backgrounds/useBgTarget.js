// A window's view of one background target: its configuration and the address to draw it with,
// refreshed whenever any window changes the targets.
import { computed, getCurrentInstance, onBeforeUnmount, onMounted, ref } from 'vue'
import { onPageEvent } from '../core/events.js'
import { releaseBgImageUrl, resolveBgImageUrl } from './cache.js'
import { BG_TARGETS_CHANGED, getBgTarget } from './config.js'
import { safeBgUrl } from './safeUrl.js'

export function useBgTarget(target) {
  const cfg = ref(getBgTarget(target))
  const url = ref('')
  // Addresses this hook has handed out. A replaced one is kept until unmount: the floating panel
  // may still be drawing it. Cache addresses are shared per picture, so this stays one per picture.
  const held = new Set()
  let seq = 0
  let alive = true

  async function reload() {
    const mine = ++seq
    const next = getBgTarget(target)
    cfg.value = next
    const resolved = await resolveBgImageUrl(next.image)
    if (!alive || mine !== seq) {
      releaseBgImageUrl(resolved)
      return
    }
    if (held.has(resolved)) releaseBgImageUrl(resolved)
    else if (resolved) held.add(resolved)
    url.value = resolved
  }

  const onWindowEvent = () => {
    reload()
  }
  let unlisten = null

  function start() {
    reload()
    window.addEventListener(BG_TARGETS_CHANGED, onWindowEvent)
    onPageEvent(BG_TARGETS_CHANGED, () => reload()).then((stop) => {
      if (alive) unlisten = stop
      else stop()
    })
  }

  function stop() {
    alive = false
    window.removeEventListener(BG_TARGETS_CHANGED, onWindowEvent)
    if (unlisten) unlisten()
    unlisten = null
    for (const u of held) releaseBgImageUrl(u)
    held.clear()
  }

  if (getCurrentInstance()) {
    onMounted(start)
    onBeforeUnmount(stop)
  }

  return { url, cfg, reload, start, stop }
}

// The main window's background as its frame layer takes it ({ image, blur, dim, glass } with the
// picture's address, or null without a picture). It follows the cloud copy the start applies.
export function useMainBackground() {
  const bg = useBgTarget('main')
  return computed(() => {
    const cfg = bg.cfg.value
    const image = safeBgUrl(bg.url.value)
    return image && cfg ? { image, blur: cfg.blur, dim: cfg.dim, glass: cfg.glass } : null
  })
}
