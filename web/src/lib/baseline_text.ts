// How the baseline screens speak: the filter a baseline froze, the comparison's groups and
// version pairs, what the address asks to compare with, and the local checks of the name form.
import type { BaselineComparison, BaselineEntry, CompareGroupKey, CompareTarget } from '@/api/baselines'
import { filterFromQuery, idKeys, type IdKey, type ListFilter, type QueryValue } from './filter'
import { linkedNames } from './trace_text'

/** A filter as the service stores it: every member may be missing, lists may be null. */
export type StoredFilter = Partial<Record<IdKey, readonly number[] | null>> & {
  keyword?: string
  status?: string
  date_from?: string
  date_to?: string
  suspect?: boolean
  linked?: string
}

/** The name of a dictionary entry or tag by its id; undefined when it is not known here. */
export type NameOf = (key: IdKey, id: number) => string | undefined

const idTitles: Record<IdKey, string> = {
  domain_ids: '功能域',
  platform_ids: '平台',
  model_ids: '机型',
  type_ids: '类型',
  tag_ids: '需求标签',
  section_tag_ids: '专项描述标签',
}

const statusTitles: Record<string, string> = { active: '生效需求', inactive: '失效需求', '': '全部状态' }

/**
 * The conditions of a filter in the list's words, one piece each, sorting aside: the status
 * always first (missing, as in any filter body, means every status), then what narrows it.
 */
export function filterSummary(f: StoredFilter, nameOf: NameOf): string[] {
  const status = f.status ?? ''
  const parts = [statusTitles[status] ?? status]
  const keyword = f.keyword?.trim() ?? ''
  if (keyword !== '') parts.push(`关键词“${keyword}”`)
  for (const key of idKeys) {
    const ids = f[key] ?? []
    if (ids.length > 0) parts.push(`${idTitles[key]}：${ids.map((id) => nameOf(key, id) ?? `#${id}`).join('、')}`)
  }
  const from = f.date_from ?? ''
  const to = f.date_to ?? ''
  if (from !== '' && to !== '') parts.push(`登记日期：${from} 至 ${to}`)
  else if (from !== '') parts.push(`登记日期：${from} 起`)
  else if (to !== '') parts.push(`登记日期：${to} 止`)
  if (f.suspect) parts.push('有可疑追溯')
  if (f.linked) parts.push(`追溯：${linkedNames[f.linked] ?? f.linked}`)
  return parts
}

/**
 * The filter of a baseline's requirements from the address bar: the list's keys, but a missing
 * `status` shows every requirement the baseline froze, whatever its status was.
 */
export function baselineFilterFromQuery(query: Record<string, QueryValue>): ListFilter {
  const f = filterFromQuery(query)
  if (query.status === undefined) f.status = ''
  return f
}

/** What `with` asks to compare with: missing or "current" is today's register; null when it is neither that nor an id. */
export function compareTargetOf(value: QueryValue): CompareTarget | null {
  if (Array.isArray(value)) value = value[0]
  if (value === undefined || value === 'current') return 'current'
  if (value === null || !/^[0-9]+$/.test(value)) return null
  const id = Number(value)
  return id > 0 && Number.isSafeInteger(id) ? id : null
}

/** Two chosen baselines in comparison order: the older (made first, so the smaller id) is the base. */
export function compareOrder(a: number, b: number): [number, number] {
  return a < b ? [a, b] : [b, a]
}

export const currentName = '当前'

/** The side a comparison goes to: a baseline's name, or 当前 for today's register. */
export function targetName(to: BaselineComparison['to']): string {
  return to.id === null ? currentName : to.name
}

export interface CompareGroup {
  key: CompareGroupKey
  title: string
  entries: BaselineEntry[]
  count: number
}

const groupTitles: Record<CompareGroupKey, string> = { added: '新增', removed: '移除', changed: '变更' }

/** The comparison's three groups in the order the page shows them. */
export function compareGroups(c: BaselineComparison): CompareGroup[] {
  return (['added', 'removed', 'changed'] as const).map((key) => ({ key, title: groupTitles[key], entries: c[key], count: c.counts[key] }))
}

/** "v2 → v5"; a side that does not hold the requirement is a dash. */
export function versionPair(e: Pick<BaselineEntry, 'from_version' | 'to_version'>): string {
  const side = (v: number | null) => (v === null ? '—' : `v${v}`)
  return `${side(e.from_version)} → ${side(e.to_version)}`
}

/** The version an entry is shown at when opened alone: where it is, the newer side first. */
export function shownVersion(e: Pick<BaselineEntry, 'from_version' | 'to_version'>): number {
  return (e.to_version ?? e.from_version)!
}

export const nameLimit = 100
export const descriptionLimit = 2000

const codePoints = (text: string) => [...text].length

/** Why the name form cannot be sent yet (the service's own words), or '' when it can. */
export function baselineFormProblem(name: string, description: string): string {
  const trimmed = name.trim()
  if (trimmed === '') return '基线名称不能为空'
  if (codePoints(trimmed) > nameLimit) return `基线名称不能超过 ${nameLimit} 个字符`
  if (codePoints(description) > descriptionLimit) return `基线说明不能超过 ${descriptionLimit} 个字符`
  return ''
}
