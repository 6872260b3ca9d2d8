// Rules of the release card and the log dialog, free of Vue so they can be tested as tables.
import { formatDate, wallClock } from '../../../core/dates.js'

// "linux-x86_64" is what the Linux build's update check asks for, so it is published here too.
export const RELEASE_PLATFORMS = [
  { id: 'windows-x86_64', label: 'Windows' },
  { id: 'darwin-aarch64', label: 'macOS ARM' },
  { id: 'darwin-x86_64', label: 'macOS Intel' },
  { id: 'linux-x86_64', label: 'Linux' },
]
export const DEFAULT_PLATFORM = 'windows-x86_64'
export const SHOWN_BUILDS = 2
export const NOTES_MAX = 200
export const LOG_PAGE_SIZE = 50

export const RELEASE_LOAD_FAILED = '加载失败（需要管理员权限）'
export const BUILDS_LOAD_FAILED = '测试包列表加载失败（需要管理员权限）'
export const REQUIRED_TEXT = '版本号、下载地址、签名均必填'
export const LOGS_LOAD_FAILED = '加载失败（需要管理员权限）'
export const DETAIL_LOAD_FAILED = '加载日志详情失败'
export const DELETE_FAILED = '删除失败'

export const listOf = (value) => (Array.isArray(value) ? value.filter((x) => x && typeof x === 'object') : [])

export function platformLabel(id) {
  return RELEASE_PLATFORMS.find((p) => p.id === id)?.label ?? String(id ?? '')
}

export function compareDottedVersions(a, b) {
  const parts = (v) =>
    String(v ?? '')
      .split('.')
      .map((p) => {
        const n = Number(p)
        return p.trim() !== '' && Number.isFinite(n) ? n : 0
      })
  const x = parts(a)
  const y = parts(b)
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0)
    if (d !== 0) return d
  }
  return 0
}

// Times come as epoch ms, numeric text or date text; anything unreadable is NaN.
export function timeOf(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN
  if (typeof value === 'string' && value.trim() !== '') {
    return /^-?\d+$/.test(value.trim()) ? Number(value) : Date.parse(value)
  }
  return NaN
}

export function dateText(value, zone) {
  const t = timeOf(value)
  return Number.isNaN(t) ? '' : formatDate(t, zone)
}

export function currentRelease(releases, platform) {
  return listOf(releases).find((r) => r.platform === platform) ?? null
}

export function pubDateSuffix(release, zone) {
  const text = release?.pubDate ? dateText(release.pubDate, zone) : ''
  return text ? `（${text}）` : ''
}

const sortTime = (b) => {
  const t = timeOf(b.createTime)
  return Number.isNaN(t) ? -Infinity : t
}

export function platformBuilds(builds, platform) {
  return listOf(builds)
    .filter((b) => b.platform === platform)
    .sort((a, b) => sortTime(b) - sortTime(a) || compareDottedVersions(b.version, a.version))
}

const text = (v) => (v === undefined || v === null ? '' : String(v))

export function formFromRelease(release) {
  return {
    version: text(release?.version),
    url: text(release?.url),
    signature: text(release?.signature),
    notes: text(release?.desc),
  }
}

export function formFromBuild(build) {
  return {
    version: text(build?.version),
    url: text(build?.url),
    signature: text(build?.signature),
    notes: text(build?.buildDesc),
  }
}

// The release to send from the form, or null when a required field is blank.
export function releaseFromForm(platform, form) {
  const version = text(form.version).trim()
  const url = text(form.url).trim()
  const signature = text(form.signature).trim()
  if (!version || !url || !signature) return null
  const release = { platform, version, url, signature }
  const notes = text(form.notes).trim()
  if (notes) release.desc = notes
  return release
}

export function releaseFromBuild(build) {
  const release = { platform: build.platform, version: build.version, url: build.url, signature: build.signature }
  if (build.buildDesc) release.desc = build.buildDesc
  return release
}

export const publishButtonText = (busy, hasCurrent) => (busy ? '处理中…' : hasCurrent ? '更新发布' : '发布版本')

export const buildsTitle = (shown, total) => `测试包（最近 ${shown} 个 / 共 ${total}）`

export function publishBuildMessage(build) {
  return `把 v${build.version}（${platformLabel(build.platform)}）发布为当前版本？\n更新说明：${build.buildDesc || '（无）'}`
}

export function formatFileSize(bytes) {
  if (bytes === undefined || bytes === null || bytes === '') return ''
  const n = Number(bytes)
  if (!Number.isFinite(n)) return ''
  if (n < 1024) return `${n}B`
  if (n < 1048576) return `${(n / 1024).toFixed(1)}KB`
  return `${(n / 1048576).toFixed(1)}MB`
}

const pad = (n) => String(n).padStart(2, '0')

export function logTimeText(createTime, zone) {
  const t = timeOf(createTime)
  if (Number.isNaN(t)) return ''
  const w = wallClock(t, zone)
  return `${formatDate(t, zone)} ${pad(w.hour)}:${pad(w.minute)}:${pad(w.second)}`
}

export const logUserText = (entry) => (entry.username ? String(entry.username) : `用户#${text(entry.userId)}`)

export function logPlatformCell(entry) {
  const platform = entry.platform ? String(entry.platform) : '?'
  const version = entry.appVersion ? String(entry.appVersion) : '?'
  return { text: `${Array.from(platform).slice(0, 10).join('')} v${version}`, title: `${platform} v${version}` }
}

export function withoutContent(entry) {
  const { content: _content, ...rest } = entry
  return rest
}
