import { describe, expect, it } from 'vitest'
import { buildQuery } from '@/lib/filter'
import { listFilterOf, listKeyword, locatingPage } from '@/lib/list_query'
import { placeText, searchFooter } from '@/lib/navigator'
import { formatInstant, optionLabel, requirementLabel } from '@/lib/requirement_text'

// What the navigation aids send: the remembered list path turned into the API's query string.
const sent = (path: string, keyword?: string | null) => new URLSearchParams(buildQuery({ ...listFilterOf(path, keyword) }))

describe('list query of the navigation aids', () => {
  it.each([
    ['a bare list path walks the active requirements', '/', undefined, { status: 'active' }],
    ['an empty status walks every status', '/?status=', undefined, { status: null }],
    ['an explicit status is kept', '/?status=inactive', undefined, { status: 'inactive' }],
    ['filters and order come along', '/?domain_ids=3,x,5&sort_by=name&sort_order=desc&status=', undefined, { domain_ids: '3,5', sort_by: 'name', sort_order: 'desc', status: null }],
    ['the list keyword is used when the editor list has none', '/?keyword=时钟&status=active', undefined, { keyword: '时钟' }],
    ['the editor list keyword replaces the list keyword', '/?keyword=时钟&status=active', '日志', { keyword: '日志' }],
    ['an empty editor list keyword drops the list keyword', '/?keyword=时钟', '', { keyword: null, status: 'active' }],
    ['a null editor list keyword keeps the list keyword', '/?keyword=时钟', null, { keyword: '时钟' }],
    ['the first of repeated keys counts', '/?status=inactive&status=active', undefined, { status: 'inactive' }],
    ['an encoded keyword is decoded once', '/?keyword=%E6%97%B6%20%25', undefined, { keyword: '时 %' }],
  ] as const)('%s', (_name, path, keyword, expected) => {
    const q = sent(path, keyword)
    for (const [key, value] of Object.entries(expected)) expect(q.get(key), key).toBe(value)
  })

  it.each([
    ['/', ''],
    ['/?keyword=', ''],
    ['/?status=&keyword=a%26b', 'a&b'],
  ])('the keyword of %s is %j', (path, expected) => {
    expect(listKeyword(path)).toBe(expected)
  })
})

describe('locating page', () => {
  it.each([
    [0, 1],
    [1, 1],
    [20, 1],
    [21, 2],
    [40, 2],
    [41, 3],
    [1000, 50],
  ])('position %d is on page %d', (position, page) => {
    expect(locatingPage(position)).toBe(page)
  })
})

describe('navigator texts', () => {
  const place = { loading: false, failed: false, position: 3, total: 24 }
  it.each([
    ['a place', place, '3 / 24'],
    ['loading wins over an old place', { ...place, loading: true }, '加载中…'],
    ['a failure', { ...place, failed: true }, '导航加载失败 '],
    ['outside the list', { ...place, position: 0, total: 0 }, '不在当前列表范围内'],
  ])('%s', (_name, p, expected) => {
    expect(placeText(p)).toBe(expected)
  })

  it.each([
    ['a failure offers a retry', { failed: true, received: 20, total: 45 }, 'retry', '搜索失败，点击重试'],
    ['fewer received than matched offers more', { failed: false, received: 20, total: 45 }, 'more', '加载更多'],
    ['all received', { failed: false, received: 45, total: 45 }, 'end', '已显示全部结果'],
    ['no match', { failed: false, received: 0, total: 0 }, 'end', '无匹配需求'],
  ])('%s', (_name, s, kind, text) => {
    expect(searchFooter(s)).toEqual({ kind, text })
  })

  it.each([
    [{ requirement_code: 'SYSTEM-0001', name: '以太网驱动开发', status: 'active' }, 'SYSTEM-0001 · 以太网驱动开发'],
    [{ requirement_code: 'SYSTEM-0002', name: '旧需求', status: 'inactive' }, 'SYSTEM-0002 · 旧需求（失效）'],
  ])('option %j reads %s', (r, expected) => {
    expect(optionLabel(r)).toBe(expected)
  })

  it('the edited requirement is named without its status', () => {
    expect(requirementLabel({ requirement_code: 'SYSTEM-0002', name: '旧需求', status: 'inactive' })).toBe('SYSTEM-0002 · 旧需求')
  })
})

describe('instants', () => {
  it.each([
    ['the business time zone decides the day', '2025-03-01T18:30:05Z', 'Asia/Shanghai', '2025/3/2 02:30:05'],
    ['UTC', '2025-03-01T18:30:05.123456789Z', 'UTC', '2025/3/1 18:30:05'],
    ['text that is no instant stays', 'soon', 'UTC', 'soon'],
  ])('%s', (_name, instant, zone, expected) => {
    expect(formatInstant(instant, zone)).toBe(expected)
  })

  it('an unknown time zone still shows the instant', () => {
    expect(formatInstant('2025-03-01T18:30:05Z', 'Nowhere/Atlantis')).toMatch(/^2025\/3\/[12] \d\d:30:05$/)
  })
})
