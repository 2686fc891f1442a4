// The editor's form: the body of a requirement save, the rules of its description sections,
// the scope selects and the snapshot that tells whether anything changed.
import type { Requirement } from '@/api/types'

export type Scope = 'all' | 'selected' | 'unspecified'

export interface FormSection {
  /** Local key for display; never sent. */
  key: number
  id: number
  is_default: boolean
  is_summary?: boolean
  tag: string
  content_html: string
}

export interface EditorForm {
  submission_key: string
  platform_scope: Scope
  model_scope: Scope
  version: number
  domain_id: number | null
  name: string
  status: 'active' | 'inactive'
  type_id: number | null
  registered_on: string
  sections: FormSection[]
  platform_ids: number[]
  model_ids: number[]
  tags: string[]
  document_ids: number[]
}

export const summaryTag = '摘要'
export const emptySectionsText = '请填写每个描述子项的内容，以及专项标签'
export const secondSummaryText = '每条需求只能有一份摘要'
export const tooManyDocumentsText = '关联附件数量超过限制'
export const oversizeSuffix = ' 超过文件大小限制'

let lastKey = 0
/** A display key unique within the page's lifetime. */
export function sectionKey(): number {
  return ++lastKey
}

/** The form of a new requirement; the submission key is made by the caller once per page. */
export function newForm(submissionKey: string, today: string): EditorForm {
  return {
    submission_key: submissionKey,
    platform_scope: 'all',
    model_scope: 'all',
    version: 0,
    domain_id: null,
    name: '',
    status: 'active',
    type_id: null,
    registered_on: today,
    sections: [{ key: sectionKey(), id: 0, is_default: true, tag: '', content_html: '' }],
    platform_ids: [],
    model_ids: [],
    tags: [],
    document_ids: [],
  }
}

/**
 * The form of a stored requirement, as the service returned it. Sections read again keep the
 * display keys they had in `previous`, so their editors stay in place.
 */
export function formFromRequirement(r: Requirement, submissionKey: string, previous: readonly FormSection[] = []): EditorForm {
  const keys = new Map(previous.filter((s) => s.id > 0).map((s) => [s.id, s.key]))
  return {
    submission_key: submissionKey,
    platform_scope: r.platform_scope,
    model_scope: r.model_scope,
    version: r.version,
    domain_id: r.domain_id,
    name: r.name,
    status: r.status,
    type_id: r.type_id,
    registered_on: r.registered_on,
    sections: r.sections.map((s) => ({
      key: keys.get(s.id) ?? sectionKey(),
      id: s.id,
      is_default: s.is_default,
      is_summary: s.is_summary ?? false,
      tag: s.tag,
      content_html: s.content_html,
    })),
    platform_ids: r.platforms.map((p) => p.id),
    model_ids: r.models.map((m) => m.id),
    tags: [...r.tags],
    document_ids: r.documents.map((d) => d.id),
  }
}

/** The text kept for comparing: the form is dirty when its text differs from the snapshot. */
export function snapshotOf(form: EditorForm): string {
  return JSON.stringify(form)
}

// ---- description sections ----

/** Whether a typed tag names the summary: NFKC-normalised and trimmed, it reads "摘要". */
export function isSummaryTag(text: string): boolean {
  return text.normalize('NFKC').trim() === summaryTag
}

export function hasSummary(sections: readonly FormSection[]): boolean {
  return sections.some((s) => s.is_summary)
}

/** Where special sections start: after the summary (when there is one) and the default section. */
export function firstMovable(sections: readonly FormSection[]): number {
  return hasSummary(sections) ? 2 : 1
}

/** The number a special section shows in its accessible name, counted from 1. */
export function specialNumber(sections: readonly FormSection[], index: number): number {
  return index - firstMovable(sections) + 1
}

export function canMoveUp(sections: readonly FormSection[], index: number): boolean {
  return index > firstMovable(sections) && !sections[index].is_default && !sections[index].is_summary
}

export function canMoveDown(sections: readonly FormSection[], index: number): boolean {
  return index >= firstMovable(sections) && index < sections.length - 1
}

/** Swaps a special section with its neighbour above (-1) or below (+1) when it may move. */
export function moveSection(sections: FormSection[], index: number, delta: -1 | 1): void {
  if (delta < 0 ? !canMoveUp(sections, index) : !canMoveDown(sections, index)) return
  const other = index + delta
  ;[sections[index], sections[other]] = [sections[other], sections[index]]
}

/** Inserts an empty summary at the front, unless there is one. */
export function addSummary(sections: FormSection[]): void {
  if (hasSummary(sections)) return
  sections.unshift({ key: sectionKey(), id: 0, is_default: false, is_summary: true, tag: summaryTag, content_html: '' })
}

