import { currentLabel, invoke } from './core.js'
import { Window } from './window.js'

async function allLabels() {
  const list = await invoke('plugin:window|get_all_windows', {})
  return (Array.isArray(list) ? list : [])
    .map((entry) => (typeof entry === 'string' ? entry : entry?.label))
    .filter((label) => typeof label === 'string')
}

// A window together with the page it shows; every window has exactly one.
export class WebviewWindow extends Window {
  static async getByLabel(label) {
    const labels = await allLabels()
    return labels.includes(label) ? new WebviewWindow(label) : null
  }
}

export async function getAllWebviewWindows() {
  return (await allLabels()).map((label) => new WebviewWindow(label))
}

export function getCurrentWebviewWindow() {
  return new WebviewWindow(currentLabel() ?? 'main')
}
