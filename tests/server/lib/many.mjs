// A large account for the scale bench and tests: many to-dos spread over lists, groups and tags,
// due dates around today, some done or pinned. The same count and clock give the same data.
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

// Adds `count` to-dos (and, once per user, 8 lists, 4 groups and 6 tags named "批量…") to `user`.
export function addManyTodos(state, user, count, now) {
  if (!Number.isInteger(count) || count < 1 || count > MANY_LIMIT)
    throw new TypeError(`count must be an integer from 1 to ${MANY_LIMIT}`)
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
