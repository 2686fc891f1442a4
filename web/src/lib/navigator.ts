// The navigator's texts, from its state: where the edited requirement stands in the list, and
// what the search dropdown offers below its options.

export interface Place {
  loading: boolean
  failed: boolean
  position: number
  total: number
}

export const placeFailedText = '导航加载失败 '

/** "3 / 24", or why there is no place to show. */
export function placeText(p: Place): string {
  if (p.loading) return '加载中…'
  if (p.failed) return placeFailedText
  if (p.position === 0) return '不在当前列表范围内'
  return `${p.position} / ${p.total}`
}

export interface SearchState {
  failed: boolean
  /** Matches received so far, the edited requirement included (the service counts it in the total). */
  received: number
  total: number
}

export type SearchFooter = { kind: 'retry' | 'more'; text: string } | { kind: 'end'; text: string }

/** The dropdown's last line: a retry or "load more" action, or a closing remark. */
export function searchFooter(s: SearchState): SearchFooter {
  if (s.failed) return { kind: 'retry', text: '搜索失败，点击重试' }
  if (s.received < s.total) return { kind: 'more', text: '加载更多' }
  return { kind: 'end', text: s.total === 0 ? '无匹配需求' : '已显示全部结果' }
}
