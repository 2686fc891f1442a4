// The revision history's wording and the pieces its text differences are drawn from.
import { describe, expect, it } from 'vitest'
import type { Change, Segment } from '@/api/revisions'
import { diffParts, textChanged, type DiffPart } from '@/lib/diff_segments'
import { changesSummary, changeText, fieldValue, gapLabel, kindLabel } from '@/lib/revision_text'

const section = (action: Change['action'], s: Partial<Change> = {}): Change => ({ field: 'section', action, section_id: 3, tag: '接口', is_default: false, is_summary: false, ...s })

describe('change summary', () => {
  it.each([
    ['a name', { field: 'name', action: 'changed' }, '需求名称已修改'],
    ['a status, in words', { field: 'status', action: 'changed', from: 'active', to: 'inactive' }, '状态 生效 → 失效'],
    ['a scope', { field: 'platform_scope', action: 'changed', from: 'all', to: 'selected' }, '平台范围 所有 → 指定'],
    ['an unknown scope value stands as it came', { field: 'model_scope', action: 'changed', from: 'unspecified', to: 'later' }, '机型范围 未指定 → later'],
    ['tags added', { field: 'tags', action: 'changed', added: 2, removed: 0 }, '需求标签新增 2'],
    ['platforms added and removed', { field: 'platforms', action: 'changed', added: 1, removed: 3 }, '平台新增 1、移除 3'],
    ['documents removed', { field: 'documents', action: 'changed', added: 0, removed: 1 }, '附件移除 1'],
    ['a list without counts', { field: 'models', action: 'changed' }, '机型已修改'],
    ['a special section edited', section('edited'), '修改专项「接口」'],
    ['a summary added', section('added', { is_summary: true, tag: '摘要' }), '新增需求摘要'],
    ['the default section moved', section('moved', { is_default: true, tag: '' }), '调整默认描述的位置'],
    ['a section removed', section('removed'), '删除专项「接口」'],
    ['a section retagged', section('retagged', { tag: '新接口' }), '更改专项「新接口」的标签'],
  ] as [string, Change, string][])('%s', (_name, change, expected) => {
    expect(changeText(change)).toBe(expected)
  })

  it.each([
    ['a creation has no summary', 'created', [], ''],
    ['nor has the first known revision', 'first_known', [], ''],
    ['a save that changed nothing says so', 'saved', [], '内容未变化'],
    ['several changes in the given order', 'saved', [{ field: 'name', action: 'changed' }, section('edited')], '需求名称已修改；修改专项「接口」'],
  ] as const)('%s', (_name, kind, changes, expected) => {
    expect(changesSummary({ kind, changes: [...changes] as Change[] })).toBe(expected)
  })
})

describe('kinds, gaps and values', () => {
  it.each([
    ['created', null, '创建'],
    ['saved', null, '保存'],
    ['status', null, '状态变更'],
    ['restored', 3, '恢复自版本 3'],
    ['first_known', null, '首个已知修订'],
  ] as const)('%s', (kind, restoredFrom, expected) => {
    expect(kindLabel({ kind, restored_from: restoredFrom })).toBe(expected)
  })

  it.each([
    [{ from: 4, to: 6 }, '未记录的修订 v4–v6'],
    [{ from: 2, to: 2 }, '未记录的修订 v2'],
  ])('gap %j', (gap, expected) => {
    expect(gapLabel(gap)).toBe(expected)
  })

  it.each([
    ['status', 'inactive', '失效'],
    ['platform_scope', 'unspecified', '未指定'],
    ['name', '', '（无）'],
    ['registered_on', '2025-03-01', '2025-03-01'],
    ['tags', ['安全', '量产'], '安全、量产'],
    ['documents', [], '（无）'],
  ] as const)('field %s %j', (field, value, expected) => {
    expect(fieldValue(field, value as string | string[])).toBe(expected)
  })
})

const seg = (op: Segment['op'], text: string): Segment => ({ op, text })
const elided = (count: number): DiffPart => ({ op: 'elided', text: '…', count })

