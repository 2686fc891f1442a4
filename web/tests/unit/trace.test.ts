// The trace's wording and shapes: role names from either end, the panel's groups, where an added
// link is asked for, the impact tree's rows, the history's link events, the trace list filters
// and the overview's links to the list.
import { describe, expect, it } from 'vitest'
import type { Link, LinkDirection, LinkRole, TraceNode } from '@/api/links'
import { defaultFilter, filterBody, filterFromQuery, filterToQuery } from '@/lib/filter'
import {
  coverageQuery,
  expandedTo,
  groupLinks,
  linkEventText,
  linkRequest,
  nodeCount,
  roleName,
  suspectCount,
  timelineKey,
  traceRows,
  type LinkEventKind,
  type LinkEventRef,
  type LinkGroupKey,
} from '@/lib/trace_text'

const link = (id: number, role: LinkRole, direction: LinkDirection, suspect = false): Link => ({
  id,
  role,
  direction,
  other: { id: 100 + id, requirement_code: `SYSTEM-${String(id).padStart(4, '0')}`, name: `需求 ${id}`, status: 'active', version: 2 },
  suspect,
  reviewed_version: role === 'relates' ? null : 1,
  reviewed_at: null,
  reviewed_by: '',
  created_at: '2026-01-01T00:00:00Z',
  created_by: '',
})

describe('role names', () => {
  it.each([
    ['derives', 'outgoing', '派生自'],
    ['derives', 'incoming', '被派生'],
    ['verifies', 'outgoing', '验证'],
    ['verifies', 'incoming', '被验证'],
    ['relates', 'outgoing', '相关'],
    ['relates', 'incoming', '相关'],
    ['satisfies', 'outgoing', 'satisfies'],
  ] as [string, LinkDirection, string][])('%s seen %s reads %s', (role, direction, expected) => {
    expect(roleName(role, direction)).toBe(expected)
  })
})

describe('panel groups', () => {
  it('sorts links by role and direction, keeps the order within a group, and shows empty groups', () => {
    const links = [link(1, 'derives', 'outgoing'), link(2, 'derives', 'incoming', true), link(3, 'verifies', 'incoming'), link(4, 'relates', 'incoming'), link(5, 'relates', 'outgoing'), link(6, 'derives', 'incoming')]
    const groups = groupLinks(links)
    expect(groups.map((g) => [g.title, g.links.map((l) => l.id)])).toEqual([
      ['上游（派生自）', [1]],
      ['下游（被派生）', [2, 6]],
      ['验证', []],
      ['被验证', [3]],
      ['相关', [4, 5]],
    ])
    expect(suspectCount(links)).toBe(1)
    expect(groupLinks([]).every((g) => g.links.length === 0)).toBe(true)
  })
})

describe('adding a link', () => {
  // The service creates a link on its downstream end: a choice naming this one as upstream is
  // asked at the other requirement.
  it.each([
    ['upstream', { at: 7, role: 'derives', targetId: 9 }],
    ['downstream', { at: 9, role: 'derives', targetId: 7 }],
    ['verifies', { at: 7, role: 'verifies', targetId: 9 }],
    ['verified_by', { at: 9, role: 'verifies', targetId: 7 }],
    ['relates', { at: 7, role: 'relates', targetId: 9 }],
  ] as [LinkGroupKey, object][])('%s from requirement 7 to 9', (choice, expected) => {
    expect(linkRequest(7, choice, 9)).toEqual(expected)
  })
})

const node = (id: number, children: TraceNode[] = [], more: Partial<TraceNode> = {}): TraceNode => ({
  id,
  requirement_code: `R-${id}`,
  name: `n${id}`,
  status: 'active',
  role: 'derives',
  link_id: id,
  suspect: false,
  repeated: false,
  descendants: children.reduce((n, c) => n + 1 + c.descendants, 0),
  children,
  ...more,
})

