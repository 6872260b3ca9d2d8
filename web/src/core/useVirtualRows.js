// A long list that renders only the rows in sight: the rows' places, the total height, and a
// scroll to any row. Rows may differ in height (each is measured once shown). Rows that must
// stay mounted while out of sight (the one being dragged, the selected one with its inline
// editor) are kept by their keys. Rows coming into sight take over the elements of those that
// left it (see reuseSlots).
import { computed, onMounted, onUpdated, ref } from 'vue'
import { defaultRangeExtractor, measureElement, observeElementRect, useVirtualizer } from '@tanstack/vue-virtual'

// Rows beyond each edge, so a quick scroll does not show blank space before the next frame.
const OVERSCAN = 8

// A hidden window may lay nothing out: a list with no height yet still shows a window's worth.
function fallbackHeight() {
  return window.innerHeight > 0 ? window.innerHeight : 800
}

// rows, keep and offset are getters; keyOf(row) is the row's stable key, estimate its likely
// height (px), offset where the rows start inside the scrolling element (px).
export function useVirtualRows({ rows, keyOf, estimate, scrollElement, keep = () => [], offset = () => 0 }) {
  const indexOfKey = computed(() => {
    const map = new Map()
    rows().forEach((row, i) => map.set(keyOf(row), i))
    return map
  })

  const options = computed(() => {
    const list = rows()
    const kept = keep()
      .map((key) => indexOfKey.value.get(key))
      .filter((i) => i !== undefined)
    return {
      count: list.length,
      getScrollElement: () => scrollElement.value,
      estimateSize: () => estimate,
      getItemKey: (i) => keyOf(list[i]),
      overscan: OVERSCAN,
      scrollMargin: offset(),
      observeElementRect: (instance, cb) =>
        observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { ...rect, height: fallbackHeight() })),
      // An element measured while not laid out answers 0; it keeps its estimate until shown.
      measureElement: (el, entry, instance) => measureElement(el, entry, instance) || estimate,
      rangeExtractor: (range) => {
        const shown = defaultRangeExtractor(range)
        if (kept.length === 0) return shown
        return [...new Set([...shown, ...kept])].sort((a, b) => a - b)
      },
    }
  })

  const virtualizer = useVirtualizer(options)
  const items = computed(() => virtualizer.value.getVirtualItems())
  // The virtualizer follows an element to its new row and measures it there.
  const slotIds = reuseSlots()
  const totalSize = computed(() => virtualizer.value.getTotalSize())

  // Called with null as a row leaves, which lets go of the rows no longer in the page.
  function measure(el) {
    virtualizer.value.measureElement(el)
  }

  function scrollToKey(key, align = 'center') {
    const index = indexOfKey.value.get(key)
    if (index !== undefined) virtualizer.value.scrollToIndex(index, { align })
  }

  return { items, totalSize, measure, scrollToKey, slotIds, virtualizer }
}

// Which drawn element each row in sight goes to. A row keeps its element while it stays in sight;
// a row coming into sight takes the element of one that left, so a scroll patches a few dozen
// rows in place instead of building new ones for every row passed (and leaving those behind as
// garbage). `held` is an element not to hand over (the one holding the keyboard focus): it goes
// with its row, and a key pressed there never acts on another row. Freed elements go out in their
// order on the page, so after a jump every element stays where it is.
export function reuseSlots() {
  let idOfKey = new Map()
  let next = 0
  return (keys, held = null) => {
    const inSight = new Set(keys)
    const free = []
    for (const [key, id] of idOfKey) if (!inSight.has(key) && id !== held) free.push(id)
    const fresh = new Map()
    const ids = keys.map((key) => {
      let id = idOfKey.get(key)
      if (id === undefined) id = free.length > 0 ? free.shift() : next++
      fresh.set(key, id)
      return id
    })
    idOfKey = fresh
    return ids
  }
}

// Where a list's rows start inside the scrolling element (px), for `offset` above: box() answers
// the list's own element. Read as the view mounts and after each of its updates; call read()
// when something else can move it.
export function useRowsTop(box) {
  const top = ref(0)
  function read() {
    const at = box()?.offsetTop ?? 0
    if (at !== top.value) top.value = at
  }
  onMounted(read)
  onUpdated(read)
  return { top, read }
}
