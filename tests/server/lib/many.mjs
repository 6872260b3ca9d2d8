// A large account for the scale bench and tests: many to-dos spread over lists, groups and tags,
// due dates around today, some done or pinned; or many notes, schedules or anniversaries. The same
// count, type and clock give the same data.
import { blankItem } from './state.mjs'

const DAY = 86400000
const HOUR = 3600000
export const MANY_LIMIT = 50000

function random(seed) {
  let s = seed >>> 0 || 1
  return () => {
    s ^= s << 13
    s ^= s >>> 17
    s ^= s << 5
    return (s >>> 0) / 4294967296
  }
}

function checkCount(count) {
  if (!Number.isInteger(count) || count < 1 || count > MANY_LIMIT)
    throw new TypeError(`count must be an integer from 1 to ${MANY_LIMIT}`)
}

// Once per user: 8 lists, 4 groups and 6 tags named "批量…"; answers their ids by kind.
function batchCollections(state, user) {
  const ids = { list: [], group: [], tag: [] }
  for (const [kind, n, label] of [
    ['list', 8, '批量清单'],
    ['group', 4, '批量分组'],
    ['tag', 6, '批量标签'],
  ]) {
    for (let i = 1; i <= n; i++) {
      const name = `${label} ${i}`
      let c = state.collections.find((x) => x.userId === user.id && x.kind === kind && x.name === name)
      if (!c) {
        c = { id: ++state.seq.collection, userId: user.id, kind, name, sortNo: 100 + i }
        state.collections.push(c)
      }
      ids[kind].push(c.id)
    }
  }
  return ids
}

// Adds `count` to-dos (and the batch lists, groups and tags) to `user`.
export function addManyTodos(state, user, count, now) {
  checkCount(count)
  const ids = batchCollections(state, user)
  const rnd = random(count)
  const pick = (n) => Math.floor(rnd() * n)
  const first = state.seq.item + 1
  for (let i = 1; i <= count; i++) {
    const offset = [-3 * DAY, -2 * HOUR, 2 * HOUR, 3 * DAY, 20 * DAY, null][pick(6)]
    const dueAt = offset === null ? null : now + offset + pick(60) * 60000
    const changed = now - pick(60) * DAY - pick(DAY)
    state.items.push(
      blankItem({
        id: ++state.seq.item,
        type: 2,
        memberId: user.id,
        title: `批量待办 ${i}`,
        content: i % 5 === 0 ? `第 ${i} 条的备注` : '',
        dueAt,
        endAt: dueAt !== null && pick(4) === 0 ? dueAt + pick(3) * DAY + HOUR : null,
        done: pick(5) === 0 ? 1 : 0,
        pinned: pick(40) === 0 ? 1 : 0,
        sortNo: pick(4),
        listId: pick(4) === 0 ? null : ids.list[pick(8)],
        groupId: pick(3) === 0 ? null : ids.group[pick(4)],
        tagIds: ids.tag.filter(() => rnd() < 0.2),
        createTime: changed - pick(30) * DAY,
        updateTime: changed,
      }),
    )
  }
  return { count, firstId: first, lastId: state.seq.item }
}

export const MANY_TYPES = Object.freeze({ note: 1, todo: 2, schedule: 3, anniversary: 4 })

// The item type of a request: a name of MANY_TYPES or its number; to-dos when left out.
export function manyType(type) {
  if (type === undefined || type === null) return MANY_TYPES.todo
  const n = typeof type === 'string' ? MANY_TYPES[type] : type
  if (!Object.values(MANY_TYPES).includes(n))
    throw new TypeError(`type must be one of ${Object.keys(MANY_TYPES).join(', ')} or 1 to 4`)
  return n
}

// Local midnight of the day `days` from the clock's day.
function midnight(now, days) {
  const d = new Date(now)
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days).getTime()
}

// Notes: some with Markdown, in the batch groups, a few pinned, changed over the last 60 days.
function note(i, pick, ids, now) {
  const changed = now - pick(60) * DAY - pick(DAY)
  return {
    type: 1,
    title: pick(10) === 0 ? '' : `批量随笔 ${i}`,
    content: [`第 ${i} 条随笔`, `**第 ${i} 条**随笔，带一点 *Markdown*`, '', `- 第 ${i} 条\n- 清单`][pick(4)],
    pinned: pick(40) === 0 ? 1 : 0,
    groupId: pick(3) === 0 ? null : ids.group[pick(4)],
    createTime: changed - pick(30) * DAY,
    updateTime: changed,
  }
}

// Schedules: from a month ago to a month ahead, on the hour, some an hour or two long.
function schedule(i, pick, ids, now) {
  const dueAt = midnight(now, pick(61) - 30) + (8 + pick(12)) * HOUR
  const changed = now - pick(30) * DAY
  return {
    type: 3,
    title: `批量日程 ${i}`,
    dueAt,
    endAt: pick(2) === 0 ? dueAt + (1 + pick(2)) * HOUR : null,
    createTime: changed - pick(30) * DAY,
    updateTime: changed,
  }
}

// Anniversaries: base dates from 20 years ago to a year ahead, at local midnight; a third yearly.
function anniversary(i, pick, ids, now) {
  const changed = now - pick(60) * DAY
  return {
    type: 4,
    title: `批量纪念日 ${i}`,
    dueAt: midnight(now, pick(21 * 365) - 20 * 365),
    pinned: pick(3) === 0 ? 1 : 0,
    createTime: changed - pick(30) * DAY,
    updateTime: changed,
  }
}

const MAKERS = { 1: note, 3: schedule, 4: anniversary }

// Adds `count` items of one type to `user` (to-dos exactly as addManyTodos does).
export function addManyItems(state, user, count, type, now) {
  const kind = manyType(type)
  if (kind === MANY_TYPES.todo) return addManyTodos(state, user, count, now)
  checkCount(count)
  const ids = batchCollections(state, user)
  const rnd = random(count * 5 + kind)
  const pick = (n) => Math.floor(rnd() * n)
  const first = state.seq.item + 1
  for (let i = 1; i <= count; i++) {
    state.items.push(blankItem({ id: ++state.seq.item, memberId: user.id, ...MAKERS[kind](i, pick, ids, now) }))
  }
  return { count, type: kind, firstId: first, lastId: state.seq.item }
}
