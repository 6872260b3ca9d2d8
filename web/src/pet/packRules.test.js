import { describe, expect, it } from 'vitest'
import {
  checkDecision,
  diffFiles,
  failureText,
  isSafeAssetName,
  missingOptionalAtlases,
  packPictureFiles,
  updateNeeded,
  versionOf,
} from './packRules.js'

const sha = (c) => c.repeat(64)
const file = (name, c, size = 10) => ({ name, size, sha256: sha(c) })

describe('manifest versions', () => {
  // [version field, counted as]
  it.each([
    [3, 3],
    ['4', 4],
    [undefined, 0],
    [null, 0],
    ['v2', 0],
    [Number.NaN, 0],
    [Infinity, 0],
    [{}, 0],
  ])('%j counts as %d', (version, expected) => {
    expect(versionOf({ version })).toBe(expected)
  })

  it.each([[null], [[1, 2]], ['5']])('a manifest that is no object (%j) has version 0', (manifest) => {
    expect(versionOf(manifest)).toBe(0)
  })
})

describe('asset names', () => {
  it.each([
    ['cat_sit.png', true],
    ['keys-v2.json', true],
    ['.hidden', true],
    ['', false],
    ['.', false],
    ['..', false],
    ['../auth-cache.json', false],
    ['a/b.png', false],
    ['a\\b.png', false],
    ['a.png?x=1', false],
    ['a.png#top', false],
    ['a b.png', false],
    ['a%2e.png', false],
    ['kät.png', false],
    ['a\u0000.png', false],
    [7, false],
    [null, false],
  ])('%j is safe: %s', (name, safe) => {
    expect(isSafeAssetName(name)).toBe(safe)
  })
})

describe('the diff against the installed pack', () => {
  const installed = { files: [file('a.png', 'a'), file('b.png', 'b'), file('c.png', 'c')] }

  // [case, installed manifest, remote files, changed names, kept names]
  it.each([
    ['nothing installed: everything changes', null, [file('a.png', 'a'), file('b.png', 'b')], ['a.png', 'b.png'], []],
    ['same files: everything is kept', installed, installed.files, [], ['a.png', 'b.png', 'c.png']],
    [
      'a new digest changes one',
      installed,
      [file('a.png', 'a'), file('b.png', 'd'), file('c.png', 'c')],
      ['b.png'],
      ['a.png', 'c.png'],
    ],
    [
      'a new name is changed, a dropped one is neither',
      installed,
      [file('c.png', 'c'), file('n.png', 'n')],
      ['n.png'],
      ['c.png'],
    ],
    ['digests are compared as written', installed, [file('a.png', 'A')], ['a.png'], []],
    ['an installed list that is no list keeps nothing', { files: 'a.png' }, [file('a.png', 'a')], ['a.png'], []],
    ['an empty remote list', installed, [], [], []],
  ])('%s', (_name, have, remote, changed, keep) => {
    const diff = diffFiles(have, remote)
    expect(diff.changed.map((f) => f.name)).toEqual(changed)
    expect(diff.keep).toEqual(keep)
  })

  it('changed entries carry the whole file record, in the remote order', () => {
    const remote = [{ ...file('z.png', 'z', 99), extra: 'x' }, file('a.png', 'e', 5)]
    expect(diffFiles(installed, remote).changed).toEqual([
      { name: 'z.png', size: 99, sha256: sha('z') },
      { name: 'a.png', size: 5, sha256: sha('e') },
    ])
  })

  it.each([
    ['a name that climbs out', '../auth-cache.json'],
    ['an empty name', ''],
    ['a name with a query', 'a.png?x'],
    ['no name at all', undefined],
  ])('refuses the list for %s', (_name, name) => {
    expect(() => diffFiles(installed, [file('a.png', 'a'), { name, size: 1, sha256: sha('x') }])).toThrow(
      'bad file name',
    )
  })

  it('refuses an entry that is no record', () => {
    expect(() => diffFiles(null, ['a.png'])).toThrow('bad file name')
  })
})

