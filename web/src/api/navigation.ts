// Walking through a list one requirement at a time: neighbours and place in a list, and the
// search over codes and names.
import { buildQuery, type ListFilter } from '@/lib/filter'
import { api } from './client'

export interface Neighbours {
  previous: number
  next: number
  /** 1-based place in the list; 0 (with everything else 0) when the requirement is not in it. */
  position: number
  total: number
}

export interface RequirementOption {
  id: number
  requirement_code: string
  name: string
  status: 'active' | 'inactive'
}

export interface OptionPage {
  items: RequirementOption[]
  page: number
  total: number
}

/** Neighbours of a requirement in the list that `filter` selects and orders. */
export function getNeighbours(id: number, filter: ListFilter): Promise<Neighbours> {
  const query = buildQuery({ ...filter })
  return api<Neighbours>(`/requirements/navigation/${id}` + (query ? `?${query}` : ''))
}

/** One page of 20 matches of code or name, in code order; the keyword is always sent. */
export function searchOptions(keyword: string, page: number): Promise<OptionPage> {
  const params = new URLSearchParams({ keyword, page: String(page) })
  return api<OptionPage>('/requirements/options?' + params.toString())
}
