// For the windows' tests: a target with a picture, and what a window's background layer draws.
import BgLayer from './BgLayer.vue'
import { dropBgTargetsCache, setBgTarget } from './config.js'

export const TEST_PICTURE = 'data:image/png;base64,AAAA'

// The page's cached copy may still hold an earlier test's targets; storage is what counts.
export function setPictureTarget(target, fields = {}) {
  dropBgTargetsCache()
  setBgTarget(target, { image: { kind: 'data', value: TEST_PICTURE }, ...fields })
}

// The layer's target and the inline styles of its picture, veil and glass; null while the window
// draws no picture.
export function drawnLayer(wrapper) {
  const layer = wrapper.findComponent(BgLayer)
  if (!layer.exists() || !layer.find('.bg-layer').exists()) return null
  const style = (part) => layer.find(`.bg-layer-${part}`).attributes('style') ?? ''
  return { target: layer.props('target'), image: style('image'), veil: style('veil'), glass: style('glass') }
}
