import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from './bridge.fixture.js'
import { Update, check } from './updater.js'

let fake
afterEach(() => fake?.uninstall())

const offer = { version: '0.9.9', currentVersion: '0.9.8', body: '修复若干问题', date: '2026-03-04T09:00:00Z', rid: 42 }

describe('update check', () => {
  it.each([
    ['nothing newer', {}, {}, null],
    ['an offer', { target: 'linux-x86_64' }, { target: 'linux-x86_64' }, offer],
  ])('%s', async (_name, options, args, answer) => {
    fake = installFakeBridge({ handlers: { 'plugin:updater|check': () => answer } })
    const update = await check(options)
    expect(fake.calls).toEqual([{ cmd: 'plugin:updater|check', args }])
    if (answer === null) expect(update).toBeNull()
    else expect(update).toEqual(Object.assign(new Update(offer)))
  })

  it('passes a refusal through unchanged', async () => {
    fake = installFakeBridge({ handlers: { 'plugin:updater|check': () => Promise.reject('signature mismatch') } })
    await expect(check()).rejects.toBe('signature mismatch')
  })
})

describe('download and install', () => {
  it("reports progress from this update's own event and stops listening afterwards", async () => {
    const progress = `tidlo://updater-progress/${offer.rid}`
    fake = installFakeBridge({
      handlers: {
        'plugin:updater|download_and_install': (args) => {
          expect(args).toEqual({ rid: 42 })
          fake.fire('tidlo://updater-progress/7', { event: 'Started', data: { contentLength: 1 } })
          fake.fire(progress, { event: 'Started', data: { contentLength: 300 } })
          fake.fire(progress, { event: 'Progress', data: { chunkLength: 100 } })
          fake.fire(progress, { event: 'Progress', data: { chunkLength: 200 } })
          fake.fire(progress, { event: 'Finished', data: {} })
          return null
        },
      },
    })
    const seen = vi.fn()
    await new Update(offer).downloadAndInstall(seen)
    expect(seen.mock.calls.map((c) => c[0])).toEqual([
      { event: 'Started', data: { contentLength: 300 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 200 } },
      { event: 'Finished', data: {} },
    ])
    expect(fake.listenerCount(progress)).toBe(0)
  })

  it('stops listening when the install is refused, and passes the refusal through', async () => {
    fake = installFakeBridge({
      handlers: { 'plugin:updater|download_and_install': () => Promise.reject('download failed') },
    })
    await expect(new Update(offer).downloadAndInstall(() => {})).rejects.toBe('download failed')
    expect(fake.listenerCount('tidlo://updater-progress/42')).toBe(0)
  })
})
