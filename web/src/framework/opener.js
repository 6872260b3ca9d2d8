import { invoke } from './core.js'

export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url })
}

export function revealItemInDir(path) {
  return invoke('plugin:opener|reveal_item_in_dir', { path })
}
