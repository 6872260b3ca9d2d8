// A loopback HTTP server that records every request it gets.
import http from 'node:http'

export function recordingServer(body = '<!doctype html><title>outside</title>outside') {
  return new Promise((resolve, reject) => {
    const requests = []
    const server = http.createServer((req, res) => {
      requests.push({ method: req.method, url: req.url, headers: req.headers })
      res.writeHead(200, { 'content-type': 'text/html', 'access-control-allow-origin': '*' })
      res.end(body)
    })
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      resolve({
        port,
        url: `http://127.0.0.1:${port}/`,
        requests,
        close: () =>
          new Promise((r) => {
            server.closeAllConnections?.()
            server.close(() => r())
          }),
      })
    })
  })
}
