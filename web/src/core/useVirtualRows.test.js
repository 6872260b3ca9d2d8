import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import VirtualRows from '../components/VirtualRows.vue'
import { reuseSlots, useVirtualRows } from './useVirtualRows.js'

const HEIGHT = 400

// A list of `count` rows of 40 px (every tenth 80 px) in a 400-px scrolling box.
function listOf(count, { keep = () => [] } = {}) {
  const rows = ref(Array.from({ length: count }, (_, i) => ({ id: i + 1, tall: i % 10 === 9 })))
  let exposed
  const List = defineComponent({
    setup() {
      const box = ref(null)
      const v = useVirtualRows({ rows: () => rows.value, keyOf: (r) => r.id, estimate: 40, scrollElement: box, keep })
      exposed = v
      return () =>
        h('div', { ref: box, class: 'box' }, [
          h(
            'div',
            { class: 'inner', style: { height: `${v.totalSize.value}px` } },
            v.items.value.map((slot) =>
              h('div', {
                key: slot.key,
                ref: v.measure,
                'data-index': slot.index,
                'data-id': rows.value[slot.index].id,
                class: rows.value[slot.index].tall ? 'row tall' : 'row',
              }),
            ),
          ),
        ])
    },
  })
  const wrapper = mount(List, { attachTo: document.body })
  return { wrapper, rows, virtual: () => exposed }
}

// The same list drawn through VirtualRows, each row with a button.
function drawnList(count) {
  const rows = ref(Array.from({ length: count }, (_, i) => ({ id: i + 1, tall: false })))
  const List = defineComponent({
    setup() {
      const box = ref(null)
      const v = useVirtualRows({ rows: () => rows.value, keyOf: (r) => r.id, estimate: 40, scrollElement: box })
      return () =>
        h('div', { ref: box, class: 'box' }, [
          h(
            VirtualRows,
            { virtual: v, class: 'inner' },
            {
              default: ({ index }) =>
                h('div', { class: 'row', 'data-id': rows.value[index].id }, [h('button', rows.value[index].id)]),
            },
          ),
        ])
    },
  })
  return mount(List, { attachTo: document.body })
}

const drawnIds = (wrapper) => wrapper.findAll('.row').map((r) => Number(r.attributes('data-id')))

// The list listens for scrolling from the render after its box is mounted.
async function scrollTo(wrapper, top) {
  await nextTick()
  const box = wrapper.find('.box').element
  box.scrollTop = top
  box.dispatchEvent(new Event('scroll'))
  await nextTick()
  await vi.advanceTimersByTimeAsync(0)
}

let mounted
beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function () {
    return this.classList.contains('box') ? HEIGHT : 0
  })
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function () {
    return this.classList.contains('tall') ? 80 : 40
  })
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function () {
    const inner = this.querySelector?.('.inner')
    return inner ? parseInt(inner.style.height, 10) : 0
  })
})
afterEach(() => {
  mounted?.unmount()
  mounted = undefined
  vi.restoreAllMocks()
  vi.useRealTimers()
})

describe('useVirtualRows', () => {
  it('draws the rows in sight and a few beyond, and sizes the list by the measured rows', async () => {
    const { wrapper } = listOf(1000)
    mounted = wrapper
    await nextTick()
    const ids = drawnIds(wrapper)
    expect(ids[0]).toBe(1)
    expect(ids.length).toBeGreaterThanOrEqual(HEIGHT / 80)
    expect(ids.length).toBeLessThan(30)
    // Drawn rows are measured (every tenth is twice as high); the others keep their estimate.
    const tallDrawn = ids.filter((id) => id % 10 === 0).length
    expect(wrapper.find('.inner').attributes('style')).toContain(`height: ${1000 * 40 + tallDrawn * 40}px`)
  })

  it('draws the end of the list once scrolled there', async () => {
    const { wrapper } = listOf(1000)
    mounted = wrapper
    await scrollTo(wrapper, 1000 * 48)
    expect(drawnIds(wrapper)).toContain(1000)
    expect(drawnIds(wrapper)).not.toContain(1)
  })

  it('keeps the rows asked for while scrolled away, in list order', async () => {
    const { wrapper } = listOf(1000, { keep: () => [3, 900] })
    mounted = wrapper
    await scrollTo(wrapper, 500 * 40)
    const ids = drawnIds(wrapper)
    expect(ids[0]).toBe(3)
    expect(ids).toContain(900)
    expect([...ids].sort((a, b) => a - b)).toEqual(ids)
  })

  it('lets go of the rows that left the page', async () => {
    const { wrapper, virtual } = listOf(2000)
    mounted = wrapper
    for (let top = 0; top < 2000 * 40; top += HEIGHT) await scrollTo(wrapper, top)
    await vi.advanceTimersByTimeAsync(50)
    const held = [...virtual().virtualizer.value.elementsCache.values()]
    expect(held.length).toBeLessThan(40)
    expect(held.every((el) => el.isConnected)).toBe(true)
  })

  it('fills a window’s height while the box has none laid out (a hidden window)', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(0)
    const { wrapper } = listOf(1000)
    mounted = wrapper
    await nextTick()
    expect(drawnIds(wrapper).length).toBeGreaterThanOrEqual(window.innerHeight / 80)
    expect(drawnIds(wrapper).length).toBeLessThan(window.innerHeight / 40 + 20)
  })
})

