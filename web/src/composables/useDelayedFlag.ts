// A busy flag for the eye: it turns on only when the work has run for a moment, so quick
// answers do not flash a loading mask (and a spinner that nobody sees costs no drawing).
import { onScopeDispose, ref, watch, type Ref } from 'vue'

export function useDelayedFlag(source: Ref<boolean>, delayMs = 250): Ref<boolean> {
  const shown = ref(false)
  let timer: ReturnType<typeof setTimeout> | undefined
  const stop = watch(
    source,
    (on) => {
      clearTimeout(timer)
      if (!on) shown.value = false
      else timer = setTimeout(() => (shown.value = true), delayMs)
    },
    { immediate: true },
  )
  onScopeDispose(() => {
    clearTimeout(timer)
    stop()
  })
  return shown
}
