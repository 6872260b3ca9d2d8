// The one way the page talks to its server: headers, time-outs, the answer envelope, one error
// type, and a single retry after a token refresh.
import { APP_VERSION } from './version.js'
import { fetchServer } from './server.js'
import { ensureFreshAuth, getToken } from './session.js'

export const REQUEST_TIMEOUT_MS = 30000
export const PING_TIMEOUT_MS = 10000
export const TIMEOUT_MESSAGE = '请求超时'
export const GALLERY_IMAGE_FAILED = '图库图片读取失败'
export const BAD_ENVELOPE_MESSAGE = '服务器应答格式无效'

export class ApiError extends Error {
  constructor(code, message) {
    super(message)
    this.name = 'ApiError'
    this.code = code
  }
}

// A failure's text: the error's own message, else the operation's fallback.
export function errorText(error, fallback) {
  return error instanceof Error && typeof error.message === 'string' && error.message !== '' ? error.message : fallback
}

// What each kind of request carries and how it is retried.
const KINDS = {
  json: { json: true, version: true, auth: true, timeout: REQUEST_TIMEOUT_MS, retryHttp401: true },
  blob: { version: true, auth: true, retryHttp401: true },
  manifest: { version: true, auth: true, retryHttp401: true },
  gallery: { auth: true, retryHttp401: true },
  upload: { auth: true },
}

function headersFor(kind, token) {
  const headers = { 'tenant-id': '1' }
  if (kind.json) headers['Content-Type'] = 'application/json'
  if (kind.version) headers['x-tidlo-version'] = APP_VERSION
  if (kind.auth && token) headers.Authorization = `Bearer ${token}`
  return headers
}

// The time-out covers the whole exchange, reading the answer included.
function withTimeout(ms, run, onTimeout) {
  if (!ms) return run(undefined)
  const controller = new AbortController()
  let timer
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => {
      reject(onTimeout(controller))
      controller.abort()
    }, ms)
  })
  return Promise.race([run(controller.signal), expired]).finally(() => clearTimeout(timer))
}

function readEnvelope(value) {
  if (value === null || typeof value !== 'object' || !Number.isInteger(value.code)) {
    throw new ApiError(-1, BAD_ENVELOPE_MESSAGE)
  }
  return value
}

function envelopeData(envelope) {
  if (envelope.code !== 0) throw new ApiError(envelope.code, envelope.msg || `错误码 ${envelope.code}`)
  return envelope.data
}

// An answer that asks for a refresh and a second try; `failure` is the error if no fresh token comes.
class Retry {
  constructor(failure) {
    this.failure = failure
  }
}

// One exchange with its retry. `read` turns an accepted answer into the result (or a Retry).
async function exchange(kind, request, read, retried) {
  const sent = kind.auth ? getToken() : ''
  // A 401 to a request that carried no token is the server's answer, not an expired session.
  const mayRetry = !retried && sent !== ''
  const secret = request.password === true || sent !== ''
  const outcome = await withTimeout(
    kind.timeout,
    async (signal) => {
      const res = await fetchServer(
        request.path,
        {
          method: request.method,
          headers: headersFor(kind, sent),
          body: request.body,
          signal,
        },
        { secret },
      )
      if (res.status === 401 && kind.retryHttp401 && mayRetry) return new Retry(new ApiError(401, 'HTTP 401'))
      return read(res, mayRetry)
    },
    () => new ApiError(0, TIMEOUT_MESSAGE),
  )
  if (!(outcome instanceof Retry)) return outcome
  if (await ensureFreshAuth(sent)) return exchange(kind, request, read, true)
  throw outcome.failure
}

function failOnStatus(res, message) {
  if (res.status < 200 || res.status > 299) throw new ApiError(res.status, message ?? `HTTP ${res.status}`)
}

function jsonExchange(request, retried) {
  return exchange(
    KINDS.json,
    request,
    async (res, mayRetry) => {
      failOnStatus(res)
      const envelope = readEnvelope(await res.json())
      if (envelope.code === 401 && mayRetry) return new Retry(new ApiError(401, envelope.msg || '错误码 401'))
      return envelopeData(envelope)
    },
    retried,
  )
}

const jsonBody = (body) => (body === undefined ? undefined : JSON.stringify(body))

export function apiRequest(method, path, body, retried = false) {
  return jsonExchange({ method, path, body: jsonBody(body) }, retried)
}

// A JSON request whose body holds a password: it goes out under the rule for secrets even
// when no token rides along.
export function apiPasswordRequest(method, path, body) {
  return jsonExchange({ method, path, body: jsonBody(body), password: true }, false)
}

export function apiGetBlob(path, retried = false) {
  return exchange(
    KINDS.blob,
    { method: 'GET', path },
    async (res) => {
      failOnStatus(res)
      return res.blob()
    },
    retried,
  )
}

// The pet pack manifest: binary-download headers, but answered in the envelope.
export function apiGetManifest(path, retried = false) {
  return exchange(
    KINDS.manifest,
    { method: 'GET', path },
    async (res) => {
      failOnStatus(res)
      return envelopeData(readEnvelope(await res.json()))
    },
    retried,
  )
}

export const GALLERY_IMAGE_PATH = '/vintra/tidlo/gallery/image'

export function requestGalleryImage(imagePath, width, retried = false) {
  const query = new URLSearchParams({ path: String(imagePath) })
  if (width !== undefined && width !== null) query.set('w', String(width))
  return exchange(
    KINDS.gallery,
    { method: 'GET', path: `${GALLERY_IMAGE_PATH}?${query}` },
    async (res) => {
      failOnStatus(res, GALLERY_IMAGE_FAILED)
      const type = res.headers.get('Content-Type') || ''
      if (!type.toLowerCase().startsWith('image/')) throw new ApiError(res.status, GALLERY_IMAGE_FAILED)
      return res.blob()
    },
    retried,
  )
}

export function apiUpload(path, form) {
  return exchange(
    KINDS.upload,
    { method: 'POST', path, body: form },
    async (res) => {
      failOnStatus(res)
      return envelopeData(readEnvelope(await res.json()))
    },
    false,
  )
}

export const PROFILE_PATH = '/vintra/tidlo/profile'

// Round trip of the profile path in whole ms, whatever the status; only a network failure or
// the 10 s time-out (the platform's abort error) fails it.
export async function pingServer() {
  const started = Date.now()
  await withTimeout(
    PING_TIMEOUT_MS,
    (signal) => fetchServer(PROFILE_PATH, { method: 'GET', headers: { 'tenant-id': '1' }, signal }),
    (controller) => {
      controller.abort()
      return controller.signal.reason
    },
  )
  return Math.round(Date.now() - started)
}
