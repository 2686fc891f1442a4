// The revision history of one requirement: the recorded revisions, one revision as it was, the
// comparison of two, and the restore of an earlier one.
import type { SaveBody } from '@/lib/editor_form'
import { api } from './client'
import type { components, operations } from './schema'
import type { Requirement } from './types'

type Schemas = components['schemas']

/** A timeline entry: a revision, or (with `link`) a link event; a revision's `link` is null or left out. */
export type Revision = Omit<Schemas['Revision'], 'link'> & { link?: LinkEvent | null }
export type LinkEvent = NonNullable<Schemas['Revision']['link']>
export type RevisionKind = Revision['kind']
/** One line of a revision's summary against the previous recorded revision. */
export type Change = Schemas['RevisionChange']
/** A field the summaries and comparisons name; "section" only in summaries. */
export type ChangeField = Change['field']
export type RevisionPage = Omit<Schemas['RevisionPage'], 'items'> & { items: Revision[] }
export type Comparison = Schemas['RequirementComparison']
export type CompareSide = Comparison['from']
export type FieldChange = Schemas['FieldChange']
export type SectionChange = Schemas['SectionChange']
export type SectionState = NonNullable<SectionChange['old']>
export type Segment = Schemas['DiffSegment']
export type RestoreAnswer = Schemas['RestoreResult']
/** The current version against an unsaved draft; a section the draft adds has section_id 0. */
export type DraftComparison = operations['post_requirement_compare_draft']['responses'][200]['content']['application/json']

export function listRevisions(id: number, page: number, pageSize: number): Promise<RevisionPage> {
  return api<RevisionPage>(`/requirements/${id}/revisions?page=${page}&page_size=${pageSize}`)
}

export function getRevision(id: number, version: number): Promise<Requirement> {
  return api<Requirement>(`/requirements/${id}/revisions/${version}`)
}

/** How to go from revision `from` to `to` (the current version when left out). */
export function compareRevisions(id: number, from: number, to?: number): Promise<Comparison> {
  const query = to === undefined ? `from=${from}` : `from=${from}&to=${to}`
  return api<Comparison>(`/requirements/${id}/compare?${query}`)
}

/** Saves revision `version` as a new version, under the version the user saw. */
export function restoreRevision(id: number, version: number, current: number): Promise<RestoreAnswer> {
  return api<RestoreAnswer>(`/requirements/${id}/revisions/${version}/restore`, { method: 'POST', body: { version: current } })
}

/** What saving `draft` would change in the current version; nothing is written. */
export function compareDraft(id: number, draft: SaveBody): Promise<DraftComparison> {
  return api<DraftComparison>(`/requirements/${id}/compare-draft`, { method: 'POST', body: draft })
}
