// The endpoints under /admin-api: one table of routes, each with its access rule, body kind and handler.
import { createHash } from 'node:crypto'
import { sniffImage } from './png.mjs'
import { GALLERY, galleryPicture } from './gallery.mjs'
import { contentTypeOf } from './pack.mjs'
import {
  COLLECTION_KINDS,
  ITEM_FIELDS,
  blankItem,
  checkPassword,
  createUser,
  dayKey,
  dayTriple,
  hashPassword,
  newToken,
  tokenDigest,
} from './state.mjs'

// A refused request: the envelope's code and message, and the HTTP status it travels with.
export class Fail extends Error {
  constructor(code, msg, status = 200) {
    super(msg)
    this.code = code
    this.status = status
  }
}

// Envelope codes beyond the HTTP-like ones (400 bad request, 401 signed out, 403 no permission, 404 no such record).
export const CODES = {
  BAD_REQUEST: 400,
  UNAUTHORIZED: 401,
  FORBIDDEN: 403,
  NOT_FOUND: 404,
  LOGIN_FAILED: 1001,
  ACCOUNT_DISABLED: 1002,
  BUILTIN_ADMIN: 1003,
  USER_EXISTS: 1004,
}

export const MSG = {
  forbidden: '没有该操作权限',
  loginFailed: '登录失败，账号或密码不正确',
  disabled: '登录失败，账号已被禁用',
  badRefresh: '刷新令牌无效或已过期',
}

export const RELEASE_PLATFORMS = ['windows-x86_64', 'darwin-aarch64', 'darwin-x86_64', 'linux-x86_64']

const MiB = 1024 * 1024
const bad = (msg) => new Fail(CODES.BAD_REQUEST, msg)
const notFound = (msg) => new Fail(CODES.NOT_FOUND, msg)

// ---- small readers ----

function isInt(v) {
  return Number.isSafeInteger(v)
}

function idText(text, what = 'id') {
  if (typeof text !== 'string' || !/^[1-9][0-9]{0,15}$/.test(text)) throw bad(`参数错误：${what}`)
  const n = Number(text)
  if (!isInt(n)) throw bad(`参数错误：${what}`)
  return n
}

function queryInt(query, name, { def, min, max }) {
  const v = query.get(name)
  if (v === null || v === '') {
    if (def === undefined) throw bad(`缺少参数：${name}`)
    return def
  }
  if (!/^-?[0-9]{1,15}$/.test(v)) throw bad(`参数错误：${name}`)
  const n = Number(v)
  if (n < min || n > max) throw bad(`参数错误：${name}`)
  return n
}

function bodyId(body, name = 'id') {
  const v = body[name]
  if (!isInt(v) || v <= 0) throw bad(`参数错误：${name}`)
  return v
}

function text(body, name, { max, required = false, trim = false, def = '' }) {
  let v = body[name]
  if (v === undefined || v === null) {
    if (required) throw bad(`缺少参数：${name}`)
    return def
  }
  if (typeof v !== 'string') throw bad(`参数错误：${name}`)
  if (trim) v = v.trim()
  if (required && v === '') throw bad(`参数不能为空：${name}`)
  if (v.length > max) throw bad(`参数过长：${name}`)
  return v
}

const DATA_IMAGE_RE = /^data:image\/[a-z0-9.+-]+;base64,[A-Za-z0-9+/=\s]*$/i

// ---- item rules ----

const nullableInt = (min) => (v) => v === null || (isInt(v) && v >= min)
const flag = (v) => v === 0 || v === 1
const nullableText = (max) => (v) => v === null || (typeof v === 'string' && v.length <= max)

const ITEM_RULES = {
  type: (v) => isInt(v) && v >= 1 && v <= 4,
  parentId: nullableInt(1),
  title: nullableText(500),
  content: nullableText(200000),
  dueAt: nullableInt(0),
  endAt: nullableInt(0),
  remindAt: nullableInt(0),
  remindSent: flag,
  done: flag,
  color: nullableText(32),
  pinned: flag,
  groupName: nullableText(100),
  listId: nullableInt(0),
  groupId: nullableInt(0),
  repeatMask: (v) => isInt(v) && v >= 0 && v <= 127,
  tagIds: (v) => v === null || (Array.isArray(v) && v.length <= 64 && v.every((t) => isInt(t) && t > 0)),
  sortNo: (v) => isInt(v) && Math.abs(v) <= 1000000,
}

// The writable fields of a create or update body, checked; server-owned fields and unknown keys are ignored.
function itemPatch(body) {
  const patch = {}
  for (const [key, ok] of Object.entries(ITEM_RULES)) {
    if (!(key in body)) continue
    const v = body[key]
    if (!ok(v)) throw bad(`参数错误：${key}`)
    patch[key] = (key === 'title' || key === 'content') && v === null ? '' : key === 'tagIds' && v ? [...new Set(v)] : v
  }
  return patch
}

