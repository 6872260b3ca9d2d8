#!/usr/bin/env node
// The local tidlo server for end-to-end tests and the demo run: the server's JSON contract under /admin-api,
// plus test controls under /__test/ (request log, faults, clock, reset, state).
import http from 'node:http'
import https from 'node:https'
import { readFileSync, realpathSync } from 'node:fs'
import { pathToFileURL } from 'node:url'
import { CODES, Fail, MSG, ROUTES, itemOut, testWriteItem } from './lib/api.mjs'
import { Faults } from './lib/faults.mjs'
import { addManyItems, addManyTodos } from './lib/many.mjs'
import { Pack } from './lib/pack.mjs'
import { boundaryOf, FormError, parseMultipart } from './lib/multipart.mjs'
import { dayKey, hashPassword, loadStateFile, saveStateFile, seedState, stateView, tokenDigest } from './lib/state.mjs'

export const PAGE_ORIGINS = ['tidlo://localhost', 'http://localhost:1420']
const ALLOW_METHODS = 'GET, POST, PUT, DELETE, OPTIONS'
const ALLOW_HEADERS = ['authorization', 'content-type', 'tenant-id', 'x-tidlo-version']
const API = '/admin-api'
const MIN = 60000
const DAY = 86400000
export const DEFAULT_ACCESS_TTL_MS = 30 * MIN
export const DEFAULT_REFRESH_TTL_MS = 30 * DAY
const JSON_LIMIT = 1024 * 1024
const DRAIN_LIMIT = 256 * 1024 * 1024
const LOG_KEEP = 5000
const SECRET_KEYS = new Set(['password', 'refreshToken', 'accessToken', 'token'])
const FILE_NAME_RE = /^[A-Za-z0-9._-]{1,200}$/

let dummyHash

class TooLarge extends Error {}

// ---- plumbing ----

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    req.on('data', (c) => {
      size += c.length
      if (size > DRAIN_LIMIT) req.destroy()
      else if (size <= limit) chunks.push(c)
    })
    req.on('end', () => (size > limit ? reject(new TooLarge()) : resolve(Buffer.concat(chunks))))
    req.on('error', reject)
    req.on('close', () => {
      if (!req.complete) reject(new Error('aborted'))
    })
  })
}

function envelope(code, msg, data = null) {
  return Buffer.from(JSON.stringify({ code, msg, data: data === undefined ? null : data }))
}

function send(res, status, body, headers = {}) {
  if (res.headersSent || res.destroyed) return
  res.writeHead(status, { 'Content-Type': 'application/json;charset=UTF-8', ...headers })
  res.end(body ?? undefined)
}

function sendFail(res, f) {
  send(res, f.status, envelope(f.code, f.message))
}

// Text values shortened and secrets replaced, so the log shows what was sent without holding it.
function redact(v, depth = 0) {
  if (typeof v === 'string') return v.length > 256 ? `${v.slice(0, 64)}…(${v.length} chars)` : v
  if (!v || typeof v !== 'object' || depth > 8) return v
  if (Array.isArray(v)) return v.slice(0, 200).map((x) => redact(x, depth + 1))
  return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, SECRET_KEYS.has(k) ? '***' : redact(x, depth + 1)]))
}

function logHeaders(headers) {
  const out = {}
  for (const [k, v] of Object.entries(headers)) {
    if (k === 'authorization') out[k] = /^Bearer\s/i.test(v) ? 'Bearer ***' : '***'
    else if (k === 'cookie') out[k] = '***'
    else out[k] = v
  }
  return out
}

function logQuery(params) {
  const out = {}
  for (const [k, v] of params) out[k] = SECRET_KEYS.has(k) ? '***' : v
  return out
}

// ---- the server ----

