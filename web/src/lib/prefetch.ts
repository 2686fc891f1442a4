// Loads a page's script ahead of its first use, once the browser has nothing better to do, so
// that opening the page later waits neither for the download nor for compiling it. A failed
// load is dropped: the real navigation loads it again and reports the failure there.
export function prefetchWhenIdle(load: () => Promise<unknown>): void {
  const run = () => void load().catch(() => undefined)
  if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(run, { timeout: 2000 })
  else window.setTimeout(run, 200)
}
