// The manual update check and its switch, from the update flow. The dialog that offers the update
// reads `pendingUpdate` while the store's `showUpdate` is set.
export {
  KEY_AUTO_UPDATE,
  checkForUpdate,
  isAutoUpdateEnabled,
  pendingUpdate,
  setAutoUpdateEnabled,
} from '../../core/updates.js'
