// How trace links read on the pages: role names seen from either end, the groups of the detail
// page's panel, the choices of the add dialog, the impact tree's rows and the history's words.
import type { Link, LinkDirection, LinkRole, TraceNode } from '@/api/links'
import type { LinkEvent, Revision } from '@/api/revisions'
import { defaultFilter, filterToQuery } from '@/lib/filter'

/** Each role's name at its outgoing end (the deriving or verifying one) and at its incoming end. */
export const roleNames: Record<LinkRole, { outgoing: string; incoming: string }> = {
  derives: { outgoing: '派生自', incoming: '被派生' },
  verifies: { outgoing: '验证', incoming: '被验证' },
  relates: { outgoing: '相关', incoming: '相关' },
}

export function roleName(role: string, direction: LinkDirection): string {
  return roleNames[role as LinkRole]?.[direction] ?? role
}

export type LinkGroupKey = 'upstream' | 'downstream' | 'verifies' | 'verified_by' | 'relates'

interface GroupDefinition {
  key: LinkGroupKey
  title: string
  role: LinkRole
  /** The direction of the links this group holds; relates has no direction worth telling apart. */
  direction: LinkDirection | null
}

/** The panel's groups in the order shown; also the add dialog's choices. */
export const linkGroups: readonly GroupDefinition[] = [
  { key: 'upstream', title: '上游（派生自）', role: 'derives', direction: 'outgoing' },
  { key: 'downstream', title: '下游（被派生）', role: 'derives', direction: 'incoming' },
  { key: 'verifies', title: '验证', role: 'verifies', direction: 'outgoing' },
  { key: 'verified_by', title: '被验证', role: 'verifies', direction: 'incoming' },
  { key: 'relates', title: '相关', role: 'relates', direction: null },
]

export interface LinkGroup {
  key: LinkGroupKey
  title: string
  links: Link[]
}

/** The links sorted into the panel's groups, every group present, each in the service's order. */
export function groupLinks(links: readonly Link[]): LinkGroup[] {
  return linkGroups.map((g) => ({
    key: g.key,
    title: g.title,
    links: links.filter((l) => l.role === g.role && (g.direction === null || l.direction === g.direction)),
  }))
}

/** How many of the links need a look because their upstream changed. */
export function suspectCount(links: readonly Link[]): number {
  return links.filter((l) => l.suspect).length
}

/** A link is created on its downstream end; a choice seen from the other end is asked there. */
export interface LinkRequest {
  /** The requirement whose links the request is sent to. */
  at: number
  role: LinkRole
  targetId: number
}

export function linkRequest(shown: number, choice: LinkGroupKey, other: number): LinkRequest {
  const g = linkGroups.find((d) => d.key === choice)!
  return g.direction === 'incoming' ? { at: other, role: g.role, targetId: shown } : { at: shown, role: g.role, targetId: other }
}

/** One drawn row of the impact tree. */
export interface TraceRow {
  /** The path of IDs from the root: a requirement reached twice has two rows. */
  key: string
  level: number
  node: TraceNode
  expandable: boolean
  expanded: boolean
}

/** The rows of a tree whose open nodes are `expanded` (by row key); the root is always open. */
export function traceRows(root: TraceNode, expanded: ReadonlySet<string>): TraceRow[] {
  const rows: TraceRow[] = []
  const walk = (node: TraceNode, key: string, level: number) => {
    const expandable = node.children.length > 0
    const open = expandable && (level === 0 || expanded.has(key))
    rows.push({ key, level, node, expandable, expanded: open })
    if (open) for (const child of node.children) walk(child, `${key}/${child.id}`, level + 1)
  }
  walk(root, String(root.id), 0)
  return rows
}

/** Row keys of every node down to `levels` below the root that has children: "展开全部" and the first view. */
export function expandedTo(root: TraceNode, levels: number): Set<string> {
  const keys = new Set<string>()
  const walk = (node: TraceNode, key: string, level: number) => {
    if (node.children.length === 0 || level >= levels) return
    keys.add(key)
    for (const child of node.children) walk(child, `${key}/${child.id}`, level + 1)
  }
  walk(root, String(root.id), 0)
  return keys
}

/** What a tree node's count says: the requirements under it, or that it was shown before. */
export function nodeCount(node: TraceNode): string {
  if (node.repeated) return '见上文'
  return node.descendants > 0 ? `${node.descendants} 项` : ''
}

/** The list filter of the trace: "linked" values and their names. */
export const linkedNames: Record<string, string> = {
  none: '未关联',
  no_upstream: '无上游',
  unverified: '未验证',
}

export type LinkEventKind = Extract<Revision['kind'], `link_${string}`>

export type LinkEventRef = LinkEvent

const eventVerbs: Record<LinkEventKind, string> = {
  link_added: '新增追溯',
  link_removed: '删除追溯',
  link_reviewed: '确认追溯',
}

export function isLinkEvent(kind: string): kind is LinkEventKind {
  return kind in eventVerbs
}

/** "新增追溯：派生自 SYSTEM-0012 名称" */
export function linkEventText(kind: LinkEventKind, link: LinkEventRef): string {
  return `${eventVerbs[kind]}：${roleName(link.role, link.direction)} ${link.other.requirement_code} ${link.other.name}`
}

/** The short pill of a link event in the timeline. */
export function linkEventLabel(kind: LinkEventKind): string {
  return eventVerbs[kind]
}

/** A timeline entry's link event, when it is one (revisions carry no link). */
export function linkEventOf(entry: { kind: string; link?: LinkEventRef | null }): { kind: LinkEventKind; link: LinkEventRef } | null {
  return isLinkEvent(entry.kind) && entry.link ? { kind: entry.kind, link: entry.link } : null
}

/** Tells timeline entries apart: a version has one revision but may have several link events. */
export function timelineKey(entry: { version: number; kind: string; recorded_at: string; link?: LinkEventRef | null }): string {
  const event = linkEventOf(entry)
  return event ? `${event.kind}:${event.link.id}:${entry.recorded_at}` : `v${entry.version}`
}

/** The coverage numbers of the overview, in the order shown, with their names. */
export const coverageColumns = [
  { key: 'total', title: '需求总数' },
  { key: 'no_upstream', title: '无上游' },
  { key: 'unverified', title: '未验证' },
  { key: 'suspect', title: '可疑' },
] as const

export type CoverageKey = (typeof coverageColumns)[number]['key']

/** The list's address for one overview number: active requirements, narrowed to a row's type or domain. */
export function coverageQuery(column: CoverageKey, scope: { type_id?: number; domain_id?: number } = {}): Record<string, string> {
  const f = defaultFilter()
  if (column === 'suspect') f.suspect = 'true'
  else if (column !== 'total') f.linked = column
  if (scope.type_id !== undefined) f.type_ids = [scope.type_id]
  if (scope.domain_id !== undefined) f.domain_ids = [scope.domain_id]
  return filterToQuery(f)
}
