// Contract tests of the local tidlo server: every endpoint group, the envelope, CORS, admin refusal, faults and controls.
import { describe, it, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import http from 'node:http'
import https from 'node:https'
import { spawn } from 'node:child_process'
import { crc32, inflateSync } from 'node:zlib'
import { createHash } from 'node:crypto'
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startServer } from './server.mjs'
import { encodePng, pngSize } from './lib/png.mjs'
import { compareVersions } from './lib/api.mjs'

const HERE = path.dirname(fileURLToPath(import.meta.url))
const T = '/vintra/tidlo'

// ---- helpers ----

function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent: false }, (res) => {
      const chunks = []
      res.on('data', (c) => chunks.push(c))
      res.on('end', () => {
        const buf = Buffer.concat(chunks)
        let json
        try {
          json = JSON.parse(buf.toString('utf8'))
        } catch {
          json = undefined
        }
        resolve({ status: res.statusCode, headers: res.headers, buf, text: buf.toString('utf8'), json })
      })
    })
    req.on('error', reject)
    if (body !== undefined) req.write(body)
    req.end()
  })
}

// A request as the page sends it: tenant, version, bearer token and a JSON body unless told otherwise.
function api(s, method, p, { token, body, tenant = '1', version = '0.9.8', headers = {}, form } = {}) {
  const h = { ...headers }
  if (tenant !== null) h['tenant-id'] = tenant
  if (version !== null) h['x-tidlo-version'] = version
  if (token) h.authorization = `Bearer ${token}`
  let payload
  if (form) {
    payload = form.body
    h['content-type'] = form.contentType
  } else if (body !== undefined) {
    payload = typeof body === 'string' ? body : JSON.stringify(body)
    h['content-type'] ??= 'application/json'
  }
  return request(`${s.url}/admin-api${p}`, { method, headers: h, body: payload })
}

async function ok(s, method, p, opts) {
  const r = await api(s, method, p, opts)
  assert.equal(r.status, 200, `${method} ${p}: HTTP ${r.status} ${r.text.slice(0, 200)}`)
  assert.equal(r.json?.code, 0, `${method} ${p}: ${r.text.slice(0, 200)}`)
  assert.equal(r.json.msg, '')
  return r.json.data
}

async function login(s, username, password = { demo: 'demo123', admin: 'admin123' }[username]) {
  return ok(s, 'POST', '/system/auth/login', { body: { username, password }, version: null })
}

function control(s, method, p, body) {
  return request(`${s.url}/__test${p}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then((r) => {
    assert.equal(r.status, 200, `${method} /__test${p}: ${r.text}`)
    return r.json
  })
}

function multipart(fields = {}, files = {}) {
  const boundary = `----tidlo${Math.random().toString(16).slice(2)}`
  const parts = []
  for (const [k, v] of Object.entries(fields)) {
    parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`))
  }
  for (const [k, f] of Object.entries(files)) {
    parts.push(
      Buffer.from(
        `--${boundary}\r\nContent-Disposition: form-data; name="${k}"; filename="${f.filename}"\r\nContent-Type: ${f.type}\r\n\r\n`,
      ),
    )
    parts.push(f.data, Buffer.from('\r\n'))
  }
  parts.push(Buffer.from(`--${boundary}--\r\n`))
  return { body: Buffer.concat(parts), contentType: `multipart/form-data; boundary=${boundary}` }
}

const tinyPng = encodePng(4, 3, () => [200, 10, 10])

// Decodes an 8-bit RGB or RGBA PNG completely (signature, every chunk's CRC, IHDR, each row's filter), or throws.
function decodePng(buf) {
  assert.equal(buf.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'PNG signature')
  const chunks = []
  for (let o = 8; o < buf.length;) {
    const len = buf.readUInt32BE(o)
    const body = buf.subarray(o + 4, o + 8 + len)
    assert.equal(buf.readUInt32BE(o + 8 + len), crc32(body), `CRC of chunk ${chunks.length}`)
    chunks.push({ type: body.toString('ascii', 0, 4), data: body.subarray(4) })
    o += 12 + len
  }
  assert.equal(chunks[0].type, 'IHDR')
  assert.equal(chunks.at(-1).type, 'IEND')
  const ihdr = chunks[0].data
  const [width, height, depth, colour] = [ihdr.readUInt32BE(0), ihdr.readUInt32BE(4), ihdr[8], ihdr[9]]
  assert.equal(depth, 8)
  const bpp = { 2: 3, 6: 4 }[colour]
  assert.ok(bpp, `colour type ${colour}`)
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)))
  const stride = width * bpp
  assert.equal(raw.length, height * (stride + 1), 'image data length')
  const px = Buffer.alloc(height * stride)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]
    assert.ok(filter <= 4, `row ${y} filter ${filter}`)
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? px[y * stride + i - bpp] : 0
      const b = y ? px[(y - 1) * stride + i] : 0
      const c = y && i >= bpp ? px[(y - 1) * stride + i - bpp] : 0
      const p = a + b - c
      const paeth =
        Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c)
          ? a
          : Math.abs(p - b) <= Math.abs(p - c)
            ? b
            : c
      const pred = [0, a, b, (a + b) >> 1, paeth][filter]
      px[y * stride + i] = (raw[y * (stride + 1) + 1 + i] + pred) & 0xff
    }
  }
  return { width, height, bpp, px }
}

// Mean colour of each cell of an n × n grid over the picture: a picture's rough look at any size.
function looks({ width, height, bpp, px }, n = 8) {
  const sum = new Float64Array(n * n * 3)
  const count = new Float64Array(n * n)
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const cell = Math.floor((y * n) / height) * n + Math.floor((x * n) / width)
      count[cell]++
      for (let c = 0; c < 3; c++) sum[cell * 3 + c] += px[(y * width + x) * bpp + c]
    }
  }
  return sum.map((v, i) => v / count[Math.floor(i / 3)])
}

const looksApart = (a, b) => a.reduce((t, v, i) => t + Math.abs(v - b[i]), 0) / a.length

// Share of pixels where the colour jumps to a neighbour: the outlines of shapes, which a smooth gradient lacks.
function outlineShare({ width, height, bpp, px }) {
  let jumps = 0
  for (let y = 0; y < height - 1; y++) {
    for (let x = 0; x < width - 1; x++) {
      const o = (y * width + x) * bpp
      let most = 0
      for (let c = 0; c < 3; c++)
        most = Math.max(most, Math.abs(px[o + c] - px[o + bpp + c]), Math.abs(px[o + c] - px[o + width * bpp + c]))
      if (most >= 32) jumps++
    }
  }
  return jumps / (width * height)
}

// One server per group, reset to its seed before each test.
function useServer(opts) {
  const ctx = {}
  before(async () => {
    ctx.s = await startServer(opts)
  })
  after(() => ctx.s.close())
  beforeEach(() => ctx.s.reset())
  return ctx
}

// ---- tests ----

describe('command line', () => {
  it('prints its address once listening and serves the demo account', async () => {
    const child = spawn(process.execPath, [path.join(HERE, 'server.mjs'), '--port', '0', '--seed', 'accounts'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    try {
      const line = await new Promise((resolve, reject) => {
        let out = ''
        child.stdout.on('data', (c) => {
          out += c
          if (out.includes('\n')) resolve(out.split('\n')[0])
        })
        child.on('exit', (code) => reject(new Error(`exited ${code}`)))
      })
      const m = /^tidlo-test-server listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(line)
      assert.ok(m, line)
      const tokens = await login({ url: m[1] }, 'demo')
      assert.equal(typeof tokens.accessToken, 'string')
    } finally {
      child.kill('SIGTERM')
    }
  })

  it('refuses an unknown argument with exit code 2', async () => {
    const child = spawn(process.execPath, [path.join(HERE, 'server.mjs'), '--bogus'], { stdio: 'ignore' })
    const code = await new Promise((resolve) => child.on('exit', resolve))
    assert.equal(code, 2)
  })
})

describe('HTTPS', () => {
  let dir
  let s
  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'tidlo-tls-'))
    const made = await new Promise((resolve) => {
      const p = spawn(
        'openssl',
        [
          'req',
          '-x509',
          '-newkey',
          'rsa:2048',
          '-nodes',
          '-days',
          '1',
          '-subj',
          '/CN=127.0.0.1',
          '-addext',
          'subjectAltName=IP:127.0.0.1',
          '-keyout',
          path.join(dir, 'key.pem'),
          '-out',
          path.join(dir, 'cert.pem'),
        ],
        { stdio: 'ignore' },
      )
      p.on('error', () => resolve(false))
      p.on('exit', (code) => resolve(code === 0))
    })
    if (made) s = await startServer({ tls: { cert: path.join(dir, 'cert.pem'), key: path.join(dir, 'key.pem') } })
  })
  after(async () => {
    await s?.close()
    await rm(dir, { recursive: true, force: true })
  })

  it('serves the contract over TLS with the given certificate', async () => {
    assert.ok(s, 'the test certificate could not be made: openssl is missing (scripts/setup installs it)')
    assert.match(s.url, /^https:\/\/127\.0\.0\.1:\d+$/)
    const ca = await readFile(path.join(dir, 'cert.pem'))
    const r = await new Promise((resolve, reject) => {
      const req = https.request(
        `${s.apiBase}/system/auth/login`,
        { method: 'POST', ca, headers: { 'tenant-id': '1', 'content-type': 'application/json' } },
        (res) => {
          const chunks = []
          res.on('data', (c) => chunks.push(c))
          res.on('end', () => resolve({ status: res.statusCode, json: JSON.parse(Buffer.concat(chunks)) }))
        },
      )
      req.on('error', reject)
      req.end(JSON.stringify({ username: 'demo', password: 'demo123' }))
    })
    assert.equal(r.status, 200)
    assert.equal(r.json.code, 0)
  })
})

describe('data file', () => {
  let dir
  before(async () => {
    dir = await mkdtemp(path.join(tmpdir(), 'tidlo-server-'))
  })
  after(() => rm(dir, { recursive: true, force: true }))

  it('keeps items and sessions across a restart, owner-only and without secrets in clear', async () => {
    const file = path.join(dir, 'data.json')
    let s = await startServer({ data: file })
    const { accessToken, refreshToken } = await login(s, 'demo')
    const created = await ok(s, 'POST', `${T}/item`, { token: accessToken, body: { type: 1, title: '重启后还在' } })
    await s.close()

    const text = await readFile(file, 'utf8')
    assert.equal((await stat(file)).mode & 0o777, 0o600)
    for (const secret of [accessToken, refreshToken, 'demo123', 'admin123'])
      assert.ok(!text.includes(secret), 'a secret is stored in clear')

    s = await startServer({ data: file })
    try {
      const items = await ok(s, 'GET', `${T}/items`, { token: accessToken })
      assert.ok(items.some((i) => i.id === created.id && i.title === '重启后还在'))
    } finally {
      await s.close()
    }
  })
})

