// Picture addresses that may reach a style, and the one way they are written into CSS: inline
// raster image data, object URLs and files of the page's own origin, and the pet pack's asset
// addresses. Anything else draws as no picture.
import { ASSET_ORIGIN } from '../framework/core.js'

const DATA_IMAGE = /^data:image\/(?:png|jpeg|jpg|webp|gif|bmp|avif);base64,[A-Za-z0-9+/=]*$/
const OBJECT_ID = /^[\w-]+$/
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
  if (url.startsWith(ASSET_ORIGIN) && PLAIN_PATH.test(url.slice(ASSET_ORIGIN.length))) return url
  const own = origin && origin !== 'null' ? origin : ''
  if (!own) return ''
  if (url.startsWith(`blob:${own}/`) && OBJECT_ID.test(url.slice(`blob:${own}/`.length))) return url
  if (url.startsWith(`${own}/`) && PLAIN_PATH.test(url.slice(own.length))) return url
  return ''
}

// A CSS url() with the address quoted. A checked address holds nothing that could end the
// string; should anything else come here, quotes and backslashes are escaped as in a URL and
// line breaks dropped, so it stays one string.
export function cssBgUrl(url) {
  const clean = String(url)
    .replace(/[\r\n\f]/g, '')
    .replace(/["\\]/g, (c) => encodeURIComponent(c))
  return `url("${clean}")`
}
