// The pet's stored switches, as the settings page writes them and the windows read them.
import { readKey } from './storage.js'

const KEY_CAT_SKIN = 'tidlo-cat-skin'
const KEY_CAT_TYPING = 'tidlo-cat-typing'

// Whether the float ball has the cat form; anything but "1", or no storage, is off.
export function isCatSkinOn() {
  return readKey(KEY_CAT_SKIN) === '1'
}

// Whether the cat types along with the user's key presses; off the same way.
export function isCatTypingOn() {
  return readKey(KEY_CAT_TYPING) === '1'
}