describe('envelope and request headers', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })

  const cases = [
    { name: 'success', opts: {}, status: 200, code: 0 },
    { name: 'no tenant-id', opts: { tenant: null }, status: 400, code: 400 },
    { name: 'another tenant', opts: { tenant: '2' }, status: 400, code: 400 },
    { name: 'no token', opts: { noToken: true }, status: 401, code: 401 },
    { name: 'unknown token', opts: { token: 'f'.repeat(48) }, status: 401, code: 401 },
    {
      name: 'not a bearer token',
      opts: { headers: { authorization: 'Basic ZGVtbzpkZW1vMTIz' }, noToken: true },
      status: 401,
      code: 401,
    },
    { name: 'without x-tidlo-version (gallery and uploads send none)', opts: { version: null }, status: 200, code: 0 },
  ]
  for (const c of cases) {
    it(`GET profile: ${c.name} → HTTP ${c.status}, code ${c.code}`, async () => {
      const r = await api(ctx.s, 'GET', `${T}/profile`, {
        token: c.opts.noToken ? undefined : (c.opts.token ?? token),
        ...c.opts,
      })
      assert.equal(r.status, c.status)
      assert.deepEqual(Object.keys(r.json), ['code', 'msg', 'data'])
      assert.equal(r.json.code, c.code)
      if (c.code !== 0) {
        assert.equal(r.json.data, null)
        assert.ok(r.json.msg.length > 0)
      }
    })
  }

  it('answers 401 once the access token has expired on the server clock', async () => {
    await control(ctx.s, 'POST', '/clock', { advanceMs: 31 * 60000 })
    const r = await api(ctx.s, 'GET', `${T}/profile`, { token })
    assert.equal(r.status, 401)
    assert.equal(r.json.code, 401)
  })

  it('keeps to the shortened token lifetime', async () => {
    await control(ctx.s, 'POST', '/token-expiry', { accessMs: 1000 })
    const short = await login(ctx.s, 'demo')
    assert.ok(Math.abs(short.expiresTime - (await control(ctx.s, 'GET', '/clock')).now - 1000) < 500)
    await ok(ctx.s, 'GET', `${T}/profile`, { token: short.accessToken })
    await control(ctx.s, 'POST', '/clock', { advanceMs: 1500 })
    assert.equal((await api(ctx.s, 'GET', `${T}/profile`, { token: short.accessToken })).status, 401)
  })

  const shapes = [
    { name: 'an unknown address', method: 'GET', p: `${T}/nothing-here`, status: 404 },
    {
      name: 'a path outside the base',
      method: 'GET',
      p: '/../vintra/tidlo/profile',
      raw: '/vintra/tidlo/profile',
      status: 404,
    },
    { name: 'a wrong method', method: 'DELETE', p: `${T}/profile`, status: 405 },
    { name: 'a malformed JSON body', method: 'PUT', p: `${T}/profile`, body: '{"nickname":', status: 400 },
    {
      name: 'a body that is not JSON',
      method: 'PUT',
      p: `${T}/profile`,
      body: 'nickname=x',
      headers: { 'content-type': 'text/plain' },
      status: 415,
    },
    {
      name: 'a body over the limit',
      method: 'PUT',
      p: `${T}/profile`,
      body: JSON.stringify({ nickname: 'x'.repeat(2 * 1024 * 1024) }),
      status: 413,
    },
  ]
  for (const c of shapes) {
    it(`refuses ${c.name} with HTTP ${c.status}`, async () => {
      const r = c.raw
        ? await request(`${ctx.s.url}${c.raw}`, { headers: { 'tenant-id': '1', authorization: `Bearer ${token}` } })
        : await api(ctx.s, c.method, c.p, { token, body: c.body, headers: c.headers })
      assert.equal(r.status, c.status)
      assert.equal(typeof r.json?.code, 'number')
      assert.notEqual(r.json.code, 0)
    })
  }

  it('answers an id that is not a number with code 400', async () => {
    const r = await api(ctx.s, 'PUT', `${T}/item/1..2`, { token, body: { title: 'x' } })
    assert.equal(r.json.code, 400)
  })
})

describe('signed-out answers in the envelope style', () => {
  const ctx = useServer({ authStyle: 'envelope' })

  it('answers HTTP 200 with envelope code 401', async () => {
    const r = await api(ctx.s, 'GET', `${T}/items`, {})
    assert.equal(r.status, 200)
    assert.equal(r.json.code, 401)
    const refresh = await api(ctx.s, 'POST', '/system/auth/refresh-token?refreshToken=nope', { version: null })
    assert.equal(refresh.status, 200)
    assert.equal(refresh.json.code, 401)
  })
})

describe('CORS', () => {
  const ctx = useServer({ origins: ['http://127.0.0.1:5173'] })
  const preflight = (origin, method = 'PUT', headers = 'authorization, content-type, tenant-id, x-tidlo-version') => {
    const h = { 'access-control-request-method': method, 'access-control-request-headers': headers }
    if (origin) h.origin = origin
    return request(`${ctx.s.url}/admin-api${T}/item/1001`, { method: 'OPTIONS', headers: h })
  }

  for (const origin of ['tidlo://localhost', 'http://localhost:1420', 'http://127.0.0.1:5173']) {
    it(`allows the page origin ${origin}`, async () => {
      const r = await preflight(origin)
      assert.equal(r.status, 204)
      assert.equal(r.headers['access-control-allow-origin'], origin)
      assert.equal(r.headers['access-control-allow-methods'], 'GET, POST, PUT, DELETE, OPTIONS')
      assert.equal(r.headers['access-control-allow-headers'], 'authorization, content-type, tenant-id, x-tidlo-version')
      assert.match(r.headers.vary, /Origin/)
    })
  }

  const refused = [
    { name: 'a foreign origin', origin: 'https://evil.example' },
    { name: 'no origin', origin: undefined },
    { name: 'a header outside the list', origin: 'tidlo://localhost', headers: 'authorization, x-evil' },
    { name: 'a method outside the list', origin: 'tidlo://localhost', method: 'PATCH' },
  ]
  for (const c of refused) {
    it(`refuses a preflight with ${c.name}`, async () => {
      const r = await preflight(c.origin, c.method, c.headers)
      assert.equal(r.status, 403)
      if (c.origin === 'https://evil.example') assert.equal(r.headers['access-control-allow-origin'], undefined)
    })
  }

  it('allows a preflight without requested headers (the updater GET)', async () => {
    const r = await preflight('tidlo://localhost', 'GET', '')
    assert.equal(r.status, 204)
  })

  for (const [name, p, status] of [
    ['a success', '/system/auth/login', 200],
    ['a 401', `${T}/items`, 401],
    ['a 404', `${T}/nope`, 404],
  ]) {
    it(`sends the allowed origin on ${name}`, async () => {
      const body = p.includes('login') ? { username: 'demo', password: 'demo123' } : undefined
      const r = await api(ctx.s, p.includes('login') ? 'POST' : 'GET', p, {
        body,
        headers: { origin: 'tidlo://localhost' },
      })
      assert.equal(r.status, status)
      assert.equal(r.headers['access-control-allow-origin'], 'tidlo://localhost')
    })
  }
})

describe('sign-in and token refresh', () => {
  const ctx = useServer()
  const refresh = (token) =>
    api(ctx.s, 'POST', `/system/auth/refresh-token?refreshToken=${encodeURIComponent(token)}`, { version: null })

  it('answers AuthTokens for the right password', async () => {
    const t = await login(ctx.s, 'demo')
    assert.match(t.accessToken, /^[0-9a-f]{48}$/)
    assert.match(t.refreshToken, /^[0-9a-f]{48}$/)
    assert.notEqual(t.accessToken, t.refreshToken)
    assert.ok(t.expiresTime > Date.now())
  })

  const refusals = [
    { name: 'a wrong password', body: { username: 'demo', password: 'wrong' }, code: 1001 },
    { name: 'an unknown account', body: { username: 'nobody', password: 'demo123' }, code: 1001 },
    { name: 'an empty password', body: { username: 'demo', password: '' }, code: 400 },
    { name: 'a password of another type', body: { username: 'demo', password: 123456 }, code: 400 },
  ]
  for (const c of refusals) {
    it(`refuses ${c.name} with code ${c.code} and HTTP 200 (never 401)`, async () => {
      const r = await api(ctx.s, 'POST', '/system/auth/login', { body: c.body })
      assert.equal(r.status, 200)
      assert.equal(r.json.code, c.code)
      assert.ok(r.json.msg)
      assert.equal(r.json.data, null)
    })
  }

  it('answers the same text for a wrong password and an unknown account', async () => {
    const a = await api(ctx.s, 'POST', '/system/auth/login', { body: { username: 'demo', password: 'x' } })
    const b = await api(ctx.s, 'POST', '/system/auth/login', { body: { username: 'ghost', password: 'x' } })
    assert.equal(a.json.msg, b.json.msg)
  })

  it('rotates the refresh token: the new pair works, the old pair is refused', async () => {
    const first = await login(ctx.s, 'demo')
    const r = await refresh(first.refreshToken)
    assert.equal(r.status, 200)
    const second = r.json.data
    assert.notEqual(second.accessToken, first.accessToken)
    assert.notEqual(second.refreshToken, first.refreshToken)
    await ok(ctx.s, 'GET', `${T}/profile`, { token: second.accessToken })
    assert.equal((await api(ctx.s, 'GET', `${T}/profile`, { token: first.accessToken })).status, 401)
    const again = await refresh(first.refreshToken)
    assert.equal(again.status, 401)
    assert.equal(again.json.code, 401)
  })

  it('refuses an expired refresh token', async () => {
    const t = await login(ctx.s, 'demo')
    await control(ctx.s, 'POST', '/token-expiry', { expireRefresh: true })
    assert.equal((await refresh(t.refreshToken)).status, 401)
  })

  it('needs the tenant on the refresh and a refresh token in the query', async () => {
    const t = await login(ctx.s, 'demo')
    const noTenant = await api(ctx.s, 'POST', `/system/auth/refresh-token?refreshToken=${t.refreshToken}`, {
      tenant: null,
      version: null,
    })
    assert.equal(noTenant.status, 400)
    const noParam = await api(ctx.s, 'POST', '/system/auth/refresh-token', { version: null })
    assert.equal(noParam.status, 400)
    assert.equal(noParam.json.code, 400)
  })

  it('signs a disabled account out and refuses its sign-in', async () => {
    const admin = await login(ctx.s, 'admin')
    const demo = await login(ctx.s, 'demo')
    await ok(ctx.s, 'PUT', '/system/user/update-status', { token: admin.accessToken, body: { id: 2, status: 1 } })
    assert.equal((await api(ctx.s, 'GET', `${T}/profile`, { token: demo.accessToken })).status, 401)
    assert.equal((await refresh(demo.refreshToken)).status, 401)
    const r = await api(ctx.s, 'POST', '/system/auth/login', { body: { username: 'demo', password: 'demo123' } })
    assert.equal(r.json.code, 1002)
  })
})

