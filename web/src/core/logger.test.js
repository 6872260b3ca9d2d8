import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import {
  FLUSH_DELAY_MS,
  batchDate,
  flushLogLines,
  formatLine,
  logAction,
  logError,
  logInfo,
  logNav,
  logWarn,
  resetLogger,
  startLogger,
  writeLog,
} from './logger.js'
import { APP_VERSION, BUILD_TIME } from './version.js'

// 4 March 2026, 09:05:03.042 local time
const PINNED = new Date(2026, 2, 4, 9, 5, 3, 42)
const PREFIX = '[2026-03-04 09:05:03.042] [INFO] [main] '

let fake
let consoleSpies
beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(PINNED)
  consoleSpies = {
    log: vi.spyOn(console, 'log').mockImplementation(() => {}),
    warn: vi.spyOn(console, 'warn').mockImplementation(() => {}),
    error: vi.spyOn(console, 'error').mockImplementation(() => {}),
  }
})
afterEach(() => {
  resetLogger()
  fake?.uninstall()
  fake = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const batches = () => fake.calls.filter((c) => c.cmd === 'append_log_lines').map((c) => c.args)
const allLines = () => batches().flatMap((b) => b.lines)

describe('line format', () => {
  const cyclic = { a: 1 }
  cyclic.self = cyclic
  it.each([
    ['no detail', undefined, ''],
    ['a null detail', null, ''],
    ['a number', 5, ' | 5'],
    ['zero', 0, ' | 0'],
    ['a text', 'a', ' | a'],
    ['an empty text', '', ' | '],
    ['an object, compact', { count: 12 }, ' | {"count":12}'],
    ['an array', [1, 'x'], ' | [1,"x"]'],
    ['a cyclic object', cyclic, ' | [unserializable]'],
    ['a BigInt', 10n, ' | [unserializable]'],
    ['a function', () => 1, ' | [unserializable]'],
  ])('%s', (_name, detail, suffix) => {
    expect(formatLine(PINNED, 'INFO', 'main', '[cache] 本地缓存条目', detail)).toBe(
      `${PREFIX}[cache] 本地缓存条目${suffix}`,
    )
  })

  it('pads every field of the time stamp', () => {
    expect(formatLine(new Date(987, 0, 2, 3, 4, 5, 6), 'WARN', 'qel1', 'm')).toBe(
      '[0987-01-02 03:04:05.006] [WARN] [qel1] m',
    )
  })

  it.each([
    ['a line feed in the message', 'a\nb', undefined, `${PREFIX}a\\nb`],
    ['CR LF in a text detail', 'm', 'x\r\ny', `${PREFIX}m | x\\r\\ny`],
    ['a line separator in an object detail', 'm', { t: 'a\u2028b' }, `${PREFIX}m | {"t":"a\\u2028b"}`],
  ])('keeps one line: %s', (_name, message, detail, expected) => {
    const line = formatLine(PINNED, 'INFO', 'main', message, detail)
    expect(line).toBe(expected)
    expect(line).not.toMatch(/[\r\n\u2028\u2029]/)
  })

  it.each([
    ['a cut emoji in the message', 'cut \uD83D', undefined, `${PREFIX}cut \uFFFD`],
    ['a lone low surrogate in a text detail', 'm', '\uDE00x', `${PREFIX}m | \uFFFDx`],
    ['a lone surrogate in an object detail stays escaped', 'm', { t: '\uD83D' }, `${PREFIX}m | {"t":"\\ud83d"}`],
    ['a whole emoji is kept', 'ok 😀', undefined, `${PREFIX}ok 😀`],
  ])('writes only well-formed text: %s', (_name, message, detail, expected) => {
    expect(formatLine(PINNED, 'INFO', 'main', message, detail)).toBe(expected)
  })

  it.each([
    [
      'token fields of a detail',
      { user: 'amy', token: 'T0K', refreshToken: 'R3F', hasPwd: true },
      `${PREFIX}m | {"user":"amy","token":"[redacted]","refreshToken":"[redacted]","hasPwd":true}`,
    ],
    [
      'a password field, however nested',
      { form: { password: 'hunter2' } },
      `${PREFIX}m | {"form":{"password":"[redacted]"}}`,
    ],
    [
      'a refresh address in a text',
      'POST /system/auth/refresh-token?refreshToken=R3F&x=1 failed',
      `${PREFIX}m | POST /system/auth/refresh-token?refreshToken=[redacted]&x=1 failed`,
    ],
    ['a bearer header in a text', 'Authorization: Bearer abc.def', `${PREFIX}m | Authorization: Bearer [redacted]`],
  ])('never writes secrets: %s', (_name, detail, expected) => {
    expect(formatLine(PINNED, 'INFO', 'main', 'm', detail)).toBe(expected)
  })

  it('the batch date is the local day, eight digits', () => {
    expect(batchDate(new Date(2026, 0, 9, 23, 59, 59, 999))).toBe('20260109')
  })
})

describe('writing', () => {
  it.each([
    ['INFO', logInfo, 'log'],
    ['WARN', logWarn, 'warn'],
    ['ERROR', logError, 'error'],
  ])('%s lines go to the matching console output', (level, write, method) => {
    write('hello', { n: 1 })
    const line = `[2026-03-04 09:05:03.042] [${level}] [web] hello | {"n":1}`
    expect(consoleSpies[method]).toHaveBeenCalledWith(line)
    for (const other of Object.keys(consoleSpies)) {
      if (other !== method) expect(consoleSpies[other]).not.toHaveBeenCalled()
    }
  })

  it('action and navigation lines', () => {
    fake = installFakeBridge()
    startLogger()
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    fake.calls.length = 0
    vi.setSystemTime(PINNED)
    logAction('delete-item', '#42')
    logNav('calendar')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(allLines()).toEqual([`${PREFIX}[ACTION] delete-item | #42`, `${PREFIX}[NAV] calendar`])
  })

  it('a console that throws does not reach the caller', () => {
    consoleSpies.log.mockImplementation(() => {
      throw new Error('console gone')
    })
    expect(() => logInfo('x')).not.toThrow()
  })
})

describe('batching', () => {
  it('lines within 300 ms go in one call; the next line arms a new flush', () => {
    fake = installFakeBridge()
    logInfo('one')
    vi.advanceTimersByTime(200)
    logInfo('two')
    vi.advanceTimersByTime(99)
    expect(batches()).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(batches()).toEqual([
      { date: '20260304', lines: [expect.stringMatching(/ one$/), expect.stringMatching(/ two$/)] },
    ])
    logInfo('three')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(batches()).toHaveLength(2)
    expect(batches()[1].lines).toEqual([expect.stringMatching(/ three$/)])
  })

  it('600 lines in one batch: the newest 500, oldest first', () => {
    fake = installFakeBridge()
    for (let i = 0; i < 600; i++) logInfo(`n${i}`)
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(batches()).toHaveLength(1)
    const { lines } = batches()[0]
    expect(lines).toHaveLength(500)
    expect(lines[0]).toMatch(/ n100$/)
    expect(lines[499]).toMatch(/ n599$/)
  })

  it('lines written before midnight and flushed after it go to the new day with their own stamps', () => {
    fake = installFakeBridge()
    vi.setSystemTime(new Date(2026, 2, 4, 23, 59, 59, 900))
    logInfo('late')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(batches()).toEqual([{ date: '20260305', lines: ['[2026-03-04 23:59:59.900] [INFO] [web] late'] }])
  })

  it('a refused batch is dropped: the next flush carries only new lines', async () => {
    let refuse = true
    fake = installFakeBridge({
      handlers: {
        append_log_lines: () => (refuse ? Promise.reject('Command append_log_lines not allowed') : true),
      },
    })
    logInfo('lost')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    await Promise.resolve()
    refuse = false
    logInfo('kept')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    const sent = batches()
    expect(sent).toHaveLength(2)
    expect(sent[1].lines).toEqual([expect.stringMatching(/ kept$/)])
    expect(consoleSpies.error).not.toHaveBeenCalled()
  })

  it('a line holding a cut emoji does not cost its batch', () => {
    fake = installFakeBridge()
    logInfo('before')
    logInfo('cut \uD83D')
    logInfo('after')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    const web = '[2026-03-04 09:05:03.042] [INFO] [web] '
    expect(allLines()).toEqual([`${web}before`, `${web}cut \uFFFD`, `${web}after`])
  })

  it('outside the app the lines reach only the console', () => {
    logInfo('x')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(consoleSpies.log).toHaveBeenCalledTimes(1)
    expect(() => flushLogLines()).not.toThrow()
  })
})

describe('startLogger', () => {
  it.each([
    ['main', 'main'],
    ['qel2', 'qel2'],
    ['', 'main'],
  ])('bridge label %j is written as %j, after earlier lines written as web', (label, written) => {
    fake = installFakeBridge({ label })
    logInfo('early')
    startLogger()
    logInfo('late')
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(allLines()).toEqual([
      '[2026-03-04 09:05:03.042] [INFO] [web] early',
      `[2026-03-04 09:05:03.042] [INFO] [${written}] [STARTUP] tidlo v${APP_VERSION} (${BUILD_TIME}) 窗口=${written}`,
      `[2026-03-04 09:05:03.042] [INFO] [${written}] late`,
    ])
  })

  it('outside the app the label stays web; a second start does nothing', () => {
    startLogger()
    startLogger()
    expect(consoleSpies.log.mock.calls.map((c) => c[0])).toEqual([
      `[2026-03-04 09:05:03.042] [INFO] [web] [STARTUP] tidlo v${APP_VERSION} (${BUILD_TIME}) 窗口=web`,
    ])
  })

  it('the startup line carries the build time as ISO 8601 UTC with milliseconds', () => {
    expect(BUILD_TIME).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/)
  })

  it.each([
    ['an Error', new TypeError('x is undefined'), 'TypeError: x is undefined'],
    ['a text', 'Command foo not allowed by ACL', 'Command foo not allowed by ACL'],
    ['a plain object', { code: 1 }, '[object]'],
    ['a number', 7, '[object]'],
  ])('an unhandled rejection of %s', (_name, reason, detail) => {
    fake = installFakeBridge()
    startLogger()
    const event = new Event('unhandledrejection')
    event.reason = reason
    window.dispatchEvent(event)
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(allLines().at(-1)).toBe(`[2026-03-04 09:05:03.042] [ERROR] [main] [unhandledrejection] | ${detail}`)
  })

  it('an uncaught error is logged with its message', () => {
    fake = installFakeBridge()
    startLogger()
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom' }))
    vi.advanceTimersByTime(FLUSH_DELAY_MS)
    expect(allLines().at(-1)).toBe('[2026-03-04 09:05:03.042] [ERROR] [main] [window.error] | boom')
  })
})

describe('writeLog never throws', () => {
  it('even for a message that cannot become text', () => {
    expect(() =>
      writeLog('INFO', {
        toString() {
          throw new Error('no')
        },
      }),
    ).not.toThrow()
  })
})
