// Page storage that never throws: storage can be switched off or full, and no caller can do
// anything useful about it beyond carrying on.

function area(kind) {
  try {
    return kind === 'session' ? window.sessionStorage : window.localStorage
  } catch {
    return null
  }
}

export function readKey(key, kind = 'local') {
  try {
    return area(kind)?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writeKey(key, value, kind = 'local') {
  try {
    area(kind)?.setItem(key, String(value))
  } catch {
    // quota or storage switched off: the value simply isn't kept
  }
}

export function removeKey(key, kind = 'local') {
  try {
    area(kind)?.removeItem(key)
  } catch {
    // nothing to do
  }
}
