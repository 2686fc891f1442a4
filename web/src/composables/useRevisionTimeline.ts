// The revision timeline of one requirement, newest first, read a page at a time: `reload` starts
// again from the newest, `more` appends the next page. Only the latest request's answer counts.
import { computed, ref, type Ref } from 'vue'
import { listRevisions, type Revision } from '@/api/revisions'
import { useLatestLoad } from '@/composables/useLatestLoad'
import { timelineKey } from '@/lib/trace_text'

export const timelinePageSize = 20

export interface RevisionTimeline {
  items: Ref<Revision[]>
  total: Ref<number>
  loading: Ref<boolean>
  failure: Ref<string>
  hasMore: Ref<boolean>
  reload(): Promise<boolean>
  more(): Promise<boolean>
}

export function useRevisionTimeline(requirementId: () => number, pageSize = timelinePageSize): RevisionTimeline {
  const items = ref<Revision[]>([])
  const total = ref(0)
  let page = 0
  const { loading, failure, run } = useLatestLoad({ failedText: '修订历史加载失败', clearFailureOnStart: true })

  function fetchPage(next: number, append: boolean): Promise<boolean> {
    return run(
      () => listRevisions(requirementId(), next, pageSize),
      (answer) => {
        // Revisions recorded meanwhile shift the pages: an entry already shown is not repeated.
        const shown = new Set(append ? items.value.map(timelineKey) : [])
        items.value = [...(append ? items.value : []), ...answer.items.filter((r) => !shown.has(timelineKey(r)))]
        total.value = answer.total
        page = next
      },
    )
  }

  return {
    items,
    total,
    loading,
    failure,
    hasMore: computed(() => items.value.length < total.value),
    reload: () => fetchPage(1, false),
    more: () => fetchPage(page + 1, true),
  }
}
