// The server's data: accounts, sessions, items, collections and the administrators' records; plain JSON so it can be kept in a file.
import { createHash, randomBytes, scryptSync, timingSafeEqual } from 'node:crypto'
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, writeSync, unlinkSync } from 'node:fs'

export const ITEM_FIELDS = [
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

export const COLLECTION_KINDS = { list: 'lists', group: 'groups', tag: 'tags' }

export const SEEDS = ['demo', 'accounts']

const DAY = 86400000

// ---- passwords and tokens ----

// A test peer signs in hundreds of times per run; this cost keeps that quick and the digests still slow to guess.
const SCRYPT = { N: 4096, r: 8, p: 1 }
const hashCache = new Map()

export function hashPassword(password) {
  const salt = randomBytes(16)
  const key = scryptSync(password, salt, 32, SCRYPT)
  return `scrypt$${salt.toString('hex')}$${key.toString('hex')}`
}

export function checkPassword(password, stored) {
  const m = /^scrypt\$([0-9a-f]{32})\$([0-9a-f]{64})$/.exec(stored || '')
  if (!m || typeof password !== 'string') return false
  const key = scryptSync(password, Buffer.from(m[1], 'hex'), 32, SCRYPT)
  return timingSafeEqual(key, Buffer.from(m[2], 'hex'))
}

// Seeded accounts are reseeded on every reset; hashing their passwords once keeps resets fast.
function seedHash(password) {
  if (!hashCache.has(password)) hashCache.set(password, hashPassword(password))
  return hashCache.get(password)
}

export function newToken() {
  return randomBytes(24).toString('hex')
}

// Sessions keep digests only, so neither the state file nor the state view holds a usable token.
export function tokenDigest(token) {
  return createHash('sha256').update(String(token)).digest('hex')
}

// ---- seed ----

function localAt(base, dayOffset, hours, minutes = 0) {
  const d = new Date(base)
  d.setDate(d.getDate() + dayOffset)
  d.setHours(hours, minutes, 0, 0)
  return d.getTime()
}

// Today at that hour, or an hour from now when that hour has passed: the seed's "today" items are never overdue at start.
function laterToday(base, hours) {
  return Math.max(localAt(base, 0, hours), base + 3600000)
}

function nextMondayAt(base, hours, minutes) {
  const d = new Date(base)
  const ahead = (8 - d.getDay()) % 7 || 7
  return localAt(base, ahead, hours, minutes)
}

export function dayTriple(ms) {
  const d = new Date(ms)
  return [d.getFullYear(), d.getMonth() + 1, d.getDate()]
}

export function dayKey(ms) {
  const [y, m, d] = dayTriple(ms)
  return `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`
}

export function blankItem(fields) {
  return {
    id: 0,
    type: 1,
    memberId: 0,
    parentId: null,
    title: '',
    content: '',
    dueAt: null,
    endAt: null,
    remindAt: null,
    remindSent: 0,
    done: 0,
    color: null,
    pinned: 0,
    groupName: null,
    listId: null,
    groupId: null,
    repeatMask: 0,
    tagIds: null,
    sortNo: 0,
    shared: 0,
    ownerName: null,
    deleted: 0,
    createTime: 0,
    updateTime: 0,
    sharedWith: [],
    purged: false,
    ...fields,
  }
}

function newUser(state, { username, nickname, password, admin = false, mobile = '', now }) {
  const user = {
    id: ++state.seq.user,
    username,
    nickname,
    mobile,
    status: 0,
    admin,
    createTime: now,
    passwordHash: password.hash ?? hashPassword(password),
    avatar: '',
    moods: [],
    bg: null,
    galleryDirs: null,
    activity: {},
    lastVersion: '',
  }
  state.users.push(user)
  return user
}

export function createUser(state, fields) {
  return newUser(state, fields)
}

export function emptyState() {
  return {
    format: 1,
    seq: { user: 0, item: 1000, collection: 0, log: 0, build: 0 },
    users: [],
    sessions: [],
    items: [],
    collections: [],
    releases: [],
    builds: [],
    logs: [],
    donationQr: '',
    files: {},
  }
}

export function seedState(seed, now) {
  if (!SEEDS.includes(seed)) throw new Error(`unknown seed "${seed}" (one of ${SEEDS.join(', ')})`)
  const state = emptyState()
  const admin = newUser(state, {
    username: 'admin',
    nickname: '管理员',
    password: { hash: seedHash('admin123') },
    admin: true,
    now: now - 90 * DAY,
  })
  const demo = newUser(state, {
    username: 'demo',
    nickname: '演示用户',
    password: { hash: seedHash('demo123') },
    mobile: '13800000000',
    now: now - 30 * DAY,
  })
  if (seed === 'accounts') return state

  const coll = (user, kind, name, sortNo) => {
    const c = { id: ++state.seq.collection, userId: user.id, kind, name, sortNo }
    state.collections.push(c)
    return c.id
  }
  const work = coll(demo, 'list', '工作', 0)
  const life = coll(demo, 'list', '生活', 1)
  const focus = coll(demo, 'group', '本周重点', 0)
  coll(demo, 'group', '以后再说', 1)
  const important = coll(demo, 'tag', '重要', 0)
  const reading = coll(demo, 'tag', '阅读', 1)

  let t = now - 7 * DAY
  const item = (owner, fields) => {
    t += 60000
    const it = blankItem({ id: ++state.seq.item, memberId: owner.id, createTime: t, updateTime: t, ...fields })
    state.items.push(it)
    return it.id
  }
  item(demo, {
    type: 2,
    title: '整理本周待办清单',
    content: '- [ ] 回顾上周\n- [ ] 排好优先级',
    endAt: laterToday(now, 18),
    remindAt: now + 2 * 60000,
    sortNo: 3,
    listId: work,
    groupId: focus,
    tagIds: [important],
  })
  item(demo, { type: 2, title: '给妈妈打电话', dueAt: laterToday(now, 20), sortNo: 2, listId: life })
  item(demo, {
    type: 2,
    title: '提交季度报告',
    endAt: localAt(now, -1, 17),
    sortNo: 3,
    listId: work,
    tagIds: [important],
  })
  item(demo, { type: 2, title: '跑步 5 公里', done: 1, dueAt: localAt(now, -1, 7), listId: life })
  const trip = item(demo, {
    type: 2,
    title: '准备周末出游',
    pinned: 1,
    sortNo: 2,
    dueAt: localAt(now, 3, 9),
    listId: life,
  })
  item(demo, { type: 2, title: '订酒店', parentId: trip, listId: life })
  item(demo, { type: 2, title: '查天气', parentId: trip, done: 1, listId: life })
  item(demo, {
    type: 2,
    title: '周一例会',
    repeatMask: 1,
    dueAt: nextMondayAt(now, 9, 30),
    remindAt: nextMondayAt(now, 9, 30),
    listId: work,
    groupId: focus,
  })
  item(demo, {
    type: 1,
    title: '读书笔记',
    content: '# 《小王子》\n\n> 真正重要的东西，用眼睛是看不见的。\n\n**感想**：慢一点。',
    pinned: 1,
    tagIds: [reading],
  })
  item(demo, { type: 1, title: '随手记', content: '今天的咖啡不错，下次试试 https://example.com 上的手冲教程。' })
  item(demo, {
    type: 3,
    title: '和设计对一版背景效果',
    dueAt: localAt(now, 1, 14),
    endAt: localAt(now, 1, 15),
    remindAt: localAt(now, 1, 13, 45),
  })
  item(demo, { type: 4, title: '结婚纪念日', dueAt: new Date(2020, 2, 4).getTime(), pinned: 1 })
  item(demo, { type: 4, title: '驾照考试', dueAt: localAt(now, 30, 0), pinned: 0 })
  item(demo, { type: 1, title: '旧的想法', content: '已经不需要了', deleted: 1 })
  item(admin, { type: 2, title: '检查服务器备份', sortNo: 2, dueAt: laterToday(now, 22) })
  item(admin, { type: 1, title: '团队公告', content: '本周五 **下午三点** 开会。', shared: 1, sharedWith: [demo.id] })

  demo.moods.push({ day: dayTriple(now - DAY), mood: '😊', note: '不错的一天' })
  state.builds.push(
    {
      id: ++state.seq.build,
      platform: 'linux-x86_64',
      version: '0.9.9',
      url: 'https://downloads.invalid/tidlo/tidlo-app-0.9.9-linux-x86_64',
      signature: 'dW50cnVzdGVkIGNvbW1lbnQ6IHRlc3QgYnVpbGQ=',
      buildDesc: '测试包：修复托盘菜单',
      fileName: 'tidlo-app-0.9.9-linux-x86_64',
      createTime: now - 2 * DAY,
    },
    {
      id: ++state.seq.build,
      platform: 'darwin-aarch64',
      version: '0.9.9',
      url: 'https://downloads.invalid/tidlo/tidlo-app_0.9.9_aarch64.app.tar.gz',
      signature: 'dW50cnVzdGVkIGNvbW1lbnQ6IHRlc3QgYnVpbGQ=',
      buildDesc: '',
      fileName: 'tidlo-app_0.9.9_aarch64.app.tar.gz',
      createTime: now - DAY,
    },
  )
  return state
}

// ---- persistence ----

export function loadStateFile(file) {
  let text
  try {
    text = readFileSync(file, 'utf8')
  } catch (e) {
    if (e.code === 'ENOENT') return null
    throw e
  }
  const state = JSON.parse(text)
  if (!state || state.format !== 1 || !Array.isArray(state.users))
    throw new Error(`${file}: not a tidlo test server data file`)
  return state
}

// Written whole through an owner-only temporary file, then renamed over the old one.
export function saveStateFile(file, state) {
  const tmp = `${file}.tmp-${process.pid}`
  const fd = openSync(tmp, 'w', 0o600)
  try {
    writeSync(fd, JSON.stringify(state))
    fsyncSync(fd)
  } finally {
    closeSync(fd)
  }
  try {
    renameSync(tmp, file)
  } catch (e) {
    try {
      unlinkSync(tmp)
    } catch {
      /* already gone */
    }
    throw e
  }
}

// The state as the test controls show it: no password digests, sessions without token digests.
export function stateView(state) {
  const copy = structuredClone(state)
  for (const u of copy.users) delete u.passwordHash
  copy.sessions = copy.sessions.map(({ userId, accessExpires, refreshExpires, createTime }) => ({
    userId,
    accessExpires,
    refreshExpires,
    createTime,
  }))
  copy.files = Object.fromEntries(
    Object.entries(copy.files).map(([k, v]) => [k, { type: v.type, size: Buffer.from(v.data, 'base64').length }]),
  )
  return copy
}
