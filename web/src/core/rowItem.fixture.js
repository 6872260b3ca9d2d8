// One to-do that shows every part of a list row: pinned, urgent, repeating, coloured, with content
// and a due time an hour after the fixed clock.
export const ROW_NOW = new Date(2026, 2, 10, 10, 0).getTime()
export const HOUR = 3600000

export const ROW_ITEM = Object.freeze({
  id: 5,
  type: 2,
  title: '周报',
  content: '写完再发',
  done: 0,
  pinned: 1,
  sortNo: 3,
  repeatMask: 1,
  color: '#ff0000',
  dueAt: ROW_NOW + HOUR,
  endAt: null,
})
