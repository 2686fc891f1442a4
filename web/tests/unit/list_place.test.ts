import { describe, expect, it } from 'vitest'
import { listLocation, placeIn, placeKey, withPlace, type ListPlace } from '@/lib/list_place'

const filter = { sort_by: 'requirement_code', sort_order: 'asc', keyword: '网', status: 'active' }
const place: ListPlace = { filter, page: 3, page_size: 50, active_id: 12, scroll_y: 840.5, index_scroll: 120 }
const stateWith = (changes: Record<string, unknown>) => ({ position: 4, [placeKey]: { ...place, ...changes } })

describe('the place kept in a history entry', () => {
  it.each([
    ['is read back for its own filter', stateWith({}), filter, place],
    ['is read for the same filter written in another key order', stateWith({}), { status: 'active', keyword: '网', sort_order: 'asc', sort_by: 'requirement_code' }, place],
    ['is void under another filter (a filter just applied)', stateWith({}), { ...filter, keyword: '存储' }, null],
    ['is void when the filter gained a key', stateWith({}), { ...filter, domain_ids: '3' }, null],
    ['is absent from a state the router wrote alone', { position: 4, scroll: { left: 0, top: 0 } }, filter, null],
    ['is absent without any state', null, filter, null],
    ['refuses page 0', stateWith({ page: 0 }), filter, null],
    ['refuses a page past the last one the service knows', stateWith({ page: 1000001 }), filter, null],
    ['refuses a fractional page', stateWith({ page: 2.5 }), filter, null],
    ['refuses a page size the pager does not offer', stateWith({ page_size: 30 }), filter, null],
    ['refuses a negative requirement', stateWith({ active_id: -1 }), filter, null],
    ['refuses a negative scroll offset', stateWith({ scroll_y: -5 }), filter, null],
    ['refuses text where a number belongs', stateWith({ index_scroll: '120' }), filter, null],
    ['refuses a filter that is not text', stateWith({ filter: { keyword: 3 } }), { keyword: '3' }, null],
  ] as const)('%s', (_name, state, asked, expected) => {
    expect(placeIn(state, asked)).toEqual(expected)
  })

  it('is written beside the router state, replacing an older place', () => {
    const older = stateWith({ page: 1 })
    const written = withPlace({ ...older, back: '/files', current: '/?keyword=网' }, place)
    expect(written).toEqual({ position: 4, back: '/files', current: '/?keyword=网', [placeKey]: place })
    expect(placeIn(written, filter)).toEqual(place)
  })
})

describe('the way back to the list', () => {
  it.each([
    ['keeps the query of the list path and carries the place', '/?keyword=%E7%BD%91&status=', place, { path: '/', query: { keyword: '网', status: '' }, state: { [placeKey]: place } }],
    ['a path without a query', '/', place, { path: '/', query: {}, state: { [placeKey]: place } }],
    ['without a place it is only the address', '/?status=active', null, { path: '/', query: { status: 'active' } }],
  ] as const)('%s', (_name, path, kept, expected) => {
    expect(listLocation(path, kept)).toEqual(expected)
  })
})
