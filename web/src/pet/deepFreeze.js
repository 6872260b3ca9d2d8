// Freezes a table with everything inside it: the pet's tables are shared by every caller, and one
// that changed a frame or a box would change it for all.
export function deepFreeze(value) {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value)
    for (const inner of Object.values(value)) deepFreeze(inner)
  }
  return value
}
