// Fault rules for the test controls: which requests they hit and what they do instead of (or before) the real answer.

const ACTIONS = ['delayMs', 'status', 'body', 'code', 'msg', 'drop', 'hang', 'stall', 'contentType']

export class Faults {
  constructor() {
    this.rules = []
    this.nextId = 1
  }

  clear(id) {
    this.rules = id === undefined ? [] : this.rules.filter((r) => r.id !== id)
  }

  // Checks a rule as it comes from a test; throws TypeError with the reason.
  add(given) {
    if (!given || typeof given !== 'object' || Array.isArray(given)) throw new TypeError('a fault rule is an object')
    const { path, regex, method, times } = given
    if (path !== undefined && typeof path !== 'string') throw new TypeError('path must be text')
    if (regex !== undefined) {
      if (typeof regex !== 'string') throw new TypeError('regex must be text')
      new RegExp(regex) // eslint-disable-line no-new
    }
    if (path === undefined && regex === undefined) throw new TypeError('a rule needs path or regex')
    if (method !== undefined && (typeof method !== 'string' || !/^[A-Za-z]+$/.test(method)))
      throw new TypeError('method must be a word')
    if (times !== undefined && times !== null && (!Number.isInteger(times) || times < 1))
      throw new TypeError('times must be a positive integer')
    if (given.delayMs !== undefined && (!Number.isFinite(given.delayMs) || given.delayMs < 0 || given.delayMs > 600000))
      throw new TypeError('delayMs must be 0..600000')
    if (given.status !== undefined && (!Number.isInteger(given.status) || given.status < 200 || given.status > 599))
      throw new TypeError('status must be 200..599')
    if (given.code !== undefined && !Number.isInteger(given.code)) throw new TypeError('code must be an integer')
    if (given.body !== undefined && typeof given.body !== 'string') throw new TypeError('body must be text')
    if (!ACTIONS.some((k) => given[k] !== undefined)) throw new TypeError(`a rule needs one of ${ACTIONS.join(', ')}`)
    const rule = {
      id: this.nextId++,
      path: path === undefined ? undefined : normalise(path),
      regex,
      method: method?.toUpperCase(),
      times: times ?? null,
      hits: 0,
    }
    for (const k of ACTIONS) if (given[k] !== undefined) rule[k] = given[k]
    this.rules.push(rule)
    return rule
  }

  // The first rule for this request, counted; preflights are hit only by rules that name OPTIONS.
  take(method, target) {
    const rule = this.rules.find((r) => {
      if (r.method ? r.method !== method : method === 'OPTIONS') return false
      if (r.path !== undefined && !target.startsWith(r.path)) return false
      if (r.regex !== undefined && !new RegExp(r.regex).test(target)) return false
      return true
    })
    if (!rule) return null
    rule.hits += 1
    if (rule.times !== null && rule.hits >= rule.times) this.rules = this.rules.filter((r) => r !== rule)
    return rule
  }
}

// Paths may be given relative to the API base.
function normalise(path) {
  return path.startsWith('/admin-api') || path.startsWith('/__test')
    ? path
    : `/admin-api${path.startsWith('/') ? '' : '/'}${path}`
}
