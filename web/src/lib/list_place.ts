// Where the user was in the requirement list: the page, its size, the split view's requirement and
// the scroll positions. It is kept in the browser's history entry (beside the router's own state),
// so back, forward and a reload land there again while the address keeps holding only the filter.
import { parseQuery, type LocationQuery, type RouteLocationRaw } from 'vue-router'
import { pageSizes, sameQuery } from '@/lib/filter'

// A type rather than an interface: the router takes it as a history state value as it is.
export type ListPlace = {
  /** The address-bar form of the filter the place belongs to; under another filter it is void. */
  filter: Record<string, string>
  page: number
  page_size: number
  /** The split view's requirement; 0 for none. */
  active_id: number
  /** The window's scroll offset. */
  scroll_y: number
  /** The split view's index column, which scrolls on its own. */
  index_scroll: number
}

/** The member of the history entry's state that holds the place. */
export const placeKey = 'list_place'

const maxPage = 1000000

const isWhole = (value: unknown, min: number, max = Number.MAX_SAFE_INTEGER): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= min && value <= max
const isOffset = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value >= 0

function isTextRecord(value: unknown): value is Record<string, string> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && Object.values(value).every((v) => typeof v === 'string')
}

/**
 * The place kept in a history entry's state when it belongs to `filter`; null when there is none,
 * when it is for another filter (a filter just applied starts at page 1), or when any of its
 * members is not what this page writes (a state written by an older page or by hand).
 */
export function placeIn(state: unknown, filter: Record<string, string>): ListPlace | null {
  if (typeof state !== 'object' || state === null) return null
  const p = (state as Record<string, unknown>)[placeKey] as Partial<ListPlace> | undefined
  if (typeof p !== 'object' || p === null) return null
  if (!isTextRecord(p.filter) || !sameQuery(p.filter, filter)) return null
  if (!isWhole(p.page, 1, maxPage) || !(pageSizes as readonly unknown[]).includes(p.page_size) || !isWhole(p.active_id, 0)) return null
  if (!isOffset(p.scroll_y) || !isOffset(p.index_scroll)) return null
  return { filter: p.filter, page: p.page, page_size: p.page_size as number, active_id: p.active_id, scroll_y: p.scroll_y, index_scroll: p.index_scroll }
}

/** A history state that keeps everything of `state` (the router's members too) and holds `place`. */
export function withPlace(state: unknown, place: ListPlace): Record<string, unknown> {
  const kept = typeof state === 'object' && state !== null ? (state as Record<string, unknown>) : {}
  return { ...kept, [placeKey]: place }
}

/** The way back to the list at `path` (its address, query included) that lands on `place`. */
export function listLocation(path: string, place: ListPlace | null): RouteLocationRaw {
  const mark = path.indexOf('?')
  const query: LocationQuery = mark < 0 ? {} : parseQuery(path.slice(mark + 1))
  const location = { path: mark < 0 ? path : path.slice(0, mark), query }
  return place === null ? location : { ...location, state: { [placeKey]: place } }
}
