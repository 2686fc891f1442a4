import { api } from './client'
import type { Dict } from './types'

export type DictResource = 'functional-domains' | 'platforms' | 'models' | 'requirement-types'

export function listDicts(resource: DictResource): Promise<Dict[]> {
  return api<Dict[]>(`/${resource}`)
}
