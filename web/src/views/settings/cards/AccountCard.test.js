import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, ok } from '../../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { loadMoodHistory, reloadPrefs } from '../../../core/prefs.js'
import { appState } from '../../../core/store.js'
import * as images from '../resizeImage.js'
import { sentTo, serveRoutes } from '../routes.fixture.js'
import AccountCard from './AccountCard.vue'

const NOW = new Date(2026, 2, 10, 10, 0).getTime()
const PROFILE = { username: 'xia', nickname: '小夏', avatar: '' }
const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => {
  startPageTest({ now: NOW })
  localStorage.setItem('tidlo-account', 'acc')
  reloadPrefs()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

// The card as the page shows it: mounted, then loaded.
async function open(routes = {}) {
  server = serveRoutes({ 'GET /vintra/tidlo/profile': ok(PROFILE), 'GET /vintra/tidlo/daily': ok([]), ...routes })
  wrapper = mount(AccountCard)
  await wrapper.vm.load()
  await settle()
  return wrapper
}

const sent = (method, path) => sentTo(server, method, path)

it('falls back to the letter when the avatar image fails to load', async () => {
  await open({ 'GET /vintra/tidlo/profile': ok({ ...PROFILE, avatar: 'https://img.test/a.png' }) })
  expect(wrapper.find('.avatar-img').exists()).toBe(true)
  await wrapper.find('.avatar-img').trigger('error')
  expect(wrapper.find('.avatar-img').exists()).toBe(false)
  expect(wrapper.find('.avatar-letter').text()).toBe('小')
})

describe('nickname', () => {
  it.each([
    ['blanks only', '   ', null, '昵称不能为空', 'acc'],
    ['saved', ' 新名 ', ok({ username: 'xia', nickname: '新名', avatar: '' }), '已保存', '新名'],
    [
      'saved empty on the server: label falls back to the user name',
      '新名',
      ok({ username: 'xia', nickname: '', avatar: '' }),
      '已保存',
      'xia',
    ],
    ['refused', '新名', fail(500, '昵称已被占用'), '昵称已被占用', 'acc'],
    ['network error', '新名', { status: 502, text: '' }, null, 'acc'],
  ])('%s', async (_name, input, answer, message, label) => {
    await open(answer ? { 'PUT /vintra/tidlo/profile': answer } : {})
    await wrapper.find('.nick-input').setValue(input)
    await wrapper.find('.save-nick').trigger('click')
    await settle()
    const puts = sent('PUT', '/vintra/tidlo/profile')
    expect(puts.map((r) => r.json)).toEqual(answer ? [{ nickname: input.trim() }] : [])
    if (message) expect(wrapper.find('.account-msg').text()).toBe(message)
    else expect(wrapper.find('.account-msg').text()).not.toBe('')
    expect(localStorage.getItem('tidlo-account') ?? '').toBe(label)
    expect(wrapper.find('.save-nick').attributes('disabled')).toBeUndefined()
  })

  it('takes at most 16 characters', async () => {
    await open()
    expect(wrapper.find('.nick-input').attributes('maxlength')).toBe('16')
    expect(wrapper.find('.note-input').attributes('maxlength')).toBe('60')
  })
})

describe('avatar', () => {
  function pick(file) {
    const input = wrapper.find('.avatar-input')
    Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
    return input.trigger('change')
  }

  it('uploads the shrunk file and takes the answer as the profile', async () => {
    const small = new File(['s'], 'avatar.jpg', { type: 'image/jpeg' })
    const resize = vi.spyOn(images, 'resizeImageFile').mockResolvedValue(small)
    await open({ 'POST /vintra/tidlo/avatar': ok({ ...PROFILE, avatar: 'https://img.test/new.png' }) })
    const picked = new File(['big'], 'photo.png', { type: 'image/png' })
    await pick(picked)
    expect(wrapper.find('.avatar-caption').text()).toBe('上传中')
    await settle()
    expect(resize).toHaveBeenCalledWith(picked, 1024, 0.92)
    const [upload] = sent('POST', '/vintra/tidlo/avatar')
    expect(upload.body.get('file').name).toBe('avatar.jpg')
    expect(appState.profile.avatar).toBe('https://img.test/new.png')
    expect(wrapper.find('.account-msg').text()).toBe('头像已更新')
    expect(wrapper.find('.avatar-caption').text()).toBe('更换')
    expect(wrapper.find('.avatar-input').element.value).toBe('')
  })

  it('shows the server message when the upload fails', async () => {
    vi.spyOn(images, 'resizeImageFile').mockImplementation(async (f) => f)
    await open({ 'POST /vintra/tidlo/avatar': fail(500, '图片太大') })
    await pick(new File(['x'], 'a.png', { type: 'image/png' }))
    await settle()
    expect(wrapper.find('.account-msg').text()).toBe('图片太大')
    expect(wrapper.find('.avatar-input').attributes('disabled')).toBeUndefined()
  })
})

describe('mood', () => {
  it('saves a pick at once with the typed note and records it for today', async () => {
    await open({ 'PUT /vintra/tidlo/daily': ok(true) })
    await wrapper.find('.note-input').setValue('  好天气 ')
    await wrapper.findAll('.mood')[6].trigger('click')
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json)).toEqual([{ mood: '🥳', note: '好天气' }])
    expect([appState.dailyMood, appState.dailyNote]).toEqual(['🥳', '好天气'])
    expect(loadMoodHistory()[0]).toMatchObject({ day: '2026-03-10', mood: '🥳', note: '好天气' })
    expect(wrapper.find('.mood-msg').text()).toBe('已记录')
  })

  it('only moves the highlight while a save runs', async () => {
    let release
    await open({
      'PUT /vintra/tidlo/daily': () =>
        new Promise((r) => {
          release = () => r(ok(true))
        }),
    })
    await wrapper.findAll('.mood')[0].trigger('click')
    await settle()
    await wrapper.findAll('.mood')[1].trigger('click')
    await settle()
    expect(wrapper.find('.mood.picked').text()).toBe('😊')
    expect(wrapper.find('.record').text()).toBe('…')
    release()
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json.mood)).toEqual(['😄'])
    expect(appState.dailyMood).toBe('😄')
    await wrapper.find('.record').trigger('click')
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json.mood)).toEqual(['😄', '😊'])
  })

  it.each([
    ['no mood at all', '', [], '请先选一个心情'],
    ['the stored mood with an empty note', '😐', [{ mood: '😐', note: '' }], '已记录'],
  ])('"记录" with %s', async (_name, stored, bodies, message) => {
    await open({
      'GET /vintra/tidlo/daily': ok(stored ? [{ day: [2026, 3, 10], mood: stored, note: '' }] : []),
      'PUT /vintra/tidlo/daily': ok(true),
    })
    await wrapper.find('.record').trigger('click')
    await settle()
    expect(sent('PUT', '/vintra/tidlo/daily').map((r) => r.json)).toEqual(bodies)
    expect(wrapper.find('.mood-msg').text()).toBe(message)
  })

  it('shows the failure and keeps the stored mood', async () => {
    await open({ 'PUT /vintra/tidlo/daily': fail(500, '稍后再试') })
    await wrapper.findAll('.mood')[0].trigger('click')
    await settle()
    expect(wrapper.find('.mood-msg').text()).toBe('稍后再试')
    expect(appState.dailyMood).toBe('')
    expect(loadMoodHistory()).toEqual([])
    expect(wrapper.find('.record').attributes('disabled')).toBeUndefined()
  })

  it('opens the timeline', async () => {
    await open()
    appState.detailId = 5
    await wrapper.find('.timeline').trigger('click')
    expect([appState.view, appState.detailId]).toEqual(['mood', null])
  })
})
