// The float window's last form and place, put back before the main window shows it (at start
// and from the onboarding card).
import { LogicalSize, PhysicalPosition } from '../framework/dpi.js'
import { ballWindowSize } from './geometry.js'
import { isCatSkinOn } from '../core/petSettings.js'
import { quietly } from '../core/attempt.js'
import { readKey } from '../core/storage.js'

const KEY_FLOAT_BALL = 'tidlo-float-ball'
const KEY_FLOAT_BALL_POS = 'tidlo-float-ball-pos'
const KEY_FLOAT_PANEL_POS = 'tidlo-float-panel-pos'

// The panel's start size; the ball's sizes are the floating window's own (one value for both).
const FLOAT_PANEL_SIZE = [300, 460]

function storedPosition(key) {
  try {
    const value = JSON.parse(readKey(key) ?? 'null')
    if (
      value &&
      typeof value.x === 'number' &&
      typeof value.y === 'number' &&
      Number.isFinite(value.x) &&
      Number.isFinite(value.y)
    )
      return value
  } catch {
    // no position
  }
  return null
}

// The size and place the float window had: its ball (plain or cat) or its panel.
export function floatGeometry() {
  const ball = readKey(KEY_FLOAT_BALL) === '1'
  const size = ballWindowSize(isCatSkinOn())
  const [width, height] = ball ? [size.width, size.height] : FLOAT_PANEL_SIZE
  return { width, height, position: storedPosition(ball ? KEY_FLOAT_BALL_POS : KEY_FLOAT_PANEL_POS) }
}

export async function restoreFloatGeometry(win) {
  const { width, height, position } = floatGeometry()
  await quietly(() => win.setSize(new LogicalSize(width, height)))
  if (position) await quietly(() => win.setPosition(new PhysicalPosition(position.x, position.y)))
}
