// The status change of one requirement, under the version the user saw.
import { api } from './client'

export type Status = 'active' | 'inactive'

export function setRequirementStatus(id: number, status: Status, version: number): Promise<unknown> {
  return api<unknown>(`/requirements/${id}/status`, { method: 'PATCH', body: { status, version } })
}