function checkParent(srv, item, parentId) {
  if (parentId === null || parentId === undefined) return
  let p = srv.state.items.find((i) => i.id === parentId && !i.purged)
  if (!p || p.memberId !== item.memberId) throw bad('父条目不存在')
  for (let depth = 0; p; depth++) {
    if (p.id === item.id || depth > 64) throw bad('父条目不能是自己的子条目')
    p = p.parentId ? srv.state.items.find((i) => i.id === p.parentId) : null
  }
}

export function itemOut(srv, it, viewer) {
  const out = {}
  for (const f of ITEM_FIELDS) out[f] = it[f] ?? null
  out.tagIds = it.tagIds ? [...it.tagIds] : null
  out.shared = it.sharedWith.length ? 1 : 0
  out.deleted = it.deleted || it.purged ? 1 : 0
  out.ownerName = null
  if (viewer && viewer.id !== it.memberId) {
    const owner = srv.state.users.find((u) => u.id === it.memberId)
    out.ownerName = owner ? owner.nickname || owner.username : null
  }
  return out
}

function touchActivity(srv, user, chars) {
  const day = user.activity[dayKey(srv.now())]
  if (!day) return
  day.edits += 1
  day.chars += chars
}

// Creates (no `id`) or updates an item for `user` as another client would; the test controls use it too.
export function writeItem(srv, user, body, { id, sharedWith, trashed = false } = {}) {
  const patch = itemPatch(body)
  const now = srv.now()
  let it
  if (id === undefined) {
    if (patch.type === undefined) throw bad('缺少参数：type')
    it = blankItem({ ...patch, id: ++srv.state.seq.item, memberId: user.id, createTime: now, updateTime: now })
    checkParent(srv, it, it.parentId)
    srv.state.items.push(it)
  } else {
    it = srv.state.items.find((i) => i.id === id && !i.purged && (trashed || !i.deleted))
    if (!it || (it.memberId !== user.id && !it.sharedWith.includes(user.id))) throw notFound('条目不存在')
    if ('parentId' in patch) checkParent(srv, it, patch.parentId)
    if ('remindAt' in patch && patch.remindAt !== it.remindAt && !('remindSent' in patch)) patch.remindSent = 0
    Object.assign(it, patch, { updateTime: Math.max(now, it.updateTime) })
  }
  if (sharedWith) it.sharedWith = sharedWith
  touchActivity(srv, user, (patch.title ?? '').length + (patch.content ?? '').length)
  return it
}

// The test controls' write: create, change, trash, restore or purge an item as another client of `user` would.
export function testWriteItem(srv, user, entry) {
  const sharedWith =
    entry.sharedWith === undefined
      ? undefined
      : entry.sharedWith.map((name) => {
          const u = srv.state.users.find((x) => x.username === name)
          if (!u) throw bad(`no such user ${name}`)
          return u.id
        })
  if (entry.id === undefined) return writeItem(srv, user, entry, { sharedWith })
  if (entry.purge) {
    purgeItem({ srv, user, params: [String(entry.id)] })
    return srv.state.items.find((i) => i.id === entry.id)
  }
  const it = writeItem(srv, user, entry, { id: entry.id, sharedWith, trashed: true })
  if (entry.deleted === 0 || entry.deleted === 1) {
    it.deleted = entry.deleted
    bump(srv, it)
  }
  return it
}

function ownItem(srv, user, idStr, { trashed } = {}) {
  const id = idText(idStr)
  const it = srv.state.items.find((i) => i.id === id && !i.purged)
  if (!it || it.memberId !== user.id) {
    if (it && it.sharedWith.includes(user.id)) throw new Fail(CODES.FORBIDDEN, '只能删除自己的条目')
    throw notFound('条目不存在')
  }
  if (trashed === false && it.deleted) throw notFound('条目不存在')
  return it
}

function bump(srv, it) {
  it.updateTime = Math.max(srv.now(), it.updateTime)
}

// ---- semantic versions ----

