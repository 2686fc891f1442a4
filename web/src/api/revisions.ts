// The revision history of one requirement: the recorded revisions, one revision as it was, the
// comparison of two, and the restore of an earlier one.
import { api } from './client'
import type { Requirement } from './types'

export type RevisionKind = 'created' | 'saved' | 'status' | 'restored' | 'first_known'

/** A field the summaries and comparisons name; "section" only in summaries. */
export type ChangeField =
  | 'name'
  | 'status'
  | 'type'
  | 'registered_on'
  | 'platform_scope'
  | 'platforms'
  | 'model_scope'
  | 'models'
  | 'tags'
  | 'documents'
  | 'section'

/** One line of a revision's summary against the previous recorded revision. */
export interface Change {
  field: ChangeField
  action: 'changed' | 'added' | 'removed' | 'edited' | 'moved' | 'retagged'
  from?: string
  to?: string
  added?: number
  removed?: number
  section_id?: number
  tag?: string
  is_default?: boolean
  is_summary?: boolean
}

export interface Revision {
  version: number
  recorded_at: string
  actor: string
  kind: RevisionKind
  restored_from: number | null
  /** Versions between the previous recorded revision and this one that have none. */
  unrecorded_before: { from: number; to: number } | null
  changes: Change[]
}

export interface RevisionPage {
  items: Revision[]
  total: number
  page: number
  page_size: number
}

export interface CompareSide {
  version: number
  recorded_at: string
  actor: string
  kind: RevisionKind
}

export interface FieldChange {
  field: Exclude<ChangeField, 'section'>
  old: string | string[]
  new: string | string[]
}

export interface SectionState {
  tag: string
  is_default: boolean
  is_summary: boolean
  position: number
}

export interface Segment {
  op: 'kept' | 'inserted' | 'deleted'
  text: string
}

export interface SectionChange {
  section_id: number
  change: 'added' | 'removed' | 'changed'
  moved: boolean
  old: SectionState | null
  new: SectionState | null
  html_changed: boolean
  segments: Segment[]
}

export interface Comparison {
  requirement_id: number
  from: CompareSide
  to: CompareSide
  fields: FieldChange[]
  sections: SectionChange[]
}

export interface RestoreAnswer {
  id: number
  version: number
  restored_from: number
  left_out_documents: { id: number; original_name: string }[]
}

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
