import { describe, expect, it } from 'vitest'
import type { Requirement } from '@/api/types'
import {
  addSpecial,
  addSummary,
  canMoveDown,
  canMoveUp,
  chooseTag,
  documentsToLink,
  firstMovable,
  formFromRequirement,
  hasText,
  isSummaryTag,
  moveSection,
  newForm,
  removeSection,
  saveBody,
  scopeChange,
  scopeShown,
  sectionsComplete,
  snapshotOf,
  specialNumber,
  specialTagOptions,
  validLinkInput,
  type FormSection,
  type Scope,
} from '@/lib/editor_form'

// Sections written as a short code: S summary, D default, and any other text a special tag.
function sections(...kinds: string[]): FormSection[] {
  return kinds.map((k, i) => ({
    key: 1000 + i,
    id: 0,
    is_default: k === 'D',
    is_summary: k === 'S',
    tag: k === 'S' ? '摘要' : k === 'D' ? '' : k,
    content_html: `<p>${k}</p>`,
  }))
}
const kinds = (list: FormSection[]) => list.map((s) => (s.is_summary ? 'S' : s.is_default ? 'D' : s.tag))

describe('new form', () => {
  it('holds the defaults of a new requirement and the key it was given', () => {
    const form = newForm('k'.repeat(32), '2026-12-16')
    expect(form).toMatchObject({
      submission_key: 'k'.repeat(32),
      platform_scope: 'all',
      model_scope: 'all',
      version: 0,
      domain_id: null,
      type_id: null,
      name: '',
      status: 'active',
      registered_on: '2026-12-16',
      platform_ids: [],
      model_ids: [],
      tags: [],
      document_ids: [],
    })
    expect(form.sections).toHaveLength(1)
    expect(form.sections[0]).toMatchObject({ id: 0, is_default: true, tag: '', content_html: '' })
  })

  it('keeps the submission key when a stored copy is read into the page again', () => {
    const r = {
      platform_scope: 'unspecified',
      model_scope: 'selected',
      version: 7,
      domain_id: 2,
      name: '名',
      status: 'inactive',
      type_id: 3,
      registered_on: '2025-01-02',
      sections: [{ id: 9, is_default: true, tag: '', content_html: '<p>x</p>', content_text: 'x' }],
      platforms: [],
      models: [{ id: 5 }, { id: 6 }],
      tags: ['t'],
      documents: [{ id: 11 }],
    } as unknown as Requirement
    const form = formFromRequirement(r, 'key-1')
    expect(form.submission_key).toBe('key-1')
    expect(form).toMatchObject({ platform_scope: 'unspecified', model_ids: [5, 6], document_ids: [11], version: 7 })
    // read again, a kept section keeps its display key; a new one gets a fresh key
    const again = formFromRequirement({ ...r, sections: [...r.sections, { id: 10, is_default: false, tag: 'A', content_html: '<p>a</p>', content_text: 'a' }] }, 'key-1', form.sections)
    expect(again.sections[0].key).toBe(form.sections[0].key)
    expect(again.sections[1].key).not.toBe(form.sections[0].key)
    // content_text is the service's and never goes back
    expect(saveBody(form).sections).toEqual([{ id: 9, is_default: true, is_summary: false, tag: '', content_html: '<p>x</p>' }])
  })
})

describe('dirty tracking by snapshot', () => {
  it.each([
    ['a typed name', (f: ReturnType<typeof newForm>) => void (f.name = 'x')],
    ['a description typed', (f: ReturnType<typeof newForm>) => void (f.sections[0].content_html = '<p>x</p>')],
    ['a tag added', (f: ReturnType<typeof newForm>) => void f.tags.push('t')],
    ['a special section added', (f: ReturnType<typeof newForm>) => addSpecial(f.sections)],
    ['the scope changed', (f: ReturnType<typeof newForm>) => void (f.platform_scope = 'selected')],
  ])('%s makes the form differ from its snapshot', (_name, change) => {
    const form = newForm('k', '2026-01-01')
    const snapshot = snapshotOf(form)
    expect(snapshotOf(form)).toBe(snapshot)
    change(form)
    expect(snapshotOf(form)).not.toBe(snapshot)
  })

  it('a change undone by hand is clean again', () => {
    const form = newForm('k', '2026-01-01')
    const snapshot = snapshotOf(form)
    form.name = 'x'
    form.name = ''
    expect(snapshotOf(form)).toBe(snapshot)
  })
})

