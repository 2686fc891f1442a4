// The query that the navigation aids of the editor walk through: the one of the remembered list
// path, so previous/next and the editor's own list follow the list the user came from.
import { filterFromQuery, type ListFilter, type QueryValue } from './filter'

/** The query part of a remembered list path, first value per key. */
function pathQuery(listPath: string): Record<string, QueryValue> {
  const query: Record<string, QueryValue> = {}
  const search = listPath.includes('?') ? listPath.slice(listPath.indexOf('?') + 1).split('#')[0] : ''
  for (const [key, value] of new URLSearchParams(search)) if (!(key in query)) query[key] = value
  return query
}

/**
 * The filter of the list behind `listPath`. A path without any `status` shows the active
 * requirements (as the list itself does); a present but empty `status` means every status.
 * `keyword`, when given, replaces the list's own keyword (the editor list's search box).
 */
export function listFilterOf(listPath: string, keyword?: string | null): ListFilter {
  const filter = filterFromQuery(pathQuery(listPath))
  if (keyword !== undefined && keyword !== null) filter.keyword = keyword
  return filter
}

/** The keyword of the list behind `listPath` (empty when it has none). */
export function listKeyword(listPath: string): string {
  return filterFromQuery(pathQuery(listPath)).keyword
}

/** The editor list's page size; the locating page is counted in it. */
export const editorListPageSize = 20

/** The page of a list that holds a position (1-based); a requirement outside the list (0) opens page 1. */
export function locatingPage(position: number, pageSize = editorListPageSize): number {
  return position > 0 ? Math.ceil(position / pageSize) : 1
}
