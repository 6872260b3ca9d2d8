// A small multipart/form-data reader: enough for the avatar and log uploads, bounded in parts and header size.

export class FormError extends Error {}

const MAX_PARTS = 16
const MAX_PART_HEADER = 8192
const MAX_FIELD = 64 * 1024

export function boundaryOf(contentType) {
  const m = /^multipart\/form-data\s*;(.*)$/i.exec(contentType || '')
  if (!m) return null
  const b = /(?:^|;)\s*boundary\s*=\s*(?:"([^"]{1,70})"|([^;\s]{1,70}))/i.exec(m[1])
  return b ? (b[1] ?? b[2]) : null
}

// Answers { fields: {name: text}, files: {name: {filename, type, data}} }; throws FormError when malformed.
export function parseMultipart(body, boundary) {
  const delim = Buffer.from(`--${boundary}`)
  const fields = {}
  const files = {}
  let pos = body.indexOf(delim)
  if (pos !== 0 && pos !== -1) {
    // A preamble is allowed only before the first delimiter line.
    if (body[pos - 1] !== 0x0a) throw new FormError('preamble')
  }
  if (pos === -1) throw new FormError('no boundary')
  let count = 0
  for (;;) {
    pos += delim.length
    if (body.slice(pos, pos + 2).toString() === '--') return { fields, files }
    if (body.slice(pos, pos + 2).toString() !== '\r\n') throw new FormError('delimiter line')
    pos += 2
    if (++count > MAX_PARTS) throw new FormError('too many parts')
    const headEnd = body.indexOf('\r\n\r\n', pos)
    if (headEnd === -1 || headEnd - pos > MAX_PART_HEADER) throw new FormError('part header')
    const headers = parseHeaders(body.slice(pos, headEnd).toString('utf8'))
    const start = headEnd + 4
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delim]), start)
    if (next === -1) throw new FormError('unterminated part')
    const data = body.slice(start, next)
    const disp = headers['content-disposition'] || ''
    if (!/^form-data\b/i.test(disp)) throw new FormError('disposition')
    const name = param(disp, 'name')
    if (name == null || name === '') throw new FormError('part name')
    const filename = param(disp, 'filename')
    if (filename != null) {
      files[name] = { filename, type: (headers['content-type'] || 'application/octet-stream').trim(), data }
    } else {
      if (data.length > MAX_FIELD) throw new FormError('field too long')
      fields[name] = data.toString('utf8')
    }
    pos = next + 2
  }
}

function parseHeaders(text) {
  const out = {}
  for (const line of text.split('\r\n')) {
    const i = line.indexOf(':')
    if (i <= 0) throw new FormError('header line')
    out[line.slice(0, i).trim().toLowerCase()] = line.slice(i + 1).trim()
  }
  return out
}

function param(header, key) {
  const re = new RegExp(`;\\s*${key}\\s*=\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|([^;\\s]*))`, 'i')
  const m = re.exec(header)
  if (!m) return null
  return m[1] != null ? m[1].replace(/\\(.)/g, '$1') : m[2]
}