export async function startServer(opts = {}) {
  const seed = opts.seed ?? 'demo'
  dummyHash ??= hashPassword('not a password')
  const origins = [...PAGE_ORIGINS, ...(opts.origins ?? [])]
  const timers = new Set()
  const log = []

  const srv = {
    seed,
    state: null,
    clockOffset: 0,
    accessTtlMs: opts.accessTtlMs ?? DEFAULT_ACCESS_TTL_MS,
    refreshTtlMs: opts.refreshTtlMs ?? DEFAULT_REFRESH_TTL_MS,
    authStyle: opts.authStyle ?? 'http',
    dummyHash,
    pack: new Pack(opts.pack),
    faults: new Faults(),
    baseUrl: '',
    logSeq: 0,
    files: new Map(),
    now: () => Date.now() + srv.clockOffset,
    // A signed-out answer: HTTP 401, or HTTP 200 with envelope code 401 where the real server does that.
    authFail: (msg) => new Fail(CODES.UNAUTHORIZED, msg, srv.authStyle === 'envelope' ? 200 : 401),
  }
  if (!['http', 'envelope'].includes(srv.authStyle)) throw new Error(`authStyle must be http or envelope`)

  const loaded = opts.data ? loadStateFile(opts.data) : null
  srv.state = loaded ?? seedState(seed, srv.now())

  let saveTimer = null
  const save = () => {
    clearTimeout(saveTimer)
    saveTimer = null
    if (!opts.data) return
    try {
      saveStateFile(opts.data, srv.state)
    } catch (e) {
      console.error(`tidlo-test-server: could not write ${opts.data}: ${e.message}`)
    }
  }
  const dirty = () => {
    if (opts.data && !saveTimer) saveTimer = setTimeout(save, 50)
  }
  if (opts.data && !loaded) save()

  const reset = (seedName = seed) => {
    srv.clockOffset = 0
    srv.accessTtlMs = opts.accessTtlMs ?? DEFAULT_ACCESS_TTL_MS
    srv.refreshTtlMs = opts.refreshTtlMs ?? DEFAULT_REFRESH_TTL_MS
    srv.state = seedState(seedName, srv.now())
    srv.pack = new Pack(opts.pack)
    srv.faults.clear()
    srv.files.clear()
    log.length = 0
    dirty()
  }

  const sleep = (ms) =>
    new Promise((resolve) => {
      const t = setTimeout(() => {
        timers.delete(t)
        resolve()
      }, ms)
      timers.add(t)
    })

  function corsHeaders(origin) {
    if (origin === undefined) return { 'Access-Control-Allow-Origin': PAGE_ORIGINS[0], Vary: 'Origin' }
    return origins.includes(origin) ? { 'Access-Control-Allow-Origin': origin, Vary: 'Origin' } : { Vary: 'Origin' }
  }

  function preflight(req, res, origin) {
    const method = (req.headers['access-control-request-method'] || '').toUpperCase()
    const asked = (req.headers['access-control-request-headers'] || '')
      .split(',')
      .map((h) => h.trim().toLowerCase())
      .filter(Boolean)
    const ok =
      origin !== undefined &&
      origins.includes(origin) &&
      ALLOW_METHODS.split(', ').includes(method) &&
      asked.every((h) => ALLOW_HEADERS.includes(h))
    if (!ok) return send(res, 403, envelope(CODES.FORBIDDEN, '跨域请求被拒绝'))
    res.writeHead(204, {
      'Access-Control-Allow-Methods': ALLOW_METHODS,
      'Access-Control-Allow-Headers': ALLOW_HEADERS.join(', '),
      'Access-Control-Max-Age': '600',
    })
    res.end()
  }

  function session(req, entry) {
    const h = req.headers.authorization
    if (h === undefined) return null
    entry.auth = true
    const m = /^Bearer ([A-Za-z0-9._~+/=-]{1,512})$/.exec(h)
    const digest = m && tokenDigest(m[1])
    const s = digest && srv.state.sessions.find((x) => x.access === digest)
    const user = s && s.accessExpires > srv.now() && srv.state.users.find((u) => u.id === s.userId && u.status === 0)
    entry.tokenValid = Boolean(user)
    if (user) entry.user = user.username
    return user || null
  }

  function noteActivity(user, req) {
    const now = srv.now()
    const key = dayKey(now)
    const day = (user.activity[key] ??= { edits: 0, chars: 0, minutes: [] })
    const d = new Date(now)
    const minute = d.getHours() * 60 + d.getMinutes()
    if (!day.minutes.includes(minute)) day.minutes.push(minute)
    const keys = Object.keys(user.activity)
    if (keys.length > 400) delete user.activity[keys.sort()[0]]
    const v = req.headers['x-tidlo-version']
    if (typeof v === 'string' && /^[0-9A-Za-z.+-]{1,32}$/.test(v)) user.lastVersion = v
  }

  async function applyFault(rule, req, res, entry) {
    entry.fault = rule.id
    if (rule.delayMs) await sleep(rule.delayMs)
    if (rule.drop) {
      entry.dropped = true
      req.socket.destroy()
      return true
    }
    if (rule.hang) {
      entry.hung = true
      req.resume()
      return true
    }
    const status = rule.status ?? 200
    const ct = { 'Content-Type': rule.contentType ?? 'application/json;charset=UTF-8' }
    if (rule.stall) {
      entry.stalled = true
      req.resume()
      res.writeHead(status, ct)
      res.write(rule.body ?? '{"code":0,"msg":"","data":')
      return true
    }
    if (rule.body !== undefined || rule.status !== undefined || rule.code !== undefined) {
      req.resume()
      const body =
        rule.body !== undefined
          ? Buffer.from(rule.body)
          : envelope(rule.code ?? status, rule.msg ?? (rule.code !== undefined ? '注入的错误' : `HTTP ${status}`))
      send(res, status, body, ct)
      return true
    }
    return false
  }

  async function api(req, res, url, entry) {
    const sub = url.pathname.slice(API.length)
    let route = null
    let params = []
    const methods = new Set()
    for (const r of ROUTES) {
      const m = typeof r.path === 'string' ? (r.path === sub ? [] : null) : r.path.exec(sub)?.slice(1)
      if (!m) continue
      methods.add(r.method)
      if (r.method === req.method && !route) {
        route = r
        params = m
      }
    }
    if (!route) {
      req.resume()
      if (methods.size) return send(res, 405, envelope(405, '请求方法不正确'), { Allow: [...methods].join(', ') })
      return send(res, 404, envelope(CODES.NOT_FOUND, '请求地址不存在'))
    }
    const user = session(req, entry)
    if (route.tenant !== false) {
      const tenant = req.headers['tenant-id']
      if (tenant === undefined) {
        req.resume()
        return send(res, 400, envelope(CODES.BAD_REQUEST, '请求的租户标识未传递'))
      }
      if (tenant !== '1') {
        req.resume()
        return send(res, 400, envelope(CODES.BAD_REQUEST, '租户不存在'))
      }
    }
    const auth = route.auth ?? 'user'
    if (auth !== 'none') {
      if (!user) {
        req.resume()
        return sendFail(
          res,
          srv.authFail(req.headers.authorization === undefined ? '账号未登录' : '登录已过期，请重新登录'),
        )
      }
      noteActivity(user, req)
      if (auth === 'admin' && !user.admin) {
        req.resume()
        return sendFail(res, new Fail(CODES.FORBIDDEN, MSG.forbidden))
      }
    }

    let body = {}
    let form = null
    if (route.body) {
      let raw
      try {
        raw = await readBody(req, route.limit ?? JSON_LIMIT)
      } catch (e) {
        if (e instanceof TooLarge) return send(res, 413, envelope(413, '请求体过大'), { Connection: 'close' })
        return undefined
      }
      entry.bodySize = raw.length
      const ct = req.headers['content-type'] || ''
      if (route.body === 'json') {
        if (raw.length && !/^application\/json\b/i.test(ct)) return send(res, 415, envelope(415, '请求体必须是 JSON'))
        try {
          body = raw.length ? JSON.parse(raw.toString('utf8')) : {}
        } catch {
          entry.body = { unreadable: raw.slice(0, 64).toString('utf8') }
          return send(res, 400, envelope(CODES.BAD_REQUEST, '请求体不是有效的 JSON'))
        }
        entry.body = redact(body)
        if (!body || typeof body !== 'object' || Array.isArray(body))
          return sendFail(res, new Fail(CODES.BAD_REQUEST, '请求体必须是 JSON 对象'))
      } else {
        const boundary = boundaryOf(ct)
        if (!boundary) return sendFail(res, new Fail(CODES.BAD_REQUEST, '请求必须是 multipart/form-data'))
        try {
          form = parseMultipart(raw, boundary)
        } catch (e) {
          if (e instanceof FormError) return sendFail(res, new Fail(CODES.BAD_REQUEST, '表单格式错误'))
          throw e
        }
        entry.body = {
          fields: redact(form.fields),
          files: Object.fromEntries(
            Object.entries(form.files).map(([k, f]) => [
              k,
              { filename: f.filename, type: f.type, size: f.data.length },
            ]),
          ),
        }
      }
    } else {
      req.resume()
    }

    const query = url.searchParams
    let out
    try {
      out = route.handler({ srv, req, user, body, form, query, params })
    } catch (e) {
      if (e instanceof Fail) return sendFail(res, e)
      throw e
    }
    if (req.method !== 'GET') dirty()
    if (out && out.raw) return send(res, out.status, out.body, out.headers)
    return send(res, 200, envelope(0, '', out))
  }

  // ---- test controls ----

  const controls = {
    // Lets a script tell this server from anything else listening on its port.
    'GET /__test/health': () => ({ server: 'tidlo-test-server' }),
    'GET /__test/log': (q) => {
      const since = Number(q.get('since') ?? 0)
      const prefix = q.get('path')
      const method = q.get('method')?.toUpperCase()
      return log.filter(
        (e) =>
          e.seq > since &&
          (!prefix || e.path.startsWith(prefix.startsWith(API) ? prefix : API + prefix)) &&
          (!method || e.method === method),
      )
    },
    'DELETE /__test/log': () => {
      log.length = 0
      return { ok: true }
    },
    'POST /__test/reset': (q, b) => {
      reset(b.seed ?? seed)
      return { ok: true, seed: b.seed ?? seed }
    },
    'GET /__test/faults': () => srv.faults.rules,
    'POST /__test/faults': (q, b) => {
      const given = Array.isArray(b) ? b : Array.isArray(b.rules) ? b.rules : [b]
      return { rules: given.map((s) => srv.faults.add(s)) }
    },
    'DELETE /__test/faults': (q) => {
      srv.faults.clear(q.has('id') ? Number(q.get('id')) : undefined)
      return { ok: true }
    },
    'GET /__test/clock': () => ({ now: srv.now(), offsetMs: srv.clockOffset }),
    'POST /__test/clock': (q, b) => {
      const num = (k) => {
        if (!Number.isFinite(b[k])) throw new TypeError(`${k} must be a number`)
        return b[k]
      }
      if (b.offsetMs !== undefined) srv.clockOffset = num('offsetMs')
      else if (b.advanceMs !== undefined) srv.clockOffset += num('advanceMs')
      else if (b.now !== undefined) srv.clockOffset = num('now') - Date.now()
      else throw new TypeError('give offsetMs, advanceMs or now')
      return { now: srv.now(), offsetMs: srv.clockOffset }
    },
    'POST /__test/token-expiry': (q, b) => {
      for (const k of ['accessMs', 'refreshMs']) {
        if (b[k] !== undefined && (!Number.isInteger(b[k]) || b[k] < 0))
          throw new TypeError(`${k} must be a non-negative integer`)
      }
      if (b.accessMs !== undefined) srv.accessTtlMs = b.accessMs
      if (b.refreshMs !== undefined) srv.refreshTtlMs = b.refreshMs
      if (b.expireAccess) for (const s of srv.state.sessions) s.accessExpires = Math.min(s.accessExpires, srv.now())
      if (b.expireRefresh) for (const s of srv.state.sessions) s.refreshExpires = Math.min(s.refreshExpires, srv.now())
      return { accessMs: srv.accessTtlMs, refreshMs: srv.refreshTtlMs }
    },
    'POST /__test/items': (q, b) => {
      const user = srv.state.users.find((u) => u.username === b.user)
      if (!user) throw new TypeError(`no such user ${b.user}`)
      const entries = Array.isArray(b.items) ? b.items : [b.item ?? {}]
      const out = entries.map((e) => itemOut(srv, testWriteItem(srv, user, e), user))
      dirty()
      return { items: out }
    },
    'POST /__test/many-todos': (q, b) => {
      const user = srv.state.users.find((u) => u.username === b.user)
      if (!user) throw new TypeError(`no such user ${b.user}`)
      const made = addManyTodos(srv.state, user, b.count, srv.now())
      dirty()
      return made
    },
    'POST /__test/many-items': (q, b) => {
      const user = srv.state.users.find((u) => u.username === b.user)
      if (!user) throw new TypeError(`no such user ${b.user}`)
      const made = addManyItems(srv.state, user, b.count, b.type, srv.now())
      dirty()
      return made
    },
    'GET /__test/state': () => ({
      ...stateView(srv.state),
      runtime: {
        now: srv.now(),
        clockOffset: srv.clockOffset,
        accessTtlMs: srv.accessTtlMs,
        refreshTtlMs: srv.refreshTtlMs,
        authStyle: srv.authStyle,
      },
    }),
    'POST /__test/builds': (q, b) => {
      const build = {
        id: ++srv.state.seq.build,
        platform: String(b.platform ?? ''),
        version: String(b.version ?? ''),
        url: String(b.url ?? ''),
        signature: String(b.signature ?? ''),
        buildDesc: String(b.buildDesc ?? ''),
        fileName: String(b.fileName ?? ''),
        createTime: Number.isSafeInteger(b.createTime) ? b.createTime : srv.now(),
      }
      if (!build.platform || !build.version) throw new TypeError('platform and version are needed')
      srv.state.builds.push(build)
      dirty()
      return build
    },
    'POST /__test/cat-pack': (q, b) => {
      srv.pack.change(b)
      return srv.pack.manifest()
    },
  }

  async function testControl(req, res, url) {
    const fileMatch = /^\/__test\/files\/(.+)$/.exec(url.pathname)
    if (fileMatch) return testFile(req, res, decodeURIComponent(fileMatch[1]))
    const fn = controls[`${req.method} ${url.pathname}`]
    if (!fn) {
      req.resume()
      return send(res, 404, JSON.stringify({ error: 'no such test control' }))
    }
    let body = {}
    try {
      const raw = await readBody(req, JSON_LIMIT * 8)
      body = raw.length ? JSON.parse(raw.toString('utf8')) : {}
      return send(res, 200, JSON.stringify(fn(url.searchParams, body ?? {})))
    } catch (e) {
      if (e instanceof TypeError || e instanceof SyntaxError || e instanceof Fail)
        return send(res, 400, JSON.stringify({ error: e.message }))
      throw e
    }
  }

  // Files a test publishes for download (update bundles and the like).
  async function testFile(req, res, name) {
    if (!FILE_NAME_RE.test(name) || name === '.' || name === '..') {
      req.resume()
      return send(res, 400, JSON.stringify({ error: 'bad file name' }))
    }
    if (req.method === 'PUT') {
      const data = await readBody(req, 128 * 1024 * 1024)
      srv.files.set(name, data)
      return send(
        res,
        200,
        JSON.stringify({ url: `${srv.baseUrl}/__test/files/${encodeURIComponent(name)}`, size: data.length }),
      )
    }
    req.resume()
    if (req.method === 'DELETE') {
      srv.files.delete(name)
      return send(res, 200, JSON.stringify({ ok: true }))
    }
    const data = srv.files.get(name)
    if (req.method !== 'GET' || !data) return send(res, 404, JSON.stringify({ error: 'no such file' }))
    return send(res, 200, data, { 'Content-Type': 'application/octet-stream' })
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1')
    const origin = req.headers.origin
    for (const [k, v] of Object.entries(corsHeaders(origin))) res.setHeader(k, v)
    if (url.pathname.startsWith('/__test/')) return testControl(req, res, url)

    const entry = {
      seq: ++srv.logSeq,
      time: srv.now(),
      method: req.method,
      path: url.pathname,
      query: logQuery(url.searchParams),
      headers: logHeaders(req.headers),
      auth: false,
      tokenValid: null,
      user: null,
      body: null,
      status: null,
    }
    log.push(entry)
    if (log.length > LOG_KEEP) log.splice(0, log.length - LOG_KEEP)
    const started = Date.now()
    res.on('finish', () => {
      entry.status = res.statusCode
      entry.ms = Date.now() - started
    })

    const rule = srv.faults.take(req.method, url.pathname + url.search)
    if (rule && (await applyFault(rule, req, res, entry))) return undefined
    if (req.method === 'OPTIONS') return preflight(req, res, origin)
    if (url.pathname !== API && !url.pathname.startsWith(`${API}/`)) {
      req.resume()
      return send(res, 404, envelope(CODES.NOT_FOUND, '请求地址不存在'))
    }
    return api(req, res, url, entry)
  }

  const onRequest = (req, res) => {
    handle(req, res).catch((e) => {
      console.error('tidlo-test-server:', e)
      send(res, 500, envelope(500, '服务器内部错误'))
    })
  }

  const server = opts.tls
    ? https.createServer({ cert: readFileSync(opts.tls.cert), key: readFileSync(opts.tls.key) }, onRequest)
    : http.createServer(onRequest)
  server.keepAliveTimeout = 5000
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(opts.port ?? 0, '127.0.0.1', resolve)
  })
  const { port } = server.address()
  srv.baseUrl = `${opts.tls ? 'https' : 'http'}://127.0.0.1:${port}`

  let closed
  return {
    url: srv.baseUrl,
    apiBase: `${srv.baseUrl}${API}`,
    port,
    srv,
    log,
    get state() {
      return srv.state
    },
    get faults() {
      return srv.faults
    },
    reset,
    close() {
      closed ??= new Promise((resolve) => {
        for (const t of timers) clearTimeout(t)
        timers.clear()
        if (saveTimer) save()
        server.close(() => resolve())
        server.closeAllConnections()
      })
      return closed
    },
  }
}