describe('profile, avatar, daily mood and the admin check', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })

  it('answers and updates the profile', async () => {
    assert.deepEqual(await ok(ctx.s, 'GET', `${T}/profile`, { token }), {
      username: 'demo',
      nickname: '演示用户',
      avatar: '',
    })
    const p = await ok(ctx.s, 'PUT', `${T}/profile`, { token, body: { nickname: '  小演  ' } })
    assert.equal(p.nickname, '小演')
    assert.equal((await ok(ctx.s, 'GET', `${T}/profile`, { token })).nickname, '小演')
  })

  for (const [name, body] of [
    ['blank', { nickname: '   ' }],
    ['missing', {}],
    ['not text', { nickname: 5 }],
  ]) {
    it(`refuses a ${name} nickname`, async () => {
      const r = await api(ctx.s, 'PUT', `${T}/profile`, { token, body })
      assert.equal(r.json.code, 400)
    })
  }

  it('takes an avatar upload and serves it at the answered address', async () => {
    const form = multipart({}, { file: { filename: 'avatar.png', type: 'image/png', data: tinyPng } })
    const p = await ok(ctx.s, 'POST', `${T}/avatar`, { token, form, version: null })
    assert.match(p.avatar, /^http:\/\/127\.0\.0\.1:\d+\/admin-api\/infra\/file\/[0-9a-f]{64}\.png$/)
    const img = await request(p.avatar)
    assert.equal(img.status, 200)
    assert.equal(img.headers['content-type'], 'image/png')
    assert.deepEqual(img.buf, tinyPng)
    assert.equal((await ok(ctx.s, 'GET', `${T}/profile`, { token })).avatar, p.avatar)
  })

  const badUploads = [
    {
      name: 'a file that is not a picture',
      form: () => multipart({}, { file: { filename: 'a.png', type: 'image/png', data: Buffer.from('not an image') } }),
      code: 400,
    },
    { name: 'no file field', form: () => multipart({ other: 'x' }), code: 400 },
    {
      name: 'a broken form',
      form: () => ({ body: Buffer.from('--x\r\nnonsense'), contentType: 'multipart/form-data; boundary=x' }),
      code: 400,
    },
    { name: 'a JSON body', form: () => ({ body: Buffer.from('{}'), contentType: 'application/json' }), code: 400 },
  ]
  for (const c of badUploads) {
    it(`refuses an avatar upload with ${c.name}`, async () => {
      const r = await api(ctx.s, 'POST', `${T}/avatar`, { token, form: c.form(), version: null })
      assert.equal(r.status, 200)
      assert.equal(r.json.code, c.code)
    })
  }

  it("records the mood of the server's day, newest first", async () => {
    const before = await ok(ctx.s, 'GET', `${T}/daily`, { token })
    assert.equal(before.length, 1)
    await ok(ctx.s, 'PUT', `${T}/daily`, { token, body: { mood: '😄', note: '好' } })
    await ok(ctx.s, 'PUT', `${T}/daily`, { token, body: { mood: '😴', note: '' } })
    const list = await ok(ctx.s, 'GET', `${T}/daily`, { token })
    const d = new Date((await control(ctx.s, 'GET', '/clock')).now)
    assert.equal(list.length, 2)
    assert.deepEqual(list[0], { day: [d.getFullYear(), d.getMonth() + 1, d.getDate()], mood: '😴', note: '' })
    assert.deepEqual(list[1], before[0])
    assert.equal((await api(ctx.s, 'PUT', `${T}/daily`, { token, body: { mood: '', note: 'x' } })).json.code, 400)
  })

  it('answers the admin check with true for the administrator and a refusal for others', async () => {
    const admin = await login(ctx.s, 'admin')
    assert.equal(await ok(ctx.s, 'GET', `${T}/is-admin`, { token: admin.accessToken }), true)
    const r = await api(ctx.s, 'GET', `${T}/is-admin`, { token })
    assert.equal(r.status, 200)
    assert.equal(r.json.code, 403)
    assert.equal(r.json.msg, '没有该操作权限')
  })
})

describe('items', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })

  const FIELDS = [
    'id',
    'type',
    'memberId',
    'parentId',
    'title',
    'content',
    'dueAt',
    'endAt',
    'remindAt',
    'remindSent',
    'done',
    'color',
    'pinned',
    'groupName',
    'listId',
    'groupId',
    'repeatMask',
    'tagIds',
    'sortNo',
    'shared',
    'ownerName',
    'deleted',
    'createTime',
    'updateTime',
  ]

  it("lists only the signed-in user's live items, each in the Item shape", async () => {
    const items = await ok(ctx.s, 'GET', `${T}/items`, { token })
    assert.ok(items.length >= 10)
    for (const it of items) {
      assert.deepEqual(Object.keys(it), FIELDS)
      assert.equal(it.memberId, 2)
      assert.equal(it.deleted, 0)
    }
    assert.deepEqual([...new Set(items.map((i) => i.type))].sort(), [1, 2, 3, 4])
  })

  it('creates an item with server-set fields and defaults, ignoring a sent id', async () => {
    const it1 = await ok(ctx.s, 'POST', `${T}/item`, {
      token,
      body: { id: 5, type: 2, title: '新待办', memberId: 1, deleted: 1 },
    })
    assert.notEqual(it1.id, 5)
    assert.equal(it1.memberId, 2)
    assert.equal(it1.deleted, 0)
    assert.equal(it1.createTime, it1.updateTime)
    assert.deepEqual(
      {
        parentId: it1.parentId,
        content: it1.content,
        dueAt: it1.dueAt,
        done: it1.done,
        repeatMask: it1.repeatMask,
        tagIds: it1.tagIds,
        sortNo: it1.sortNo,
      },
      { parentId: null, content: '', dueAt: null, done: 0, repeatMask: 0, tagIds: null, sortNo: 0 },
    )
  })

  it('updates only the fields sent and moves updateTime', async () => {
    const created = await ok(ctx.s, 'POST', `${T}/item`, {
      token,
      body: { type: 2, title: 'a', content: 'body', sortNo: 2 },
    })
    await control(ctx.s, 'POST', '/clock', { advanceMs: 5000 })
    const updated = await ok(ctx.s, 'PUT', `${T}/item/${created.id}`, { token, body: { done: 1 } })
    assert.equal(updated.done, 1)
    assert.equal(updated.title, 'a')
    assert.equal(updated.content, 'body')
    assert.equal(updated.sortNo, 2)
    assert.ok(updated.updateTime >= created.updateTime + 5000)
  })

  it('clears remindSent when the reminder time changes', async () => {
    const created = await ok(ctx.s, 'POST', `${T}/item`, {
      token,
      body: { type: 2, title: 'r', remindAt: 1000, remindSent: 1 },
    })
    assert.equal(created.remindSent, 1)
    assert.equal((await ok(ctx.s, 'PUT', `${T}/item/${created.id}`, { token, body: { title: 'r2' } })).remindSent, 1)
    assert.equal((await ok(ctx.s, 'PUT', `${T}/item/${created.id}`, { token, body: { remindAt: 2000 } })).remindSent, 0)
  })

  const invalid = [
    ['no type', {}],
    ['type 5', { type: 5 }],
    ['a text time', { type: 2, dueAt: '2026-01-01' }],
    ['a fractional time', { type: 2, dueAt: 1.5 }],
    ['done 2', { type: 2, done: 2 }],
    ['a boolean flag', { type: 2, pinned: true }],
    ['repeatMask 128', { type: 2, repeatMask: 128 }],
    ['tagIds of texts', { type: 2, tagIds: ['a'] }],
    ['a numeric title', { type: 2, title: 7 }],
    ['an unknown parent', { type: 2, parentId: 999999 }],
    ["another account's parent", { type: 2, parentId: 1015 }],
  ]
  for (const [name, body] of invalid) {
    it(`refuses an item with ${name}`, async () => {
      const r = await api(ctx.s, 'POST', `${T}/item`, { token, body })
      assert.equal(r.status, 200)
      assert.equal(r.json.code, 400, r.text)
    })
  }

  it('keeps a subtask under its parent and refuses a cycle', async () => {
    const parent = await ok(ctx.s, 'POST', `${T}/item`, { token, body: { type: 2, title: 'p' } })
    const child = await ok(ctx.s, 'POST', `${T}/item`, { token, body: { type: 2, title: 'c', parentId: parent.id } })
    assert.equal(child.parentId, parent.id)
    const r = await api(ctx.s, 'PUT', `${T}/item/${parent.id}`, { token, body: { parentId: child.id } })
    assert.equal(r.json.code, 400)
  })

  it('moves a deleted item to the trash, restores it and purges it with its subtasks', async () => {
    const parent = await ok(ctx.s, 'POST', `${T}/item`, { token, body: { type: 2, title: 'p' } })
    const child = await ok(ctx.s, 'POST', `${T}/item`, { token, body: { type: 2, title: 'c', parentId: parent.id } })
    assert.equal(await ok(ctx.s, 'DELETE', `${T}/item/${parent.id}`, { token }), true)
    assert.ok(!(await ok(ctx.s, 'GET', `${T}/items`, { token })).some((i) => i.id === parent.id))
    const trash = await ok(ctx.s, 'GET', `${T}/trash`, { token })
    assert.equal(trash[0].id, parent.id)
    assert.equal(trash[0].deleted, 1)
    assert.equal((await api(ctx.s, 'PUT', `${T}/item/${parent.id}`, { token, body: { title: 'x' } })).json.code, 404)

    const restored = await ok(ctx.s, 'PUT', `${T}/item/restore/${parent.id}`, { token })
    assert.equal(restored.deleted, 0)
    assert.ok((await ok(ctx.s, 'GET', `${T}/items`, { token })).some((i) => i.id === parent.id))

    await ok(ctx.s, 'DELETE', `${T}/item/purge/${parent.id}`, { token })
    const left = await ok(ctx.s, 'GET', `${T}/items`, { token })
    assert.ok(!left.some((i) => i.id === parent.id || i.id === child.id))
    assert.ok(!(await ok(ctx.s, 'GET', `${T}/trash`, { token })).some((i) => i.id === parent.id))
    assert.equal((await api(ctx.s, 'PUT', `${T}/item/restore/${parent.id}`, { token })).json.code, 404)
  })

  it("never lets one account read or change another account's item", async () => {
    const admin = await login(ctx.s, 'admin')
    const mine = await ok(ctx.s, 'POST', `${T}/item`, { token: admin.accessToken, body: { type: 1, title: '私有' } })
    for (const [method, p] of [
      ['PUT', `/item/${mine.id}`],
      ['DELETE', `/item/${mine.id}`],
      ['PUT', `/item/restore/${mine.id}`],
      ['DELETE', `/item/purge/${mine.id}`],
      ['PUT', `/remind-sent/${mine.id}`],
    ]) {
      const r = await api(ctx.s, method, T + p, { token, body: method === 'PUT' ? { title: 'x' } : undefined })
      assert.equal(r.json.code, 404, `${method} ${p}`)
    }
    assert.ok(!(await ok(ctx.s, 'GET', `${T}/items`, { token })).some((i) => i.id === mine.id))
  })

  it('shows shared items with their owner, lets the recipient edit but not delete them', async () => {
    const shared = await ok(ctx.s, 'GET', `${T}/shared-items`, { token })
    assert.equal(shared.length, 1)
    assert.deepEqual(
      [shared[0].title, shared[0].ownerName, shared[0].shared, shared[0].memberId],
      ['团队公告', '管理员', 1, 1],
    )
    const edited = await ok(ctx.s, 'PUT', `${T}/item/${shared[0].id}`, { token, body: { content: '改过了' } })
    assert.equal(edited.ownerName, '管理员')
    assert.equal(edited.content, '改过了')
    const r = await api(ctx.s, 'DELETE', `${T}/item/${shared[0].id}`, { token })
    assert.equal(r.json.code, 403)
    assert.ok(!(await ok(ctx.s, 'GET', `${T}/items`, { token })).some((i) => i.id === shared[0].id))
  })
})

