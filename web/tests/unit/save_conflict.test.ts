import { describe, expect, it } from 'vitest'
import type { DraftComparison } from '@/api/revisions'
import { newForm, sectionProblems, type FormSection } from '@/lib/editor_form'
import { onTopOf } from '@/lib/save_conflict'

type Change = DraftComparison['sections'][number]

function change(section_id: number, kind: Change['change']): Change {
  const state = { tag: '', is_default: false, is_summary: false, position: 0 }
  return {
    section_id,
    change: kind,
    moved: false,
    old: kind === 'added' ? null : state,
    new: kind === 'removed' ? null : state,
    html_changed: true,
    segments: [],
  }
}

function section(key: number, id: number, extra: Partial<FormSection> = {}): FormSection {
  return { key, id, is_default: false, tag: '专项', content_html: '<p>内容</p>', ...extra }
}

describe('onTopOf', () => {
  it('takes the compared version and sends again as new only the sections the other save removed', () => {
    const form = newForm('key', '2026-12-18')
    form.version = 3
    form.sections = [section(1, 11, { is_default: true, tag: '' }), section(2, 12), section(3, 13), section(4, 0)]
    const comparison: DraftComparison = {
      requirement_id: 1,
      from: { version: 5, recorded_at: '2026-12-18T09:00:00Z', actor: '', kind: 'saved' },
      draft_version: 3,
      fields: [],
      // 12 is gone from version 5, 13 changed, 14 only version 5 has, 0 is the form's new one
      sections: [change(12, 'added'), change(13, 'changed'), change(14, 'removed'), change(0, 'added')],
    }
    onTopOf(form, comparison)
    expect(form.version).toBe(5)
    expect(form.sections.map((s) => [s.key, s.id])).toEqual([
      [1, 11],
      [2, 0],
      [3, 13],
      [4, 0],
    ])
  })
})

describe('sectionProblems', () => {
  // Each case names only what is missing.
  const cases: { name: string; section: Partial<FormSection>; expected: { content: boolean; tag: boolean } | undefined }[] = [
    { name: 'complete special', section: {}, expected: undefined },
    { name: 'special without tag', section: { tag: '  ' }, expected: { content: false, tag: true } },
    { name: 'special without text', section: { content_html: '<p>&nbsp;</p>' }, expected: { content: true, tag: false } },
    { name: 'special without either', section: { tag: '', content_html: '' }, expected: { content: true, tag: true } },
    { name: 'default needs no tag', section: { is_default: true, tag: '' }, expected: undefined },
    { name: 'empty default', section: { is_default: true, tag: '', content_html: '<p></p>' }, expected: { content: true, tag: false } },
    { name: 'empty summary', section: { is_summary: true, tag: '摘要', content_html: '' }, expected: { content: true, tag: false } },
  ]
  it.each(cases)('$name', ({ section: extra, expected }) => {
    expect(sectionProblems([section(7, 0, extra)]).get(7)).toEqual(expected)
  })
})
