// Trace links of one requirement, the impact tree below or above it, the coverage summary and
// the trace workbook.
import { saveBlob } from '@/lib/download'
import { api, send } from './client'
import { dispositionFilename } from './requirements'
import type { Filter } from './types'

export type LinkRole = 'derives' | 'verifies' | 'relates'
export type LinkDirection = 'outgoing' | 'incoming'

export interface LinkedRequirement {
  id: number
  requirement_code: string
  name: string
  status: 'active' | 'inactive'
  version: number
}

export interface Link {
  id: number
  role: LinkRole
  /** outgoing: the requirement asked about is the link's source (the deriving or verifying end). */
  direction: LinkDirection
  other: LinkedRequirement
  suspect: boolean
  reviewed_version: number | null
  reviewed_at: string | null
  reviewed_by: string
  created_at: string
  created_by: string
}

export type TraceDirection = 'down' | 'up'

export interface TraceNode {
  id: number
  requirement_code: string
  name: string
  status: 'active' | 'inactive'
  role: LinkRole | null
  link_id: number | null
  suspect: boolean
  /** Reached before elsewhere in the tree: shown there in full, here without children. */
  repeated: boolean
  descendants: number
  children: TraceNode[]
}

export interface Trace {
  direction: TraceDirection
  depth: number
  nodes: number
  truncated: boolean
  root: TraceNode
}

export interface CoverageCounts {
  total: number
  no_upstream: number
  unverified: number
  suspect: number
}

export interface CoverageRow extends CoverageCounts {
  id: number
  name: string
}

export interface TraceSummary extends CoverageCounts {
  by_type: CoverageRow[]
  by_domain: CoverageRow[]
}

export function listLinks(id: number): Promise<{ items: Link[] }> {
  return api<{ items: Link[] }>(`/requirements/${id}/links`)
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