describe('sync', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })
  const sync = (since) => ok(ctx.s, 'POST', `${T}/sync`, { token, body: { since } })

  it('answers every own item, trashed ones included, for a null cursor', async () => {
    const r = await sync(null)
    assert.deepEqual(Object.keys(r), ['items', 'serverTime'])
    const clock = await control(ctx.s, 'GET', '/clock')
    assert.ok(Math.abs(r.serverTime - clock.now) < 1000)
    assert.ok(r.items.every((i) => i.memberId === 2))
    assert.ok(r.items.some((i) => i.deleted === 1 && i.title === '旧的想法'))
    assert.ok(!r.items.some((i) => i.title === '团队公告'))
  })

  it('answers only what changed since the cursor, deletions and purges as deleted = 1', async () => {
    const { serverTime } = await sync(null)
    await control(ctx.s, 'POST', '/clock', { advanceMs: 1000 })
    assert.deepEqual((await sync(serverTime + 1)).items, [])
    const items = await ok(ctx.s, 'GET', `${T}/items`, { token })
    const [a, b, c] = items
    await ok(ctx.s, 'PUT', `${T}/item/${a.id}`, { token, body: { title: '改了' } })
    await ok(ctx.s, 'DELETE', `${T}/item/${b.id}`, { token })
    await ok(ctx.s, 'DELETE', `${T}/item/purge/${c.id}`, { token })
    const changed = (await sync(serverTime + 1)).items
    const byId = Object.fromEntries(changed.map((i) => [i.id, i]))
    assert.equal(byId[a.id].title, '改了')
    assert.equal(byId[b.id].deleted, 1)
    assert.equal(byId[c.id].deleted, 1)
    assert.ok(changed.every((i) => [a.id, b.id, c.id].includes(i.id) || i.parentId === c.id))
  })

  it('includes an item whose updateTime equals the cursor (the overlap is harmless)', async () => {
    const created = await ok(ctx.s, 'POST', `${T}/item`, { token, body: { type: 1, title: 'edge' } })
    assert.ok((await sync(created.updateTime)).items.some((i) => i.id === created.id))
    assert.ok(!(await sync(created.updateTime + 1)).items.some((i) => i.id === created.id))
  })

  it('brings changes made by another client', async () => {
    const { serverTime } = await sync(null)
    await control(ctx.s, 'POST', '/clock', { advanceMs: 2000 })
    const {
      items: [other],
    } = await control(ctx.s, 'POST', '/items', { user: 'demo', items: [{ type: 2, title: '手机上加的' }] })
    const got = (await sync(serverTime + 1)).items
    assert.deepEqual(
      got.map((i) => i.id),
      [other.id],
    )
    await control(ctx.s, 'POST', '/items', { user: 'demo', items: [{ id: other.id, deleted: 1 }] })
    assert.equal((await sync(serverTime + 1)).items[0].deleted, 1)
  })

  it('answers serverTime on the shifted clock', async () => {
    const { now } = await control(ctx.s, 'POST', '/clock', { advanceMs: 10 * 60000 })
    assert.ok(Math.abs((await sync(null)).serverTime - now) < 1000)
  })

  for (const since of ['100', -1, { a: 1 }]) {
    it(`refuses the cursor ${JSON.stringify(since)}`, async () => {
      const r = await api(ctx.s, 'POST', `${T}/sync`, { token, body: { since } })
      assert.equal(r.json.code, 400)
    })
  }
})

describe('reminders', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })
  const due = () => ok(ctx.s, 'GET', `${T}/reminders`, { token })

  it('answers the reminders that fell due and are not yet sent', async () => {
    assert.deepEqual(await due(), [])
    await control(ctx.s, 'POST', '/clock', { advanceMs: 3 * 60000 })
    const list = await due()
    assert.deepEqual(
      list.map((i) => i.title),
      ['整理本周待办清单'],
    )
    assert.equal(await ok(ctx.s, 'PUT', `${T}/remind-sent/${list[0].id}`, { token }), true)
    assert.deepEqual(await due(), [])
    const item = (await ok(ctx.s, 'GET', `${T}/items`, { token })).find((i) => i.id === list[0].id)
    assert.equal(item.remindSent, 1)
  })

  it("skips done, trashed and other accounts' reminders", async () => {
    const now = (await control(ctx.s, 'GET', '/clock')).now
    const mk = (body, tok = token) =>
      ok(ctx.s, 'POST', `${T}/item`, { token: tok, body: { type: 2, remindAt: now - 1000, ...body } })
    const wanted = await mk({ title: 'due' })
    await mk({ title: 'done', done: 1 })
    const trashed = await mk({ title: 'trashed' })
    await ok(ctx.s, 'DELETE', `${T}/item/${trashed.id}`, { token })
    await mk({ title: 'admin' }, (await login(ctx.s, 'admin')).accessToken)
    assert.deepEqual(
      (await due()).map((i) => i.id),
      [wanted.id],
    )
  })

  it('moves a weekly reminder to its next time and makes it pending again', async () => {
    const now = (await control(ctx.s, 'GET', '/clock')).now
    const it1 = await ok(ctx.s, 'POST', `${T}/item`, {
      token,
      body: { type: 2, title: 'weekly', repeatMask: 1, remindAt: now - 1000 },
    })
    await ok(ctx.s, 'PUT', `${T}/remind-sent/${it1.id}`, { token })
    const moved = await ok(ctx.s, 'PUT', `${T}/remind-next/${it1.id}`, {
      token,
      body: { remindAt: now + 7 * 86400000 },
    })
    assert.equal(moved.remindAt, now + 7 * 86400000)
    assert.equal(moved.remindSent, 0)
    assert.ok(!(await due()).some((i) => i.id === it1.id))
    assert.equal(
      (await api(ctx.s, 'PUT', `${T}/remind-next/${it1.id}`, { token, body: { remindAt: 'soon' } })).json.code,
      400,
    )
  })
})

describe('collections', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })

  it('answers lists, groups and tags of the account', async () => {
    const c = await ok(ctx.s, 'GET', `${T}/collections`, { token })
    assert.deepEqual(Object.keys(c), ['lists', 'groups', 'tags'])
    assert.deepEqual(
      c.lists.map((x) => x.name),
      ['工作', '生活'],
    )
    for (const x of [...c.lists, ...c.groups, ...c.tags]) assert.deepEqual(Object.keys(x), ['id', 'name', 'sortNo'])
    const admin = await login(ctx.s, 'admin')
    assert.deepEqual(await ok(ctx.s, 'GET', `${T}/collections`, { token: admin.accessToken }), {
      lists: [],
      groups: [],
      tags: [],
    })
  })

  for (const [kind, key] of [
    ['list', 'lists'],
    ['group', 'groups'],
    ['tag', 'tags'],
  ]) {
    it(`creates, renames and deletes a ${kind}`, async () => {
      const made = await ok(ctx.s, 'POST', `${T}/collection?type=${kind}`, { token, body: { name: '新的', sortNo: 0 } })
      assert.deepEqual(Object.keys(made), ['id', 'name', 'sortNo'])
      await ok(ctx.s, 'PUT', `${T}/collection/${made.id}?type=${kind}`, { token, body: { name: '改名' } })
      assert.ok(
        (await ok(ctx.s, 'GET', `${T}/collections`, { token }))[key].some((x) => x.id === made.id && x.name === '改名'),
      )
      await ok(ctx.s, 'DELETE', `${T}/collection/${made.id}?type=${kind}`, { token })
      assert.ok(!(await ok(ctx.s, 'GET', `${T}/collections`, { token }))[key].some((x) => x.id === made.id))
    })
  }

  const refused = [
    ['an unknown type', 'POST', '/collection?type=folder', { name: 'x' }, 400],
    ['no type', 'POST', '/collection', { name: 'x' }, 400],
    ['an empty name', 'POST', '/collection?type=list', { name: '  ' }, 400],
    ['the wrong type for the id', 'PUT', '/collection/1?type=tag', { name: 'x' }, 404],
    ['an unknown id', 'DELETE', '/collection/9999?type=list', undefined, 404],
  ]
  for (const [name, method, p, body, code] of refused) {
    it(`refuses ${name}`, async () => {
      assert.equal((await api(ctx.s, method, T + p, { token, body })).json.code, code)
    })
  }

  it('clears the reference of items when their list goes, and sync carries them', async () => {
    const { serverTime } = await ok(ctx.s, 'POST', `${T}/sync`, { token, body: { since: null } })
    await control(ctx.s, 'POST', '/clock', { advanceMs: 1000 })
    const items = await ok(ctx.s, 'GET', `${T}/items`, { token })
    const inWork = items.filter((i) => i.listId === 1).map((i) => i.id)
    assert.ok(inWork.length > 0)
    await ok(ctx.s, 'DELETE', `${T}/collection/1?type=list`, { token })
    const changed = (await ok(ctx.s, 'POST', `${T}/sync`, { token, body: { since: serverTime + 1 } })).items
    assert.deepEqual(changed.map((i) => i.id).sort(), inWork.sort())
    assert.ok(changed.every((i) => i.listId === null))
  })
})

describe('backgrounds and gallery', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })
  const dataUrl = `data:image/png;base64,${tinyPng.toString('base64')}`

  it('keeps the cloud background and its version', async () => {
    assert.equal(await ok(ctx.s, 'GET', `${T}/bg/meta`, { token }), null)
    assert.equal(await ok(ctx.s, 'GET', `${T}/bg`, { token }), null)
    await ok(ctx.s, 'PUT', `${T}/bg`, { token, body: { name: '海', dataUrl, updatedAt: 1234 } })
    assert.deepEqual(await ok(ctx.s, 'GET', `${T}/bg/meta`, { token }), { updatedAt: 1234, name: '海' })
    assert.deepEqual(await ok(ctx.s, 'GET', `${T}/bg`, { token }), { dataUrl })
  })

  it("takes a background close to the page's upload limit of 8,000,000 characters", async () => {
    const big = `data:image/jpeg;base64,${'A'.repeat(7999000)}`
    await ok(ctx.s, 'PUT', `${T}/bg`, { token, body: { name: 'big', dataUrl: big, updatedAt: 1 } })
  })

  for (const [name, body] of [
    ['not a picture', { name: 'x', dataUrl: 'data:text/html;base64,PGI+', updatedAt: 1 }],
    ['no data address', { name: 'x', updatedAt: 1 }],
  ]) {
    it(`refuses a background that is ${name}`, async () => {
      assert.equal((await api(ctx.s, 'PUT', `${T}/bg`, { token, body })).json.code, 400)
    })
  }

  it('lists folders, pages through a folder and answers the first folder when none is given', async () => {
    const dirs = await ok(ctx.s, 'GET', `${T}/gallery/dirs`, { token })
    assert.ok(dirs.some((d) => d.includes('节气')))
    const page = await ok(ctx.s, 'GET', `${T}/gallery/list?dir=${encodeURIComponent(dirs[0])}&offset=2&limit=3`, {
      token,
      version: null,
    })
    assert.deepEqual(Object.keys(page), ['dirs', 'items', 'total'])
    assert.equal(page.items.length, 3)
    assert.equal(page.total, 8)
    assert.ok(page.items.every((e) => e.path.startsWith(`${dirs[0]}/`) && typeof e.name === 'string'))
    const first = await ok(ctx.s, 'GET', `${T}/gallery/list?offset=0&limit=300`, { token })
    assert.equal(first.total, 8)
    assert.equal(first.items[0].path, `${dirs[0]}/${first.items[0].name}.png`)
    assert.equal((await api(ctx.s, 'GET', `${T}/gallery/list?offset=0&limit=5000`, { token })).json.code, 400)
  })

  it('saves the folder list', async () => {
    assert.deepEqual(await ok(ctx.s, 'PUT', `${T}/gallery/dirs`, { token, body: { dirs: ['插画', ' 插画 ', ''] } }), [
      '插画',
    ])
    assert.deepEqual(await ok(ctx.s, 'GET', `${T}/gallery/dirs`, { token }), ['插画'])
    assert.equal((await api(ctx.s, 'PUT', `${T}/gallery/dirs`, { token, body: { dirs: 'x' } })).json.code, 400)
  })

  it('serves gallery pictures as PNG, at the asked width, with the token only', async () => {
    const {
      items: [entry],
    } = await ok(ctx.s, 'GET', `${T}/gallery/list?offset=0&limit=1`, { token })
    const get = (q, tok = token) =>
      request(`${ctx.s.url}/admin-api${T}/gallery/image?${q}`, {
        headers: { 'tenant-id': '1', ...(tok ? { authorization: `Bearer ${tok}` } : {}) },
      })
    const thumb = await get(`path=${encodeURIComponent(entry.path)}&w=360`)
    assert.equal(thumb.status, 200)
    assert.equal(thumb.headers['content-type'], 'image/png')
    assert.deepEqual(pngSize(thumb.buf), { width: 360, height: 203 })
    assert.deepEqual(pngSize((await get(`path=${encodeURIComponent(entry.path)}`)).buf), { width: 1280, height: 720 })
    const missing = await get('path=..%2F..%2Fetc%2Fpasswd')
    assert.equal(missing.status, 404)
    assert.doesNotMatch(missing.headers['content-type'], /^image\//)
    assert.equal((await get(`path=${encodeURIComponent(entry.path)}`, null)).status, 401)
  })

  it('draws every picture as a whole PNG at its size, each a scene of its own with shapes in it', async () => {
    // Full size and thumbnail height at 360 px wide: the wallpapers are 16:9, the illustrations upright.
    const SIZES = { 猫咪: [960, 1200, 450], 咖啡: [1080, 1080, 360], 书房: [900, 1200, 480] }
    const image = async (p, w) => {
      const r = await request(
        `${ctx.s.url}/admin-api${T}/gallery/image?path=${encodeURIComponent(p)}${w ? `&w=${w}` : ''}`,
        { headers: { 'tenant-id': '1', authorization: `Bearer ${token}` } },
      )
      assert.equal(r.status, 200, `${p}: HTTP ${r.status}`)
      return decodePng(r.buf)
    }
    const pictures = []
    for (const dir of await ok(ctx.s, 'GET', `${T}/gallery/dirs`, { token })) {
      const { items } = await ok(ctx.s, 'GET', `${T}/gallery/list?dir=${encodeURIComponent(dir)}&offset=0&limit=1000`, {
        token,
      })
      for (const { path: p, name } of items) {
        const [w, h, thumbH] = SIZES[name] ?? [1280, 720, 203]
        const thumb = await image(p, 360)
        const full = await image(p)
        assert.deepEqual([thumb.width, thumb.height, full.width, full.height], [360, thumbH, w, h], `${p}: sizes`)
        assert.ok(outlineShare(thumb) >= 0.005, `${p}: no shapes in the thumbnail (${outlineShare(thumb)})`)
        assert.ok(looksApart(looks(thumb), looks(full)) <= 2, `${p}: the thumbnail is not the picture`)
        pictures.push({ p, looks: looks(thumb) })
      }
    }
    assert.equal(pictures.length, 16)
    for (const [i, a] of pictures.entries()) {
      for (const b of pictures.slice(i + 1)) {
        const apart = looksApart(a.looks, b.looks)
        assert.ok(apart >= 8, `${a.p} and ${b.p} look alike (${apart.toFixed(1)})`)
      }
    }
  })
})

