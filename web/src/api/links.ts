// Trace links of one requirement, the impact tree below or above it, the coverage summary and
// the trace workbook.
import { saveBlob } from '@/lib/download'
import { api, send } from './client'
import { dispositionFilename } from './requirements'
import type { components } from './schema'
import type { Filter } from './types'

type Schemas = components['schemas']

export type Link = Schemas['Link']
export type LinkRole = Link['role']
export type LinkDirection = Link['direction']
export type LinkedRequirement = Link['other']
export type TraceNode = Schemas['TraceNode']
export type Trace = Schemas['TraceTree']
export type TraceDirection = Trace['direction']
export type TraceSummary = Schemas['TraceSummary']
export type CoverageRow = TraceSummary['by_type'][number]
type LinkList = Schemas['LinkList']

export function listLinks(id: number): Promise<LinkList> {
  return api<LinkList>(`/requirements/${id}/links`)
}

/** Links `id` (the downstream end for a directional role) to `targetId`. */
export function addLink(id: number, role: LinkRole, targetId: number): Promise<Link> {
  return api<Link>(`/requirements/${id}/links`, { method: 'POST', body: { role, target_id: targetId } })
}

export function removeLink(id: number, linkId: number): Promise<{ ok: boolean }> {
  return api<{ ok: boolean }>(`/requirements/${id}/links/${linkId}`, { method: 'DELETE' })
}

/** Confirms the link against the upstream's current version: it is no longer suspect. */
export function reviewLink(id: number, linkId: number): Promise<Link> {
  return api<Link>(`/requirements/${id}/links/${linkId}/review`, { method: 'POST', body: {} })
}

export function getTrace(id: number, direction: TraceDirection, depth: number): Promise<Trace> {
  return api<Trace>(`/requirements/${id}/trace?direction=${direction}&depth=${depth}`)
}

export function getTraceSummary(): Promise<TraceSummary> {
  return api<TraceSummary>('/trace/summary')
}

export const defaultTraceExportName = 'fenra-trace.xlsx'

/** Asks for the trace workbook of the filtered requirements and saves it under the offered name. */
export async function exportTrace(filter: Filter): Promise<string> {
  const response = await send('/trace/export', { method: 'POST', body: { filter } })
  const name = dispositionFilename(response.headers.get('Content-Disposition')) ?? defaultTraceExportName
  saveBlob(await response.blob(), name)
  return name
}
