// The manual update check and its switch. The dialog that offers the update reads `pendingUpdate`
// while the store's `showUpdate` is set.
import { shallowRef } from 'vue'
import { invoke } from '../../framework/core.js'
import { check } from '../../framework/updater.js'
import { readKey, writeKey } from '../../core/storage.js'

export const KEY_AUTO_UPDATE = 'tidlo-auto-update'

export const pendingUpdate = shallowRef(null)

export function isAutoUpdateEnabled() {
  return readKey(KEY_AUTO_UPDATE) !== '0'
}

export function setAutoUpdateEnabled(on) {
  writeKey(KEY_AUTO_UPDATE, on ? '1' : '0')
}

// { update, failed }: a failed platform query only drops the target; a failed check is `failed`.
export async function checkForUpdate() {
  let target
  try {
    const answer = await invoke('updater_target', {})
    if (typeof answer === 'string' && answer) target = answer
  } catch {
    // check without a target
  }
  try {
    const update = await check(target === undefined ? {} : { target })
    return { update: update && update.available !== false ? update : null, failed: false }
  } catch {
    return { update: null, failed: true }
  }
}