describe('administration refuses other accounts', () => {
  const ctx = useServer()
  const adminOnly = [
    ['GET', '/system/user/page?pageNo=1&pageSize=50'],
    ['POST', '/system/user/create', { username: 'x1', nickname: 'x', password: 'secret1' }],
    ['PUT', '/system/user/update-status', { id: 2, status: 1 }],
    ['PUT', '/system/user/update-password', { id: 2, password: 'newpass1' }],
    ['DELETE', '/system/user/delete?id=2'],
    ['GET', `${T}/user-stats?ids=1%2C2`],
    ['GET', `${T}/updater/releases`],
    ['PUT', `${T}/updater`, { platform: 'linux-x86_64', version: '9.9.9', url: 'https://x.invalid/a', signature: 's' }],
    ['DELETE', `${T}/updater?platform=linux-x86_64`],
    ['GET', `${T}/builds`],
    ['DELETE', `${T}/builds?id=1`],
    ['GET', `${T}/logs/page?pageNo=1&pageSize=20`],
    ['GET', `${T}/logs/get?id=1`],
    ['DELETE', `${T}/logs/delete?id=1`],
    ['PUT', '/vintra/app-config/donation-qr', { qrCode: 'data:image/png;base64,AAAA' }],
  ]
  for (const [method, p, body] of adminOnly) {
    it(`${method} ${p.split('?')[0]}: code 403 for a user, 401 without a token`, async () => {
      const { accessToken } = await login(ctx.s, 'demo')
      const r = await api(ctx.s, method, p, { token: accessToken, body })
      assert.equal(r.status, 200)
      assert.equal(r.json.code, 403)
      assert.equal(r.json.msg, '没有该操作权限')
      assert.equal((await api(ctx.s, method, p, { body })).status, 401)
    })
  }

  it('changed nothing while refusing', async () => {
    const { accessToken } = await login(ctx.s, 'demo')
    for (const [method, p, body] of adminOnly) await api(ctx.s, method, p, { token: accessToken, body })
    const state = await control(ctx.s, 'GET', '/state')
    assert.equal(state.users.length, 2)
    assert.equal(state.users[1].status, 0)
    assert.equal(state.builds.length, 2)
    assert.equal(state.donationQr, '')
  })
})

describe('users and their figures', () => {
  const ctx = useServer()
  let admin
  beforeEach(async () => {
    ;({ accessToken: admin } = await login(ctx.s, 'admin'))
  })

  it('pages the users', async () => {
    const page = await ok(ctx.s, 'GET', '/system/user/page?pageNo=1&pageSize=50', { token: admin })
    assert.equal(page.total, 2)
    assert.deepEqual(
      page.list.map((u) => [u.id, u.username, u.status]),
      [
        [1, 'admin', 0],
        [2, 'demo', 0],
      ],
    )
    assert.deepEqual(Object.keys(page.list[0]), ['id', 'username', 'nickname', 'mobile', 'status', 'createTime'])
    assert.equal(
      (await ok(ctx.s, 'GET', '/system/user/page?pageNo=2&pageSize=1', { token: admin })).list[0].username,
      'demo',
    )
  })

  it('creates a user who can sign in, without a mobile number', async () => {
    await ok(ctx.s, 'POST', '/system/user/create', {
      token: admin,
      body: { username: 'mei', nickname: '小美', password: 'meimei1' },
    })
    const t = await login(ctx.s, 'mei', 'meimei1')
    assert.equal((await ok(ctx.s, 'GET', `${T}/profile`, { token: t.accessToken })).nickname, '小美')
    const u = (await ok(ctx.s, 'GET', '/system/user/page?pageNo=1&pageSize=50', { token: admin })).list.find(
      (x) => x.username === 'mei',
    )
    assert.equal(u.mobile, '')
  })

  const badUsers = [
    ['an account with symbols', { username: 'a-b', nickname: 'n', password: 'secret1' }, 400],
    ['a blank nickname', { username: 'ab', nickname: ' ', password: 'secret1' }, 400],
    ['a 5-character password', { username: 'ab', nickname: 'n', password: '12345' }, 400],
    ['a malformed mobile number', { username: 'ab', nickname: 'n', password: 'secret1', mobile: '123' }, 400],
    ['an existing account', { username: 'demo', nickname: 'n', password: 'secret1' }, 1004],
  ]
  for (const [name, body, code] of badUsers) {
    it(`refuses to create ${name}`, async () => {
      assert.equal((await api(ctx.s, 'POST', '/system/user/create', { token: admin, body })).json.code, code)
    })
  }

  it('resets a password: the old one and the old sessions stop working', async () => {
    const demo = await login(ctx.s, 'demo')
    assert.equal(
      (await api(ctx.s, 'PUT', '/system/user/update-password', { token: admin, body: { id: 2, password: '12345' } }))
        .json.code,
      400,
    )
    await ok(ctx.s, 'PUT', '/system/user/update-password', { token: admin, body: { id: 2, password: 'fresh123' } })
    assert.equal((await api(ctx.s, 'GET', `${T}/profile`, { token: demo.accessToken })).status, 401)
    assert.equal(
      (await api(ctx.s, 'POST', '/system/auth/login', { body: { username: 'demo', password: 'demo123' } })).json.code,
      1001,
    )
    await login(ctx.s, 'demo', 'fresh123')
  })

  it('enables a disabled user again', async () => {
    await ok(ctx.s, 'PUT', '/system/user/update-status', { token: admin, body: { id: 2, status: 1 } })
    await ok(ctx.s, 'PUT', '/system/user/update-status', { token: admin, body: { id: 2, status: 0 } })
    await login(ctx.s, 'demo')
    assert.equal(
      (await api(ctx.s, 'PUT', '/system/user/update-status', { token: admin, body: { id: 2, status: 3 } })).json.code,
      400,
    )
  })

  it('deletes a user with everything of theirs', async () => {
    await ok(ctx.s, 'DELETE', '/system/user/delete?id=2', { token: admin })
    const state = await control(ctx.s, 'GET', '/state')
    assert.deepEqual(
      state.users.map((u) => u.username),
      ['admin'],
    )
    assert.ok(state.items.every((i) => i.memberId === 1 && !i.sharedWith.includes(2)))
    assert.ok(state.collections.every((c) => c.userId === 1))
    assert.equal((await api(ctx.s, 'DELETE', '/system/user/delete?id=2', { token: admin })).json.code, 404)
  })

  for (const [method, p, body] of [
    ['PUT', '/system/user/update-status', { id: 1, status: 1 }],
    ['PUT', '/system/user/update-password', { id: 1, password: 'another1' }],
    ['DELETE', '/system/user/delete?id=1'],
  ]) {
    it(`protects the built-in administrator from ${method} ${p.split('?')[0]}`, async () => {
      const r = await api(ctx.s, method, p, { token: admin, body })
      assert.equal(r.json.code, 1003)
      await login(ctx.s, 'admin')
    })
  }

  it('answers usage figures for the ids joined by an encoded comma', async () => {
    const { accessToken: demo } = await login(ctx.s, 'demo')
    await ok(ctx.s, 'POST', `${T}/item`, {
      token: demo,
      body: { type: 1, title: 'abc', content: 'de' },
      version: '0.9.7',
    })
    const stats = await ok(ctx.s, 'GET', `${T}/user-stats?ids=${encodeURIComponent('2,1')}`, { token: admin })
    assert.deepEqual(
      stats.map((s) => s.userId),
      [2, 1],
    )
    const s = stats[0]
    assert.deepEqual(Object.keys(s), [
      'userId',
      'todayOnlineMinutes',
      'todayEdits',
      'todayChars',
      'noteChars',
      'todoChars',
      'noteCount',
      'todoCount',
      'overdueCount',
      'overdueRatio',
      'activeDays',
      'lastVersion',
    ])
    assert.equal(s.noteCount, 3)
    assert.equal(s.todoCount, 8)
    assert.equal(s.overdueCount, 1)
    assert.equal(s.overdueRatio, 0.125)
    assert.equal(s.todayEdits, 1)
    assert.equal(s.todayChars, 5)
    assert.equal(s.todayOnlineMinutes >= 1, true)
    assert.equal(s.activeDays, 1)
    assert.equal(s.lastVersion, '0.9.7')
    assert.equal((await api(ctx.s, 'GET', `${T}/user-stats?ids=2,x`, { token: admin })).json.code, 400)
  })
})

