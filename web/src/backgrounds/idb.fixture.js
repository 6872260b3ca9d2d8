// A small in-memory stand-in for the page's IndexedDB, enough for the picture cache: one level
// of object stores with a key path, put/get/getAll/delete, and switches to make parts fail.
const later = (fn) => Promise.resolve().then(fn)

export function createFakeIdb() {
  const dbs = new Map()
  const faults = { open: false, deletes: false }

  function request() {
    return { result: undefined, error: null, onsuccess: null, onerror: null, onupgradeneeded: null }
  }

  function makeDb(rec) {
    return {
      objectStoreNames: { contains: (n) => rec.stores.has(n) },
      createObjectStore(n, { keyPath }) {
        rec.stores.set(n, { keyPath, rows: new Map() })
      },
      transaction(n, mode) {
        const st = rec.stores.get(n)
        if (!st) throw new Error(`no store ${n}`)
        const tx = { error: null, oncomplete: null, onerror: null, onabort: null }
        let failed = false
        const op = (fn) => {
          const req = request()
          later(() => {
            try {
              req.result = fn()
              req.onsuccess?.()
            } catch (e) {
              failed = true
              tx.error = e
            }
          })
          return req
        }
        const store = {
          put(v) {
            if (mode !== 'readwrite') throw new Error('read-only')
            return op(() => st.rows.set(v[st.keyPath], v) && v[st.keyPath])
          },
          get: (k) => op(() => st.rows.get(k)),
          getAll: () => op(() => [...st.rows.values()]),
          delete: (k) =>
            op(() => {
              if (faults.deletes) throw new Error('delete failed')
              st.rows.delete(k)
            }),
        }
        tx.objectStore = () => store
        later(() => later(() => (failed ? tx.onerror?.() : tx.oncomplete?.())))
        return tx
      },
      close() {
        rec.open--
      },
    }
  }

  return {
    faults,
    dbs,
    rows(name, store) {
      return [...(dbs.get(name)?.stores.get(store)?.rows.values() ?? [])]
    },
    openCount: (name) => dbs.get(name)?.open ?? 0,
    open(name, version) {
      const req = request()
      later(() => {
        if (faults.open) {
          req.error = new Error('open failed')
          req.onerror?.()
          return
        }
        let rec = dbs.get(name)
        const fresh = !rec || rec.version < version
        if (!rec) {
          rec = { version, stores: new Map(), open: 0 }
          dbs.set(name, rec)
        }
        rec.version = version
        rec.open++
        req.result = makeDb(rec)
        if (fresh) req.onupgradeneeded?.()
        req.onsuccess?.()
      })
      return req
    },
  }
}

// Object URLs that tests can count.
export function createFakeUrlApi() {
  let n = 0
  const live = new Set()
  return {
    live,
    createObjectURL() {
      const u = `blob:${location.origin}/fake-${++n}`
      live.add(u)
      return u
    },
    revokeObjectURL(u) {
      live.delete(u)
    },
  }
}