function parseVersion(v) {
  const m = /^(\d{1,9})\.(\d{1,9})\.(\d{1,9})(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$/.exec(v ?? '')
  return m ? { nums: [+m[1], +m[2], +m[3]], pre: m[4] ? m[4].split('.') : [] } : null
}

export function compareVersions(a, b) {
  const x = parseVersion(a)
  const y = parseVersion(b)
  for (let i = 0; i < 3; i++) if (x.nums[i] !== y.nums[i]) return x.nums[i] - y.nums[i]
  if (!x.pre.length || !y.pre.length) return y.pre.length - x.pre.length
  for (let i = 0; i < Math.max(x.pre.length, y.pre.length); i++) {
    const p = x.pre[i]
    const q = y.pre[i]
    if (p === undefined) return -1
    if (q === undefined) return 1
    if (p === q) continue
    const pn = /^\d+$/.test(p)
    const qn = /^\d+$/.test(q)
    if (pn && qn) return +p - +q
    if (pn !== qn) return pn ? -1 : 1
    return p < q ? -1 : 1
  }
  return 0
}

// ---- gallery ----

function galleryEntries(dir) {
  return (GALLERY[dir] ?? []).map(({ name }) => ({ path: `${dir}/${name}.png`, name }))
}

// Gallery path → [folder, index].
const galleryPaths = new Map(
  Object.keys(GALLERY).flatMap((dir) => galleryEntries(dir).map((e, i) => [e.path, [dir, i]])),
)
const galleryCache = new Map()

function galleryImage(path, w) {
  const key = `${path}|${w}`
  let png = galleryCache.get(key)
  if (!png) {
    png = galleryPicture(...galleryPaths.get(path), w)
    if (galleryCache.size >= 64) galleryCache.delete(galleryCache.keys().next().value)
    galleryCache.set(key, png)
  }
  return png
}

// ---- records ----

function profileOut(srv, user) {
  return {
    username: user.username,
    nickname: user.nickname,
    avatar: user.avatar ? `${srv.baseUrl}/admin-api/infra/file/${user.avatar}` : '',
  }
}

function userOut(u) {
  return {
    id: u.id,
    username: u.username,
    nickname: u.nickname,
    mobile: u.mobile,
    status: u.status,
    createTime: u.createTime,
  }
}

function releaseOut(r) {
  const out = { platform: r.platform, version: r.version, url: r.url, signature: r.signature }
  if (r.desc) out.desc = r.desc
  out.pubDate = r.pubDate
  return out
}

function releases(srv) {
  return RELEASE_PLATFORMS.flatMap((p) => srv.state.releases.filter((r) => r.platform === p)).map(releaseOut)
}

function buildsSorted(list) {
  return [...list].sort((a, b) => b.createTime - a.createTime || compareLoose(b.version, a.version))
}

function compareLoose(a, b) {
  const x = String(a).split('.')
  const y = String(b).split('.')
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (Number(x[i]) || 0) - (Number(y[i]) || 0)
    if (d) return d
  }
  return 0
}

function logOut(l, withContent) {
  const out = {
    id: l.id,
    createTime: l.createTime,
    userId: l.userId,
    username: l.username,
    platform: l.platform,
    appVersion: l.appVersion,
    description: l.description,
    fileSize: l.fileSize,
  }
  if (withContent) out.content = l.content
  return out
}

function collectionsOf(srv, user) {
  const out = { lists: [], groups: [], tags: [] }
  const mine = srv.state.collections
    .filter((c) => c.userId === user.id)
    .sort((a, b) => a.sortNo - b.sortNo || a.id - b.id)
  for (const c of mine) out[COLLECTION_KINDS[c.kind]].push({ id: c.id, name: c.name, sortNo: c.sortNo })
  return out
}

function kindParam(query) {
  const kind = query.get('type')
  if (!Object.hasOwn(COLLECTION_KINDS, kind ?? '')) throw bad('参数错误：type')
  return kind
}

function findUser(srv, id) {
  const u = srv.state.users.find((x) => x.id === id)
  if (!u) throw notFound('用户不存在')
  return u
}

function protectBuiltin(u) {
  if (u.id === 1) throw new Fail(CODES.BUILTIN_ADMIN, '不能操作内置管理员')
}

function checkNewPassword(pw) {
  if (typeof pw !== 'string' || pw.length < 6 || pw.length > 64) throw bad('密码长度为 6-64 位')
  return pw
}

export function revokeSessions(srv, userId) {
  srv.state.sessions = srv.state.sessions.filter((s) => s.userId !== userId)
}

export function issueTokens(srv, user) {
  const now = srv.now()
  const access = newToken()
  const refresh = newToken()
  const session = {
    userId: user.id,
    access: tokenDigest(access),
    refresh: tokenDigest(refresh),
    accessExpires: now + srv.accessTtlMs,
    refreshExpires: now + srv.refreshTtlMs,
    createTime: now,
  }
  // Expired sessions go, and an account keeps at most 20.
  const live = srv.state.sessions.filter((s) => s.refreshExpires > now)
  const mine = live.filter((s) => s.userId === user.id)
  const drop = new Set(mine.slice(0, Math.max(0, mine.length - 19)))
  srv.state.sessions = [...live.filter((s) => !drop.has(s)), session]
  return { userId: user.id, accessToken: access, refreshToken: refresh, expiresTime: session.accessExpires }
}

function userStats(srv, user) {
  const now = srv.now()
  const own = srv.state.items.filter((i) => i.memberId === user.id && !i.deleted && !i.purged)
  const chars = (list) => list.reduce((n, i) => n + i.title.length + i.content.length, 0)
  const notes = own.filter((i) => i.type === 1)
  const todos = own.filter((i) => i.type === 2)
  const overdue = todos.filter((i) => !i.done && (i.endAt ?? i.dueAt) !== null && (i.endAt ?? i.dueAt) < now)
  const today = user.activity[dayKey(now)] ?? { edits: 0, chars: 0, minutes: [] }
  return {
    userId: user.id,
    todayOnlineMinutes: today.minutes.length,
    todayEdits: today.edits,
    todayChars: today.chars,
    noteChars: chars(notes),
    todoChars: chars(todos),
    noteCount: notes.length,
    todoCount: todos.length,
    overdueCount: overdue.length,
    overdueRatio: todos.length ? Math.round((overdue.length / todos.length) * 1000) / 1000 : 0,
    activeDays: Object.keys(user.activity).length,
    lastVersion: user.lastVersion,
  }
}