describe('releases, builds and the updater', () => {
  const ctx = useServer()
  let admin
  beforeEach(async () => {
    ;({ accessToken: admin } = await login(ctx.s, 'admin'))
  })
  const release = {
    platform: 'linux-x86_64',
    version: '0.9.9',
    url: 'https://downloads.invalid/tidlo-0.9.9',
    signature: 'c2lnbmF0dXJl',
  }
  const latest = (q) => request(`${ctx.s.url}/admin-api${T}/updater/latest?${q}`)

  it('answers 204 while nothing is published', async () => {
    const r = await latest('platform=linux-x86_64&cv=0.9.8')
    assert.equal(r.status, 204)
    assert.equal(r.buf.length, 0)
  })

  it('publishes, replaces and cancels a release per platform', async () => {
    assert.deepEqual(await ok(ctx.s, 'GET', `${T}/updater/releases`, { token: admin }), [])
    const list = await ok(ctx.s, 'PUT', `${T}/updater`, { token: admin, body: { ...release, desc: '修复若干问题' } })
    assert.equal(list.length, 1)
    assert.deepEqual(Object.keys(list[0]), ['platform', 'version', 'url', 'signature', 'desc', 'pubDate'])
    assert.ok(!Number.isNaN(Date.parse(list[0].pubDate)))
    const replaced = await ok(ctx.s, 'PUT', `${T}/updater`, { token: admin, body: { ...release, version: '0.9.10' } })
    assert.deepEqual(
      replaced.map((r) => [r.platform, r.version, 'desc' in r]),
      [['linux-x86_64', '0.9.10', false]],
    )
    await ok(ctx.s, 'PUT', `${T}/updater`, { token: admin, body: { ...release, platform: 'darwin-aarch64' } })
    const left = await ok(ctx.s, 'DELETE', `${T}/updater?platform=linux-x86_64`, { token: admin })
    assert.deepEqual(
      left.map((r) => r.platform),
      ['darwin-aarch64'],
    )
  })

  const latestCases = [
    { published: '0.9.9', q: 'platform=linux-x86_64&cv=0.9.8', status: 200 },
    { published: '0.9.8', q: 'platform=linux-x86_64&cv=0.9.8', status: 204 },
    { published: '0.9.7', q: 'platform=linux-x86_64&cv=0.9.8', status: 204 },
    { published: '0.10.0', q: 'platform=linux-x86_64&cv=0.9.8', status: 200 },
    { published: '0.9.9-beta.1', q: 'platform=linux-x86_64&cv=0.9.9', status: 204 },
    { published: '0.9.9', q: 'platform=darwin-aarch64&cv=0.9.8', status: 204 },
    { published: '0.9.9', q: 'cv=0.9.8', status: 400 },
    { published: '0.9.9', q: 'platform=linux-x86_64&cv=banana', status: 400 },
  ]
  for (const c of latestCases) {
    it(`updater: published ${c.published}, asked ${c.q} → ${c.status}`, async () => {
      await ok(ctx.s, 'PUT', `${T}/updater`, { token: admin, body: { ...release, version: c.published, desc: '说明' } })
      const r = await latest(c.q)
      assert.equal(r.status, c.status)
      if (c.status === 200) {
        assert.match(r.headers['content-type'], /^application\/json/)
        assert.deepEqual(Object.keys(r.json), ['version', 'notes', 'pub_date', 'url', 'signature'])
        assert.deepEqual(
          [r.json.version, r.json.notes, r.json.url, r.json.signature],
          [c.published, '说明', release.url, release.signature],
        )
        assert.match(r.json.pub_date, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/)
      }
    })
  }

  it('needs neither tenant nor token for the updater address', async () => {
    await ok(ctx.s, 'PUT', `${T}/updater`, { token: admin, body: release })
    const r = await latest('platform=linux-x86_64&cv=0.9.8')
    assert.equal(r.status, 200)
  })

  const badReleases = [
    ['an unknown platform', { ...release, platform: 'beos' }],
    ['a version that is not dotted', { ...release, version: 'v1' }],
    ['a blank signature', { ...release, signature: '  ' }],
    ['an address that is not http(s)', { ...release, url: 'file:///etc/passwd' }],
  ]
  for (const [name, body] of badReleases) {
    it(`refuses a release with ${name}`, async () => {
      assert.equal((await api(ctx.s, 'PUT', `${T}/updater`, { token: admin, body })).json.code, 400)
    })
  }

  it('lists builds newest first, by platform, and deletes one', async () => {
    await control(ctx.s, 'POST', '/builds', {
      platform: 'linux-x86_64',
      version: '0.9.10',
      url: 'https://x.invalid/b',
      signature: 's',
      createTime: 5,
    })
    await control(ctx.s, 'POST', '/builds', {
      platform: 'linux-x86_64',
      version: '0.9.9',
      url: 'https://x.invalid/c',
      signature: 's',
      createTime: 5,
    })
    const all = await ok(ctx.s, 'GET', `${T}/builds`, { token: admin })
    assert.equal(all.length, 4)
    assert.deepEqual(Object.keys(all[0]), [
      'id',
      'platform',
      'version',
      'url',
      'signature',
      'buildDesc',
      'fileName',
      'createTime',
    ])
    const linux = await ok(ctx.s, 'GET', `${T}/builds?platform=linux-x86_64`, { token: admin })
    assert.deepEqual(
      linux.map((b) => b.version),
      ['0.9.9', '0.9.10', '0.9.9'],
    )
    assert.deepEqual(
      linux.slice(1).map((b) => b.createTime),
      [5, 5],
    )
    const left = await ok(ctx.s, 'DELETE', `${T}/builds?id=${linux[0].id}`, { token: admin })
    assert.equal(left.length, 3)
    assert.equal((await api(ctx.s, 'DELETE', `${T}/builds?id=${linux[0].id}`, { token: admin })).json.code, 404)
  })

  it('compares versions as the updater does', () => {
    for (const [a, b, sign] of [
      ['0.9.10', '0.9.9', 1],
      ['1.0.0', '1.0.0', 0],
      ['1.0.0-rc.1', '1.0.0', -1],
      ['1.0.0-rc.2', '1.0.0-rc.10', -1],
      ['1.0.0-alpha', '1.0.0-1', 1],
    ]) {
      assert.equal(Math.sign(compareVersions(a, b)), sign, `${a} vs ${b}`)
    }
  })
})

describe('log uploads', () => {
  const ctx = useServer()
  let demo
  let admin
  beforeEach(async () => {
    ;({ accessToken: demo } = await login(ctx.s, 'demo'))
    ;({ accessToken: admin } = await login(ctx.s, 'admin'))
  })
  const upload = (fields, content = '[2026-01-01 00:00:00.000] [INFO] [main] hello\n', tok = demo) =>
    api(ctx.s, 'POST', `${T}/logs/upload`, {
      token: tok,
      version: null,
      form: multipart(fields, {
        file: { filename: 'tidlo-logs-1.txt', type: 'text/plain', data: Buffer.from(content) },
      }),
    })

  it('stores an upload, lists it without content and answers it with content', async () => {
    const r = await upload({ description: '托盘点不开', platform: 'Linux x86_64', appVersion: '0.9.8' }, '日志内容\n')
    assert.equal(r.json.code, 0)
    const { id } = r.json.data
    assert.ok(Number.isInteger(id))
    const page = await ok(ctx.s, 'GET', `${T}/logs/page?pageNo=1&pageSize=20`, { token: admin })
    assert.equal(page.total, 1)
    assert.deepEqual(Object.keys(page.list[0]), [
      'id',
      'createTime',
      'userId',
      'username',
      'platform',
      'appVersion',
      'description',
      'fileSize',
    ])
    assert.deepEqual(
      [page.list[0].username, page.list[0].description, page.list[0].fileSize],
      ['demo', '托盘点不开', Buffer.byteLength('日志内容\n')],
    )
    const one = await ok(ctx.s, 'GET', `${T}/logs/get?id=${id}`, { token: admin })
    assert.equal(one.content, '日志内容\n')
    assert.equal(await ok(ctx.s, 'DELETE', `${T}/logs/delete?id=${id}`, { token: admin }), true)
    assert.equal((await api(ctx.s, 'GET', `${T}/logs/get?id=${id}`, { token: admin })).json.code, 404)
  })

  it('lists newest first', async () => {
    await upload({ description: 'first' })
    await control(ctx.s, 'POST', '/clock', { advanceMs: 1000 })
    await upload({ description: 'second' })
    const page = await ok(ctx.s, 'GET', `${T}/logs/page?pageNo=1&pageSize=20`, { token: admin })
    assert.deepEqual(
      page.list.map((l) => l.description),
      ['second', 'first'],
    )
  })

  it('refuses an upload without description or file, and one over 16 MB', async () => {
    assert.equal((await upload({ description: ' ' })).json.code, 400)
    const noFile = await api(ctx.s, 'POST', `${T}/logs/upload`, { token: demo, form: multipart({ description: 'x' }) })
    assert.equal(noFile.json.code, 400)
    const big = await upload({ description: 'big' }, 'x'.repeat(17 * 1024 * 1024 + 1))
    assert.equal(big.status, 413)
    assert.equal((await ok(ctx.s, 'GET', `${T}/logs/page?pageNo=1&pageSize=20`, { token: admin })).total, 0)
  })
})

describe('donation picture', () => {
  const ctx = useServer()

  it('answers "" until an administrator uploads one, then the data address', async () => {
    const { accessToken: demo } = await login(ctx.s, 'demo')
    const { accessToken: admin } = await login(ctx.s, 'admin')
    assert.equal(await ok(ctx.s, 'GET', '/vintra/app-config/donation-qr', { token: demo }), '')
    const qr = `data:image/png;base64,${tinyPng.toString('base64')}`
    assert.equal(await ok(ctx.s, 'PUT', '/vintra/app-config/donation-qr', { token: admin, body: { qrCode: qr } }), qr)
    assert.equal(await ok(ctx.s, 'GET', '/vintra/app-config/donation-qr', { token: demo }), qr)
    const bad = await api(ctx.s, 'PUT', '/vintra/app-config/donation-qr', {
      token: admin,
      body: { qrCode: 'javascript:alert(1)' },
    })
    assert.equal(bad.json.code, 400)
  })
})

// What the pet plays from a pack: the atlases by name, the clip sheets (file, cell size, cells per row, cells),
// the sheets placed by their whole cell (file, cell size, cells per row), the Qelu sprites with the ball's
// rectangle, and the keys that type along.
const ATLAS_NAMES = [
  'sit',
  'blink',
  'sleep',
  'walk',
  'sleepchain',
  'yawn',
  'earflick',
  'lift',
  'tilt',
  'lookback',
  'smile',
  'meowc',
  'qelout',
  'qelin',
  'tailpoke',
  'bonk',
  'wind',
  'peek',
  'back',
  'hum',
  'bootswim',
  'type',
]
const SHEET_TABLE = [
  ['cat_sit.png', 247, 300, 1, 1],
  ['petanim_body_back.png', 460, 460, 5, 5],
  ['petanim_body_earflick.png', 279, 310, 14, 14],
  ['petanim_body_earflickL.png', 273, 312, 20, 20],
  ['petanim_body_hum.png', 420, 420, 16, 16],
  ['petanim_body_qelout.png', 680, 400, 4, 32],
  ['petanim_body_qelv.png', 794, 402, 8, 48],
  ['petanim_body_qelvin.png', 775, 397, 8, 48],
  ['petanim_body_lookback.png', 305, 347, 10, 40],
  ['petanim_body_meowc.png', 255, 318, 9, 9],
  ['petanim_body_peek.png', 466, 332, 13, 13],
  ['petanim_body_smile.png', 428, 305, 9, 9],
  ['petanim_body_tea_a.png', 339, 583, 23, 46],
  ['petanim_body_tea_b.png', 668, 573, 11, 66],
  ['petanim_body_tea_c.png', 1472, 831, 5, 15],
  ['petanim_body_tilt.png', 436, 337, 10, 90],
  ['petanim_body_wind.png', 375, 334, 10, 30],
  ['petanim_body_yawn.png', 480, 520, 10, 60],
  ['petanim_bored.png', 419, 313, 7, 21],
  ['petanim_bored2_lie.png', 466, 332, 17, 17],
  ['petanim_eat_end.png', 150, 164, 8, 56],
  ['petanim_s20.png', 138, 131, 9, 72],
  ['petanim_surprise.png', 247, 300, 3, 3],
  ['petanim_surprise_body.png', 720, 380, 14, 14],
  ['petanim_turn.png', 488, 488, 9, 9],
  ['sleepchain.png', 360, 192, 16, 192],
  ['walk.png', 320, 160, 5, 20],
  ['petanim_run.png', 670, 325, 3, 3],
  ['petanim_work_up0.png', 571, 571, 14, 84],
  ['petanim_qbubble.png', 124, 128, 7, 7],
  ['petanim_perch_down.png', 380, 253, 10, 20],
  ['petanim_perch_idle.png', 271, 205, 10, 30],
  ['petanim_lift_W.png', 194, 188, 8, 8],
  ['petanim_lift_S1.png', 134, 164, 2, 2],
  ['petanim_lift_S2.png', 250, 274, 16, 80],
  ['petanim_lift_S3.png', 164, 190, 24, 48],
  ['petanim_lift_S4.png', 165, 219, 11, 11],
  ['petanim_lift_L.png', 208, 328, 14, 14],
  ['petanim_lift_D.png', 141, 164, 12, 12],
  ['petanim_pethand.png', 244, 244, 8, 32],
]
const WHOLE_CELL_SHEETS = [
  ['petanim_walk.png', 320, 160, 5],
  ['petanim_bored2_loop.png', 466, 332, 17],
  ['petanim_body_qelin.png', 680, 400, 4],
]
const QEL_SPRITES = [
  ['A06_ball_eyes1.png', [120, 99, 88, 82]],
  ['A07_ball_eyes2.png', [122, 125, 85, 85]],
  ['A11_ball_open1.png', [127, 377, 84, 76]],
  ['A12_ball_open2.png', [124, 381, 90, 71]],
]
const TYPED_KEYS = [
  ...'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789',
  'Space',
  'Enter',
  'Backspace',
  'Tab',
  ';',
  '=',
  ',',
  '-',
  '.',
  '/',
  '`',
  '[',
  '\\',
  ']',
  "'",
]