// ---- command line ----

function parseArgs(argv) {
  const opts = { origins: [] }
  const need = (i) => {
    if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`)
    return argv[i + 1]
  }
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i]
    if (a === '--port') {
      opts.port = Number(need(i))
      i++
    } else if (a === '--data') {
      opts.data = need(i)
      i++
    } else if (a === '--seed') {
      opts.seed = need(i)
      i++
    } else if (a === '--pack') {
      opts.pack = need(i)
      i++
    } else if (a === '--origin') {
      opts.origins.push(need(i))
      i++
    } else if (a === '--auth-style') {
      opts.authStyle = need(i)
      i++
    } else if (a === '--access-ttl') {
      opts.accessTtlMs = Number(need(i))
      i++
    } else if (a === '--tls') {
      const [cert, key] = need(i).split(',')
      if (!cert || !key) throw new Error('--tls takes cert,key')
      opts.tls = { cert, key }
      i++
    } else if (a === '--help' || a === '-h') {
      opts.help = true
    } else {
      throw new Error(`unknown argument ${a}`)
    }
  }
  if (opts.port !== undefined && (!Number.isInteger(opts.port) || opts.port < 0 || opts.port > 65535))
    throw new Error('--port must be 0..65535')
  if (opts.accessTtlMs !== undefined && (!Number.isInteger(opts.accessTtlMs) || opts.accessTtlMs < 0))
    throw new Error('--access-ttl must be milliseconds')
  return opts
}

const USAGE = `usage: node tests/server/server.mjs [--port N] [--data file.json] [--tls cert,key] [--seed demo|accounts]
                                    [--pack dir] [--origin url]... [--auth-style http|envelope] [--access-ttl ms]`

async function main() {
  let opts
  try {
    opts = parseArgs(process.argv.slice(2))
  } catch (e) {
    console.error(`${e.message}\n${USAGE}`)
    process.exit(2)
  }
  if (opts.help) {
    console.log(USAGE)
    return
  }
  const s = await startServer(opts)
  console.log(`tidlo-test-server listening on ${s.url}`)
  const stop = () => s.close().then(() => process.exit(0))
  process.on('SIGINT', stop)
  process.on('SIGTERM', stop)
}

// Started as a program (also through a symlinked path: the module's own URL is the resolved one).
function startedAsProgram() {
  try {
    return import.meta.url === pathToFileURL(realpathSync(process.argv[1] ?? '')).href
  } catch {
    return false
  }
}

if (startedAsProgram()) {
  main().catch((e) => {
    console.error(`tidlo-test-server: ${e.message}`)
    process.exit(1)
  })
}
