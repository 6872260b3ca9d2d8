import { describe, expect, it } from 'vitest'
import {
  RELEASE_PLATFORMS,
  compareDottedVersions,
  currentRelease,
  dateText,
  formFromBuild,
  formFromRelease,
  formatFileSize,
  logPlatformCell,
  logTimeText,
  logUserText,
  platformBuilds,
  platformLabel,
  publishBuildMessage,
  publishButtonText,
  pubDateSuffix,
  releaseFromBuild,
  releaseFromForm,
  withoutContent,
} from './adminRules.js'

const ZONE = 'Asia/Shanghai'

describe('compareDottedVersions', () => {
  it.each([
    ['0.9.10', '0.9.9', 1],
    ['0.9.9', '0.9.10', -1],
    ['1.0', '1.0.0', 0],
    ['1.0.1', '1', 1],
    ['1.x.2', '1.0.2', 0],
    ['', '0', 0],
    [undefined, '0.0.1', -1],
    ['2', '10', -1],
  ])('%s vs %s has the sign %d', (a, b, sign) => {
    expect(Math.sign(compareDottedVersions(a, b))).toBe(sign)
  })

  it('answers the first difference itself', () => {
    expect(compareDottedVersions('1.5.0', '1.2.9')).toBe(3)
  })
})

describe('formatFileSize', () => {
  it.each([
    [undefined, ''],
    [null, ''],
    [0, '0B'],
    [1023, '1023B'],
    [1024, '1.0KB'],
    [1536, '1.5KB'],
    [1048575, '1024.0KB'],
    [1048576, '1.0MB'],
    [2097152, '2.0MB'],
    ['abc', ''],
  ])('%s bytes are "%s"', (bytes, out) => {
    expect(formatFileSize(bytes)).toBe(out)
  })
})

describe('platforms', () => {
  it('lists the platforms in order, Linux after the named three', () => {
    expect(RELEASE_PLATFORMS.map((p) => p.id)).toEqual([
      'windows-x86_64',
      'darwin-aarch64',
      'darwin-x86_64',
      'linux-x86_64',
    ])
  })

  it.each([
    ['darwin-aarch64', 'macOS ARM'],
    ['linux-x86_64', 'Linux'],
    ['freebsd-x86_64', 'freebsd-x86_64'],
  ])('%s is labelled %s', (id, label) => {
    expect(platformLabel(id)).toBe(label)
  })
})

describe('builds of a platform', () => {
  const builds = [
    { id: 1, platform: 'windows-x86_64', version: '0.9.9', createTime: 1000 },
    { id: 2, platform: 'windows-x86_64', version: '0.9.10', createTime: 1000 },
    { id: 3, platform: 'darwin-aarch64', version: '1.0.0', createTime: 5000 },
    { id: 4, platform: 'windows-x86_64', version: '0.9.8', createTime: '500' },
    { id: 5, platform: 'windows-x86_64', version: '0.9.11', createTime: '2026-01-01T00:00:00Z' },
    { id: 6, platform: 'windows-x86_64', version: '0.1.0', createTime: 'not a time' },
  ]

  it('puts the newest first, equal times by the higher version, unreadable times last', () => {
    expect(platformBuilds(builds, 'windows-x86_64').map((b) => b.id)).toEqual([5, 2, 1, 4, 6])
  })

  it('ignores answers that are not lists and entries that are not records', () => {
    expect(platformBuilds(null, 'windows-x86_64')).toEqual([])
    expect(platformBuilds([null, 3, builds[2]], 'darwin-aarch64')).toEqual([builds[2]])
  })
})