describe('pet pack', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })
  const asset = (name, tok = token) =>
    request(`${ctx.s.url}/admin-api${T}/cat/asset?name=${encodeURIComponent(name)}`, {
      headers: { 'tenant-id': '1', ...(tok ? { authorization: `Bearer ${tok}` } : {}) },
    })

  it('answers a manifest whose every file downloads with its size and digest', async () => {
    const m = await ok(ctx.s, 'GET', `${T}/cat/manifest`, { token })
    assert.equal(m.version, 1)
    assert.equal(m.cat.sit.file, 'cat_sit.png')
    assert.deepEqual(Object.keys(m.cat), ATLAS_NAMES)
    const names = new Set(m.files.map((f) => f.name))
    assert.equal(names.size, m.files.length, 'file names repeat')
    for (const atlas of Object.values(m.cat)) assert.ok(names.has(atlas.file), atlas.file)
    assert.ok(names.has(m.keyboard.file) && names.has(m.keyboard.keys))
    for (const f of m.files) {
      assert.match(f.name, /^[A-Za-z0-9._-]+$/)
      assert.match(f.sha256, /^[0-9a-f]{64}$/)
      const r = await asset(f.name)
      assert.equal(r.status, 200, f.name)
      assert.equal(r.buf.length, f.size, f.name)
      assert.equal(createHash('sha256').update(r.buf).digest('hex'), f.sha256, f.name)
    }
  })

  it('serves the committed pack folder byte for byte, its manifest listing what it holds', async () => {
    const onDisk = JSON.parse(await readFile(path.join(HERE, 'pack', 'manifest.json'), 'utf8'))
    const served = await ok(ctx.s, 'GET', `${T}/cat/manifest`, { token })
    assert.deepEqual(served.files, onDisk.files)
    for (const f of onDisk.files) {
      const bytes = await readFile(path.join(HERE, 'pack', 'assets', f.name))
      assert.equal(bytes.length, f.size, f.name)
      assert.equal(createHash('sha256').update(bytes).digest('hex'), f.sha256, f.name)
    }
    const { size } = await stat(path.join(HERE, 'pack', 'assets'))
    assert.ok(size > 0)
  })

  it('holds every sheet, atlas, picture and sprite the pet plays, at its pixel size', async () => {
    const m = await ok(ctx.s, 'GET', `${T}/cat/manifest`, { token })
    const png = async (name) => {
      const r = await asset(name)
      assert.equal(r.status, 200, name)
      const size = pngSize(r.buf)
      assert.ok(size, `${name} is not a PNG`)
      return size
    }
    for (const [file, fw, fh, cols, cells] of SHEET_TABLE) {
      assert.deepEqual(await png(file), { width: fw * cols, height: fh * Math.ceil(cells / cols) }, file)
    }
    for (const [file, fw, fh, cols] of WHOLE_CELL_SHEETS) {
      const { width, height } = await png(file)
      assert.equal(width, fw * cols, file)
      assert.ok(height >= fh && height % fh === 0, `${file}: height ${height} is not whole rows of ${fh}`)
    }
    for (let i = 0; i <= 60; i++) {
      const file = `fly_open_${String(i).padStart(2, '0')}.png`
      assert.deepEqual(await png(file), { width: 126, height: 151 }, file)
    }
    for (const [file, [x, y, w, h]] of QEL_SPRITES) {
      const { width, height } = await png(file)
      assert.ok(width >= x + w && height >= y + h, `${file} (${width}x${height}) lacks its ball at ${[x, y, w, h]}`)
    }
    assert.deepEqual(await png(m.cat.sit.file), { width: m.cat.sit.w, height: m.cat.sit.h })
    for (const [name, atlas] of Object.entries(m.cat)) {
      if (name === 'sit') continue
      assert.deepEqual(
        await png(atlas.file),
        { width: atlas.fw * atlas.cols, height: atlas.fh * Math.ceil(atlas.n / atlas.cols) },
        name,
      )
      if (atlas.ms) assert.equal(atlas.ms.length, atlas.n, `${name}: one duration per cell`)
    }
    assert.ok(m.cat.type.n >= 22, 'the typing atlas has the strike, gesture and rest cells')
    assert.ok(
      m.cat.tilt.n >= 90 && m.cat.sleepchain.n >= 58,
      'the tilt and sleep atlases hold the cells the engine plays',
    )
    assert.deepEqual(await png(m.keyboard.file), { width: m.keyboard.w, height: m.keyboard.h })
  })

  it('describes its sheets in tables.json: one box per cell inside the cell, the upper median height, drawn cells for every frame', async () => {
    const tables = JSON.parse(await readFile(path.join(HERE, 'pack', 'tables.json'), 'utf8'))
    const sheets = new Map(SHEET_TABLE.map(([file, fw, fh, cols, cells]) => [file, { fw, fh, cols, cells }]))
    for (const [file, want] of sheets) {
      const t = tables.sheets[file]
      assert.ok(t, `no table for ${file}`)
      assert.deepEqual([t.fw, t.fh, t.cols, t.boxes.length], [want.fw, want.fh, want.cols, want.cells], file)
      for (const box of t.boxes) {
        if (box === null) continue
        const [x, y, w, h] = box
        assert.ok(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= t.fw && y + h <= t.fh, `${file}: box ${box}`)
      }
      const heights = t.boxes
        .filter(Boolean)
        .map((b) => b[3])
        .sort((a, b) => a - b)
      assert.equal(t.medH, heights[Math.floor(heights.length / 2)], `${file}: medH`)
    }
    assert.deepEqual(tables.sheets['cat_sit.png'].boxes[0], [2, 0, 243, 296])
    assert.deepEqual(tables.sheets['walk.png'].boxes.slice(0, 3), [
      [15, 7, 124, 151],
      [17, 4, 239, 154],
      [17, 12, 269, 146],
    ])
    assert.deepEqual(tables.sheets['petanim_body_qelout.png'].boxes[0], [349, 76, 243, 296])
    assert.equal(tables.tiltEyeEllipses.length, 90)
    const m = await ok(ctx.s, 'GET', `${T}/cat/manifest`, { token })
    const served = new Set(m.files.map((f) => f.name))
    assert.equal(tables.clips.length, 37)
    for (const clip of tables.clips) {
      for (const f of clip.frames) {
        assert.ok(served.has(f.file), `${clip.name}: ${f.file} is not in the pack`)
        const t = tables.sheets[f.file]
        if (t) assert.ok(t.boxes[f.f], `${clip.name}: cell ${f.f} of ${f.file} is empty`)
      }
    }
  })

  it('has a key cap inside the keyboard picture for every key the cat types along with', async () => {
    const m = await ok(ctx.s, 'GET', `${T}/cat/manifest`, { token })
    const { keys } = JSON.parse((await asset(m.keyboard.keys)).text)
    const byId = new Map(keys.map((k) => [k.id, k.cap]))
    assert.equal(byId.size, keys.length, 'key ids repeat')
    for (const id of TYPED_KEYS) {
      const cap = byId.get(id)
      assert.ok(cap, `no cap for ${id}`)
      const [x, y, w, h] = cap
      assert.ok(w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= m.keyboard.w && y + h <= m.keyboard.h, `${id}: ${cap}`)
    }
  })

  for (const [name, file, tok, status] of [
    ['an unknown file', 'nothing.png', 'token', 404],
    ['a path outside the pack', '../server.mjs', 'token', 404],
    ['no token', 'cat_sit.png', null, 401],
  ]) {
    it(`answers HTTP ${status} for ${name}`, async () => {
      const r = await asset(file, tok && token)
      assert.equal(r.status, status)
    })
  }

  it('bumps the version and changes a file through the test control', async () => {
    const before = await ok(ctx.s, 'GET', `${T}/cat/manifest`, { token })
    await control(ctx.s, 'POST', '/cat-pack', { version: 2, touch: ['walk.png'] })
    const after = await ok(ctx.s, 'GET', `${T}/cat/manifest`, { token })
    assert.equal(after.version, 2)
    const digests = (m) => Object.fromEntries(m.files.map((f) => [f.name, f.sha256]))
    const changed = Object.keys(digests(after)).filter((n) => digests(after)[n] !== digests(before)[n])
    assert.deepEqual(changed, ['walk.png'])
    const r = await asset('walk.png')
    assert.equal(createHash('sha256').update(r.buf).digest('hex'), digests(after)['walk.png'])
    assert.ok(pngSize(r.buf))
  })
})