describe('difference parts', () => {
  const edit = [seg('kept', '以太网'), seg('deleted', '百兆'), seg('inserted', '千兆'), seg('kept', '链路')]
  it.each([
    ['old side: kept and deleted', edit, 'old', [seg('kept', '以太网'), seg('deleted', '百兆'), seg('kept', '链路')]],
    ['new side: kept and inserted', edit, 'new', [seg('kept', '以太网'), seg('inserted', '千兆'), seg('kept', '链路')]],
    ['inline: everything in order', edit, 'inline', edit],
    // On one side the two kept runs around an insertion meet again.
    ['kept runs around a hidden change join', [seg('kept', 'a '), seg('inserted', 'b '), seg('kept', 'c')], 'old', [seg('kept', 'a c')]],
    ['empty segments are dropped', [seg('kept', ''), seg('inserted', 'x'), seg('deleted', '')], 'inline', [seg('inserted', 'x')]],
    ['one side joins changed words across the blank between them', [seg('deleted', 'read'), seg('inserted', 'polled'), seg('kept', ' '), seg('deleted', 'once'), seg('inserted', 'every'), seg('kept', ' ms')], 'old', [seg('deleted', 'read once'), seg('kept', ' ms')]],
    ['inline keeps that blank as it is', [seg('deleted', 'a'), seg('kept', ' '), seg('deleted', 'b')], 'inline', [seg('deleted', 'a'), seg('kept', ' '), seg('deleted', 'b')]],
    ['a blank next to unchanged text stays unchanged', [seg('kept', 'x'), seg('inserted', 'a'), seg('kept', ' '), seg('kept', 'y')], 'new', [seg('kept', 'x'), seg('inserted', 'a'), seg('kept', ' y')]],
    ['an added section is one insertion', [seg('inserted', '新的专项')], 'new', [seg('inserted', '新的专项')]],
    ['and shows nothing on the old side', [seg('inserted', '新的专项')], 'old', []],
  ] as const)('%s', (_name, segments, view, expected) => {
    expect(diffParts(segments, view, 4)).toEqual(expected)
  })

  it.each([
    // context 4: a long kept run keeps 4 characters beside each change.
    ['a long run between changes keeps both edges', [seg('inserted', 'X'), seg('kept', '一二三四五六七八九十'), seg('deleted', 'Y')], [seg('inserted', 'X'), seg('kept', '一二三四'), elided(2), seg('kept', '七八九十'), seg('deleted', 'Y')]],
    ['a long leading run keeps its end', [seg('kept', 'abcdefgh'), seg('inserted', 'Z')], [elided(4), seg('kept', 'efgh'), seg('inserted', 'Z')]],
    ['a long trailing run keeps its start', [seg('deleted', 'Z'), seg('kept', 'abcdefgh')], [seg('deleted', 'Z'), seg('kept', 'abcd'), elided(4)]],
    ['a run just longer than both edges stays whole', [seg('inserted', 'X'), seg('kept', '123456789'), seg('deleted', 'Y')], [seg('inserted', 'X'), seg('kept', '123456789'), seg('deleted', 'Y')]],
    // Counted in characters, not UTF-16 units: an emoji is one.
    ['characters outside the BMP count once', [seg('kept', '😀😀😀😀😀😀'), seg('inserted', 'Z')], [elided(2), seg('kept', '😀😀😀😀'), seg('inserted', 'Z')]],
  ] as const)('%s', (_name, segments, expected) => {
    expect(diffParts(segments, 'inline', 4)).toEqual(expected)
  })

  it('shows an unchanged text whole, however long', () => {
    const long = '甲'.repeat(500)
    expect(diffParts([seg('kept', long)], 'inline', 4)).toEqual([seg('kept', long)])
  })

  it.each([
    [[seg('kept', 'a')], false],
    [[seg('kept', 'a'), seg('inserted', '')], false],
    [[seg('deleted', 'a')], true],
  ] as const)('text changed %j', (segments, expected) => {
    expect(textChanged(segments)).toBe(expected)
  })
})
