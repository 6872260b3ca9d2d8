// Shrinks a picked picture before upload. Decoding and drawing go through `env` so the rule can be
// checked without a real canvas.

export const AVATAR_MAX_SIDE = 1024
export const AVATAR_QUALITY = 0.92

export function scaledSize(width, height, maxSide) {
  const scale = Math.min(1, maxSide / Math.max(width, height))
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  }
}

async function decodeInPage(file) {
  if (typeof createImageBitmap === 'function') return createImageBitmap(file)
  const url = URL.createObjectURL(file)
  try {
    return await new Promise((resolve, reject) => {
      const img = new Image()
      img.onload = () => resolve(img)
      img.onerror = () => reject(new Error('decode'))
      img.src = url
    })
  } finally {
    URL.revokeObjectURL(url)
  }
}

function canvasInPage(width, height) {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

const toBlob = (canvas, type, quality) => new Promise((resolve) => canvas.toBlob(resolve, type, quality))

export const pageImageEnv = { decode: decodeInPage, createCanvas: canvasInPage, toBlob }

// Any failure answers the file as it was picked: the server may still take it.
export async function resizeImageFile(file, maxSide = AVATAR_MAX_SIDE, quality = AVATAR_QUALITY, env = pageImageEnv) {
  try {
    const image = await env.decode(file)
    const w = image?.naturalWidth || image?.width
    const h = image?.naturalHeight || image?.height
    if (!w || !h) return file
    const size = scaledSize(w, h, maxSide)
    const canvas = env.createCanvas(size.width, size.height)
    const ctx = canvas.getContext('2d')
    if (!ctx) return file
    // JPEG has no transparency; without a white ground clear pixels would turn black.
    ctx.fillStyle = '#fff'
    ctx.fillRect(0, 0, size.width, size.height)
    ctx.drawImage(image, 0, 0, size.width, size.height)
    image.close?.()
    const blob = await env.toBlob(canvas, 'image/jpeg', quality)
    if (!blob || !blob.size) return file
    return new File([blob], 'avatar.jpg', { type: 'image/jpeg' })
  } catch {
    return file
  }
}
