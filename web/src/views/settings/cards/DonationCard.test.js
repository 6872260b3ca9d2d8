import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { fail, ok } from '../../../core/server.fixture.js'
import { endPageTest, startPageTest } from '../../../core/page.fixture.js'
import { sentTo, serveRoutes } from '../routes.fixture.js'
import DonationCard from './DonationCard.vue'

const QR = 'data:image/png;base64,UVI='
const settle = () => vi.advanceTimersByTimeAsync(0)

let server
let wrapper
beforeEach(() => startPageTest())
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  endPageTest()
})

// The card as the page shows it: mounted, then loaded once the role is known.
async function open(routes, isAdmin = false) {
  server = serveRoutes({ 'GET /vintra/app-config/donation-qr': ok(''), ...routes })
  wrapper = mount(DonationCard, { props: { isAdmin } })
  wrapper.vm.load()
  await settle()
  return wrapper
}

function pickQr(file) {
  const input = wrapper.find('.qr-input')
  Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
  return input.trigger('change')
}

it('does not show a QR address that is no inline image', async () => {
  await open({ 'GET /vintra/app-config/donation-qr': ok('javascript:alert(1)') })
  expect(wrapper.find('.qr').exists()).toBe(false)
})

it.each([
  ['stored', ok(true), '二维码已更新', true],
  ['refused', fail(500, '太大了'), '上传失败：太大了', false],
])('admin upload %s', async (_name, answer, message, shown) => {
  await open({ 'PUT /vintra/app-config/donation-qr': answer }, true)
  await pickQr(new File(['QR'], 'qr.png', { type: 'image/png' }))
  expect(wrapper.find('.qr-input').element.value).toBe('')
  await vi.advanceTimersByTimeAsync(10)
  expect(sentTo(server, 'PUT', '/vintra/app-config/donation-qr')[0].json.qrCode).toBe(QR)
  expect(wrapper.find('.qr-msg').text()).toBe(message)
  expect(wrapper.find('.qr').exists()).toBe(shown)
  expect(wrapper.find('.upload-qr').text()).toBe('上传二维码')
})
