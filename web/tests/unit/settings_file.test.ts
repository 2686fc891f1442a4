import { describe, expect, it } from 'vitest'
import { actionText, previousNameNote } from '@/lib/settings_changes'
import { checkSettingsFile, formatLine, settingsExportName, settingsFileText, settingsFileLimit } from '@/lib/settings_file'

describe('settings export', () => {
  it.each([
    ['every colon and dot of the UTC instant becomes a hyphen', 1, '2025-05-06T02:11:12.345Z', 'kestrum-settings-v1-2025-05-06T02-11-12-345Z.json'],
    ['the format version comes from the answer', 3, '2026-12-31T23:59:59.000Z', 'kestrum-settings-v3-2026-12-31T23-59-59-000Z.json'],
  ])('%s', (_name, version, instant, expected) => {
    expect(settingsExportName(version, new Date(instant))).toBe(expected)
  })

  it('the name is taken in UTC, whatever the local zone', () => {
    // 08:30 in Shanghai is 00:30 UTC of the same day.
    expect(settingsExportName(1, new Date('2025-05-06T08:30:00.000+08:00'))).toBe('kestrum-settings-v1-2025-05-06T00-30-00-000Z.json')
  })

  it('writes the file indented by two spaces with a final newline, text as it reads', () => {
    const text = settingsFileText({ format: 'kestrum.settings', data: { platforms: [{ name: '平台 <A> & B' }] } })
    expect(text).toBe('{\n  "format": "kestrum.settings",\n  "data": {\n    "platforms": [\n      {\n        "name": "平台 <A> & B"\n      }\n    ]\n  }\n}\n')
  })
})

describe('a chosen settings file', () => {
  const file = (text: string, size = new TextEncoder().encode(text).length) => {
    let read = false
    return { size, text: async () => ((read = true), text), wasRead: () => read }
  }

  it.each([
    ['a valid file', '{"format":"kestrum.settings","format_version":1,"data":{}}', undefined, { ok: true, configuration: { format: 'kestrum.settings', format_version: 1, data: {} } }],
    ['exactly 8 MiB is allowed', '[]', settingsFileLimit, { ok: true, configuration: [] }],
    ['a trailing comma', '{"format":"kestrum.settings",}', undefined, { ok: false, message: '配置文件不是有效的 JSON，请重新选择' }],
    ['an empty file', '', undefined, { ok: false, message: '配置文件不是有效的 JSON，请重新选择' }],
    ['two values', '{} {}', undefined, { ok: false, message: '配置文件不是有效的 JSON，请重新选择' }],
    ['one byte above 8 MiB', '{}', settingsFileLimit + 1, { ok: false, message: '配置文件不能超过 8 MiB' }],
  ])('%s', async (_name, text, size, expected) => {
    expect(await checkSettingsFile(file(text, size))).toEqual(expected)
  })

  it('a file above the limit is refused without being read', async () => {
    const big = file('{}', 9 * 1024 * 1024)
    await checkSettingsFile(big)
    expect(big.wasRead()).toBe(false)
  })
})

describe('settings plan texts', () => {
  it.each([
    ['created', '新增'],
    ['updated', '更新'],
    ['unchanged', '不变'],
    ['renamed', 'renamed'],
    ['constructor', 'constructor'],
    ['', ''],
  ])('action %j reads %j', (action, text) => {
    expect(actionText(action)).toBe(text)
  })

  it.each([
    ['a created entry', { name: '平台 A' }, ''],
    ['an updated entry under the same name', { name: '平台 A', previous_name: '平台 A' }, ''],
    ['an updated entry that was renamed', { name: '平台 A', previous_name: '旧平台' }, '原名称：旧平台'],
    ['an empty previous name', { name: '平台 A', previous_name: '' }, ''],
  ])('%s', (_name, change, note) => {
    expect(previousNameNote(change)).toBe(note)
  })

  it.each([
    [1, [1], '配置格式 v1 · 支持导入 v1'],
    [2, [1, 2], '配置格式 v2 · 支持导入 v1、v2'],
  ])('format line for v%d', (version, supported, line) => {
    expect(formatLine(version, supported)).toBe(line)
  })
})
