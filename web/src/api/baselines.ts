// Baselines: named, frozen sets of requirement versions; their requirements as they were, the
// comparison of two (or of one with today's register) and their workbook.
import { saveBlob } from '@/lib/download'
import { buildQuery, type FilterBody, type ListFilter } from '@/lib/filter'
import { api, send } from './client'
import { dispositionFilename } from './requirements'
import type { components } from './schema'
import type { Filter, RequirementPage } from './types'

type Schemas = components['schemas']

export type Baseline = Schemas['Baseline']
export type BaselinePage = Schemas['BaselinePage']
/** One requirement of a comparison; a version is null on the side that does not hold it. */
export type BaselineEntry = Schemas['BaselineCompareEntry']
/** `to.id` null: today's register ("current"). */
export type BaselineComparison = Schemas['BaselineComparison']
export type CompareGroupKey = 'added' | 'removed' | 'changed'
/** The filter left out: all active requirements. */
export type BaselineCreate = Schemas['BaselineCreate']
export type BaselineRename = Schemas['BaselinePatch']

/** What a baseline is compared with: another baseline, or today's register. */
export type CompareTarget = number | 'current'

/** The page sizes of the baselines list and of a baseline's requirements. */
export const baselinePageSize = 20

export function baselinesPath(page: number, pageSize = baselinePageSize): string {
  return '/baselines?' + buildQuery({ page, page_size: pageSize })
}

export function listBaselines(page: number, pageSize = baselinePageSize): Promise<BaselinePage> {
  return api<BaselinePage>(baselinesPath(page, pageSize))
}

export function getBaseline(id: number): Promise<Baseline> {
  return api<Baseline>(`/baselines/${id}`)
}

export function createBaseline(body: BaselineCreate): Promise<Baseline> {
  return api<Baseline>('/baselines', { method: 'POST', body })
}

export function renameBaseline(id: number, body: BaselineRename): Promise<Baseline> {
  return api<Baseline>(`/baselines/${id}`, { method: 'PATCH', body })
}

export function deleteBaseline(id: number): Promise<{ ok: boolean }> {
  return api<{ ok: boolean }>(`/baselines/${id}`, { method: 'DELETE' })
}

/** One page of a baseline's requirements as they were, under the list's filter and sorting. */
export function baselineRequirementsPath(id: number, filter: ListFilter, page: number, pageSize: number): string {
  return `/baselines/${id}/requirements?` + buildQuery({ ...filter, page, page_size: pageSize })
}

export function listBaselineRequirements(id: number, filter: ListFilter, page: number, pageSize: number): Promise<RequirementPage> {
  return api<RequirementPage>(baselineRequirementsPath(id, filter, page, pageSize))
}

export function comparePath(id: number, target: CompareTarget): string {
  return `/baselines/${id}/compare?with=${target}`
}

export function compareBaseline(id: number, target: CompareTarget): Promise<BaselineComparison> {
  return api<BaselineComparison>(comparePath(id, target))
}

export const defaultBaselineExportName = 'fenra-baseline.xlsx'

/** The baseline's workbook (its requirements matching `filter`, or all) under the offered name. */
export async function exportBaseline(id: number, filter?: FilterBody): Promise<string> {
  const response = await send(`/baselines/${id}/export`, { method: 'POST', body: filter ? { filter: filter as Filter } : {} })
  const name = dispositionFilename(response.headers.get('Content-Disposition')) ?? defaultBaselineExportName
  saveBlob(await response.blob(), name)
  return name
}
