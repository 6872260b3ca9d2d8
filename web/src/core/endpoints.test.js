import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../framework/bridge.fixture.js'
import * as api from './endpoints.js'
import { installFakeServer, ok, TEST_BASE } from './server.fixture.js'
import { flushLogLines, resetLogger } from './logger.js'
import { setServerBase } from './server.js'

let fake
beforeEach(() => {
  localStorage.clear()
  setServerBase(TEST_BASE)
  vi.spyOn(console, 'log').mockImplementation(() => {})
  fake = installFakeBridge()
})
afterEach(() => {
  resetLogger()
  fake?.uninstall()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const T = '/vintra/tidlo'
const C = '/vintra/app-config'
const NONE = undefined

// [operation, call, method, path and query, JSON body, refresh broadcast]
const contract = [
  [
    'loginByPassword',
    () => api.loginByPassword('amy', ' pw '),
    'POST',
    '/system/auth/login',
    { username: 'amy', password: ' pw ' },
    false,
  ],
  ['fetchProfile', () => api.fetchProfile(), 'GET', `${T}/profile`, NONE, false],
  ['updateNickname', () => api.updateNickname('小明'), 'PUT', `${T}/profile`, { nickname: '小明' }, false],
  ['fetchDaily', () => api.fetchDaily(), 'GET', `${T}/daily`, NONE, false],
  ['saveDaily', () => api.saveDaily('😀', 'ok'), 'PUT', `${T}/daily`, { mood: '😀', note: 'ok' }, false],
  ['fetchIsAdmin', () => api.fetchIsAdmin(), 'GET', `${T}/is-admin`, NONE, false],
  ['fetchItems', () => api.fetchItems(), 'GET', `${T}/items`, NONE, false],
  ['fetchSharedItems', () => api.fetchSharedItems(), 'GET', `${T}/shared-items`, NONE, false],
  ['syncSince', () => api.syncSince(940000), 'POST', `${T}/sync`, { since: 940000 }, false],
  ['syncSince without a cursor', () => api.syncSince(null), 'POST', `${T}/sync`, { since: null }, false],
  [
    'createItem',
    () => api.createItem({ id: 9, type: 'todo', title: 't' }),
    'POST',
    `${T}/item`,
    { type: 'todo', title: 't' },
    true,
  ],
  ['updateItem', () => api.updateItem(12, { done: 1 }), 'PUT', `${T}/item/12`, { done: 1 }, true],
  ['deleteItem', () => api.deleteItem(12), 'DELETE', `${T}/item/12`, NONE, true],
  ['fetchTrash', () => api.fetchTrash(), 'GET', `${T}/trash`, NONE, false],
  ['restoreItem', () => api.restoreItem(12), 'PUT', `${T}/item/restore/12`, NONE, true],
  ['purgeItem', () => api.purgeItem(12), 'DELETE', `${T}/item/purge/12`, NONE, true],
  ['fetchReminders', () => api.fetchReminders(), 'GET', `${T}/reminders`, NONE, false],
  ['markRemindSent', () => api.markRemindSent(12), 'PUT', `${T}/remind-sent/12`, NONE, false],
  [
    'remindNext',
    () => api.remindNext(12, 1770000000000),
    'PUT',
    `${T}/remind-next/12`,
    { remindAt: 1770000000000 },
    true,
  ],
  ['fetchCollections', () => api.fetchCollections(), 'GET', `${T}/collections`, NONE, false],
  [
    'createCollection',
    () => api.createCollection('group', '工作'),
    'POST',
    `${T}/collection?type=group`,
    { name: '工作', sortNo: 0 },
    true,
  ],
  [
    'updateCollection',
    () => api.updateCollection('tag', 4, { name: 'x' }),
    'PUT',
    `${T}/collection/4?type=tag`,
    { name: 'x' },
    true,
  ],
  ['deleteCollection', () => api.deleteCollection('list', 4), 'DELETE', `${T}/collection/4?type=list`, NONE, true],
  ['fetchTidloBgMeta', () => api.fetchTidloBgMeta(), 'GET', `${T}/bg/meta`, NONE, false],
  ['fetchTidloBg', () => api.fetchTidloBg(), 'GET', `${T}/bg`, NONE, false],
  [
    'saveTidloBg',
    () => api.saveTidloBg('a.jpg', 'data:image/jpeg;base64,AA', 5),
    'PUT',
    `${T}/bg`,
    { name: 'a.jpg', dataUrl: 'data:image/jpeg;base64,AA', updatedAt: 5 },
    false,
  ],
  ['fetchBgDirs', () => api.fetchBgDirs(), 'GET', `${T}/gallery/dirs`, NONE, false],
  ['saveBgDirs', () => api.saveBgDirs(['a', 'b']), 'PUT', `${T}/gallery/dirs`, { dirs: ['a', 'b'] }, false],
  [
    'fetchGalleryList with a folder',
    () => api.fetchGalleryList('风景 1'),
    'GET',
    `${T}/gallery/list?dir=%E9%A3%8E%E6%99%AF+1&offset=0&limit=300`,
    NONE,
    false,
  ],
  [
    'fetchGalleryList without a folder',
    () => api.fetchGalleryList(),
    'GET',
    `${T}/gallery/list?offset=0&limit=300`,
    NONE,
    false,
  ],
  ['fetchUsers', () => api.fetchUsers(), 'GET', '/system/user/page?pageNo=1&pageSize=50', NONE, false],
  [
    'createUser',
    () => api.createUser({ username: 'u', nickname: 'n', password: 'p', mobile: '138' }),
    'POST',
    '/system/user/create',
    { username: 'u', nickname: 'n', password: 'p', mobile: '138' },
    false,
  ],
  [
    'createUser without a mobile number',
    () => api.createUser({ username: 'u', nickname: 'n', password: 'p', mobile: '' }),
    'POST',
    '/system/user/create',
    { username: 'u', nickname: 'n', password: 'p' },
    false,
  ],
  [
    'updateUserStatus',
    () => api.updateUserStatus(3, 1),
    'PUT',
    '/system/user/update-status',
    { id: 3, status: 1 },
    false,
  ],
  [
    'resetUserPassword',
    () => api.resetUserPassword(3, 'np'),
    'PUT',
    '/system/user/update-password',
    { id: 3, password: 'np' },
    false,
  ],
  ['deleteUser', () => api.deleteUser(3), 'DELETE', '/system/user/delete?id=3', NONE, false],
  ['fetchUserStats', () => api.fetchUserStats([3, 7]), 'GET', `${T}/user-stats?ids=3%2C7`, NONE, false],
  ['fetchUpdaterReleases', () => api.fetchUpdaterReleases(), 'GET', `${T}/updater/releases`, NONE, false],
  [
    'publishUpdaterRelease',
    () => api.publishUpdaterRelease({ platform: 'darwin-aarch64', version: '0.9.9', url: 'u', signature: 's' }),
    'PUT',
    `${T}/updater`,
    { platform: 'darwin-aarch64', version: '0.9.9', url: 'u', signature: 's' },
    false,
  ],
  [
    'publishUpdaterRelease with notes',
    () => api.publishUpdaterRelease({ platform: 'p', version: 'v', url: 'u', signature: 's', desc: 'd' }),
    'PUT',
    `${T}/updater`,
    { platform: 'p', version: 'v', url: 'u', signature: 's', desc: 'd' },
    false,
  ],
  [
    'cancelUpdaterRelease',
    () => api.cancelUpdaterRelease('windows-x86_64'),
    'DELETE',
    `${T}/updater?platform=windows-x86_64`,
    NONE,
    false,
  ],
  ['fetchTidloBuilds', () => api.fetchTidloBuilds(), 'GET', `${T}/builds`, NONE, false],
  [
    'fetchTidloBuilds for a platform',
    () => api.fetchTidloBuilds('darwin-x86_64'),
    'GET',
    `${T}/builds?platform=darwin-x86_64`,
    NONE,
    false,
  ],
  ['deleteTidloBuild', () => api.deleteTidloBuild(8), 'DELETE', `${T}/builds?id=8`, NONE, false],
  ['fetchLogUploads', () => api.fetchLogUploads(), 'GET', `${T}/logs/page?pageNo=1&pageSize=20`, NONE, false],
  ['fetchLogUploadDetail', () => api.fetchLogUploadDetail(8), 'GET', `${T}/logs/get?id=8`, NONE, false],
  ['deleteLogUpload', () => api.deleteLogUpload(8), 'DELETE', `${T}/logs/delete?id=8`, NONE, false],
  ['fetchDonateQr', () => api.fetchDonateQr(), 'GET', `${C}/donation-qr`, NONE, false],
]

const refreshEmits = () => fake.calls.filter((c) => c.cmd === 'plugin:event|emit' && c.args.event === 'tidlo-refresh')

describe('each operation sends its request', () => {
  it.each(contract)('%s', async (_name, call, method, path, body, refresh) => {
    const server = installFakeServer(() => ok({ id: 9, type: 'todo', title: 't' }))
    await call()
    expect(server.requests).toHaveLength(1)
    const [req] = server.requests
    expect([req.method, req.path]).toEqual([method, path])
    expect(req.json).toEqual(body)
    expect(refreshEmits()).toHaveLength(refresh ? 1 : 0)
  })

  it.each(contract)('%s: no refresh broadcast and no action line after a failure', async (name, call) => {
    installFakeServer(() => ({ status: 500 }))
    const got = await call().then(
      () => 'resolved',
      (e) => e,
    )
    if (name !== 'fetchIsAdmin') expect(got).toMatchObject({ code: 500 })
    flushLogLines()
    expect(refreshEmits()).toHaveLength(0)
    expect(fake.calls.filter((c) => c.cmd === 'append_log_lines')).toHaveLength(0)
  })
})

describe('answers and side effects', () => {
  const actionLines = () => {
    flushLogLines()
    return fake.calls
      .filter((c) => c.cmd === 'append_log_lines')
      .flatMap((c) => c.args.lines)
      .map((l) => l.replace(/^\[[^\]]+\] /, ''))
  }

  it.each([
    ['deleteItem, truthy answer', () => api.deleteItem(12), true, ['[INFO] [web] [ACTION] delete-item | #12'], 1],
    ['deleteItem, false answer: no action line, still a refresh', () => api.deleteItem(12), false, [], 1],
    [
      'deleteLogUpload, truthy answer',
      () => api.deleteLogUpload(8),
      1,
      ['[INFO] [web] [ACTION] admin-delete-log | #8'],
      0,
    ],
    ['deleteLogUpload, false answer', () => api.deleteLogUpload(8), 0, [], 0],
    [
      'createItem',
      () => api.createItem({ type: 'note', title: 'x' }),
      { id: 41, type: 'note', title: '周报' },
      ['[INFO] [web] [ACTION] create-item | #41 type=note 周报'],
      1,
    ],
  ])('%s', async (_name, call, answer, lines, refreshes) => {
    installFakeServer(() => ok(answer))
    expect(await call()).toEqual(answer)
    expect(actionLines()).toEqual(lines)
    expect(refreshEmits()).toHaveLength(refreshes)
  })

  it.each([
    ['the server has none', null, ''],
    ['a data address', 'data:image/png;base64,AA', 'data:image/png;base64,AA'],
  ])('fetchDonateQr when %s', async (_name, data, expected) => {
    installFakeServer(() => ok(data))
    expect(await api.fetchDonateQr()).toBe(expected)
  })

  it.each([
    ['succeeds', ok(true), true],
    ['fails', { status: 403 }, false],
  ])('fetchIsAdmin when the call %s', async (_name, answer, expected) => {
    installFakeServer(() => answer)
    expect(await api.fetchIsAdmin()).toBe(expected)
  })

  it('uploadDonateQr sends the file as a data address and answers it', async () => {
    const server = installFakeServer(() => ok(null))
    const file = new File(['hi'], 'qr.png', { type: 'image/png' })
    expect(await api.uploadDonateQr(file)).toBe('data:image/png;base64,aGk=')
    expect(server.requests[0]).toMatchObject({
      method: 'PUT',
      path: `${C}/donation-qr`,
      json: { qrCode: 'data:image/png;base64,aGk=' },
    })
  })

  it('uploadDonateQr fails with "文件读取失败" when the file cannot be read', async () => {
    const server = installFakeServer(() => ok(null))
    await expect(api.uploadDonateQr('not a file')).rejects.toThrow('文件读取失败')
    expect(server.requests).toHaveLength(0)
  })

  it.each([
    ['uploadAvatar', () => api.uploadAvatar(new File(['x'], 'a.png')), `${T}/avatar`, ['file'], []],
    [
      'uploadLogs',
      () => api.uploadLogs(new File(['abcd'], 'logs.txt'), '一'.repeat(60), 'linux-x86_64', '0.9.8'),
      `${T}/logs/upload`,
      ['file', 'description', 'platform', 'appVersion'],
      [`[INFO] [web] [ACTION] upload-logs | size=4 desc=${'一'.repeat(50)}`],
    ],
  ])('%s posts a multipart form', async (_name, call, path, fields, lines) => {
    const server = installFakeServer(() => ok({ id: 1 }))
    await call()
    const [req] = server.requests
    expect([req.method, req.path]).toEqual(['POST', path])
    expect([...req.body.keys()]).toEqual(fields)
    expect(req.headers['Content-Type']).toBeUndefined()
    expect(actionLines()).toEqual(lines)
  })

  it.each([
    [
      'fetchGalleryImageBlob',
      () => api.fetchGalleryImageBlob('a/b.jpg', 1200),
      `${T}/gallery/image?path=a%2Fb.jpg&w=1200`,
    ],
    [
      'fetchGalleryImageBlob without a width',
      () => api.fetchGalleryImageBlob('a.jpg'),
      `${T}/gallery/image?path=a.jpg`,
    ],
    ['fetchGalleryThumbBlob', () => api.fetchGalleryThumbBlob('a.jpg'), `${T}/gallery/image?path=a.jpg&w=360`],
    ['fetchCatManifest', () => api.fetchCatManifest(), `${T}/cat/manifest`],
  ])('%s', async (_name, call, path) => {
    const server = installFakeServer(() => ({ ...ok({}), headers: { 'Content-Type': 'image/png' } }))
    await call()
    expect([server.requests[0].method, server.requests[0].path]).toEqual(['GET', path])
  })
})

describe('values that would change the request are refused or encoded', () => {
  it.each([
    ['a path in an id', () => api.updateItem('1/../purge/1', {})],
    ['a query in an id', () => api.deleteUser('3&id=4')],
    ['a fraction', () => api.deleteItem(1.5)],
    ['a huge number', () => api.fetchLogUploadDetail(2 ** 60)],
    ['an id list member', () => api.fetchUserStats([3, 'x'])],
    ['an unknown collection type', () => api.createCollection('list&type=tag', 'n')],
  ])('%s is refused before anything is sent', async (_name, call) => {
    const server = installFakeServer(() => ok(null))
    await expect(call()).rejects.toThrow(TypeError)
    expect(server.requests).toHaveLength(0)
  })

  it('an id given as decimal text is accepted', async () => {
    const server = installFakeServer(() => ok(null))
    await api.markRemindSent('77')
    expect(server.requests[0].path).toBe(`${T}/remind-sent/77`)
  })

  it('a platform text cannot add query members', async () => {
    const server = installFakeServer(() => ok([]))
    await api.cancelUpdaterRelease('x&platform=darwin-aarch64')
    expect(server.requests[0].path).toBe(`${T}/updater?platform=x%26platform%3Ddarwin-aarch64`)
  })
})

describe('passwords go only over TLS or to this machine', () => {
  // [base address, sent]
  const bases = [
    ['https://tidlo.example.com:8443/admin-api', true],
    ['http://127.0.0.1:8443/admin-api', true],
    ['http://127.8.9.10/admin-api', true],
    ['http://localhost:8443/admin-api', true],
    ['http://[::1]:8443/admin-api', true],
    ['http://tidlo.example.com:8443/admin-api', false],
    ['http://192.168.1.5/admin-api', false],
    ['http://localhost.evil.example/admin-api', false],
    ['http://128.0.0.1/admin-api', false],
    ['http://[::ffff:127.0.0.1]/admin-api', false],
  ]

  it.each(bases)('%s: sign-in sent %s', async (base, sent) => {
    setServerBase(base)
    const server = installFakeServer(() => ok({ accessToken: 'A' }))
    const got = await api.loginByPassword('amy', 'secret').then(
      () => 'sent',
      (e) => e.message,
    )
    expect(server.requests).toHaveLength(sent ? 1 : 0)
    expect(got).toBe(sent ? 'sent' : '服务器地址未使用 HTTPS，已拒绝发送密码')
  })

  it.each([
    ['createUser', () => api.createUser({ username: 'u', nickname: 'n', password: 'p' })],
    ['resetUserPassword', () => api.resetUserPassword(3, 'p')],
  ])('%s follows the same rule', async (_name, call) => {
    setServerBase('http://tidlo.example.com/admin-api')
    const server = installFakeServer(() => ok(null))
    await expect(call()).rejects.toThrow('已拒绝发送密码')
    expect(server.requests).toHaveLength(0)
  })
})
