// A scripted stand-in for the server in unit tests: records every request the page sends and
// answers from `respond(request, n)`, where n counts requests from 1.
//
// An answer is { status = 200, json, text, headers, hang, stall }:
//   json   the body as JSON (use ok() / fail() for envelopes); text a raw body;
//   hang   never answer at all (until the request is aborted, like the real fetch);
//   stall  send the headers, then a body that never ends;
//   redirect  an address to redirect to (status 307 unless given), handled as the engine does
//          for the request's `redirect` mode: followed with the same request, refused as a
//          network error, or answered as an opaque redirect.
import { vi } from 'vitest'

export const TEST_BASE = 'https://api.test/admin-api'
const BASE_PATH = new URL(TEST_BASE).pathname

export const ok = (data) => ({ json: { code: 0, msg: '', data } })
export const fail = (code, msg = '') => ({ json: { code, msg, data: null } })

function abortable(signal, promise) {
  if (!signal) return promise
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(signal.reason)
    signal.addEventListener('abort', () => reject(signal.reason), { once: true })
    promise.then(resolve, reject)
  })
}

function toResponse(answer = {}) {
  const status = answer.status ?? 200
  const headers = { ...(answer.headers ?? {}) }
  if (answer.stall) {
    return new Response(new ReadableStream({ start() {} }), { status, headers })
  }
  let body = null
  if (answer.json !== undefined) {
    body = JSON.stringify(answer.json)
    headers['Content-Type'] ??= 'application/json'
  } else if (answer.text !== undefined) {
    body = answer.text
  } else if (answer.bytes !== undefined) {
    body = answer.bytes
  }
  return new Response(status === 204 ? null : body, { status, headers })
}

// What the engine hands the page for a redirect it was told not to follow.
function opaqueRedirect() {
  const res = new Response(null, { status: 200 })
  Object.defineProperties(res, {
    type: { value: 'opaqueredirect' },
    status: { value: 0 },
    ok: { value: false },
  })
  return res
}

export function installFakeServer(respond = () => ok(null)) {
  const requests = []
  const fetchFn = vi.fn((url, init = {}) => {
    const u = new URL(String(url))
    const path = u.pathname.startsWith(BASE_PATH) ? u.pathname.slice(BASE_PATH.length) : u.pathname
    const request = {
      method: init.method ?? 'GET',
      url: String(url),
      path: path + u.search,
      headers: { ...(init.headers ?? {}) },
      body: init.body,
      json: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      at: Date.now(),
    }
    requests.push(request)
    return abortable(
      init.signal,
      Promise.resolve().then(async () => {
        const answer = await respond(request, requests.length)
        if (answer?.hang) return new Promise(() => {})
        if (answer?.redirect) {
          const mode = init.redirect ?? 'follow'
          if (mode === 'error') throw new TypeError('Failed to fetch')
          if (mode === 'manual') return opaqueRedirect()
          return fetchFn(new URL(answer.redirect, url).href, init)
        }
        return toResponse(answer)
      }),
    )
  })
  vi.stubGlobal('fetch', fetchFn)
  return { requests, fetch: fetchFn }
}
