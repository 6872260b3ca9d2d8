// The main window frame's rules, apart from the DOM: the rail, the reminder list, the profile
// button's name and initial, the background's style values and the fixed texts.
import { cssBgUrl } from '../../backgrounds/safeUrl.js'

export const RAIL_ENTRIES = Object.freeze([
  { key: 'todos', label: '待办', icon: 'todo' },
  { key: 'notes', label: '随笔', icon: 'note' },
  { key: 'calendar', label: '日历', icon: 'calendar' },
  { key: 'quadrant', label: '四象限', icon: 'quadrant' },
  { key: 'anniversaries', label: '纪念日', icon: 'heart' },
  { key: 'search', label: '搜索', icon: 'search' },
])

// Content view by view key; a key not listed shows an empty content area.
export const VIEW_COMPONENTS = Object.freeze({
  todos: 'TodosView',
  notes: 'NotesView',
  calendar: 'CalendarView',
  quadrant: 'QuadrantView',
  anniversaries: 'AnniversaryView',
  search: 'SearchView',
  mood: 'MoodView',
  settings: 'SettingsView',
  useradmin: 'UserAdminView',
  petcenter: 'PetCenterView',
  bgstudio: 'BackgroundStudio',
})

export const DETAIL_COMPONENT = 'DetailView'

// The component name a frame with this view and detail shows, or null for an empty area.
export function contentComponentName(view, detailId) {
  if (detailId !== null && detailId !== undefined) return DETAIL_COMPONENT
  return Object.hasOwn(VIEW_COMPONENTS, view) ? VIEW_COMPONENTS[view] : null
}

export const REMINDER_LIMIT = 30

// Every pending reminder (open, not trashed) of `items`, a list or a map by id, soonest first; whether the server marked it sent
// plays no part. Depends on the items only, so the bell's clock ticks do not walk the store.
export function pendingReminders(items) {
  return Object.values(items ?? {})
    .filter((item) => item.deleted === 0 && item.done === 0 && item.remindAt !== null)
    .sort((a, b) => a.remindAt - b.remindAt)
}

// Of the pending reminders, the first 30 still ahead of the clock.
export function remindersAfter(pending, clock) {
  let lo = 0
  let hi = pending.length
  while (lo < hi) {
    const mid = (lo + hi) >> 1
    if (pending[mid].remindAt > clock) hi = mid
    else lo = mid + 1
  }
  return pending.slice(lo, lo + REMINDER_LIMIT)
}

// Every pending reminder still ahead of the clock, soonest first, at most 30.
export function upcomingReminders(items, clock) {
  return remindersAfter(pendingReminders(items), clock)
}

export function displayName(profile, accountLabel) {
  const nickname = typeof profile?.nickname === 'string' ? profile.nickname : ''
  return nickname || accountLabel || '我的'
}

// The first character, whole: an emoji or another character outside the basic plane is not cut.
export function avatarInitial(name) {
  const first = Array.from(String(name ?? ''))[0] ?? ''
  return first.toUpperCase()
}

// Avatar addresses come from the server; only picture addresses that cannot run anything.
export function safeImageAddress(value) {
  if (typeof value !== 'string' || value === '') return ''
  if (/^data:image\/(?:png|jpe?g|gif|webp|bmp);/i.test(value)) return value
  try {
    const url = new URL(value)
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : ''
  } catch {
    return ''
  }
}

export const isMacUserAgent = (ua) => typeof ua === 'string' && ua.includes('Mac')

// Background

export const DEFAULT_GLASS = 15

const clamp = (value, lo, hi) => Math.min(hi, Math.max(lo, value))

// The stored float-glass strength: absent, zero or not a number counts as 15.
export function legacyGlassStrength(raw) {
  const n = raw === null || raw === undefined || raw === '' ? NaN : Number(raw)
  if (!Number.isFinite(n) || n === 0) return DEFAULT_GLASS
  return clamp(n, 0, 100)
}

const finite = (value, fallback) => (Number.isFinite(Number(value)) ? Number(value) : fallback)

// The layers' styles, or null when no picture is set (plain white). `target` is the main
// background target ({ image, blur, dim, glass }) or null; the legacy values are the stored texts.
export function backgroundStyles(target, legacyImage, legacyGlass) {
  const g = legacyGlassStrength(legacyGlass)
  let image
  let blur
  let veil
  let glass
  if (target && typeof target.image === 'string' && target.image !== '') {
    image = target.image
    blur = finite(target.blur, 0)
    veil = finite(target.dim, 0) / 100
    glass = finite(target.glass, 0)
  } else if (typeof legacyImage === 'string' && legacyImage !== '') {
    image = legacyImage
    blur = (g / 100) * 16
    veil = 0.3 + g * 0.005
    glass = g
  } else {
    return null
  }
  const e = clamp(glass, 0, 100)
  return {
    image: {
      backgroundImage: cssBgUrl(image),
      filter: `blur(${blur.toFixed(2)}px) saturate(1.05)`,
      transform: 'scale(1.06)',
    },
    veil: { opacity: clamp(veil, 0, 0.95).toFixed(3) },
    glass: {
      backdropFilter: `blur(${(e / 12).toFixed(1)}px) saturate(1.08)`,
      background: `rgba(255, 255, 255, ${(e * 0.0035).toFixed(3)})`,
    },
  }
}

// Help

export const HELP_HEADING = '使用帮助'

export const HELP_ENTRIES = Object.freeze([
  [
    '待办',
    '：三列布局——左侧切换清单 / 分组 / 标签 / 紧急四个维度（今天、最近7天、垃圾箱、已完成快捷入口），中间回车快速添加（自动带上当前集合），点任务在右侧编辑详情。',
  ],
  ['集合管理', '：左侧维度行悬停可改名、删除，点 ＋ 新建；清单/分组/标签都在这里统一管理。'],
  [
    '详情编辑',
    '：顶栏设日期与提醒（支持每周重复）、小旗单击切换紧急度（灰 → 橙 → 红），标题行勾选完成；正文支持 Markdown。',
  ],
  ['子任务', '：详情里的「添加子任务」挂在父任务下，勾选独立计完成；完成主任务时可选择是否一并完成。'],
  ['垃圾箱', '：删除的任务先进垃圾箱，可恢复或彻底删除（彻底删除不可恢复）。'],
  ['四象限', '：重要（紧急程度 ≥ 一般）× 紧急（今天到期或已过期）分区一览。'],
  ['同步', '：数据每分钟自动增量同步，也可点底部「同步」立即同步。'],
])

// Onboarding

export const KEY_ONBOARDED = 'tidlo-onboarded'

export const ONBOARDING_ROWS = Object.freeze([
  { key: 'autostart', name: '开机自启', desc: '登录电脑后自动运行并驻留托盘', done: '✓ 已开启', button: '开启' },
  {
    key: 'float',
    name: '悬浮窗常显示',
    desc: '桌面小窗随手看待办；窗内 📌 可切换始终前排',
    done: '✓ 已显示',
    button: '显示',
  },
  { key: 'notify', name: '通知权限', desc: '到期提醒弹系统通知', done: '✓ 已开启', button: '开启' },
])

// The system's notification settings page; builds for systems without one do nothing there.
export function notificationSettingsAddress(ua) {
  return isMacUserAgent(ua) ? 'x-apple.systempreferences:com.apple.Notifications-Settings' : null
}