describe('the pictures a pack needs', () => {
  const keyboard = { file: 'kbd.png', keys: 'keys.json', w: 10, h: 10 }

  it('takes each atlas that names a file, in atlas order, without repeats, then the keyboard', () => {
    const manifest = {
      cat: {
        type: { file: 'type.png' },
        sit: { file: 'sit.png' },
        blink: { file: 'sit.png' },
        walk: { fw: 1 },
        sleep: { file: '' },
        hum: { file: 'hum.png' },
        other: { file: 'other.png' },
      },
      keyboard,
    }
    expect(packPictureFiles(manifest)).toEqual(['sit.png', 'hum.png', 'type.png', 'kbd.png'])
  })

  it.each([
    ['a picture name that climbs out', { cat: { sit: { file: '../window-state.json' } }, keyboard }],
    ['a keyboard picture that climbs out', { cat: {}, keyboard: { ...keyboard, file: '../x.png' } }],
    ['no keyboard', { cat: { sit: { file: 'sit.png' } } }],
  ])('fails for %s', (_name, manifest) => {
    expect(() => packPictureFiles(manifest)).toThrow()
  })

  it('names the optional atlases that are absent, in their order', () => {
    expect(missingOptionalAtlases({ cat: { tilt: { file: 't.png' }, smile: { file: 's.png' } } })).toEqual([
      'qelout',
      'qelin',
      'lookback',
      'meowc',
    ])
    expect(
      missingOptionalAtlases({
        cat: Object.fromEntries(['qelout', 'qelin', 'tilt', 'lookback', 'smile', 'meowc'].map((n) => [n, {}])),
      }),
    ).toEqual([])
  })
})

describe('what an update does', () => {
  // [case, installed, installed version, server version, changed count, downloads]
  it.each([
    ['same files, same version', true, 3, 3, 0, false],
    ['same files, older server version', true, 3, 2, 0, false],
    ['same files, newer server version', true, 3, 4, 0, true],
    ['a changed file', true, 3, 3, 1, true],
    ['nothing installed', false, 0, 0, 0, true],
  ])('%s: downloads %s', (_name, installed, installedVersion, remoteVersion, n, downloads) => {
    const changed = Array.from({ length: n }, (_, i) => file(`f${i}.png`, 'a'))
    expect(updateNeeded({ installed, installedVersion, remoteVersion, changed })).toBe(downloads)
  })
})

describe('what the periodic check does', () => {
  // [case, installed, installed version, server version, changed count, kept count, decision]
  it.each([
    ['no pack installed, whatever the server has', false, 0, 5, 3, 0, 'missing'],
    ['no pack installed and an empty list', false, 0, 0, 0, 0, 'missing'],
    ['current files and version', true, 2, 2, 0, 4, 'ready'],
    ['current files, older server version', true, 2, 1, 0, 4, 'ready'],
    ['current files, newer server version', true, 2, 3, 0, 4, 'update'],
    ['a changed file', true, 2, 2, 1, 3, 'update'],
    ['an empty server list', true, 2, 2, 0, 0, 'update'],
  ])('%s: %s', (_name, installed, installedVersion, remoteVersion, nChanged, nKept, decision) => {
    const changed = Array.from({ length: nChanged }, (_, i) => file(`c${i}.png`, 'c'))
    const keep = Array.from({ length: nKept }, (_, i) => `k${i}.png`)
    expect(checkDecision({ installed, installedVersion, remoteVersion, changed, keep })).toBe(decision)
  })
})

describe('failure texts', () => {
  it.each([
    ['a native refusal', 'sit.png: sha256 mismatch', 'sit.png: sha256 mismatch'],
    ['an error', new Error('HTTP 500'), 'HTTP 500'],
    ['something with a message', { message: 'x' }, 'x'],
    ['anything else', 42, '42'],
  ])('%s', (_name, err, text) => {
    expect(failureText(err)).toBe(text)
  })
})
