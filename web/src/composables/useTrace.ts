// The impact tree of one requirement in one direction and depth, with the rows the user opened.
// A new answer opens the first two levels; only the latest request's answer counts.
import { computed, ref, type ComputedRef, type Ref } from 'vue'
import { getTrace, type Trace, type TraceDirection } from '@/api/links'
import { useLatestLoad } from '@/composables/useLatestLoad'
import { expandedTo, traceRows, type TraceRow } from '@/lib/trace_text'

/** Levels open when a tree arrives. */
export const openLevels = 2

export interface TraceView {
  trace: Ref<Trace | null>
  rows: ComputedRef<TraceRow[]>
  loading: Ref<boolean>
  failure: Ref<string>
  load(direction: TraceDirection, depth: number): Promise<boolean>
  toggle(row: TraceRow): void
  expandAll(): void
  collapseAll(): void
}

export function useTrace(requirementId: () => number): TraceView {
  const trace = ref<Trace | null>(null)
  const expanded = ref(new Set<string>())
  const { loading, failure, run } = useLatestLoad({ failedText: '影响分析加载失败', clearFailureOnStart: true })

  const rows = computed(() => (trace.value ? traceRows(trace.value.root, expanded.value) : []))

  function load(direction: TraceDirection, depth: number) {
    return run(
      () => getTrace(requirementId(), direction, depth),
      (answer) => {
        trace.value = answer
        expanded.value = expandedTo(answer.root, openLevels)
      },
    )
  }

  function toggle(row: TraceRow) {
    if (!row.expandable || row.level === 0) return
    const next = new Set(expanded.value)
    if (next.has(row.key)) next.delete(row.key)
    else next.add(row.key)
    expanded.value = next
  }

  return {
    trace,
    rows,
    loading,
    failure,
    load,
    toggle,
    expandAll: () => (expanded.value = trace.value ? expandedTo(trace.value.root, Number.MAX_SAFE_INTEGER) : new Set()),
    collapseAll: () => (expanded.value = new Set()),
  }
}
