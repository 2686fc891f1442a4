// A filtered page whose address bar holds the applied filter: the working copy changes freely,
// applying writes the address (or loads again when the address would not change), and every
// later change of the address fills both copies and tells the page to load. Both copies start
// from the address the page opened with; the page makes its first load itself.
import { reactive, ref, watch, type Ref } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { cloneFilter, filterToQuery, sameQuery, type ListFilter, type QueryValue } from '@/lib/filter'

export interface AddressFilter {
  working: ListFilter
  applied: Ref<ListFilter>
  apply(): void
  /** Back to the page's defaults, applied. */
  reset(): void
}

export function useAddressFilter(routeName: string, fromQuery: (query: Record<string, QueryValue>) => ListFilter, changed: () => void): AddressFilter {
  const route = useRoute()
  const router = useRouter()
  const opened = fromQuery(route.query)
  const working = reactive<ListFilter>(cloneFilter(opened))
  const applied = ref<ListFilter>(opened)

  watch(
    () => route.fullPath,
    () => {
      if (route.name !== routeName) return
      const f = fromQuery(route.query)
      Object.assign(working, cloneFilter(f))
      applied.value = cloneFilter(f)
      changed()
    },
  )

  function apply() {
    const query = filterToQuery(working)
    if (sameQuery(query, route.query)) {
      applied.value = cloneFilter(working)
      changed()
      return
    }
    void router.replace({ name: routeName, params: route.params, query })
  }

  function reset() {
    Object.assign(working, fromQuery({}))
    apply()
  }

  return { working, applied, apply, reset }
}