// ---- the table ----
// auth: 'none' | 'user' | 'admin'; tenant: false for the addresses that carry no tenant header;
// body: 'json' | 'multipart' | undefined (ignored); limit: largest body in bytes.

const T = '/vintra/tidlo'
const C = '/vintra/app-config'
const ID = '([0-9A-Za-z_.-]+)'

export const ROUTES = [
  // sign-in
  { method: 'POST', path: '/system/auth/login', auth: 'none', body: 'json', handler: login },
  { method: 'POST', path: '/system/auth/refresh-token', auth: 'none', handler: refreshToken },

  // account
  { method: 'GET', path: `${T}/profile`, handler: ({ srv, user }) => profileOut(srv, user) },
  { method: 'PUT', path: `${T}/profile`, body: 'json', handler: updateProfile },
  { method: 'POST', path: `${T}/avatar`, body: 'multipart', limit: 6 * MiB, handler: uploadAvatar },
  {
    method: 'GET',
    path: `${T}/daily`,
    handler: ({ user }) => [...user.moods].sort(compareDayDesc).map(({ day, mood, note }) => ({ day, mood, note })),
  },
  { method: 'PUT', path: `${T}/daily`, body: 'json', handler: saveDaily },
  { method: 'GET', path: `${T}/is-admin`, auth: 'admin', handler: () => true },

  // items
  {
    method: 'GET',
    path: `${T}/items`,
    handler: ({ srv, user }) =>
      srv.state.items
        .filter((i) => i.memberId === user.id && !i.deleted && !i.purged)
        .map((i) => itemOut(srv, i, user)),
  },
  {
    method: 'GET',
    path: `${T}/shared-items`,
    handler: ({ srv, user }) =>
      srv.state.items
        .filter((i) => i.sharedWith.includes(user.id) && i.memberId !== user.id && !i.deleted && !i.purged)
        .map((i) => itemOut(srv, i, user)),
  },
  { method: 'POST', path: `${T}/sync`, body: 'json', handler: sync },
  {
    method: 'POST',
    path: `${T}/item`,
    body: 'json',
    handler: ({ srv, user, body }) => itemOut(srv, writeItem(srv, user, body), user),
  },
  { method: 'PUT', path: new RegExp(`^${T}/item/restore/${ID}$`), body: 'json', handler: restoreItem },
  {
    method: 'PUT',
    path: new RegExp(`^${T}/item/${ID}$`),
    body: 'json',
    handler: ({ srv, user, body, params }) => itemOut(srv, writeItem(srv, user, body, { id: idText(params[0]) }), user),
  },
  { method: 'DELETE', path: new RegExp(`^${T}/item/purge/${ID}$`), handler: purgeItem },
  { method: 'DELETE', path: new RegExp(`^${T}/item/${ID}$`), handler: deleteItem },
  {
    method: 'GET',
    path: `${T}/trash`,
    handler: ({ srv, user }) =>
      srv.state.items
        .filter((i) => i.memberId === user.id && i.deleted && !i.purged)
        .sort((a, b) => b.updateTime - a.updateTime)
        .map((i) => itemOut(srv, i, user)),
  },
  { method: 'GET', path: `${T}/reminders`, handler: reminders },
  { method: 'PUT', path: new RegExp(`^${T}/remind-sent/${ID}$`), body: 'json', handler: remindSent },
  { method: 'PUT', path: new RegExp(`^${T}/remind-next/${ID}$`), body: 'json', handler: remindNext },

  // collections
  { method: 'GET', path: `${T}/collections`, handler: ({ srv, user }) => collectionsOf(srv, user) },
  { method: 'POST', path: `${T}/collection`, body: 'json', handler: createCollection },
  { method: 'PUT', path: new RegExp(`^${T}/collection/${ID}$`), body: 'json', handler: updateCollection },
  { method: 'DELETE', path: new RegExp(`^${T}/collection/${ID}$`), handler: deleteCollection },

  // backgrounds and gallery
  {
    method: 'GET',
    path: `${T}/bg/meta`,
    handler: ({ user }) => (user.bg ? { updatedAt: user.bg.updatedAt, name: user.bg.name } : null),
  },
  { method: 'GET', path: `${T}/bg`, handler: ({ user }) => (user.bg ? { dataUrl: user.bg.dataUrl } : null) },
  { method: 'PUT', path: `${T}/bg`, body: 'json', limit: 10 * MiB, handler: saveBg },
  { method: 'GET', path: `${T}/gallery/dirs`, handler: ({ user }) => galleryDirs(user) },
  { method: 'PUT', path: `${T}/gallery/dirs`, body: 'json', handler: saveGalleryDirs },
  { method: 'GET', path: `${T}/gallery/list`, handler: galleryList },
  { method: 'GET', path: `${T}/gallery/image`, handler: galleryImageRoute },

  // administration
  { method: 'GET', path: '/system/user/page', auth: 'admin', handler: userPage },
  { method: 'POST', path: '/system/user/create', auth: 'admin', body: 'json', handler: userCreate },
  { method: 'PUT', path: '/system/user/update-status', auth: 'admin', body: 'json', handler: userStatus },
  { method: 'PUT', path: '/system/user/update-password', auth: 'admin', body: 'json', handler: userPassword },
  { method: 'DELETE', path: '/system/user/delete', auth: 'admin', handler: userDelete },
  { method: 'GET', path: `${T}/user-stats`, auth: 'admin', handler: statsRoute },
  { method: 'GET', path: `${T}/updater/releases`, auth: 'admin', handler: ({ srv }) => releases(srv) },
  { method: 'GET', path: `${T}/updater/latest`, auth: 'none', tenant: false, handler: updaterLatest },
  { method: 'PUT', path: `${T}/updater`, auth: 'admin', body: 'json', handler: publishRelease },
  { method: 'DELETE', path: `${T}/updater`, auth: 'admin', handler: cancelRelease },
  { method: 'GET', path: `${T}/builds`, auth: 'admin', handler: listBuilds },
  { method: 'DELETE', path: `${T}/builds`, auth: 'admin', handler: deleteBuild },
  { method: 'POST', path: `${T}/logs/upload`, body: 'multipart', limit: 17 * MiB, handler: uploadLogs },
  { method: 'GET', path: `${T}/logs/page`, auth: 'admin', handler: logPage },
  {
    method: 'GET',
    path: `${T}/logs/get`,
    auth: 'admin',
    handler: ({ srv, query }) => logOut(findLog(srv, query), true),
  },
  { method: 'DELETE', path: `${T}/logs/delete`, auth: 'admin', handler: deleteLog },
  { method: 'GET', path: `${C}/donation-qr`, handler: ({ srv }) => srv.state.donationQr || '' },
  { method: 'PUT', path: `${C}/donation-qr`, auth: 'admin', body: 'json', limit: 6 * MiB, handler: saveDonationQr },

  // pet pack
  { method: 'GET', path: `${T}/cat/manifest`, handler: ({ srv }) => srv.pack.manifest() },
  { method: 'GET', path: `${T}/cat/asset`, handler: catAsset },

  // where uploaded pictures are served from (the avatar address points here)
  {
    method: 'GET',
    path: /^\/infra\/file\/([0-9a-f]{64}\.(?:png|jpg|gif|webp))$/,
    auth: 'none',
    tenant: false,
    handler: fileRoute,
  },
]

