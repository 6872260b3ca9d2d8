// A stand-in for the native bridge in unit tests: records every call and answers from `handlers`.
//
// handlers: { [operation]: (args) => answer }; a handler that throws (or rejects) becomes the refusal.
// Operations without a handler answer null. Emits are delivered to this page's own listeners, as the
// native side does for broadcasts and for events aimed at this window.
export function installFakeBridge({ label = 'main', handlers = {} } = {}) {
  const calls = []
  const listeners = new Map()
  let nextId = 1

  function fire(event, payload) {
    for (const [id, entry] of [...listeners]) {
      if (entry.event === event && listeners.has(id)) entry.handler({ event, id, payload })
    }
  }

  async function invoke(cmd, args) {
    calls.push({ cmd, args })
    const handler = handlers[cmd]
    if (handler) return handler(args)
    if (cmd === 'plugin:event|emit') fire(args.event, args.payload)
    if (cmd === 'plugin:event|emit_to' && args.target === label) fire(args.event, args.payload)
    return null
  }

  const bridge = Object.freeze({
    label,
    invoke,
    // Like the real bridge, these go through plugin:event|listen and |unlisten, so handlers can refuse them.
    async listen(event, handler) {
      const id = nextId++
      calls.push({ cmd: 'plugin:event|listen', args: { event, id } })
      await handlers['plugin:event|listen']?.({ event, id })
      listeners.set(id, { event, handler })
      return id
    },
    async unlisten(event, id) {
      calls.push({ cmd: 'plugin:event|unlisten', args: { event, id } })
      await handlers['plugin:event|unlisten']?.({ event, id })
      listeners.delete(id)
    },
    convertFileSrc(path) {
      return 'tidlo-asset://localhost/' + encodeURIComponent(path)
    },
  })

  Object.defineProperty(window, '__TIDLO_BRIDGE__', { value: bridge, configurable: true, writable: false })

  return {
    bridge,
    calls,
    fire,
    listenerCount: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    uninstall() {
      delete window.__TIDLO_BRIDGE__
    },
  }
}
