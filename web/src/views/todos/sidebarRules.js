// The to-do sidebar's decisions, apart from the DOM: its rows and tabs, the swipe that uncovers
// "隐藏", the grip reorder, the follow-ups when rows disappear, and the collection texts.

export const SMART_ROWS = Object.freeze({
  today: { icon: 'todo', label: '今天' },
  week: { icon: 'calendar', label: '最近7天' },
  all: { icon: 'list', label: '全部' },
  trash: { icon: 'trash', label: '垃圾箱' },
  done: { icon: 'check', label: '已完成' },
})

export const DIMENSIONS = Object.freeze([
  { key: 'list', label: '清单', icon: 'list', field: 'lists' },
  { key: 'group', label: '分组', icon: 'folder', field: 'groups' },
  { key: 'tag', label: '标签', icon: 'tag', field: 'tags' },
  { key: 'urgent', label: '紧急' },
])

export const INITIAL_DIMENSION = 'group'

export const URGENCY_ROWS = Object.freeze([
  { key: 'urg:3', name: '非常紧急', tone: 'danger' },
  { key: 'urg:2', name: '一般', tone: 'warn' },
  { key: 'urg:1', name: '不紧急', tone: 'dim' },
])

export const dimensionOf = (key) => DIMENSIONS.find((d) => d.key === key) ?? null

// The view key of one collection of a dimension: `group:5`.
export const collectionKey = (dim, id) => `${dim}:${id}`

export function dimensionTabs(hideUrgent) {
  return DIMENSIONS.filter((d) => !(hideUrgent && d.key === 'urgent'))
}

export const TEXTS = Object.freeze({
  smartTitle: '左滑可隐藏；右侧 ⠿ 拖动调整顺序',
  gripTitle: '按住拖动调整顺序',
  hide: '隐藏',
  hideTitle: '从菜单隐藏（可在设置页恢复）',
  keepOne: '至少保留一个菜单项',
  newTitle: '新建',
  newPlaceholder: '名称，回车确认',
  renameTitle: '重命名',
  deleteTitle: '删除',
  createFailed: '新建失败：重名或网络异常',
  renameFailed: '改名失败：重名或网络异常',
  deleteFailed: '删除失败',
})

export const NAME_MAX = 64

// Swipe to hide

export const SWIPE_SLOP = 8
export const SWIPE_WIDTH = 64
export const SWIPE_OPEN_BELOW = -32

// A press on a smart row (primary button only; the caller checks).
export function swipeStart(key, x, y, openKey) {
  return { key, x0: x, y0: y, base: openKey === key ? -SWIPE_WIDTH : 0, last: 0, moved: false }
}

// The gesture after a move: the same object updated, or null when vertical travel won.
export function swipeMove(gesture, x, y) {
  const dx = x - gesture.x0
  const dy = y - gesture.y0
  if (!gesture.moved) {
    if (Math.abs(dx) < SWIPE_SLOP) return gesture
    if (Math.abs(dx) < Math.abs(dy)) return null
    gesture.moved = true
  }
  gesture.last = Math.min(0, Math.max(-SWIPE_WIDTH, gesture.base + dx))
  return gesture
}

// The open row once the pointer is up: this row when dragged far enough, else as it was unless
// this row was the open one.
export function swipeEnd(gesture, openKey) {
  if (gesture.last < SWIPE_OPEN_BELOW) return gesture.key
  return openKey === gesture.key ? null : openKey
}

// Grip reorder

export const GRIP_SLOP = 5

// `source` moved next to `target` in the full order (hidden keys keep their places).
export function moveSmartKey(order, source, target, after) {
  if (source === target || !order.includes(source) || !order.includes(target)) return order
  const rest = order.filter((k) => k !== source)
  const at = rest.indexOf(target) + (after ? 1 : 0)
  return [...rest.slice(0, at), source, ...rest.slice(at)]
}

// Follow-ups

export function followVisible(viewKey, visible, smartKeys) {
  if (!smartKeys.includes(viewKey) || visible.includes(viewKey)) return viewKey
  return visible[0] ?? 'today'
}

// With the urgency tab switched off, neither the tab nor an urgency list can stay chosen.
export function followHideUrgent({ hideUrgent, dimension, viewKey }) {
  if (!hideUrgent) return { dimension, viewKey }
  return {
    dimension: dimension === 'urgent' ? 'list' : dimension,
    viewKey: typeof viewKey === 'string' && viewKey.startsWith('urg:') ? 'today' : viewKey,
  }
}

// Collections

export function emptyDimensionText(dimension) {
  return `点 ＋ 新建${dimensionOf(dimension)?.label ?? ''}`
}

export function deleteConfirmRequest(dimension, name) {
  const label = dimensionOf(dimension)?.label ?? ''
  const tail = dimension === 'tag' ? '条目与该标签的关联会被移除。' : `条目不会被删除，仅移出该${label}。`
  return {
    title: `删除${label}`,
    message: `确定删除「${name}」吗？${tail}`,
    confirmText: '删除',
    danger: true,
  }
}

// The error's own message when it has one, else the operation's text.
export function failureText(err, fallback) {
  if (typeof err === 'string') return err || fallback
  const message = err?.message
  return typeof message === 'string' && message !== '' ? message : fallback
}
