// Rules of the background studio that need no view: labels, the pager, the
// state line and the thumbnail workers.
import { BG_TARGETS } from '../../backgrounds/config.js'

export const BG_TARGET_LABELS = Object.freeze({
  main: '主窗口',
  float: '悬浮窗口',
  detail: '详情/编辑窗',
  tray: '托盘窗口',
})
export const GALLERY_PAGE_SIZE = 60
export const THUMB_WORKERS = 4
export const RANDOM_LIST_LIMIT = 1000

export const targetLabel = (t) => BG_TARGET_LABELS[t] ?? BG_TARGET_LABELS[BG_TARGETS[0]]

export function lastSegment(path) {
  const parts = String(path ?? '')
    .split('/')
    .filter(Boolean)
  return parts.length ? parts[parts.length - 1] : ''
}

export const pageCount = (total) => Math.max(1, Math.ceil((Number(total) || 0) / GALLERY_PAGE_SIZE))

export function pagerState({ tab, page, total, cacheCount }) {
  if (tab === 'cache') return { text: `缓存 ${cacheCount} 张`, prev: false, next: false }
  const pages = pageCount(total)
  return { text: `${page + 1} / ${pages}（共 ${Number(total) || 0}）`, prev: page > 0, next: page < pages - 1 }
}

export function stateLine(cfg) {
  return `当前：${cfg?.image ? '已设置背景' : '无背景'} · 模糊 ${cfg?.blur} · 遮罩 ${cfg?.dim}% · 毛玻璃 ${cfg?.glass}%`
}

export const cacheEntryName = (e) => e?.name || lastSegment(e?.path) || '缓存图'

// Workers share one queue, so no entry is handled twice; one failing entry does not stop the rest.
export async function runPool(items, work, workers = THUMB_WORKERS) {
  const queue = items.slice()
  async function worker() {
    while (queue.length) {
      const item = queue.shift()
      try {
        await work(item)
      } catch {
        // skipped
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(workers, queue.length) }, worker))
}