export function addSpecial(sections: FormSection[]): void {
  sections.push({ key: sectionKey(), id: 0, is_default: false, tag: '', content_html: '' })
}

/** Removes a summary or special section; the default section stays. */
export function removeSection(sections: FormSection[], index: number): void {
  if (!sections[index] || sections[index].is_default) return
  sections.splice(index, 1)
}

/**
 * A tag chosen on a special section. A tag that names the summary turns the section into the
 * summary at the front, unless one exists ("duplicate-summary", nothing changes).
 */
export function chooseTag(sections: FormSection[], index: number, text: string): 'ok' | 'duplicate-summary' {
  const section = sections[index]
  if (!section || section.is_default || section.is_summary) return 'ok'
  if (!isSummaryTag(text)) {
    section.tag = text
    return 'ok'
  }
  if (hasSummary(sections)) return 'duplicate-summary'
  sections.splice(index, 1)
  section.is_summary = true
  section.tag = summaryTag
  sections.unshift(section)
  return 'ok'
}

/** Whether rich text holds any text once its tags are removed. */
export function hasText(html: string): boolean {
  return (
    html
      .replace(/<[^>]*>/g, '')
      .replace(/&nbsp;|&#160;|&#x0*a0;/gi, ' ')
      .trim() !== ''
  )
}

/** What an incomplete section lacks: its text, the tag of a special section, or both. */
export interface SectionProblem {
  content: boolean
  tag: boolean
}

export const sectionContentText = '请填写描述内容'
export const sectionTagText = '请填写专项标签'

/** The problem of each incomplete section, by its display key; complete sections are left out. */
export function sectionProblems(sections: readonly FormSection[]): Map<number, SectionProblem> {
  const out = new Map<number, SectionProblem>()
  for (const s of sections) {
    const problem = { content: !hasText(s.content_html), tag: !s.is_default && !s.is_summary && s.tag.trim() === '' }
    if (problem.content || problem.tag) out.set(s.key, problem)
  }
  return out
}

/** Every section has text, and every special section a tag that is not blank. */
export function sectionsComplete(sections: readonly FormSection[]): boolean {
  return sectionProblems(sections).size === 0
}

/** Section tag options: the library's names, without the one that names the summary. */
export function specialTagOptions(names: readonly string[]): string[] {
  return names.filter((n) => n.trim() !== summaryTag)
}

// ---- the save request ----

export interface SaveSection {
  id: number
  is_default: boolean
  is_summary: boolean
  tag: string
  content_html: string
}

export type SaveBody = Omit<EditorForm, 'sections'> & { sections: SaveSection[] }

/** The body sent to the service: each section reduced to what a save takes. */
export function saveBody(form: EditorForm): SaveBody {
  return {
    ...form,
    platform_ids: [...form.platform_ids],
    model_ids: [...form.model_ids],
    tags: [...form.tags],
    document_ids: [...form.document_ids],
    sections: form.sections.map((s) => ({
      id: s.id,
      is_default: s.is_default,
      is_summary: s.is_summary ?? false,
      tag: s.tag,
      content_html: s.content_html,
    })),
  }
}

// ---- scope selects ----

/** The value 0 stands for "所有" in a scope select. */
export const allValue = 0

/** What the select shows: "所有" alone for the scope all, else the chosen IDs. */
export function scopeShown(scope: Scope, ids: readonly number[]): number[] {
  return scope === 'all' ? [allValue] : [...ids]
}

/**
 * A change of the select. Choosing "所有" while the scope is not all leaves only "所有";
 * "所有" with other entries drops "所有". Empty or "所有" means all; anything else is selected.
 */
export function scopeChange(scope: Scope, chosen: readonly number[]): { scope: Scope; ids: number[] } {
  let ids = [...chosen]
  if (ids.includes(allValue)) ids = scope === 'all' ? ids.filter((id) => id !== allValue) : [allValue]
  if (ids.length === 0 || ids.includes(allValue)) return { scope: 'all', ids: [] }
  return { scope: 'selected', ids }
}

// ---- attachments ----

/** The IDs to add from the library: ticked ones not yet attached, or null beyond the limit. */
export function documentsToLink(attached: readonly number[], ticked: readonly number[], max: number): number[] | null {
  const adding = [...new Set(ticked)].filter((id) => !attached.includes(id))
  return attached.length + adding.length > max ? null : adding
}

// ---- links ----

/** A link typed into the prompt: empty (remove the link) or an http, https or mailto address. */
export function validLinkInput(text: string): boolean {
  const value = text.trim()
  return value === '' || /^(https?:\/\/|mailto:)/i.test(value)
}

/** Addresses the editor keeps as links: the schemes the service keeps. */
export function allowedLinkUri(uri: string): boolean {
  return /^(https?:\/\/|mailto:)/i.test(uri.trim())
}
