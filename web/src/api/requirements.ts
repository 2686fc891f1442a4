import { saveBlob } from '@/lib/download'
import type { SaveBody } from '@/lib/editor_form'
import { buildQuery, type ListFilter } from '@/lib/filter'
import { api, send } from './client'
import type { ExportRequest, Requirement, RequirementPage, SavedId } from './types'

/** The list request's path for one page of a filter. */
export function listPath(filter: ListFilter, page: number, pageSize: number): string {
  return '/requirements?' + buildQuery({ ...filter, page, page_size: pageSize })
}

export function listRequirements(filter: ListFilter, page: number, pageSize: number): Promise<RequirementPage> {
  return api<RequirementPage>(listPath(filter, page, pageSize))
}

export function getRequirement(id: number): Promise<Requirement> {
  return api<Requirement>(`/requirements/${id}`)
}

/** Creates a requirement; a retried creation under the same submission key is recognised. */
export function createRequirement(body: SaveBody): Promise<SavedId> {
  return api<SavedId>('/requirements', { method: 'POST', body })
}

/** Replaces a requirement as a whole, under the version the form was read at. */
export function updateRequirement(id: number, body: SaveBody): Promise<SavedId> {
  return api<SavedId>(`/requirements/${id}`, { method: 'PUT', body })
}

export const defaultExportName = 'fenra-requirements.xlsx'

/** The quoted filename parameter of a Content-Disposition value, if there is one. */
export function dispositionFilename(header: string | null): string | null {
  const m = header ? /(?:^|;)\s*filename\s*=\s*"([^"]*)"/i.exec(header) : null
  return m && m[1] !== '' ? m[1] : null
}

/** Asks for a workbook and saves it under the name the service offers. */
export async function exportRequirements(body: ExportRequest): Promise<string> {
  const response = await send('/requirements/export', { method: 'POST', body })
  const name = dispositionFilename(response.headers.get('Content-Disposition')) ?? defaultExportName
  saveBlob(await response.blob(), name)
  return name
}
