// Ticking a to-do off (or back on) from any list that shows it.
import { formatTime } from './dates.js'
import { updateItem } from './endpoints.js'
import { itemId, normalizeItem } from './items.js'
import { logAction } from './logger.js'
import { childItems, upsertItem } from './store.js'
import { onLocalChange } from './sync.js'
import { askConfirm, showToast } from './toast.js'

export const TOGGLE_FAILED = '操作失败：网络异常或登录已过期'
export const UNTITLED = '未命名'

// The server's answer, or a failure: a value that is no item must not count as confirmed.
async function update(id, fields) {
  const answer = normalizeItem(await updateItem(id, fields))
  if (!answer || answer.id !== id) throw new Error('bad answer')
  return answer
}

// Open subtasks may be completed with it (asked first); a weekly to-do that the server moves on
// to its next period says when that is. A failure leaves the store as the server last answered:
// subtasks already completed stay completed.
export async function toggleTodoDone(todo) {
  const id = itemId(todo?.id)
  if (id === null) return
  const wasDone = todo.done === 1
  const title = typeof todo.title === 'string' ? todo.title : ''
  try {
    if (!wasDone) {
      const open = childItems(id).filter((sub) => sub.done === 0)
      if (open.length > 0) {
        const all = await askConfirm({
          title: '完成任务',
          message: `「${title || UNTITLED}」还有 ${open.length} 个未完成的子任务，是否一并完成？`,
          confirmText: '全部完成',
          cancelText: '仅主任务',
        })
        if (all) {
          for (const sub of open) upsertItem(await update(sub.id, { done: 1 }))
        }
      }
    }
    const answer = await update(id, { done: wasDone ? 0 : 1 })
    logAction('todo-toggle-done', `#${id} ${wasDone ? '取消完成' : '完成'} ${title}`)
    upsertItem(answer)
    if (!wasDone && answer.done === 0 && answer.repeatMask > 0 && answer.dueAt !== null) {
      showToast(`已完成本期，下次 ${formatTime(answer.dueAt, true)}`)
    }
    onLocalChange()
  } catch {
    showToast(TOGGLE_FAILED)
  }
}
