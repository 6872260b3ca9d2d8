// For the to-do views' tests: a small item server on top of the scripted fake server, holding
// items and the trash the way the real one does, with faults that can be switched on per route.
import { installFakeServer, ok } from './server.fixture.js'

const T = '/vintra/tidlo'

export function installTodoServer(initial = [], { collections = { lists: [], groups: [], tags: [] } } = {}) {
  const items = new Map(initial.map((item) => [item.id, { ...item }]))
  const trash = new Map()
  const faults = []
  let nextId = 500
  let clock = 1_900_000_000_000

  function route(req) {
    const [path, search] = req.path.split('?')
    const body = req.json ?? {}
    let m
    if (req.method === 'POST' && path === `${T}/item`) {
      clock += 1000
      const item = {
        deleted: 0,
        done: 0,
        pinned: 0,
        sortNo: 0,
        parentId: null,
        content: '',
        ...body,
        id: nextId++,
        createTime: clock,
        updateTime: clock,
      }
      items.set(item.id, item)
      return ok(item)
    }
    if (req.method === 'PUT' && (m = /^\/vintra\/tidlo\/item\/restore\/(\d+)$/.exec(path))) {
      const item = trash.get(Number(m[1]))
      if (!item) return ok(null)
      trash.delete(item.id)
      clock += 1000
      const restored = { ...item, deleted: 0, updateTime: clock }
      items.set(item.id, restored)
      return ok(restored)
    }
    if (req.method === 'PUT' && (m = /^\/vintra\/tidlo\/item\/(\d+)$/.exec(path))) {
      const item = items.get(Number(m[1]))
      if (!item) return ok(null)
      clock += 1000
      const next = { ...item, ...body, updateTime: clock }
      items.set(item.id, next)
      return ok(next)
    }
    if (req.method === 'DELETE' && (m = /^\/vintra\/tidlo\/item\/purge\/(\d+)$/.exec(path))) {
      trash.delete(Number(m[1]))
      return ok(null)
    }
    if (req.method === 'DELETE' && (m = /^\/vintra\/tidlo\/item\/(\d+)$/.exec(path))) {
      const item = items.get(Number(m[1]))
      if (!item) return ok(false)
      items.delete(item.id)
      clock += 1000
      trash.set(item.id, { ...item, deleted: 1, updateTime: clock })
      return ok(true)
    }
    if (req.method === 'GET' && path === `${T}/trash`) return ok([...trash.values()])
    if (req.method === 'GET' && path === `${T}/collections`) return ok(collections)
    if (req.method === 'POST' && path === `${T}/collection`) {
      const type = new URLSearchParams(search).get('type')
      const created = { id: nextId++, name: body.name }
      collections[`${type}s`] = [...(collections[`${type}s`] ?? []), created]
      return ok(created)
    }
    return ok(null)
  }

  const server = installFakeServer((req, n) => {
    for (const f of faults) {
      if (f.method === req.method && f.path.test(req.path.split('?')[0]))
        return typeof f.answer === 'function' ? f.answer(req, n) : f.answer
    }
    return route(req)
  })

  return {
    ...server,
    items,
    trash,
    collections,
    // Answers `answer` to every request of this method on a path matching the pattern, until cleared.
    fault(method, path, answer) {
      faults.push({ method, path, answer })
    },
    clearFaults() {
      faults.length = 0
    },
    // Another window's edit, straight on the server.
    editElsewhere(id, fields) {
      clock += 1000
      const next = { ...items.get(id), ...fields, updateTime: clock }
      items.set(id, next)
      return next
    },
    sent(method, pattern) {
      return server.requests.filter((r) => r.method === method && pattern.test(r.path))
    },
  }
}