describe('section order and moves', () => {
  it.each([
    [['D'], 1],
    [['D', 'A'], 1],
    [['S', 'D', 'A'], 2],
  ])('first movable position of %j is %i', (list, expected) => {
    expect(firstMovable(sections(...list))).toBe(expected)
  })

  it.each([
    // list, index, can move up, can move down
    [['D', 'A', 'B', 'C'], 1, false, true],
    [['D', 'A', 'B', 'C'], 2, true, true],
    [['D', 'A', 'B', 'C'], 3, true, false],
    [['S', 'D', 'A', 'B'], 2, false, true],
    [['S', 'D', 'A'], 2, false, false],
    [['S', 'D', 'A'], 1, false, false],
    [['S', 'D', 'A'], 0, false, false],
  ])('%j at %i: up %s, down %s', (list, index, up, down) => {
    const s = sections(...list)
    expect(canMoveUp(s, index)).toBe(up)
    expect(canMoveDown(s, index)).toBe(down)
  })

  it('moves swap with the neighbour and never cross the default section', () => {
    const s = sections('S', 'D', 'A', 'B')
    moveSection(s, 3, -1)
    expect(kinds(s)).toEqual(['S', 'D', 'B', 'A'])
    moveSection(s, 2, -1) // first movable: nothing happens
    expect(kinds(s)).toEqual(['S', 'D', 'B', 'A'])
    moveSection(s, 3, 1) // last: nothing happens
    expect(kinds(s)).toEqual(['S', 'D', 'B', 'A'])
    moveSection(s, 2, 1)
    expect(kinds(s)).toEqual(['S', 'D', 'A', 'B'])
  })

  it('special numbers count from the first movable position', () => {
    expect([2, 3].map((i) => specialNumber(sections('S', 'D', 'A', 'B'), i))).toEqual([1, 2])
    expect([1, 2].map((i) => specialNumber(sections('D', 'A', 'B'), i))).toEqual([1, 2])
  })

  it('a summary is added at the front once; the default section cannot be removed', () => {
    const s = sections('D', 'A')
    addSummary(s)
    addSummary(s)
    expect(kinds(s)).toEqual(['S', 'D', 'A'])
    expect(s[0].content_html).toBe('')
    removeSection(s, 1)
    expect(kinds(s)).toEqual(['S', 'D', 'A'])
    removeSection(s, 0)
    expect(kinds(s)).toEqual(['D', 'A'])
    addSpecial(s)
    expect(s.map((x) => x.tag)).toEqual(['', 'A', ''])
  })
})

describe('summary by tag', () => {
  it.each([
    ['摘要', true],
    [' 摘要\u3000', true],
    ['\u2F8F\u8981', false], // a look-alike radical that NFKC does not fold to 摘
    ['摘要 A', false],
    ['', false],
  ])('%j names the summary: %s', (text, expected) => {
    expect(isSummaryTag(text)).toBe(expected)
  })

  it('a special section tagged with the summary tag becomes the summary at the front', () => {
    const s = sections('D', 'A', 'B')
    const moved = s[2]
    expect(chooseTag(s, 2, '\u3000摘要 ')).toBe('ok')
    expect(kinds(s)).toEqual(['S', 'D', 'A'])
    expect(s[0]).toBe(moved)
    expect(s[0].tag).toBe('摘要')
  })

  it('a second summary is refused and the tag is left as it was', () => {
    const s = sections('S', 'D', 'A')
    expect(chooseTag(s, 2, '摘要')).toBe('duplicate-summary')
    expect(kinds(s)).toEqual(['S', 'D', 'A'])
  })

  it('any other text becomes the tag', () => {
    const s = sections('D', 'A')
    expect(chooseTag(s, 1, '平台 B')).toBe('ok')
    expect(kinds(s)).toEqual(['D', '平台 B'])
  })

  it('the tag options leave out the summary tag', () => {
    expect(specialTagOptions(['平台 A', ' 摘要 ', '摘要说明'])).toEqual(['平台 A', '摘要说明'])
  })
})

