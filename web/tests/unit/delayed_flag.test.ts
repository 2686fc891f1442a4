import { effectScope, nextTick, ref } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDelayedFlag } from '@/composables/useDelayedFlag'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

// Busy for `busyMs`, then idle; what the flag showed at each checkpoint.
async function shownDuring(busyMs: number, checkpoints: number[]) {
  const busy = ref(false)
  const scope = effectScope()
  const shown = scope.run(() => useDelayedFlag(busy, 250))!
  busy.value = true
  await nextTick()
  const seen: boolean[] = []
  let at = 0
  for (const t of checkpoints) {
    if (at < busyMs && t >= busyMs) {
      vi.advanceTimersByTime(busyMs - at)
      at = busyMs
      busy.value = false
      await nextTick()
    }
    vi.advanceTimersByTime(t - at)
    at = t
    seen.push(shown.value)
  }
  scope.stop()
  return seen
}

describe('delayed busy flag', () => {
  it.each([
    ['a quick answer never shows', 100, [50, 249, 400], [false, false, false]],
    ['a slow one shows after the delay and hides at once when done', 600, [249, 250, 599, 600], [false, true, true, false]],
  ])('%s', async (_name, busyMs, checkpoints, expected) => {
    expect(await shownDuring(busyMs, checkpoints)).toEqual(expected)
  })

  it('a screen gone before the delay leaves no timer behind', async () => {
    const busy = ref(true)
    const scope = effectScope()
    const shown = scope.run(() => useDelayedFlag(busy))!
    scope.stop()
    vi.advanceTimersByTime(1000)
    expect(shown.value).toBe(false)
  })
})
