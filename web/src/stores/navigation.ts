// Where the user was: the last list view and its place, the active requirement of the split
// view, and the keyword of the editor's own list.
import { defineStore } from 'pinia'
import { ref, toRaw } from 'vue'
import { listLocation, type ListPlace } from '@/lib/list_place'

interface EarlyPage {
  path: string
  answer: Promise<unknown>
}

export const useNavigationStore = defineStore('navigation', () => {
  const listPath = ref('/')
  const activeId = ref(0)
  const editorKeyword = ref<string | null>(null)
  // The last list view's page, page size, requirement and scroll positions, as last written into
  // its history entry; the way back to the list takes them along.
  const listPlace = ref<ListPlace | null>(null)
  // The full path of the page that really opened last (the list: once its rows arrived); the
  // sidebar marks this one, not an address whose page never came.
  const openedPath = ref<string | null>(null)

  /** The way back to the last list view, landing where the user left it. */
  function backToList() {
    // The history takes a copy of plain data only, not the store's reactive view of it.
    return listLocation(listPath.value, toRaw(listPlace.value))
  }

  // The first page of a list (requirements or files) opened from the address bar, asked for by
  // the shell together with its start-up requests so that the page does not wait for a second
  // round trip.
  let early: EarlyPage | null = null

  /** Holds the answer to the API request `path` until its page takes it or it is dropped. */
  function holdEarlyPage(path: string, answer: Promise<unknown>) {
    // Whoever takes it handles a failure; until then it must not count as unhandled.
    answer.catch(() => {})
    early = { path, answer }
  }

  /** The held answer if it is for `path`; either way nothing is held afterwards. */
  function takeEarlyPage<T>(path: string): Promise<T> | null {
    const held = early
    early = null
    return held !== null && held.path === path ? (held.answer as Promise<T>) : null
  }

  return { listPath, listPlace, openedPath, activeId, editorKeyword, backToList, holdEarlyPage, takeEarlyPage }
})
