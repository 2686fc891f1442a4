// Keeps the list's place in the browser's history entry: read when the list shows an address,
// written when the page, its size or the split view's requirement change, and the scroll
// positions when scrolling settles, before the list is left and before the tab reloads.
import { nextTick, onScopeDispose, type Ref } from 'vue'
import { onBeforeRouteLeave, onBeforeRouteUpdate } from 'vue-router'
import { placeIn, withPlace, type ListPlace } from '@/lib/list_place'

export interface ListPlaceOptions {
  /** The place as the page holds it now, the scroll positions aside. */
  current: () => Omit<ListPlace, 'scroll_y' | 'index_scroll'>
  /** The split view's index column while it is shown. */
  indexPane: Ref<HTMLElement | null>
  /** Told of every place written: the way back to the list carries the latest one. */
  saved: (place: ListPlace) => void
}

export interface ListPlaceKeeper {
  /** The list now shows the history entry at hand under `filter`: its kept place, if any. */
  enter(filter: Record<string, string>): ListPlace | null
  /** Writes the place into the entry the list was entered on (and nowhere else). */
  save(): void
  /** The rows of the entered place are drawn: scroll back to where the user was. */
  drawn(): Promise<void>
}

// The router numbers its history entries; the number tells whether history.state still belongs
// to the entry the list was entered on (after back or forward it is already the other entry's).
const positionOf = (state: unknown): unknown => (typeof state === 'object' && state !== null ? (state as { position?: unknown }).position : undefined)

// Scrolling is written once it has settled, not on every frame.
const settleMs = 200

export function useListPlace(options: ListPlaceOptions): ListPlaceKeeper {
  let entry: unknown
  // The place being restored: until its rows are drawn, the offsets on screen are not the user's.
  let restoring: ListPlace | null = null
  let timer: ReturnType<typeof setTimeout> | undefined

  function enter(filter: Record<string, string>): ListPlace | null {
    clearTimeout(timer)
    entry = positionOf(history.state)
    restoring = placeIn(history.state, filter)
    return restoring
  }

  function save() {
    clearTimeout(timer)
    if (positionOf(history.state) !== entry) return
    const place: ListPlace = {
      ...options.current(),
      scroll_y: restoring?.scroll_y ?? Math.max(0, window.scrollY),
      index_scroll: restoring?.index_scroll ?? (options.indexPane.value?.scrollTop ?? 0),
    }
    history.replaceState(withPlace(history.state, place), '')
    options.saved(place)
  }

  async function drawn() {
    const place = restoring
    if (place === null) return
    await nextTick()
    restoring = null
    window.scrollTo({ top: place.scroll_y })
    if (options.indexPane.value) options.indexPane.value.scrollTop = place.index_scroll
  }

  function scrolled() {
    clearTimeout(timer)
    timer = setTimeout(save, settleMs)
  }

  onBeforeRouteLeave(save)
  // Another list address: a new entry (this one is written first) or back and forward (the check
  // in save keeps this entry's place out of the other one).
  onBeforeRouteUpdate(save)
  // Scroll events of the index column do not bubble: caught on the way down.
  window.addEventListener('scroll', scrolled, { capture: true, passive: true })
  window.addEventListener('beforeunload', save)
  onScopeDispose(() => {
    clearTimeout(timer)
    window.removeEventListener('scroll', scrolled, { capture: true })
    window.removeEventListener('beforeunload', save)
  })

  return { enter, save, drawn }
}
