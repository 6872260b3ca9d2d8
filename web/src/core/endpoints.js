// One function per server operation; views, the sync engine and the reminder loop call these and
// never build requests themselves.
import { isAppShell } from '../framework/core.js'
import { emit } from '../framework/event.js'
import { attempt } from './attempt.js'
import { apiGetManifest, apiPasswordRequest, apiRequest, apiUpload, requestGalleryImage } from './api.js'
import { logAction } from './logger.js'

const T = '/vintra/tidlo'
const C = '/vintra/app-config'

export const COLLECTION_TYPES = ['list', 'group', 'tag']
export const GALLERY_THUMB_WIDTH = 360

// Ids go into paths and queries; anything but a plain integer could point the request elsewhere.
function idOf(id) {
  const n = typeof id === 'string' && /^-?\d+$/.test(id) ? Number(id) : id
  if (!Number.isSafeInteger(n)) throw new TypeError(`无效的编号：${String(id).slice(0, 40)}`)
  return String(n)
}

function typeOf(type) {
  if (!COLLECTION_TYPES.includes(type)) throw new TypeError(`无效的集合类型：${String(type).slice(0, 40)}`)
  return type
}

function query(params) {
  const q = new URLSearchParams()
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && value !== '') q.append(key, String(value))
  }
  const s = q.toString()
  return s ? `?${s}` : ''
}

export function notifyRefresh() {
  if (!isAppShell()) return
  attempt(() => emit('tidlo-refresh'))
}

async function changing(request) {
  const answer = await request
  notifyRefresh()
  return answer
}

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    try {
      const reader = new FileReader()
      reader.onload = () =>
        typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('文件读取失败'))
      reader.onerror = () => reject(new Error('文件读取失败'))
      reader.readAsDataURL(file)
    } catch {
      reject(new Error('文件读取失败'))
    }
  })
}

// Sign-in and account

export async function loginByPassword(username, password) {
  return apiPasswordRequest('POST', '/system/auth/login', { username, password })
}

export const fetchProfile = () => apiRequest('GET', `${T}/profile`)

export const updateNickname = (nickname) => apiRequest('PUT', `${T}/profile`, { nickname })

export async function uploadAvatar(file) {
  const form = new FormData()
  form.append('file', file)
  return apiUpload(`${T}/avatar`, form)
}

export const fetchDaily = () => apiRequest('GET', `${T}/daily`)

export const saveDaily = (mood, note) => apiRequest('PUT', `${T}/daily`, { mood, note })

// A successful call means an administrator; a server that answers an explicit false is believed.
export async function fetchIsAdmin() {
  try {
    return (await apiRequest('GET', `${T}/is-admin`)) !== false
  } catch {
    return false
  }
}

// Items

export const fetchItems = () => apiRequest('GET', `${T}/items`)

export const fetchSharedItems = () => apiRequest('GET', `${T}/shared-items`)

export const syncSince = (cursor) => apiRequest('POST', `${T}/sync`, { since: cursor ?? null })

export async function createItem(fields) {
  const { id: _ignored, ...body } = fields ?? {}
  const item = await apiRequest('POST', `${T}/item`, body)
  logAction('create-item', `#${item?.id} type=${item?.type} ${item?.title ?? ''}`)
  notifyRefresh()
  return item
}

export async function updateItem(id, fields) {
  return changing(apiRequest('PUT', `${T}/item/${idOf(id)}`, fields ?? {}))
}

export async function deleteItem(id) {
  const key = idOf(id)
  const answer = await apiRequest('DELETE', `${T}/item/${key}`)
  if (answer) logAction('delete-item', `#${key}`)
  notifyRefresh()
  return answer
}

export const fetchTrash = () => apiRequest('GET', `${T}/trash`)

export async function restoreItem(id) {
  return changing(apiRequest('PUT', `${T}/item/restore/${idOf(id)}`))
}

export async function purgeItem(id) {
  return changing(apiRequest('DELETE', `${T}/item/purge/${idOf(id)}`))
}

export const fetchReminders = () => apiRequest('GET', `${T}/reminders`)

export async function markRemindSent(id) {
  return apiRequest('PUT', `${T}/remind-sent/${idOf(id)}`)
}

export async function remindNext(id, remindAt) {
  return changing(apiRequest('PUT', `${T}/remind-next/${idOf(id)}`, { remindAt }))
}

// Collections

export const fetchCollections = () => apiRequest('GET', `${T}/collections`)

export async function createCollection(type, name, sortNo = 0) {
  return changing(apiRequest('POST', `${T}/collection${query({ type: typeOf(type) })}`, { name, sortNo }))
}

