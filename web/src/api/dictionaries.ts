import { api } from './client'
import type { Dict, SavedId } from './types'

export type DictResource = 'functional-domains' | 'platforms' | 'models' | 'requirement-types'

export function listDicts(resource: DictResource): Promise<Dict[]> {
  return api<Dict[]>(`/${resource}`)
}

/** Creates the entry when its `id` is 0, else updates it (its `code` must be the stored one). */
export function saveDict(resource: DictResource, entry: Dict): Promise<SavedId> {
  if (entry.id === 0) return api<SavedId>(`/${resource}`, { method: 'POST', body: entry })
  return api<SavedId>(`/${resource}/${entry.id}`, { method: 'PUT', body: entry })
}
