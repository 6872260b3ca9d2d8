// A fake server for the settings tests answering from a table keyed "METHOD /path" (query left off):
// an entry is an answer or a function of the request giving one; any other request gets a 404.
import { fail, installFakeServer } from '../../core/server.fixture.js'

export function serveRoutes(table) {
  return installFakeServer((req) => {
    const key = `${req.method} ${req.path.split('?')[0]}`
    const answer = table[key]
    if (answer === undefined) return fail(404, `no route ${key}`)
    return typeof answer === 'function' ? answer(req) : answer
  })
}

// The requests of one method whose path starts with `path`.
export const sentTo = (server, method, path = '') =>
  server.requests.filter((r) => r.method === method && r.path.startsWith(path))
