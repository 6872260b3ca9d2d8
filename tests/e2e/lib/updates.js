// Update releases for the updater's tests: minisign signatures made here, and a bundle host whose
// answer can be held part-way, so a download's progress can be watched while it runs.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto'
import { createPrivateKey } from 'node:crypto'
import { readFileSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')

function signer(privateKey, keyId) {
  return {
    keyId,
    // Base64 of the signature file, as a release answer carries it: the bundle's BLAKE2b-512 digest
    // signed ("ED"), then the trusted comment signed together with that signature.
    sign(bytes, trustedComment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:tidlo-app`) {
      const digest = createHash('blake2b512').update(bytes).digest()
      const signature = sign(null, digest, privateKey)
      const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), privateKey)
      const line = Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')
      const file =
        `untrusted comment: signature from tidlo test key\n${line}\n` +
        `trusted comment: ${trustedComment}\n${global.toString('base64')}\n`
      return Buffer.from(file).toString('base64')
    },
  }
}

// The key the test builds trust (their public key comes from tests/updater-key/test.pub).
export function testKeySigner() {
  const dir = path.join(root, 'tests/updater-key')
  const pubFile = Buffer.from(readFileSync(path.join(dir, 'test.pub'), 'utf8').trim(), 'base64').toString()
  const keyLine = Buffer.from(pubFile.split('\n')[1], 'base64')
  return signer(createPrivateKey(readFileSync(path.join(dir, 'test.key'))), keyLine.subarray(2, 10))
}

// A key nobody trusts.
export function otherKeySigner() {
  return signer(generateKeyPairSync('ed25519').privateKey, randomBytes(8))
}

/**
 * Serves `bytes` at <url> on 127.0.0.1 with their length announced. With `holdAt`, the answer stops after
 * that many bytes until release() is called. `served` counts the answers begun.
 */
export async function bundleHost(t, bytes, { holdAt } = {}) {
  let release
  const held = new Promise((r) => (release = r))
  const host = { served: 0, release: () => release() }
  const server = http.createServer(async (req, res) => {
    host.served++
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length })
    if (holdAt !== undefined) {
      res.write(bytes.subarray(0, holdAt))
      await held
      res.end(bytes.subarray(holdAt))
    } else {
      res.end(bytes)
    }
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  t.after(() => {
    release()
    server.closeAllConnections()
    return new Promise((r) => server.close(r))
  })
  host.url = `http://127.0.0.1:${server.address().port}/tidlo-app-update`
  return host
}

// Publishes a release for linux-x86_64 on the test server, as the administrators' release card would.
export function publishRelease(server, { version, url, signature }) {
  server.state.releases = server.state.releases.filter((r) => r.platform !== 'linux-x86_64')
  server.state.releases.push({
    platform: 'linux-x86_64',
    version,
    url,
    signature,
    desc: '',
    pubDate: new Date().toISOString(),
  })
}
