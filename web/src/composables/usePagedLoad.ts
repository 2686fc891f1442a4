// One paged table's state: the page and its size, the rows and the total of the latest answer,
// and the latest-wins load behind them. A page that a deletion emptied gives way to the page
// before it, so a table never shows "nothing" while it still holds rows.
import { ref, type Ref } from 'vue'
import { useLatestLoad, type LatestLoadOptions } from './useLatestLoad'

export interface Paged<T> {
  items: T[]
  total: number
}

export interface PagedLoad<T> {
  page: Ref<number>
  pageSize: Ref<number>
  items: Ref<T[]>
  total: Ref<number>
  /** An answer has been shown at least once. */
  loaded: Ref<boolean>
  loading: Ref<boolean>
  failure: Ref<string>
  load(): Promise<void>
  /** Back to page 1 and load (a new filter, a new row). */
  reload(): Promise<void>
  changePage(page: number): Promise<void>
  changePageSize(size: number): Promise<void>
}

export function usePagedLoad<T>(fetch: (page: number, pageSize: number) => Promise<Paged<T>>, pageSize: number, options: LatestLoadOptions = {}): PagedLoad<T> {
  const page = ref(1)
  const size = ref(pageSize)
  const items = ref<T[]>([]) as Ref<T[]>
  const total = ref(0)
  const loaded = ref(false)
  const { loading, failure, run } = useLatestLoad(options)

  async function load(): Promise<void> {
    let emptied = false
    await run(
      () => fetch(page.value, size.value),
      (answer) => {
        if (answer.items.length === 0 && page.value > 1) {
          emptied = true
          page.value -= 1
          return
        }
        items.value = answer.items
        total.value = answer.total
        loaded.value = true
      },
    )
    if (emptied) await load()
  }

  function reload(): Promise<void> {
    page.value = 1
    return load()
  }

  function changePage(p: number): Promise<void> {
    if (p === page.value) return Promise.resolve()
    page.value = p
    return load()
  }

  function changePageSize(s: number): Promise<void> {
    size.value = s
    page.value = 1
    return load()
  }

  return { page, pageSize: size, items, total, loaded, loading, failure, load, reload, changePage, changePageSize }
}
