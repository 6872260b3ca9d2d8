// Picture addresses that may reach a style: inline image data, object URLs and addresses of the
// page's own origin. Anything else draws as no picture.
const DATA_IMAGE = /^data:image\/(?:png|jpeg|jpg|webp|gif|bmp|avif);base64,[A-Za-z0-9+/=]*$/
const PLAIN_PATH = /^[^\s"'()\\<>]*$/

function pageOrigin() {
  try {
    return typeof location === 'undefined' ? '' : location.origin
  } catch {
    return ''
  }
}

export function safeBgUrl(url, origin = pageOrigin()) {
  if (typeof url !== 'string' || url === '') return ''
  if (DATA_IMAGE.test(url)) return url
  const own = origin && origin !== 'null' ? origin : ''
  if (!own) return ''
  if (url.startsWith(`blob:${own}/`) && PLAIN_PATH.test(url.slice(5 + own.length))) return url
  if (url.startsWith(`${own}/`) && PLAIN_PATH.test(url.slice(own.length))) return url
  return ''
}

// A CSS url() with the address quoted; only addresses that passed safeBgUrl come here.
export function cssBgUrl(url) {
  return `url(${JSON.stringify(url)})`
}
