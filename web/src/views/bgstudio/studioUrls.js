// Object URLs the studio made itself: drawable ones only, released when no longer shown and at unmount.
import { safeBgUrl } from '../../backgrounds/safeUrl.js'

function revoke(url) {
  try {
    URL.revokeObjectURL(url)
  } catch {
    // already gone
  }
}

// inUse(url) says whether the view still shows a URL, so forgetting it must wait.
export function createStudioUrls(inUse) {
  const own = new Set()
  return {
    make(blob) {
      try {
        const url = URL.createObjectURL(blob)
        if (!safeBgUrl(url)) {
          URL.revokeObjectURL(url)
          return ''
        }
        own.add(url)
        return url
      } catch {
        return ''
      }
    },
    forget(url) {
      if (!url || !own.has(url) || inUse(url)) return
      own.delete(url)
      revoke(url)
    },
    releaseAll() {
      for (const u of own) revoke(u)
      own.clear()
    },
  }
}
