// The list filter and its two text forms: the address bar's query and the API's query string.

export const idKeys = ['domain_ids', 'platform_ids', 'model_ids', 'type_ids', 'tag_ids', 'section_tag_ids'] as const
export type IdKey = (typeof idKeys)[number]

export interface ListFilter {
  sort_by: string
  sort_order: string
  keyword: string
  domain_ids: number[]
  platform_ids: number[]
  model_ids: number[]
  type_ids: number[]
  tag_ids: number[]
  section_tag_ids: number[]
  status: string
  date_from: string
  date_to: string
  /** "true": requirements with a suspect upstream or verified link; empty: no such filter. */
  suspect: string
  /** One of linkedValues, or empty. */
  linked: string
}

/** The trace filters' values; anything else in the address reads as no filter. */
export const suspectValues = ['true'] as const
export const linkedValues = ['none', 'no_upstream', 'unverified'] as const
const choiceKeys = { suspect: suspectValues, linked: linkedValues } as const

/** The list's page sizes; a list opens with the first. */
export const pageSizes = [20, 50, 100] as const

const textKeys = ['sort_by', 'sort_order', 'keyword', 'status', 'date_from', 'date_to'] as const

export function defaultFilter(): ListFilter {
  return {
    sort_by: 'requirement_code',
    sort_order: 'asc',
    keyword: '',
    domain_ids: [],
    platform_ids: [],
    model_ids: [],
    type_ids: [],
    tag_ids: [],
    section_tag_ids: [],
    status: 'active',
    date_from: '',
    date_to: '',
    suspect: '',
    linked: '',
  }
}

export function cloneFilter(f: ListFilter): ListFilter {
  const copy = { ...f }
  for (const key of idKeys) copy[key] = [...f[key]]
  return copy
}

/** Comma-joined IDs; only whole numbers greater than 0 are kept. */
export function parseIds(text: string): number[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => /^[0-9]+$/.test(piece))
    .map(Number)
    .filter((n) => n > 0 && Number.isSafeInteger(n))
}

/** A query value as the router gives it: text, null (a key without "="), or repeated values. */
export type QueryValue = string | null | undefined | (string | null)[]

function firstValue(value: QueryValue): string | undefined {
  if (Array.isArray(value)) value = value[0]
  if (value === undefined) return undefined
  return value ?? ''
}

/** Reads the filter from the address bar; missing keys take the defaults. */
export function filterFromQuery(query: Record<string, QueryValue>): ListFilter {
  const f = defaultFilter()
  for (const key of textKeys) {
    const value = firstValue(query[key])
    if (value !== undefined) f[key] = value
  }
  for (const key of idKeys) {
    const value = firstValue(query[key])
    if (value !== undefined) f[key] = parseIds(value)
  }
  for (const [key, allowed] of Object.entries(choiceKeys) as [keyof typeof choiceKeys, readonly string[]][]) {
    const value = firstValue(query[key])
    if (value !== undefined && allowed.includes(value)) f[key] = value
  }
  return f
}

/** The address bar's form: every non-empty list and text, and `status` always. */
export function filterToQuery(f: ListFilter): Record<string, string> {
  const query: Record<string, string> = {}
  for (const key of ['sort_by', 'sort_order', 'keyword'] as const) if (f[key] !== '') query[key] = f[key]
  for (const key of idKeys) if (f[key].length > 0) query[key] = f[key].join(',')
  query.status = f.status
  for (const key of ['date_from', 'date_to', 'suspect', 'linked'] as const) if (f[key] !== '') query[key] = f[key]
  return query
}

/**
 * The filter as a request body (exports): the trace filters only when set, so a filter without
 * them is sent exactly as before they existed.
 */
export function filterBody(f: ListFilter): FilterBody {
  const { suspect, linked, ...rest } = cloneFilter(f)
  const body: FilterBody = rest
  if (suspect === 'true') body.suspect = true
  if (linked !== '') body.linked = linked
  return body
}

export type FilterBody = Omit<ListFilter, 'suspect' | 'linked'> & { suspect?: boolean; linked?: string }

export type QueryParams = Record<string, string | number | readonly number[] | null | undefined>

/** A query string: absent and empty values are left out, lists are joined with commas. */
export function buildQuery(params: QueryParams): string {
  const parts: string[] = []
  for (const [key, value] of Object.entries(params)) {
    if (value === null || value === undefined) continue
    const text = Array.isArray(value) ? value.join(',') : String(value)
    // Commas stay readable: they separate IDs and need no escaping in a query.
    if (text !== '') parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(text).replace(/%2C/gi, ',')}`)
  }
  return parts.join('&')
}

/** The sidebar's filters: only these decide which category entry is current. */
export const categoryKeys = ['domain_ids', 'platform_ids', 'model_ids'] as const

export function hasCategoryFilter(f: ListFilter): boolean {
  return categoryKeys.some((key) => f[key].length > 0)
}

/** Two address-bar queries hold the same values (order of keys aside). */
export function sameQuery(a: Record<string, QueryValue>, b: Record<string, QueryValue>): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)])
  for (const key of keys) if (firstValue(a[key]) !== firstValue(b[key])) return false
  return true
}