describe('empty sections block the save', () => {
  it.each([
    ['', false],
    ['<p></p>', false],
    ['<p> &nbsp; </p><p><br></p>', false],
    ['<ul><li><p></p></li></ul>', false],
    ['<p>a</p>', true],
    ['<p><a href="https://x">k</a></p>', true],
  ])('%j has text: %s', (html, expected) => {
    expect(hasText(html)).toBe(expected)
  })

  it('every special section needs a tag that is not blank', () => {
    const s = sections('S', 'D', 'A')
    expect(sectionsComplete(s)).toBe(true)
    s[2].tag = '  '
    expect(sectionsComplete(s)).toBe(false)
    s[2].tag = 'A'
    s[0].content_html = '<p></p>'
    expect(sectionsComplete(s)).toBe(false)
  })
})

describe('section reduction', () => {
  it('sends id, the kind flags, tag and HTML only, with is_summary false when absent', () => {
    const form = newForm('k', '2026-01-01')
    form.sections = [
      { key: 1, id: 4, is_default: false, is_summary: true, tag: '摘要', content_html: '<p>s</p>' },
      { key: 2, id: 5, is_default: true, tag: '', content_html: '<p>d</p>' },
      { key: 3, id: 0, is_default: false, tag: 'A', content_html: '<p>a</p>' },
    ]
    const body = saveBody(form)
    expect(body.sections).toEqual([
      { id: 4, is_default: false, is_summary: true, tag: '摘要', content_html: '<p>s</p>' },
      { id: 5, is_default: true, is_summary: false, tag: '', content_html: '<p>d</p>' },
      { id: 0, is_default: false, is_summary: false, tag: 'A', content_html: '<p>a</p>' },
    ])
    expect(body.submission_key).toBe('k')
    expect(JSON.stringify(body)).not.toContain('key":1')
  })
})

describe('scope select', () => {
  it.each<[string, Scope, number[], number[], Scope, number[]]>([
    ['picking an entry while all drops 所有', 'all', [0], [0, 3], 'selected', [3]],
    ['picking 所有 while selected leaves only 所有', 'selected', [3, 4], [3, 4, 0], 'all', []],
    ['picking 所有 while unspecified means all', 'unspecified', [], [0], 'all', []],
    ['picking an entry while unspecified selects it', 'unspecified', [], [5], 'selected', [5]],
    ['clearing the select means all', 'selected', [3], [], 'all', []],
    ['removing 所有 means all again', 'all', [0], [], 'all', []],
    ['removing one of two keeps the other', 'selected', [3, 4], [4], 'selected', [4]],
  ])('%s', (_name, scope, shownBefore, chosen, wantScope, wantIds) => {
    expect(scopeShown(scope, scope === 'all' ? [] : shownBefore)).toEqual(shownBefore)
    expect(scopeChange(scope, chosen)).toEqual({ scope: wantScope, ids: wantIds })
  })
})

describe('attachments from the library', () => {
  it.each([
    ['adds ticked ones not yet attached', [1, 2], [2, 3, 4], 20, [3, 4]],
    ['within the limit exactly', [1, 2], [3], 3, [3]],
    ['beyond the limit adds nothing', [1, 2], [3, 4], 3, null],
    ['already attached ones do not count', [1, 2, 3], [1, 2, 3], 3, []],
  ])('%s', (_name, attached, ticked, max, expected) => {
    expect(documentsToLink(attached, ticked, max)).toEqual(expected)
  })
})

describe('link prompt', () => {
  it.each([
    ['', true],
    ['  ', true],
    ['https://example.com/a', true],
    ['HTTP://EXAMPLE.COM', true],
    ['mailto:a@b.c', true],
    ['MailTo:a@b.c', true],
    ['javascript:alert(1)', false],
    ['example.com', false],
    ['/relative', false],
    ['ftp://x', false],
  ])('%j accepted: %s', (text, expected) => {
    expect(validLinkInput(text)).toBe(expected)
  })
})