// ---- handlers ----

function login({ srv, body }) {
  const username = text(body, 'username', { max: 64, trim: true })
  const password = text(body, 'password', { max: 128 })
  if (!username || !password) throw bad('账号和密码不能为空')
  const user = srv.state.users.find((u) => u.username === username)
  // The password is checked even for an unknown account, so both answer alike and take alike long.
  const ok = checkPassword(password, user?.passwordHash ?? srv.dummyHash)
  if (!user || !ok) throw new Fail(CODES.LOGIN_FAILED, MSG.loginFailed)
  if (user.status !== 0) throw new Fail(CODES.ACCOUNT_DISABLED, MSG.disabled)
  return issueTokens(srv, user)
}

function refreshToken({ srv, query }) {
  const token = query.get('refreshToken')
  if (!token) throw new Fail(CODES.BAD_REQUEST, '缺少参数：refreshToken', 400)
  const now = srv.now()
  const digest = tokenDigest(token)
  const session = srv.state.sessions.find((s) => s.refresh === digest)
  const user = session && srv.state.users.find((u) => u.id === session.userId)
  if (!session || session.refreshExpires <= now || !user || user.status !== 0) {
    if (session) srv.state.sessions = srv.state.sessions.filter((s) => s !== session)
    throw srv.authFail(MSG.badRefresh)
  }
  // Rotation: the old pair ends here, access token included.
  srv.state.sessions = srv.state.sessions.filter((s) => s !== session)
  return issueTokens(srv, user)
}

function updateProfile({ srv, user, body }) {
  const nickname = text(body, 'nickname', { max: 30, required: true, trim: true })
  user.nickname = nickname
  return profileOut(srv, user)
}

function uploadAvatar({ srv, user, form }) {
  const file = form.files.file
  if (!file || !file.data.length) throw bad('缺少文件：file')
  if (file.data.length > 5 * MiB) throw new Fail(413, '头像文件过大（最大 5 MB）')
  const kind = sniffImage(file.data)
  if (!kind) throw bad('头像必须是图片')
  const name = `${createHash('sha256').update(file.data).digest('hex')}.${kind.ext}`
  srv.state.files[name] = { type: kind.type, data: file.data.toString('base64') }
  const old = user.avatar
  user.avatar = name
  if (old && old !== name && !srv.state.users.some((u) => u.avatar === old)) delete srv.state.files[old]
  return profileOut(srv, user)
}

function compareDayDesc(a, b) {
  return b.day[0] - a.day[0] || b.day[1] - a.day[1] || b.day[2] - a.day[2]
}