export async function updateCollection(type, id, fields) {
  return changing(apiRequest('PUT', `${T}/collection/${idOf(id)}${query({ type: typeOf(type) })}`, fields ?? {}))
}

export async function deleteCollection(type, id) {
  return changing(apiRequest('DELETE', `${T}/collection/${idOf(id)}${query({ type: typeOf(type) })}`))
}

// Backgrounds and gallery

export const fetchTidloBgMeta = () => apiRequest('GET', `${T}/bg/meta`)

export const fetchTidloBg = () => apiRequest('GET', `${T}/bg`)

export const saveTidloBg = (name, dataUrl, updatedAt) => apiRequest('PUT', `${T}/bg`, { name, dataUrl, updatedAt })

export const fetchBgDirs = () => apiRequest('GET', `${T}/gallery/dirs`)

export const saveBgDirs = (dirs) => apiRequest('PUT', `${T}/gallery/dirs`, { dirs })

export async function fetchGalleryList(dir, offset = 0, limit = 300) {
  return apiRequest('GET', `${T}/gallery/list${query({ dir, offset, limit })}`)
}

export const fetchGalleryImageBlob = (path, width) => requestGalleryImage(path, width)

export const fetchGalleryThumbBlob = (path) => requestGalleryImage(path, GALLERY_THUMB_WIDTH)

// Administration

export async function fetchUsers(pageNo = 1, pageSize = 50) {
  return apiRequest('GET', `/system/user/page${query({ pageNo, pageSize })}`)
}

export async function createUser({ username, nickname, password, mobile } = {}) {
  const body = { username, nickname, password }
  if (mobile) body.mobile = mobile
  return apiPasswordRequest('POST', '/system/user/create', body)
}

export async function updateUserStatus(id, status) {
  return apiRequest('PUT', '/system/user/update-status', { id: Number(idOf(id)), status })
}

export async function resetUserPassword(id, password) {
  return apiPasswordRequest('PUT', '/system/user/update-password', { id: Number(idOf(id)), password })
}

export async function deleteUser(id) {
  return apiRequest('DELETE', `/system/user/delete?id=${idOf(id)}`)
}

export async function fetchUserStats(ids) {
  const list = Array.from(ids ?? [], idOf)
  return apiRequest('GET', `${T}/user-stats?ids=${encodeURIComponent(list.join(','))}`)
}

export const fetchUpdaterReleases = () => apiRequest('GET', `${T}/updater/releases`)

export async function publishUpdaterRelease({ platform, version, url, signature, desc } = {}) {
  const body = { platform, version, url, signature }
  if (desc) body.desc = desc
  return apiRequest('PUT', `${T}/updater`, body)
}

export async function cancelUpdaterRelease(platform) {
  return apiRequest('DELETE', `${T}/updater?platform=${encodeURIComponent(String(platform))}`)
}

export async function fetchTidloBuilds(platform) {
  const q = platform ? `?platform=${encodeURIComponent(String(platform))}` : ''
  return apiRequest('GET', `${T}/builds${q}`)
}

export async function deleteTidloBuild(id) {
  return apiRequest('DELETE', `${T}/builds?id=${idOf(id)}`)
}

export async function uploadLogs(file, description, platform, version) {
  const form = new FormData()
  form.append('file', file)
  form.append('description', description ?? '')
  form.append('platform', platform ?? '')
  form.append('appVersion', version ?? '')
  const answer = await apiUpload(`${T}/logs/upload`, form)
  logAction(
    'upload-logs',
    `size=${file?.size ?? 0} desc=${Array.from(String(description ?? ''))
      .slice(0, 50)
      .join('')}`,
  )
  return answer
}

export async function fetchLogUploads(pageNo = 1, pageSize = 20) {
  return apiRequest('GET', `${T}/logs/page${query({ pageNo, pageSize })}`)
}

export async function fetchLogUploadDetail(id) {
  return apiRequest('GET', `${T}/logs/get?id=${idOf(id)}`)
}

export async function deleteLogUpload(id) {
  const key = idOf(id)
  const answer = await apiRequest('DELETE', `${T}/logs/delete?id=${key}`)
  if (answer) logAction('admin-delete-log', `#${key}`)
  return answer
}

export async function fetchDonateQr() {
  const data = await apiRequest('GET', `${C}/donation-qr`)
  return typeof data === 'string' ? data : ''
}

export async function uploadDonateQr(file) {
  const qrCode = await readAsDataUrl(file)
  await apiRequest('PUT', `${C}/donation-qr`, { qrCode })
  return qrCode
}

// Pet pack

export const fetchCatManifest = () => apiGetManifest(`${T}/cat/manifest`)