describe('fault injection', () => {
  const ctx = useServer()
  let token
  beforeEach(async () => {
    ;({ accessToken: token } = await login(ctx.s, 'demo'))
  })
  const profile = () => api(ctx.s, 'GET', `${T}/profile`, { token })

  it('answers a status with a malformed body the given number of times, then the real answer', async () => {
    await control(ctx.s, 'POST', '/faults', { path: `${T}/profile`, status: 500, body: '{"code":', times: 2 })
    for (let i = 0; i < 2; i++) {
      const r = await profile()
      assert.equal(r.status, 500)
      assert.equal(r.text, '{"code":')
    }
    assert.equal((await profile()).json.code, 0)
  })

  it('answers an envelope error code with HTTP 200', async () => {
    await control(ctx.s, 'POST', '/faults', { path: `${T}/sync`, code: 7, msg: '' })
    const r = await api(ctx.s, 'POST', `${T}/sync`, { token, body: { since: null } })
    assert.equal(r.status, 200)
    assert.deepEqual(r.json, { code: 7, msg: '', data: null })
  })

  it('drops the connection', async () => {
    await control(ctx.s, 'POST', '/faults', { path: `${T}/profile`, drop: true, times: 1 })
    await assert.rejects(profile(), /socket hang up|ECONNRESET/)
    assert.equal((await profile()).status, 200)
  })

  it('delays the real answer', async () => {
    await control(ctx.s, 'POST', '/faults', { path: `${T}/profile`, delayMs: 150, times: 1 })
    const t = Date.now()
    const r = await profile()
    assert.ok(Date.now() - t >= 140)
    assert.equal(r.json.code, 0)
  })

  it('sends the headers and part of the body, then stalls', async () => {
    await control(ctx.s, 'POST', '/faults', { path: `${T}/profile`, stall: true, times: 1 })
    const got = await new Promise((resolve, reject) => {
      const req = http.get(`${ctx.s.url}/admin-api${T}/profile`, { agent: false }, (res) => {
        res.once('data', (c) => {
          resolve({ status: res.statusCode, first: c.toString() })
          req.destroy()
        })
      })
      req.on('error', reject)
    })
    assert.equal(got.status, 200)
    assert.equal(got.first, '{"code":0,"msg":"","data":')
  })

  it('holds the request open without answering', async () => {
    await control(ctx.s, 'POST', '/faults', { path: `${T}/profile`, hang: true, times: 1 })
    const outcome = await new Promise((resolve) => {
      const req = http.get(`${ctx.s.url}/admin-api${T}/profile`, { agent: false }, () => resolve('answered'))
      req.setTimeout(200, () => {
        req.destroy()
        resolve('timed out')
      })
      req.on('error', () => {})
    })
    assert.equal(outcome, 'timed out')
    assert.equal((await profile()).status, 200)
  })

  it('matches by method and by regular expression, and leaves preflights alone unless named', async () => {
    await control(ctx.s, 'POST', '/faults', [
      { regex: '^/admin-api/vintra/tidlo/item/\\d+$', method: 'PUT', status: 503 },
      { path: `${T}/items`, status: 500 },
    ])
    const { id } = (await ok(ctx.s, 'GET', `${T}/shared-items`, { token }))[0]
    assert.equal((await api(ctx.s, 'PUT', `${T}/item/${id}`, { token, body: { title: 'x' } })).status, 503)
    assert.equal((await api(ctx.s, 'DELETE', `${T}/item/${id}`, { token })).status, 200)
    const pre = await request(`${ctx.s.url}/admin-api${T}/items`, {
      method: 'OPTIONS',
      headers: { origin: 'tidlo://localhost', 'access-control-request-method': 'GET' },
    })
    assert.equal(pre.status, 204)
  })

  it('lists and clears rules, and refuses a rule without an effect', async () => {
    await control(ctx.s, 'POST', '/faults', { path: `${T}/profile`, status: 500 })
    assert.equal((await control(ctx.s, 'GET', '/faults')).length, 1)
    await control(ctx.s, 'DELETE', '/faults')
    assert.equal((await profile()).status, 200)
    const r = await request(`${ctx.s.url}/__test/faults`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path: '/x' }),
    })
    assert.equal(r.status, 400)
  })
})

describe('test controls', () => {
  const ctx = useServer()

  it('logs requests with the token and secrets kept out', async () => {
    const t = await login(ctx.s, 'demo')
    await api(ctx.s, 'GET', `${T}/profile`, { token: t.accessToken })
    await api(ctx.s, 'GET', `${T}/profile`, { token: 'bad' })
    await api(ctx.s, 'POST', `/system/auth/refresh-token?refreshToken=${t.refreshToken}`, { version: null })
    const log = await control(ctx.s, 'GET', '/log')
    const text = JSON.stringify(log)
    for (const secret of [t.accessToken, t.refreshToken, 'demo123']) assert.ok(!text.includes(secret))
    const [signIn, good, bad, refresh] = log
    assert.deepEqual(signIn.body, { username: 'demo', password: '***' })
    assert.equal(signIn.auth, false)
    assert.deepEqual(
      [good.headers.authorization, good.auth, good.tokenValid, good.user, good.status],
      ['Bearer ***', true, true, 'demo', 200],
    )
    assert.equal(good.headers['tenant-id'], '1')
    assert.equal(good.headers['x-tidlo-version'], '0.9.8')
    assert.deepEqual([bad.auth, bad.tokenValid, bad.status], [true, false, 401])
    assert.deepEqual(refresh.query, { refreshToken: '***' })
    assert.equal(refresh.headers['x-tidlo-version'], undefined)
    assert.equal((await control(ctx.s, 'GET', `/log?since=${good.seq}&path=${T}/profile`)).length, 1)
  })

  it('resets to the seed', async () => {
    const { accessToken } = await login(ctx.s, 'demo')
    await ok(ctx.s, 'POST', `${T}/item`, { token: accessToken, body: { type: 1, title: 'gone after reset' } })
    await control(ctx.s, 'POST', '/clock', { advanceMs: 1e7 })
    await control(ctx.s, 'POST', '/reset', {})
    const state = await control(ctx.s, 'GET', '/state')
    assert.ok(!state.items.some((i) => i.title === 'gone after reset'))
    assert.equal(state.runtime.clockOffset, 0)
    assert.deepEqual(state.sessions, [])
    assert.deepEqual(await control(ctx.s, 'GET', '/log'), [])
    await control(ctx.s, 'POST', '/reset', { seed: 'accounts' })
    assert.deepEqual((await control(ctx.s, 'GET', '/state')).items, [])
  })

  it('shows state without password or token digests', async () => {
    await login(ctx.s, 'demo')
    const state = await control(ctx.s, 'GET', '/state')
    assert.ok(state.users.every((u) => !('passwordHash' in u)))
    assert.deepEqual(Object.keys(state.sessions[0]), ['userId', 'accessExpires', 'refreshExpires', 'createTime'])
  })

  it('creates items shared with another account as another client', async () => {
    const {
      items: [made],
    } = await control(ctx.s, 'POST', '/items', {
      user: 'admin',
      items: [{ type: 4, title: '公司周年', dueAt: 0, pinned: 1, sharedWith: ['demo'] }],
    })
    assert.equal(made.memberId, 1)
    const { accessToken } = await login(ctx.s, 'demo')
    assert.ok(
      (await ok(ctx.s, 'GET', `${T}/shared-items`, { token: accessToken })).some(
        (i) => i.id === made.id && i.ownerName === '管理员',
      ),
    )
    const r = await request(`${ctx.s.url}/__test/items`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ user: 'demo', items: [{ type: 9 }] }),
    })
    assert.equal(r.status, 400)
  })

  it('adds many to-dos spread over lists, groups and tags, some done', async () => {
    const made = await control(ctx.s, 'POST', '/many-todos', { user: 'demo', count: 10000 })
    assert.equal(made.count, 10000)
    assert.equal(made.lastId - made.firstId, 9999)
    const { accessToken } = await login(ctx.s, 'demo')
    const items = (await ok(ctx.s, 'GET', `${T}/items`, { token: accessToken })).filter((i) =>
      i.title.startsWith('批量待办 '),
    )
    assert.equal(items.length, 10000)
    assert.ok(items.every((i) => i.type === 2 && !i.parentId && i.deleted === 0))
    const share = (rule) => items.filter(rule).length / items.length
    assert.ok(share((i) => i.done === 1) > 0.1 && share((i) => i.done === 1) < 0.3)
    assert.ok(share((i) => i.dueAt === null) > 0.1 && share((i) => i.dueAt === null) < 0.25)
    const { lists } = await ok(ctx.s, 'GET', `${T}/collections`, { token: accessToken })
    const ours = new Set(lists.filter((l) => l.name.startsWith('批量清单')).map((l) => l.id))
    assert.equal(ours.size, 8)
    assert.ok(share((i) => ours.has(i.listId)) > 0.6)
    assert.ok(share((i) => (i.tagIds ?? []).length > 0) > 0.5)
    const again = await control(ctx.s, 'POST', '/many-todos', { user: 'demo', count: 1 })
    assert.equal(again.firstId, made.lastId + 1)
    const { lists: lists2 } = await ok(ctx.s, 'GET', `${T}/collections`, { token: accessToken })
    assert.equal(lists2.filter((l) => l.name.startsWith('批量清单')).length, 8)
    for (const count of [0, 50001, 1.5, 'many']) {
      const r = await request(`${ctx.s.url}/__test/many-todos`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ user: 'demo', count }),
      })
      assert.equal(r.status, 400)
    }
  })

  // [type as sent, item type, what else holds for that kind]
  for (const [sent, type, check] of [
    [
      'note',
      1,
      (items, share) => {
        assert.ok(share((i) => i.pinned === 1) > 0.005 && share((i) => i.pinned === 1) < 0.06)
        assert.ok(share((i) => i.groupId !== null) > 0.5)
        assert.ok(share((i) => i.content.includes('**')) > 0.1)
        assert.ok(items.every((i) => i.dueAt === null && i.updateTime <= Date.now()))
      },
    ],
    [
      3,
      3,
      (items, share) => {
        const month = 31 * 86400000
        assert.ok(items.every((i) => Math.abs(i.dueAt - Date.now()) < month))
        assert.ok(share((i) => i.endAt > i.dueAt) > 0.3 && share((i) => i.endAt === null) > 0.3)
      },
    ],
    [
      'anniversary',
      4,
      (items, share) => {
        const midnight = (t) => new Date(t).getHours() === 0 && new Date(t).getMinutes() === 0
        assert.ok(items.every((i) => midnight(i.dueAt)))
        assert.ok(share((i) => i.pinned === 1) > 0.25 && share((i) => i.pinned === 1) < 0.4)
        assert.ok(share((i) => i.dueAt > Date.now()) > 0.02 && share((i) => i.dueAt < Date.now()) > 0.8)
      },
    ],
  ]) {
    it(`adds many items of type ${sent}`, async () => {
      const made = await control(ctx.s, 'POST', '/many-items', { user: 'demo', count: 10000, type: sent })
      assert.deepEqual(made, { count: 10000, type, firstId: made.firstId, lastId: made.firstId + 9999 })
      const { accessToken } = await login(ctx.s, 'demo')
      const items = (await ok(ctx.s, 'GET', `${T}/items`, { token: accessToken })).filter(
        (i) => i.id >= made.firstId && i.id <= made.lastId,
      )
      assert.equal(items.length, 10000)
      assert.ok(items.every((i) => i.type === type && !i.parentId && i.deleted === 0 && i.memberId === 2))
      check(items, (rule) => items.filter(rule).length / items.length)
    })
  }

  it('adds to-dos through many-items just as many-todos does, and refuses what it cannot make', async () => {
    const shape = (i) => [i.title, i.content, i.done, i.pinned, i.sortNo, i.dueAt === null, (i.tagIds ?? []).length]
    const batch = async (p, body) => {
      const made = await control(ctx.s, 'POST', p, body)
      const items = (await control(ctx.s, 'GET', '/state')).items
      return items.filter((i) => i.id >= made.firstId && i.id <= made.lastId).map(shape)
    }
    const todos = await batch('/many-todos', { user: 'demo', count: 50 })
    assert.equal(todos.length, 50)
    assert.deepEqual(await batch('/many-items', { user: 'demo', count: 50 }), todos)
    assert.deepEqual(await batch('/many-items', { user: 'demo', count: 50, type: 'todo' }), todos)
    for (const body of [
      { user: 'demo', count: 10, type: 'task' },
      { user: 'demo', count: 10, type: 5 },
      { user: 'demo', count: 10, type: '1' },
      { user: 'demo', count: 0, type: 'note' },
      { user: 'demo', count: 50001, type: 'note' },
      { user: 'nobody', count: 10, type: 'note' },
    ]) {
      const r = await request(`${ctx.s.url}/__test/many-items`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      })
      assert.equal(r.status, 400, JSON.stringify(body))
    }
  })

  it('hosts files for download', async () => {
    const put = await request(`${ctx.s.url}/__test/files/bundle-0.9.9.bin`, {
      method: 'PUT',
      body: Buffer.from([1, 2, 3]),
    })
    const { url } = put.json
    const got = await request(url)
    assert.deepEqual([...got.buf], [1, 2, 3])
    assert.equal((await request(`${ctx.s.url}/__test/files/a%2Fb`)).status, 400)
  })
})
