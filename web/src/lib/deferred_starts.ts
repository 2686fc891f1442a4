// Costly widgets of a long form (its rich-text editors) start when they come near the screen,
// and the others one after another while the browser is idle, so that a form of fifty
// descriptions opens at the speed of its first screen and is complete soon after.
import type { InjectionKey } from 'vue'

export interface DeferredStarts {
  /**
   * Calls `start` once, when `element` nears the viewport or idle time reaches it (in the order
   * added). The returned function withdraws the call (after a start, or when the widget goes).
   */
  add(element: Element, start: () => void): () => void
  /** Stops observing; nothing added is started afterwards. */
  dispose(): void
}

/**
 * What counts as near the screen. Only what is on it: the cards just below follow at once in idle
 * time, and starting them with the visible ones would keep the first keystroke waiting.
 */
const nearMargin = '0px'
/** Idle time may not come on a busy machine: the next start is forced after this long. */
const idleTimeoutMs = 200

export function deferredStarts(): DeferredStarts {
  const waiting = new Map<Element, () => void>()
  let idleHandle: number | undefined
  let disposed = false

  function startNow(element: Element) {
    const start = waiting.get(element)
    if (!start) return
    waiting.delete(element)
    observer?.unobserve(element)
    start()
  }

  const observer =
    typeof IntersectionObserver === 'function'
      ? new IntersectionObserver(
          (entries) => {
            for (const entry of entries) if (entry.isIntersecting) startNow(entry.target)
          },
          { rootMargin: nearMargin },
        )
      : null

  function idle(deadline: IdleDeadline) {
    idleHandle = undefined
    // One at a time when forced: a keystroke waits for one editor at most.
    do {
      const next = waiting.keys().next()
      if (next.done) return
      startNow(next.value)
    } while (deadline.timeRemaining() > 0)
    schedule()
  }

  function schedule() {
    if (disposed || idleHandle !== undefined || waiting.size === 0) return
    idleHandle = requestIdle(idle)
  }

  return {
    add(element, start) {
      if (disposed) return () => undefined
      waiting.set(element, start)
      observer?.observe(element)
      schedule()
      return () => {
        if (waiting.get(element) !== start) return
        waiting.delete(element)
        observer?.unobserve(element)
      }
    },
    dispose() {
      disposed = true
      waiting.clear()
      observer?.disconnect()
      if (idleHandle !== undefined) cancelIdle(idleHandle)
      idleHandle = undefined
    },
  }
}

function requestIdle(callback: (deadline: IdleDeadline) => void): number {
  if (typeof window.requestIdleCallback === 'function') return window.requestIdleCallback(callback, { timeout: idleTimeoutMs })
  return window.setTimeout(() => callback({ didTimeout: true, timeRemaining: () => 0 }), idleTimeoutMs)
}

function cancelIdle(handle: number) {
  if (typeof window.cancelIdleCallback === 'function') window.cancelIdleCallback(handle)
  else window.clearTimeout(handle)
}

export const deferredStartsKey: InjectionKey<DeferredStarts> = Symbol('deferredStarts')
