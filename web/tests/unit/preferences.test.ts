import { describe, expect, it } from 'vitest'
import { parsePreferences } from '@/lib/preferences'

describe('stored preferences', () => {
  it.each([
    ['nothing stored', null, { listMode: 'list', theme: 'teal' }],
    ['not JSON', '{listMode:', { listMode: 'list', theme: 'teal' }],
    ['JSON but not an object', '["split"]', { listMode: 'list', theme: 'teal' }],
    ['null', 'null', { listMode: 'list', theme: 'teal' }],
    ['both known', '{"listMode":"split","theme":"rose"}', { listMode: 'split', theme: 'rose' }],
    ['unknown list mode keeps a known theme', '{"listMode":"grid","theme":"amber"}', { listMode: 'list', theme: 'amber' }],
    ['unknown theme keeps a known mode', '{"listMode":"split","theme":"purple"}', { listMode: 'split', theme: 'teal' }],
    ['wrong types', '{"listMode":1,"theme":true}', { listMode: 'list', theme: 'teal' }],
  ] as const)('%s', (_name, raw, expected) => {
    expect(parsePreferences(raw)).toEqual(expected)
  })
})
