import { invoke } from './core.js'

export function isPermissionGranted() {
  return invoke('plugin:notification|is_permission_granted', {})
}

export function requestPermission() {
  return invoke('plugin:notification|request_permission', {})
}

export function sendNotification(options) {
  const { title, body, sound } = options
  return invoke('plugin:notification|notify', { options: { title, body, sound } })
}
