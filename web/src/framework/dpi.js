// Sizes and positions in logical (device-independent) or physical (desktop) pixels.

function checkScale(scaleFactor) {
  if (typeof scaleFactor !== 'number' || !Number.isFinite(scaleFactor) || scaleFactor <= 0) {
    throw new RangeError(`invalid scale factor: ${scaleFactor}`)
  }
  return scaleFactor
}

export class LogicalSize {
  constructor(width, height) {
    this.type = 'Logical'
    this.width = width
    this.height = height
  }

  toLogical() {
    return new LogicalSize(this.width, this.height)
  }

  // Physical pixels are whole desktop pixels.
  toPhysical(scaleFactor) {
    checkScale(scaleFactor)
    return new PhysicalSize(Math.round(this.width * scaleFactor), Math.round(this.height * scaleFactor))
  }
}

export class PhysicalSize {
  constructor(width, height) {
    this.type = 'Physical'
    this.width = width
    this.height = height
  }

  toLogical(scaleFactor) {
    checkScale(scaleFactor)
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor)
  }

  toPhysical() {
    return new PhysicalSize(this.width, this.height)
  }
}

export class LogicalPosition {
  constructor(x, y) {
    this.type = 'Logical'
    this.x = x
    this.y = y
  }

  toLogical() {
    return new LogicalPosition(this.x, this.y)
  }

  toPhysical(scaleFactor) {
    checkScale(scaleFactor)
    return new PhysicalPosition(Math.round(this.x * scaleFactor), Math.round(this.y * scaleFactor))
  }
}

export class PhysicalPosition {
  constructor(x, y) {
    this.type = 'Physical'
    this.x = x
    this.y = y
  }

  toLogical(scaleFactor) {
    checkScale(scaleFactor)
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor)
  }

  toPhysical() {
    return new PhysicalPosition(this.x, this.y)
  }
}