function saveDaily({ srv, user, body }) {
  const mood = text(body, 'mood', { max: 32, required: true, trim: true })
  const note = text(body, 'note', { max: 200 })
  const day = dayTriple(srv.now())
  user.moods = user.moods.filter((m) => m.day.join('-') !== day.join('-'))
  user.moods.unshift({ day, mood, note })
  user.moods.sort(compareDayDesc)
  user.moods.length = Math.min(user.moods.length, 1000)
  return true
}

function sync({ srv, user, body }) {
  const since = body.since ?? null
  if (since !== null && (typeof since !== 'number' || !Number.isFinite(since) || since < 0))
    throw bad('参数错误：since')
  const items = srv.state.items
    .filter((i) => i.memberId === user.id && (since === null || i.updateTime >= since))
    .sort((a, b) => a.updateTime - b.updateTime || a.id - b.id)
    .map((i) => itemOut(srv, i, user))
  return { items, serverTime: srv.now() }
}

function deleteItem({ srv, user, params }) {
  const it = ownItem(srv, user, params[0])
  if (!it.deleted) {
    it.deleted = 1
    bump(srv, it)
    touchActivity(srv, user, 0)
  }
  return true
}

function restoreItem({ srv, user, params }) {
  const it = ownItem(srv, user, params[0])
  if (it.deleted) {
    it.deleted = 0
    bump(srv, it)
    touchActivity(srv, user, 0)
  }
  return itemOut(srv, it, user)
}

// Gone for good, subtasks with it (they could never be reached again); a deleted record stays behind for sync.
function purgeItem({ srv, user, params }) {
  const it = ownItem(srv, user, params[0])
  const gone = new Set([it.id])
  for (let grew = true; grew;) {
    grew = false
    for (const i of srv.state.items) {
      if (!gone.has(i.id) && i.parentId !== null && gone.has(i.parentId) && i.memberId === user.id) {
        gone.add(i.id)
        grew = true
      }
    }
  }
  for (const i of srv.state.items) {
    if (!gone.has(i.id)) continue
    Object.assign(i, { purged: true, deleted: 1, title: '', content: '', sharedWith: [] })
    bump(srv, i)
  }
  touchActivity(srv, user, 0)
  return true
}

function reminders({ srv, user }) {
  const now = srv.now()
  return srv.state.items
    .filter(
      (i) =>
        i.memberId === user.id &&
        !i.deleted &&
        !i.purged &&
        !i.done &&
        i.remindAt !== null &&
        i.remindAt <= now &&
        !i.remindSent,
    )
    .sort((a, b) => a.remindAt - b.remindAt || a.id - b.id)
    .map((i) => itemOut(srv, i, user))
}

function remindSent({ srv, user, params }) {
  const it = ownItem(srv, user, params[0], { trashed: false })
  if (!it.remindSent) {
    it.remindSent = 1
    bump(srv, it)
  }
  return true
}

function remindNext({ srv, user, params, body }) {
  const it = ownItem(srv, user, params[0], { trashed: false })
  const at = body.remindAt
  if (!isInt(at) || at < 0) throw bad('参数错误：remindAt')
  Object.assign(it, { remindAt: at, remindSent: 0 })
  bump(srv, it)
  return itemOut(srv, it, user)
}

function createCollection({ srv, user, query, body }) {
  const kind = kindParam(query)
  const name = text(body, 'name', { max: 50, required: true, trim: true })
  const sortNo = body.sortNo ?? 0
  if (!isInt(sortNo)) throw bad('参数错误：sortNo')
  const c = { id: ++srv.state.seq.collection, userId: user.id, kind, name, sortNo }
  srv.state.collections.push(c)
  return { id: c.id, name, sortNo }
}

function findCollection(srv, user, query, idStr) {
  const kind = kindParam(query)
  const id = idText(idStr)
  const c = srv.state.collections.find((x) => x.id === id && x.kind === kind && x.userId === user.id)
  if (!c) throw notFound('分类不存在')
  return c
}

function updateCollection({ srv, user, query, params, body }) {
  const c = findCollection(srv, user, query, params[0])
  if ('name' in body) c.name = text(body, 'name', { max: 50, required: true, trim: true })
  if ('sortNo' in body) {
    if (!isInt(body.sortNo)) throw bad('参数错误：sortNo')
    c.sortNo = body.sortNo
  }
  return true
}

// Items that pointed at the collection lose the reference, and count as changed so the next sync carries them.
function deleteCollection({ srv, user, query, params }) {
  const c = findCollection(srv, user, query, params[0])
  srv.state.collections = srv.state.collections.filter((x) => x !== c)
  for (const it of srv.state.items) {
    if (it.memberId !== user.id || it.purged) continue
    let changed = false
    if (c.kind === 'list' && it.listId === c.id) {
      it.listId = null
      changed = true
    }
    if (c.kind === 'group' && it.groupId === c.id) {
      it.groupId = null
      changed = true
    }
    if (c.kind === 'tag' && it.tagIds?.includes(c.id)) {
      it.tagIds = it.tagIds.filter((t) => t !== c.id)
      changed = true
    }
    if (changed) bump(srv, it)
  }
  return true
}

