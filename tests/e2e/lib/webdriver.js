// A small WebDriver client for WebKitWebDriver; every request carries a time-out.
import net from 'node:net'
import { waitFor } from './env.js'

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf'

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${value?.error ?? status}: ${value?.message ?? JSON.stringify(value)}`)
    this.error = value?.error
    this.status = status
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer()
    srv.unref()
    srv.on('error', reject)
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address()
      srv.close(() => resolve(port))
    })
  })
}

export class Driver {
  constructor(child, port) {
    this.child = child
    this.port = port
    this.base = `http://127.0.0.1:${port}`
  }

  async request(method, path, body, { timeout = 10000 } = {}) {
    let res
    try {
      res = await fetch(this.base + path, {
        method,
        // No keep-alive: an idle pooled socket would hold the test process open for seconds.
        headers:
          body === undefined ? { connection: 'close' } : { connection: 'close', 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(timeout),
      })
    } catch (e) {
      const why = e.name === 'TimeoutError' ? `no answer within ${timeout} ms` : e.message
      throw new Error(`WebDriver ${method} ${path}: ${why}${this.child.describeTail()}`)
    }
    const text = await res.text()
    let json
    try {
      json = JSON.parse(text)
    } catch {
      throw new Error(`WebDriver ${method} ${path}: HTTP ${res.status}, not JSON: ${text.slice(0, 200)}`)
    }
    if (!res.ok || (json.value && typeof json.value === 'object' && 'error' in json.value && json.value.error)) {
      throw new WebDriverError(method, path, res.status, json.value)
    }
    return json.value
  }

  // Starts the program through the driver; binary and args go into the browser options.
  async newSession({ binary, args = [], timeout = 30000 }) {
    const value = await this.request(
      'POST',
      '/session',
      {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      },
      { timeout },
    )
    return new Session(this, value.sessionId, value.capabilities)
  }
}

// Starts WebKitWebDriver on a free port in `env`; retries if another process took the port first.
export async function startDriver(env, { timeout = 10000 } = {}) {
  let lastError
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = await freePort()
    const child = env.spawn('WebKitWebDriver', 'WebKitWebDriver', [`--port=${port}`])
    const driver = new Driver(child, port)
    try {
      await waitFor(
        'WebKitWebDriver to answer /status',
        async () => {
          if (!child.running) throw new Error(`exited ${JSON.stringify(child.exitInfo)}`)
          const v = await driver.request('GET', '/status', undefined, { timeout: 1000 })
          return v && v.ready !== false
        },
        { timeout, interval: 50 },
      )
      return driver
    } catch (e) {
      lastError = new Error(`${e.message}${child.describeTail()}`)
      await child.stop()
    }
  }
  throw lastError
}

export class Session {
  constructor(driver, id, capabilities) {
    this.driver = driver
    this.id = id
    this.capabilities = capabilities
    this.labels = new Map()
  }

  cmd(method, path, body, opts) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, opts)
  }

  windowHandles() {
    return this.cmd('GET', '/window/handles')
  }
  currentHandle() {
    return this.cmd('GET', '/window')
  }
  switchTo(handle) {
    return this.cmd('POST', '/window', { handle })
  }
  url() {
    return this.cmd('GET', '/url')
  }
  title() {
    return this.cmd('GET', '/title')
  }
  navigate(url, opts) {
    return this.cmd('POST', '/url', { url }, opts)
  }
  rect() {
    return this.cmd('GET', '/window/rect')
  }

  // Runs `script` as a function body; a returned Promise is awaited by the driver.
  execute(script, args = [], { timeout = 10000 } = {}) {
    return this.cmd('POST', '/execute/sync', { script, args }, { timeout })
  }

  // Runs `script` with a callback as its last argument.
  executeAsync(script, args = [], { timeout = 10000 } = {}) {
    return this.cmd('POST', '/execute/async', { script, args }, { timeout })
  }

  async findElement(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css })
    return v[ELEMENT_KEY]
  }
  click(elementId) {
    return this.cmd('POST', `/element/${elementId}/click`, {})
  }
  text(elementId) {
    return this.cmd('GET', `/element/${elementId}/text`)
  }
  // Types `text` into the element as key presses ("\uE007" is Enter).
  sendKeys(elementId, text) {
    return this.cmd('POST', `/element/${elementId}/value`, { text })
  }
  // Clicks the first element matching `css`.
  async clickOn(css) {
    return this.click(await this.findElement(css))
  }

  // A PNG (base64) of the current view. A hidden window's screenshot never answers, so it is refused here.
  async screenshot({ timeout = 15000 } = {}) {
    const state = await this.execute('return document.visibilityState')
    if (state !== 'visible') throw new Error(`refusing a screenshot of a window whose document is ${state}`)
    return this.cmd('GET', '/screenshot', undefined, { timeout })
  }

  // The window's label as the page's bridge reports it (null when the bridge is missing).
  bridgeLabel() {
    return this.execute('return window.__TIDLO_BRIDGE__ ? window.__TIDLO_BRIDGE__.label : null')
  }

  // Switches to the window whose bridge reports `label`; handles are remembered once found.
  async windowByLabel(label) {
    const known = this.labels.get(label)
    if (known) {
      await this.switchTo(known)
      return known
    }
    for (const handle of await this.windowHandles()) {
      if ([...this.labels.values()].includes(handle)) continue
      await this.switchTo(handle)
      const l = await this.bridgeLabel()
      if (typeof l === 'string') this.labels.set(l, handle)
      if (l === label) return handle
    }
    throw new Error(`no window handle reports the label "${label}" (found: ${[...this.labels.keys()].join(', ')})`)
  }

  // Ends the session; under automation this ends the program.
  async deleteSession({ timeout = 10000 } = {}) {
    if (this.deleted) return
    this.deleted = true
    await this.cmd('DELETE', '', undefined, { timeout })
  }
}
