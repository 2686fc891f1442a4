// How the revision history speaks: kinds, gaps, field labels and the short summary of a
// revision's changes, in the words the detail page uses.
import type { Change, ChangeField, FieldChange, Revision } from '@/api/revisions'

/** The labels of the fields as the detail and editor pages show them. */
export const fieldLabels: Record<ChangeField, string> = {
  name: '需求名称',
  status: '状态',
  type: '需求类型',
  registered_on: '登记日期',
  platform_scope: '平台范围',
  platforms: '平台',
  model_scope: '机型范围',
  models: '机型',
  tags: '需求标签',
  documents: '附件',
  section: '需求描述',
}

const statusLabels: Record<string, string> = { active: '生效', inactive: '失效' }
const scopeLabels: Record<string, string> = { all: '所有', selected: '指定', unspecified: '未指定' }

/** A short value (status or scope) as the pages show it; unknown values stand as they came. */
function shortValue(field: ChangeField, value: string | undefined): string {
  const labels = field === 'status' ? statusLabels : scopeLabels
  return value === undefined || value === '' ? '—' : (labels[value] ?? value)
}

export function kindLabel(r: Pick<Revision, 'kind' | 'restored_from'>): string {
  switch (r.kind) {
    case 'created':
      return '创建'
    case 'saved':
      return '保存'
    case 'status':
      return '状态变更'
    case 'restored':
      return r.restored_from === null ? '恢复' : `恢复自版本 ${r.restored_from}`
    case 'first_known':
      return '首个已知修订'
    default:
      return r.kind
  }
}

/** The versions that were written without a revision, e.g. by an older release. */
export function gapLabel(gap: { from: number; to: number }): string {
  return gap.from === gap.to ? `未记录的修订 v${gap.from}` : `未记录的修订 v${gap.from}–v${gap.to}`
}

/** Who made a revision; nobody is named until accounts exist. */
export function actorLabel(actor: string): string {
  return actor.trim() === '' ? '—' : actor
}

/** A section as its heading on the detail page names it. */
export function sectionName(s: { tag?: string; is_default?: boolean; is_summary?: boolean }): string {
  if (s.is_summary) return '需求摘要'
  if (s.is_default) return '默认描述'
  return `专项「${s.tag ?? ''}」`
}

function countsText(c: Change): string {
  const parts: string[] = []
  if (c.added) parts.push(`新增 ${c.added}`)
  if (c.removed) parts.push(`移除 ${c.removed}`)
  return parts.length === 0 ? `${fieldLabels[c.field]}已修改` : `${fieldLabels[c.field]}${parts.join('、')}`
}

/** One change as a short phrase, e.g. "状态 生效 → 失效", "需求标签新增 2", "修改专项「接口」". */
export function changeText(c: Change): string {
  switch (c.field) {
    case 'status':
    case 'platform_scope':
    case 'model_scope':
      return `${fieldLabels[c.field]} ${shortValue(c.field, c.from)} → ${shortValue(c.field, c.to)}`
    case 'platforms':
    case 'models':
    case 'tags':
    case 'documents':
      return countsText(c)
    case 'section': {
      const name = sectionName(c)
      switch (c.action) {
        case 'added':
          return `新增${name}`
        case 'removed':
          return `删除${name}`
        case 'edited':
          return `修改${name}`
        case 'moved':
          return `调整${name}的位置`
        case 'retagged':
          return `更改${name}的标签`
        default:
          return `${name}已变更`
      }
    }
    default:
      return `${fieldLabels[c.field] ?? c.field}已修改`
  }
}

/** The summary of a revision: one phrase per change; a first revision has none. */
export function changesSummary(r: Pick<Revision, 'kind' | 'changes'>): string {
  if (r.changes.length > 0) return r.changes.map(changeText).join('；')
  return r.kind === 'created' || r.kind === 'first_known' ? '' : '内容未变化'
}

/** A compared field's value: status and scopes in words, lists joined, empty ones as "（无）". */
export function fieldValue(field: FieldChange['field'], value: string | string[]): string {
  if (Array.isArray(value)) return value.length === 0 ? '（无）' : value.join('、')
  if (field === 'status' || field === 'platform_scope' || field === 'model_scope') return shortValue(field, value)
  return value === '' ? '（无）' : value
}
