// A large, varied account for the tests of lists at scale: to-dos in several lists, groups and
// tags, due dates around the clock's day, some done, pinned or shared out, a few subtasks,
// schedules and notes. The same seed and clock always give the same items; `type` makes every
// item one type (10,000 notes, say) and leaves the rest as it was.
const DAY = 86_400_000

function random(seed) {
  let state = seed >>> 0 || 1
  return () => {
    state ^= state << 13
    state ^= state >>> 17
    state ^= state << 5
    return (state >>> 0) / 4294967296
  }
}

export function manyItems(count, { now = Date.UTC(2026, 5, 15, 4), seed = 7, type: only = null } = {}) {
  const rnd = random(seed)
  const pick = (n) => Math.floor(rnd() * n)
  const items = []
  for (let i = 1; i <= count; i += 1) {
    const roll = rnd()
    const type = only ?? (roll < 0.86 ? 2 : roll < 0.94 ? 3 : 1)
    const when = pick(6)
    const offset = [-3 * DAY, -2 * 3600_000, 3600_000, 3 * DAY, 20 * DAY, null][when]
    const dueAt = offset === null ? null : now + offset + pick(3600) * 1000
    const endAt = dueAt !== null && pick(4) === 0 ? dueAt + pick(3) * DAY : null
    const tags = [1, 2, 3, 4, 5, 6].filter(() => rnd() < 0.2)
    const parent = type === 2 && i > 20 && pick(25) === 0 ? 1 + pick(i - 1) : 0
    const changed = now - pick(90) * DAY - pick(DAY)
    items.push({
      id: i,
      type,
      title: `事项 ${i}`,
      content: i % 7 === 0 ? `内容 ${i}` : '',
      parentId: parent,
      dueAt,
      endAt,
      done: pick(5) === 0 ? 1 : 0,
      pinned: pick(30) === 0 ? 1 : 0,
      listId: pick(4) === 0 ? null : 1 + pick(8),
      groupId: pick(3) === 0 ? null : 1 + pick(4),
      tagIds: tags,
      sortNo: pick(4),
      createTime: changed - pick(30) * DAY,
      updateTime: changed,
    })
  }
  return items
}

// Items that reach across days and months, for the calendar's tests: anniversaries (yearly or
// once, a few on 29 February), schedules and to-dos spanning up to two months either way, some
// ending before they start, some with only an end. Ids start at firstId.
export function manySpanningItems(count, { now = Date.UTC(2026, 5, 15, 4), seed = 11, firstId = 1 } = {}) {
  const rnd = random(seed)
  const pick = (n) => Math.floor(rnd() * n)
  const items = []
  for (let i = 0; i < count; i += 1) {
    const id = firstId + i
    const kind = pick(5)
    const base = now + (pick(121) - 60) * DAY + pick(DAY)
    const fields = {
      0: { type: 4, dueAt: pick(8) === 0 ? Date.UTC(2024, 1, 29, 0) : base - pick(3) * 365 * DAY, pinned: pick(2) },
      1: { type: 3, dueAt: base, endAt: base + pick(60) * DAY },
      2: { type: 2, dueAt: base, endAt: base - pick(3) * DAY - 1 },
      3: { type: 3, dueAt: null, endAt: base },
      4: { type: 2, dueAt: null, endAt: base },
    }[kind]
    items.push({
      id,
      title: `跨日 ${id}`,
      content: '',
      parentId: 0,
      done: pick(4) === 0 ? 1 : 0,
      pinned: 0,
      listId: null,
      groupId: null,
      tagIds: [],
      sortNo: pick(4),
      createTime: now - DAY,
      updateTime: now - pick(DAY),
      ...fields,
    })
  }
  return items
}