describe('forms and releases', () => {
  it('fills the form from a release, with empty texts for what is missing', () => {
    expect(formFromRelease({ version: '1.0', url: 'u', signature: null })).toEqual({
      version: '1.0',
      url: 'u',
      signature: '',
      notes: '',
    })
    expect(formFromRelease(null)).toEqual({ version: '', url: '', signature: '', notes: '' })
    expect(formFromBuild({ version: '2', url: 'u', signature: 's', buildDesc: 'fix' })).toEqual({
      version: '2',
      url: 'u',
      signature: 's',
      notes: 'fix',
    })
  })

  it.each([
    ['blank signature', { version: '1', url: 'u', signature: '  ', notes: '' }, null],
    ['blank version', { version: '', url: 'u', signature: 's', notes: '' }, null],
    [
      'blank notes',
      { version: ' 1.2 ', url: ' u ', signature: ' s\n', notes: '   ' },
      { platform: 'p', version: '1.2', url: 'u', signature: 's' },
    ],
    [
      'notes',
      { version: '1', url: 'u', signature: 's', notes: ' new ' },
      { platform: 'p', version: '1', url: 'u', signature: 's', desc: 'new' },
    ],
  ])('the form with %s', (_, form, release) => {
    expect(releaseFromForm('p', form)).toEqual(release)
  })

  it('sends a build notes only when it has them', () => {
    const build = { id: 9, platform: 'p', version: '1', url: 'u', signature: 's', fileName: 'f' }
    expect(releaseFromBuild(build)).toEqual({ platform: 'p', version: '1', url: 'u', signature: 's' })
    expect(releaseFromBuild({ ...build, buildDesc: 'n' }).desc).toBe('n')
  })

  it('finds the current release of a platform', () => {
    const releases = [
      { platform: 'a', version: '1' },
      { platform: 'b', version: '2' },
    ]
    expect(currentRelease(releases, 'b').version).toBe('2')
    expect(currentRelease(releases, 'c')).toBeNull()
    expect(currentRelease(undefined, 'a')).toBeNull()
  })

  it.each([
    [true, true, '处理中…'],
    [false, true, '更新发布'],
    [false, false, '发布版本'],
  ])('busy %s, current %s: "%s"', (busy, current, label) => {
    expect(publishButtonText(busy, current)).toBe(label)
  })

  it('asks about a build with its notes on a second line', () => {
    expect(publishBuildMessage({ platform: 'darwin-x86_64', version: '1.2', buildDesc: 'x' })).toBe(
      '把 v1.2（macOS Intel）发布为当前版本？\n更新说明：x',
    )
    expect(publishBuildMessage({ platform: 'other', version: '1.2' })).toBe(
      '把 v1.2（other）发布为当前版本？\n更新说明：（无）',
    )
  })
})

describe('dates', () => {
  it.each([
    ['2026-03-01T12:00:00Z', '2026-03-01'],
    [Date.UTC(2026, 2, 1, 20), '2026-03-02'],
    ['1772366400000', '2026-03-01'],
    ['garbage', ''],
    [undefined, ''],
  ])('%s is dated "%s"', (value, out) => {
    expect(dateText(value, ZONE)).toBe(out)
  })

  it('shows a publication date only when it reads as one', () => {
    expect(pubDateSuffix({ pubDate: '2026-03-01T12:00:00Z' }, ZONE)).toBe('（2026-03-01）')
    expect(pubDateSuffix({ pubDate: 'soon' }, ZONE)).toBe('')
    expect(pubDateSuffix({}, ZONE)).toBe('')
  })

  it('gives the log time with a 24-hour clock', () => {
    expect(logTimeText(Date.UTC(2026, 2, 1, 15, 4, 5), ZONE)).toBe('2026-03-01 23:04:05')
    expect(logTimeText(null, ZONE)).toBe('')
  })
})

describe('log cells', () => {
  it.each([
    [{ username: 'xia', userId: 3 }, 'xia'],
    [{ username: '', userId: 3 }, '用户#3'],
    [{ userId: 7 }, '用户#7'],
  ])('user of %o', (entry, out) => {
    expect(logUserText(entry)).toBe(out)
  })

  it.each([
    [{ platform: 'windows-x86_64', appVersion: '0.9.8' }, 'windows-x8 v0.9.8', 'windows-x86_64 v0.9.8'],
    [{ platform: 'linux', appVersion: '' }, 'linux v?', 'linux v?'],
    [{}, '? v?', '? v?'],
  ])('platform of %o', (entry, text, title) => {
    expect(logPlatformCell(entry)).toEqual({ text, title })
  })

  it('drops the content of a listed entry', () => {
    expect(withoutContent({ id: 1, content: 'x', fileSize: 1 })).toEqual({ id: 1, fileSize: 1 })
  })
})