function saveBg({ srv, user, body }) {
  const dataUrl = text(body, 'dataUrl', { max: 8000000, required: true })
  if (!DATA_IMAGE_RE.test(dataUrl)) throw bad('背景必须是图片的 data 地址')
  const name = text(body, 'name', { max: 200, trim: true }) || 'background'
  const updatedAt = body.updatedAt ?? srv.now()
  if (!isInt(updatedAt) || updatedAt <= 0) throw bad('参数错误：updatedAt')
  user.bg = { name, dataUrl, updatedAt }
  return true
}

function galleryDirs(user) {
  return user.galleryDirs ?? Object.keys(GALLERY)
}

function saveGalleryDirs({ user, body }) {
  const dirs = body.dirs
  if (!Array.isArray(dirs) || dirs.length > 100 || !dirs.every((d) => typeof d === 'string'))
    throw bad('参数错误：dirs')
  const clean = [...new Set(dirs.map((d) => d.trim()).filter((d) => d))]
  if (clean.some((d) => d.length > 200)) throw bad('参数过长：dirs')
  user.galleryDirs = clean
  return clean
}

function galleryList({ user, query }) {
  const dirs = galleryDirs(user)
  const dir = query.get('dir') ?? dirs[0] ?? ''
  const offset = queryInt(query, 'offset', { def: 0, min: 0, max: 1e9 })
  const limit = queryInt(query, 'limit', { def: 60, min: 1, max: 1000 })
  const all = galleryEntries(dir)
  return { dirs, items: all.slice(offset, offset + limit), total: all.length }
}

function galleryImageRoute({ query }) {
  const path = query.get('path')
  if (!path) throw bad('缺少参数：path')
  if (!galleryPaths.has(path)) throw new Fail(CODES.NOT_FOUND, '图片不存在', 404)
  const w = query.has('w') ? queryInt(query, 'w', { min: 16, max: 4096 }) : undefined
  return {
    raw: true,
    status: 200,
    headers: { 'Content-Type': 'image/png', 'Cache-Control': 'private, max-age=3600' },
    body: galleryImage(path, w),
  }
}

function userPage({ srv, query }) {
  const pageNo = queryInt(query, 'pageNo', { def: 1, min: 1, max: 1e6 })
  const pageSize = queryInt(query, 'pageSize', { def: 10, min: 1, max: 200 })
  const all = [...srv.state.users].sort((a, b) => a.id - b.id)
  return { list: all.slice((pageNo - 1) * pageSize, pageNo * pageSize).map(userOut), total: all.length }
}

function userCreate({ srv, body }) {
  const username = text(body, 'username', { max: 30, required: true, trim: true })
  if (!/^[A-Za-z0-9]+$/.test(username)) throw bad('账号只能包含字母和数字')
  const nickname = text(body, 'nickname', { max: 30, required: true, trim: true })
  const password = checkNewPassword(body.password)
  const mobile = text(body, 'mobile', { max: 20, trim: true })
  if (mobile && !/^1[0-9]{10}$/.test(mobile)) throw bad('手机号格式不正确')
  if (srv.state.users.some((u) => u.username === username)) throw new Fail(CODES.USER_EXISTS, '用户账号已经存在')
  return createUser(srv.state, { username, nickname, password, mobile, now: srv.now() }).id
}

function userStatus({ srv, body }) {
  const u = findUser(srv, bodyId(body))
  protectBuiltin(u)
  if (body.status !== 0 && body.status !== 1) throw bad('参数错误：status')
  u.status = body.status
  if (u.status === 1) revokeSessions(srv, u.id)
  return true
}

function userPassword({ srv, body }) {
  const u = findUser(srv, bodyId(body))
  protectBuiltin(u)
  u.passwordHash = hashPassword(checkNewPassword(body.password))
  revokeSessions(srv, u.id)
  return true
}

function userDelete({ srv, query }) {
  const u = findUser(srv, idText(query.get('id') ?? ''))
  protectBuiltin(u)
  const s = srv.state
  s.users = s.users.filter((x) => x !== u)
  revokeSessions(srv, u.id)
  s.items = s.items.filter((i) => i.memberId !== u.id)
  for (const i of s.items) i.sharedWith = i.sharedWith.filter((id) => id !== u.id)
  s.collections = s.collections.filter((c) => c.userId !== u.id)
  return true
}

function statsRoute({ srv, query }) {
  const raw = query.get('ids') ?? ''
  const ids = raw === '' ? [] : raw.split(',').map((p) => idText(p.trim(), 'ids'))
  return ids
    .map((id) => srv.state.users.find((u) => u.id === id))
    .filter(Boolean)
    .map((u) => userStats(srv, u))
}

