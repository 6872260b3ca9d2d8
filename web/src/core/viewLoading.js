// Views a window does not draw first stay out of its first load: each loads when first chosen,
// and all of them once the window has drawn its first frame, so that a later switch waits for none.
import { defineAsyncComponent } from 'vue'

// A hidden window gets no animation frames; its wait ends after `timeoutMs` all the same.
export const FIRST_FRAME_TIMEOUT_MS = 3000

// Runs `fn` once, in the task after the window's next frame has been drawn.
export function afterFirstFrame(fn, timeoutMs = FIRST_FRAME_TIMEOUT_MS) {
  let done = false
  const run = () => {
    if (done) return
    done = true
    clearTimeout(timer)
    fn()
  }
  const timer = setTimeout(run, timeoutMs)
  requestAnimationFrame(() => setTimeout(run, 0))
}

// `loaders`: name -> () => import(...). Answers load(name), which loads each at most once; a load
// that failed is tried again on the next call.
export function onceLoaders(loaders) {
  const loads = new Map()
  return (name) => {
    if (!loads.has(name)) {
      const p = loaders[name]().catch((err) => {
        loads.delete(name)
        throw err
      })
      loads.set(name, p)
    }
    return loads.get(name)
  }
}

// `loaders` as above. Answers the components by name, and `preload` to load every one of them now.
export function deferredViews(loaders) {
  const load = onceLoaders(loaders)
  const components = Object.fromEntries(Object.keys(loaders).map((n) => [n, defineAsyncComponent(() => load(n))]))
  const preload = () => Promise.allSettled(Object.keys(loaders).map(load))
  return { components, preload }
}
