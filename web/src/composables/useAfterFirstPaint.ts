// Lets a page draw what the user came for (its rows) before its heavier controls: the returned
// flag turns on once `ready` has been true for one painted frame, and stays on.
import { onScopeDispose, ref, watch, type Ref } from 'vue'

export function useAfterFirstPaint(ready: Ref<boolean>): Ref<boolean> {
  const shown = ref(false)
  let frame = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  const stop = watch(
    ready,
    (on) => {
      if (!on || shown.value || frame !== 0) return
      // The animation frame callback runs just before the paint; the timer after it.
      frame = requestAnimationFrame(() => {
        timer = setTimeout(() => (shown.value = true))
      })
    },
    { immediate: true, flush: 'post' },
  )
  onScopeDispose(() => {
    stop()
    cancelAnimationFrame(frame)
    clearTimeout(timer)
  })
  return shown
}