function updaterLatest({ srv, query }) {
  const platform = query.get('platform')
  if (!platform) throw new Fail(CODES.BAD_REQUEST, '缺少参数：platform', 400)
  const cv = query.get('cv') || '0.0.0'
  if (!parseVersion(cv)) throw new Fail(CODES.BAD_REQUEST, '参数错误：cv', 400)
  const r = srv.state.releases.find((x) => x.platform === platform)
  if (!r || compareVersions(r.version, cv) <= 0) return { raw: true, status: 204, headers: {}, body: null }
  const answer = { version: r.version, notes: r.desc ?? '', pub_date: r.pubDate, url: r.url, signature: r.signature }
  return {
    raw: true,
    status: 200,
    headers: { 'Content-Type': 'application/json' },
    body: Buffer.from(JSON.stringify(answer)),
  }
}

function publishRelease({ srv, body }) {
  const platform = text(body, 'platform', { max: 40, required: true })
  if (!RELEASE_PLATFORMS.includes(platform)) throw bad('不支持的平台')
  const version = text(body, 'version', { max: 40, required: true, trim: true })
  if (!parseVersion(version)) throw bad('版本号格式不正确（如 0.9.9）')
  const url = text(body, 'url', { max: 2000, required: true, trim: true })
  if (!/^https?:\/\/[^\s]+$/i.test(url)) throw bad('下载地址必须是 http(s) 地址')
  const signature = text(body, 'signature', { max: 4000, required: true, trim: true })
  const desc = text(body, 'desc', { max: 2000, trim: true })
  srv.state.releases = srv.state.releases.filter((r) => r.platform !== platform)
  srv.state.releases.push({ platform, version, url, signature, desc, pubDate: new Date(srv.now()).toISOString() })
  return releases(srv)
}

function cancelRelease({ srv, query }) {
  const platform = query.get('platform') ?? ''
  if (!RELEASE_PLATFORMS.includes(platform)) throw bad('不支持的平台')
  srv.state.releases = srv.state.releases.filter((r) => r.platform !== platform)
  return releases(srv)
}

function listBuilds({ srv, query }) {
  const platform = query.get('platform')
  return buildsSorted(srv.state.builds.filter((b) => !platform || b.platform === platform))
}

function deleteBuild({ srv, query }) {
  const id = idText(query.get('id') ?? '')
  if (!srv.state.builds.some((b) => b.id === id)) throw notFound('测试包不存在')
  srv.state.builds = srv.state.builds.filter((b) => b.id !== id)
  return buildsSorted(srv.state.builds)
}

function uploadLogs({ srv, user, form }) {
  const file = form.files.file
  if (!file) throw bad('缺少文件：file')
  if (file.data.length > 16 * MiB) throw new Fail(413, '日志文件过大（最大 16 MB）')
  const f = form.fields
  const description = text(f, 'description', { max: 500, required: true, trim: true })
  const platform = text(f, 'platform', { max: 100, trim: true })
  const appVersion = text(f, 'appVersion', { max: 40, trim: true })
  const entry = {
    id: ++srv.state.seq.log,
    createTime: srv.now(),
    userId: user.id,
    username: user.username,
    platform,
    appVersion,
    description,
    fileSize: file.data.length,
    fileName: file.filename,
    content: file.data.toString('utf8'),
  }
  srv.state.logs.push(entry)
  return { id: entry.id }
}

function logPage({ srv, query }) {
  const pageNo = queryInt(query, 'pageNo', { def: 1, min: 1, max: 1e6 })
  const pageSize = queryInt(query, 'pageSize', { def: 20, min: 1, max: 200 })
  const all = [...srv.state.logs].sort((a, b) => b.createTime - a.createTime || b.id - a.id)
  return { list: all.slice((pageNo - 1) * pageSize, pageNo * pageSize).map((l) => logOut(l, false)), total: all.length }
}

function findLog(srv, query) {
  const id = idText(query.get('id') ?? '')
  const l = srv.state.logs.find((x) => x.id === id)
  if (!l) throw notFound('日志不存在')
  return l
}

function deleteLog({ srv, query }) {
  const l = findLog(srv, query)
  srv.state.logs = srv.state.logs.filter((x) => x !== l)
  return true
}

function saveDonationQr({ srv, body }) {
  const qr = text(body, 'qrCode', { max: 5000000, required: true })
  if (!DATA_IMAGE_RE.test(qr)) throw bad('二维码必须是图片的 data 地址')
  srv.state.donationQr = qr
  return qr
}

function catAsset({ srv, query }) {
  const name = query.get('name')
  if (!name) throw new Fail(CODES.BAD_REQUEST, '缺少参数：name', 400)
  const buf = srv.pack.file(name)
  if (!buf) throw new Fail(CODES.NOT_FOUND, '资源文件不存在', 404)
  return { raw: true, status: 200, headers: { 'Content-Type': contentTypeOf(name) }, body: buf }
}

function fileRoute({ srv, params }) {
  const f = srv.state.files[params[0]]
  if (!f) throw new Fail(CODES.NOT_FOUND, '文件不存在', 404)
  return {
    raw: true,
    status: 200,
    headers: { 'Content-Type': f.type, 'Cache-Control': 'public, max-age=86400' },
    body: Buffer.from(f.data, 'base64'),
  }
}