describe('VirtualRows', () => {
  it('hands the elements of the rows that left sight to the rows that came into it', async () => {
    const wrapper = drawnList(1000)
    mounted = wrapper
    // At the top nothing is drawn above the rows in sight: scrolled down a little, the list has
    // all the elements it needs.
    await scrollTo(wrapper, 20 * 40)
    const before = new Set(wrapper.findAll('.virtual-slot').map((w) => w.element))
    await scrollTo(wrapper, 300 * 40)
    const ids = drawnIds(wrapper)
    expect(ids).toContain(310)
    expect(ids).not.toContain(21)
    expect(new Set(ids).size).toBe(ids.length)
    expect([...ids].sort((a, b) => a - b)).toEqual(ids)
    const after = wrapper.findAll('.virtual-slot').map((w) => w.element)
    expect(after.every((el) => before.has(el))).toBe(true)
    // Each element shows the row its place belongs to.
    for (const slot of wrapper.findAll('.virtual-slot')) {
      expect(Number(slot.find('.row').attributes('data-id'))).toBe(Number(slot.attributes('data-index')) + 1)
    }
  })

  it('never hands over the element holding the keyboard focus', async () => {
    const wrapper = drawnList(1000)
    mounted = wrapper
    await nextTick()
    wrapper.find('.row[data-id="2"] button').element.focus()
    await scrollTo(wrapper, 300 * 40)
    const focused = document.activeElement.closest('.row')
    if (focused) expect(focused.dataset.id).toBe('2')
    expect(drawnIds(wrapper)).not.toContain(2)
  })
})

describe('reuseSlots', () => {
  // Each case: the keys in sight, one call after another; the element ids each call hands out.
  it.each([
    [
      'the same rows keep their elements',
      [
        [1, 2, 3],
        [1, 2, 3],
      ],
      [
        [0, 1, 2],
        [0, 1, 2],
      ],
    ],
    [
      'rows coming in take the elements of rows that left',
      [
        [1, 2, 3],
        [2, 3, 4],
      ],
      [
        [0, 1, 2],
        [1, 2, 0],
      ],
    ],
    [
      'a longer list adds elements once the freed ones are used',
      [
        [1, 2],
        [3, 4, 5],
      ],
      [
        [0, 1],
        [0, 1, 2],
      ],
    ],
    ['a shorter list leaves the elements it does not need', [[1, 2, 3], [4]], [[0, 1, 2], [0]]],
    [
      'a row back in sight after leaving takes a free element',
      [
        [1, 2],
        [3, 4],
        [1, 2],
      ],
      [
        [0, 1],
        [0, 1],
        [0, 1],
      ],
    ],
  ])('%s', (_, calls, expected) => {
    const assign = reuseSlots()
    expect(calls.map((keys) => assign(keys))).toEqual(expected)
  })

  it('keeps a held element with its row', () => {
    const assign = reuseSlots()
    assign(['a', 'b', 'c'])
    // "a" holds the focus (element 0) as it leaves sight: its element is not handed over.
    expect(assign(['b', 'c', 'd', 'e'], 0)).toEqual([1, 2, 3, 4])
    expect(assign(['d', 'e', 'f', 'g'])).toEqual([3, 4, 1, 2])
  })
})
