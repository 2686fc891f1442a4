import { describe, expect, it } from 'vitest'
import { buildQuery, defaultFilter, filterFromQuery, filterToQuery, parseIds, sameQuery } from '@/lib/filter'

describe('filter from the address bar', () => {
  it.each([
    ['a bare address shows active requirements in code order', {}, { status: 'active', sort_by: 'requirement_code', sort_order: 'asc' }],
    ['an empty status means all statuses', { status: '' }, { status: '' }],
    ['a status key without a value means all statuses', { status: null }, { status: '' }],
    ['IDs keep only numbers above 0', { domain_ids: '3,x,0,5' }, { domain_ids: [3, 5] }],
    ['blanks around IDs and negative or fractional pieces', { platform_ids: ' 7 ,-2,1.5,,8' }, { platform_ids: [7, 8] }],
    ['the first of repeated values counts', { keyword: ['a', 'b'] }, { keyword: 'a' }],
    ['texts are taken as given', { keyword: ' 以太网 ', date_from: '2025-01-01', sort_order: 'desc' }, { keyword: ' 以太网 ', date_from: '2025-01-01', sort_order: 'desc' }],
  ] as const)('%s', (_name, query, expected) => {
    const f = filterFromQuery(query as never)
    expect(f).toMatchObject(expected)
  })

  it('missing keys take the defaults', () => {
    expect(filterFromQuery({ keyword: 'x' })).toEqual({ ...defaultFilter(), keyword: 'x' })
  })

  it('parseIds refuses numbers that do not fit', () => {
    expect(parseIds('9007199254740993,12')).toEqual([12])
  })
})

describe('filter to the address bar', () => {
  it('holds non-empty lists and texts, and status always', () => {
    const f = { ...defaultFilter(), keyword: '网', domain_ids: [3, 5], status: '' }
    expect(filterToQuery(f)).toEqual({ sort_by: 'requirement_code', sort_order: 'asc', keyword: '网', domain_ids: '3,5', status: '' })
  })

  it('round-trips through the address bar', () => {
    const f = { ...defaultFilter(), model_ids: [9], status: 'inactive', date_from: '2025-01-01', date_to: '2025-02-01', sort_by: 'name', sort_order: 'desc' }
    expect(filterFromQuery(filterToQuery(f))).toEqual(f)
  })

  it('compares queries by value, not by key order', () => {
    expect(sameQuery({ a: '1', status: '' }, { status: '', a: ['1'] })).toBe(true)
    expect(sameQuery({ status: '' }, {})).toBe(false)
  })
})

describe('query building', () => {
  it.each([
    ['absent and empty values are left out', { a: undefined, b: null, c: '', d: 'x' }, 'd=x'],
    ['lists are comma-joined, empty lists left out', { ids: [1, 2, 3], none: [] }, 'ids=1,2,3'],
    ['numbers are written as text', { page: 2, page_size: 50 }, 'page=2&page_size=50'],
    ['texts are escaped', { keyword: 'a&b c%' }, 'keyword=a%26b%20c%25'],
    ['a comma inside a text stays readable', { keyword: '甲,乙' }, 'keyword=%E7%94%B2,%E4%B9%99'],
  ] as const)('%s', (_name, params, expected) => {
    expect(buildQuery(params as never)).toBe(expected)
  })

  it('a whole filter leaves out the empty members', () => {
    const q = buildQuery({ ...defaultFilter(), status: '', page: 1, page_size: 20 })
    expect(q).toBe('sort_by=requirement_code&sort_order=asc&page=1&page_size=20')
  })
})