describe('impact tree rows', () => {
  // 1 ─ 2 ─ 4 ─ 6
  //   │   └ 5
  //   └ 3 ─ 4 (repeated)
  const tree = node(1, [node(2, [node(4, [node(6)]), node(5)]), node(3, [node(4, [], { repeated: true })])], { role: null, link_id: null })
  const shown = (expanded: Set<string>) => traceRows(tree, expanded).map((r) => `${'  '.repeat(r.level)}${r.node.id}${r.expandable ? (r.expanded ? '-' : '+') : ''}`)

  it.each([
    ['nothing opened: the root shows its children', new Set<string>(), ['1-', '  2+', '  3+']],
    ['one branch opened', new Set(['1/2']), ['1-', '  2-', '    4+', '    5', '  3+']],
    ['a node opened under a closed one stays hidden', new Set(['1/2/4']), ['1-', '  2+', '  3+']],
    ['two levels', expandedTo(tree, 2), ['1-', '  2-', '    4+', '    5', '  3-', '    4']],
    ['everything', expandedTo(tree, 99), ['1-', '  2-', '    4-', '      6', '    5', '  3-', '    4']],
  ])('%s', (_name, expanded, rows) => {
    expect(shown(expanded)).toEqual(rows)
  })

  it('keys a requirement reached twice by its path', () => {
    const keys = traceRows(tree, expandedTo(tree, 99)).map((r) => r.key)
    expect(keys).toEqual(['1', '1/2', '1/2/4', '1/2/4/6', '1/2/5', '1/3', '1/3/4'])
    expect(new Set(keys).size).toBe(keys.length)
  })

  it.each([
    ['a node with requirements under it', node(2, [node(3), node(4, [node(5)])]), '3 项'],
    ['a leaf', node(2), ''],
    ['a repeated node', node(4, [], { repeated: true }), '见上文'],
  ])('counts %s', (_name, n, expected) => {
    expect(nodeCount(n)).toBe(expected)
  })
})

describe('link events in the history', () => {
  const ref: LinkEventRef = { id: 7, role: 'derives', direction: 'outgoing', other: { id: 12, requirement_code: 'SYSTEM-0012', name: '名称' } }
  it.each([
    ['link_added', ref, '新增追溯：派生自 SYSTEM-0012 名称'],
    ['link_removed', { ...ref, direction: 'incoming' }, '删除追溯：被派生 SYSTEM-0012 名称'],
    ['link_reviewed', { ...ref, role: 'verifies' }, '确认追溯：验证 SYSTEM-0012 名称'],
  ] as [LinkEventKind, LinkEventRef, string][])('%s', (kind, r, expected) => {
    expect(linkEventText(kind, r)).toBe(expected)
  })

  it('tells entries of one version apart, a revision by its version', () => {
    const at = (kind: string, t: string, link: LinkEventRef | null = ref) => timelineKey({ version: 3, kind, recorded_at: t, link })
    const keys = [at('saved', 'a', null), at('link_added', 'b'), at('link_reviewed', 'c'), at('link_reviewed', 'd'), at('link_removed', 'e')]
    expect(new Set(keys).size).toBe(5)
    expect(at('saved', 'x', null)).toBe(at('saved', 'y', null))
  })
})

describe('trace list filters', () => {
  it.each([
    ['suspect', { suspect: 'true' }, { suspect: 'true' }],
    ['each linked value', { linked: 'no_upstream' }, { linked: 'no_upstream' }],
    ['an unknown linked value reads as none', { linked: 'orphans' }, {}],
    ['an unknown suspect value reads as none', { suspect: 'yes' }, {}],
  ])('%s', (_name, query, expected) => {
    const f = filterFromQuery(query)
    expect({ suspect: f.suspect, linked: f.linked }).toEqual({ suspect: '', linked: '', ...expected })
    expect(filterToQuery(f)).toEqual({ sort_by: 'requirement_code', sort_order: 'asc', status: 'active', ...expected })
  })

  it('sends the trace filters in a body only when set', () => {
    const plain = filterBody(defaultFilter())
    expect(Object.keys(plain)).not.toContain('suspect')
    expect(Object.keys(plain)).not.toContain('linked')
    expect(filterBody({ ...defaultFilter(), suspect: 'true', linked: 'none' })).toMatchObject({ suspect: true, linked: 'none' })
  })
})

describe('overview numbers lead to the list', () => {
  it.each([
    ['total', {}, { status: 'active' }],
    ['no_upstream', {}, { status: 'active', linked: 'no_upstream' }],
    ['unverified', { type_id: 4 }, { status: 'active', linked: 'unverified', type_ids: '4' }],
    ['suspect', { domain_id: 2 }, { status: 'active', suspect: 'true', domain_ids: '2' }],
  ] as const)('%s %o', (column, scope, expected) => {
    expect(coverageQuery(column, scope)).toEqual({ sort_by: 'requirement_code', sort_order: 'asc', ...expected })
  })
})
