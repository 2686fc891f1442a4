// The baseline screens' pure pieces: a frozen filter in words, the filter and comparison target
// read from the address, choosing two to compare, the comparison's groups and version pairs,
// the name form's local checks, the request paths, and the paged load that gives way when a
// deletion empties its page.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { baselineRequirementsPath, comparePath, exportBaseline, type BaselineComparison, type BaselineEntry } from '@/api/baselines'
import { usePagedLoad } from '@/composables/usePagedLoad'
import {
  baselineFilterFromQuery,
  baselineFormProblem,
  compareGroups,
  compareOrder,
  compareTargetOf,
  filterSummary,
  shownVersion,
  targetName,
  versionPair,
  type NameOf,
  type StoredFilter,
} from '@/lib/baseline_text'
import { defaultFilter, filterBody, filterToQuery, type QueryValue } from '@/lib/filter'
import { pickTwo } from '@/lib/pick_two'

vi.mock('element-plus', () => ({ ElMessage: vi.fn() }))
vi.mock('element-plus/es/components/message/style/css', () => ({}))

afterEach(() => {
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

const names: Record<string, Record<number, string>> = {
  domain_ids: { 3: '以太网', 5: '存储管理' },
  platform_ids: { 1: '平台 A' },
  tag_ids: { 9: '量产' },
}
const nameOf: NameOf = (key, id) => names[key]?.[id]

describe('a frozen filter in words', () => {
  it.each<[string, StoredFilter, string[]]>([
    ['no status: every status, as in any filter body', {}, ['全部状态']],
    ['active', { status: 'active' }, ['生效需求']],
    ['all statuses', { status: '' }, ['全部状态']],
    ['inactive with a keyword (trimmed)', { status: 'inactive', keyword: '  链路 ' }, ['失效需求', '关键词“链路”']],
    ['a blank keyword says nothing', { status: 'active', keyword: '   ' }, ['生效需求']],
    ['dictionary ids by name, in the order given', { status: 'active', domain_ids: [5, 3], platform_ids: [1] }, ['生效需求', '功能域：存储管理、以太网', '平台：平台 A']],
    ['an id no longer known stays visible', { status: 'active', domain_ids: [3, 42], tag_ids: [9, 10] }, ['生效需求', '功能域：以太网、#42', '需求标签：量产、#10']],
    ['null and empty lists say nothing', { status: 'active', model_ids: null, type_ids: [], section_tag_ids: null }, ['生效需求']],
    ['a date range', { status: 'active', date_from: '2025-01-01', date_to: '2025-03-31' }, ['生效需求', '登记日期：2025-01-01 至 2025-03-31']],
    ['only a start', { status: 'active', date_from: '2025-01-01' }, ['生效需求', '登记日期：2025-01-01 起']],
    ['only an end', { status: 'active', date_to: '2025-03-31' }, ['生效需求', '登记日期：2025-03-31 止']],
    ['the trace filters', { status: 'active', suspect: true, linked: 'no_upstream' }, ['生效需求', '有可疑追溯', '追溯：无上游']],
    ['suspect false says nothing', { status: 'active', suspect: false, linked: '' }, ['生效需求']],
  ])('%s', (_name, filter, expected) => {
    expect(filterSummary(filter, nameOf)).toEqual(expected)
  })
})

describe('a baseline page filter from the address', () => {
  it.each<[string, Record<string, QueryValue>, Partial<ReturnType<typeof defaultFilter>>]>([
    ['a bare address shows every status the baseline froze', {}, { status: '' }],
    ['an explicit status is kept', { status: 'active' }, { status: 'active' }],
    ['an empty status is all', { status: '' }, { status: '' }],
    ['the list keys read as on the list', { keyword: '网', domain_ids: '3,x,0,5', sort_by: 'name' }, { keyword: '网', domain_ids: [3, 5], sort_by: 'name', status: '' }],
  ])('%s', (_name, query, expected) => {
    expect(baselineFilterFromQuery(query)).toEqual({ ...defaultFilter(), ...expected })
  })

  it('survives the way back through the address', () => {
    const f = { ...defaultFilter(), status: '', keyword: '链路', domain_ids: [3] }
    expect(baselineFilterFromQuery(filterToQuery(f))).toEqual(f)
  })
})

describe('what to compare with', () => {
  it.each<[string, QueryValue, number | 'current' | null]>([
    ['absent', undefined, 'current'],
    ['current', 'current', 'current'],
    ['an id', '12', 12],
    ['the first of repeated values', ['7', 'current'], 7],
    ['zero', '0', null],
    ['a negative number', '-3', null],
    ['a name', 'V2.0', null],
    ['empty', '', null],
    ['a key without value', null, null],
    ['beyond safe integers', '99999999999999999999', null],
  ])('%s', (_name, value, expected) => {
    expect(compareTargetOf(value)).toBe(expected)
  })
})

describe('choosing two baselines', () => {
  it('keeps at most two in the order chosen; a third replaces the first; unticking removes', () => {
    let chosen: number[] = []
    const steps: [number, boolean, number[]][] = [
      [5, true, [5]],
      [2, true, [5, 2]],
      [9, true, [2, 9]],
      [2, false, [9]],
      [9, true, [9]],
      [4, false, [9]],
    ]
    for (const [id, on, expected] of steps) {
      chosen = pickTwo(chosen, id, on)
      expect(chosen).toEqual(expected)
    }
  })

  it.each([
    [2, 9, [2, 9]],
    [9, 2, [2, 9]],
  ])('the older of %i and %i is the base', (a, b, expected) => {
    expect(compareOrder(a, b)).toEqual(expected)
  })
})

describe('the comparison', () => {
  const entry = (id: number, from: number | null, to: number | null): BaselineEntry => ({ id, requirement_code: `SYSTEM-000${id}`, name: `需求 ${id}`, status: 'active', from_version: from, to_version: to })
  const answer: BaselineComparison = {
    from: { id: 3, name: 'V1.0' },
    to: { id: null, name: 'current' },
    added: [entry(1, null, 2)],
    removed: [entry(2, 4, null)],
    changed: [entry(3, 2, 5), entry(4, 7, 3)],
    counts: { added: 1, removed: 1, changed: 2, unchanged: 40 },
  }

  it('shows three groups in order, each with its count', () => {
    expect(compareGroups(answer).map((g) => [g.key, g.title, g.entries.map((e) => e.id), g.count])).toEqual([
      ['added', '新增', [1], 1],
      ['removed', '移除', [2], 1],
      ['changed', '变更', [3, 4], 2],
    ])
  })

  it.each([
    ['added', entry(1, null, 2), '— → v2', 2],
    ['removed', entry(2, 4, null), 'v4 → —', 4],
    ['changed forwards', entry(3, 2, 5), 'v2 → v5', 5],
    ['changed backwards (a newer baseline as the base)', entry(4, 7, 3), 'v7 → v3', 3],
  ])('%s: pair and the version it opens at', (_name, e, pair, opened) => {
    expect(versionPair(e)).toBe(pair)
    expect(shownVersion(e)).toBe(opened)
  })

  it.each([
    [{ id: null, name: 'current' }, '当前'],
    [{ id: 5, name: 'V2.0 发布' }, 'V2.0 发布'],
  ])('the target %o is named %s', (to, expected) => {
    expect(targetName(to)).toBe(expected)
  })
})

describe('the name form', () => {
  it.each([
    ['a name', 'V2.0 发布', '', ''],
    ['empty', '', '', '基线名称不能为空'],
    ['blanks only', ' \t ', '', '基线名称不能为空'],
    ['100 characters, blanks around do not count', `  ${'名'.repeat(100)}  `, '', ''],
    ['101 characters', '名'.repeat(101), '', '基线名称不能超过 100 个字符'],
    // Counted in characters, not UTF-16 units: 100 emoji are 200 units.
    ['100 characters outside the basic plane', '😀'.repeat(100), '', ''],
    ['a description of 2000 characters', 'V1', '说'.repeat(2000), ''],
    ['a description of 2001 characters', 'V1', '说'.repeat(2001), '基线说明不能超过 2000 个字符'],
  ])('%s', (_name, name, description, expected) => {
    expect(baselineFormProblem(name, description)).toBe(expected)
  })
})

describe('request paths', () => {
  it('a page of a baseline carries the list filter, empty values left out, lists comma-joined', () => {
    const f = { ...defaultFilter(), status: '', keyword: 'a&b', domain_ids: [3, 5] }
    expect(baselineRequirementsPath(7, f, 2, 50)).toBe('/baselines/7/requirements?sort_by=requirement_code&sort_order=asc&keyword=a%26b&domain_ids=3,5&page=2&page_size=50')
  })

  it.each([
    [5, '/baselines/3/compare?with=5'],
    ['current', '/baselines/3/compare?with=current'],
  ] as const)('compare with %s', (target, path) => {
    expect(comparePath(3, target)).toBe(path)
  })

  it.each([
    ['all of it', undefined, {}],
    ['a filter', filterBody({ ...defaultFilter(), status: '', domain_ids: [3] }), { filter: { ...filterBody(defaultFilter()), status: '', domain_ids: [3] } }],
  ])('the export of %s', async (_name, filter, body) => {
    const fetch = vi.fn(async () => new Response('xlsx', { status: 200 }))
    vi.stubGlobal('fetch', fetch)
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:x')
    const link = { click: vi.fn(), remove: vi.fn(), href: '', download: '' }
    vi.stubGlobal('document', { createElement: () => link, body: { appendChild: () => {} } })
    expect(await exportBaseline(4, filter)).toBe('fenra-baseline.xlsx')
    const [path, init] = fetch.mock.lastCall as unknown as [string, RequestInit]
    expect([path, init.method, JSON.parse(init.body as string)]).toEqual(['/api/v1/baselines/4/export', 'POST', body])
    expect(link.download).toBe('fenra-baseline.xlsx')
  })
})

describe('paged load', () => {
  // A table of `rows` served `size` at a time, like the service's pages.
  function table(rows: number[]) {
    const asked: number[] = []
    const fetch = async (page: number, size: number) => {
      asked.push(page)
      return { items: rows.slice((page - 1) * size, page * size), total: rows.length }
    }
    return { rows, asked, paged: usePagedLoad(fetch, 2) }
  }

  it('shows the page asked for, and back to page 1 on reload', async () => {
    const t = table([1, 2, 3, 4, 5])
    await t.paged.changePage(3)
    expect([t.paged.items.value, t.paged.total.value, t.paged.loaded.value]).toEqual([[5], 5, true])
    await t.paged.reload()
    expect([t.paged.page.value, t.paged.items.value]).toEqual([1, [1, 2]])
  })

  it('a page emptied by a deletion gives way to the page before it', async () => {
    const t = table([1, 2, 3, 4, 5])
    await t.paged.changePage(3)
    t.rows.pop()
    t.asked.length = 0
    await t.paged.load()
    expect([t.asked, t.paged.page.value, t.paged.items.value, t.paged.total.value]).toEqual([[3, 2], 2, [3, 4], 4])
  })

  it('an empty table stays on page 1 and says it is empty', async () => {
    const t = table([])
    await t.paged.load()
    expect([t.asked, t.paged.items.value, t.paged.loaded.value]).toEqual([[1], [], true])
  })

  it('a new page size starts from page 1', async () => {
    const t = table([1, 2, 3, 4, 5])
    await t.paged.changePage(2)
    await t.paged.changePageSize(4)
    expect([t.paged.page.value, t.paged.pageSize.value, t.paged.items.value]).toEqual([1, 4, [1, 2, 3, 4]])
  })

  it('the same page again is not asked for', async () => {
    const t = table([1, 2, 3])
    await t.paged.load()
    await t.paged.changePage(1)
    expect(t.asked).toEqual([1])
  })
})
