import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferredStarts } from '@/lib/deferred_starts'

// A hand-driven page: the test says when an element comes on screen and when idle time comes.
type Entries = { target: Element; isIntersecting: boolean }[]
type IdleCallback = (deadline: { didTimeout: boolean; timeRemaining: () => number }) => void

function fakePage() {
  const observed = new Set<Element>()
  const observers: ((entries: Entries) => void)[] = []
  const idle: IdleCallback[] = []
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(callback: (entries: Entries) => void) {
        observers.push(callback)
      }
      observe(e: Element) {
        observed.add(e)
      }
      unobserve(e: Element) {
        observed.delete(e)
      }
      disconnect() {
        observed.clear()
      }
    },
  )
  let handles = 0
  vi.stubGlobal('window', {
    requestIdleCallback: (callback: IdleCallback) => {
      idle.push(callback)
      return ++handles
    },
    cancelIdleCallback: () => void idle.pop(),
  })
  return {
    observed,
    idle,
    /** The element scrolls on screen; the observer reports it (observed or not, as a queued entry may). */
    show(e: Element) {
      for (const callback of observers) callback([{ target: e, isIntersecting: true }])
    },
    /** One idle period with room for `room` starts (0: the forced start after the timeout). */
    runIdle(room: number) {
      const callback = idle.shift()
      if (!callback) return false
      let left = room
      callback({ didTimeout: room === 0, timeRemaining: () => (left-- > 0 ? 10 : 0) })
      return true
    },
  }
}

const element = (name: string) => ({ name }) as unknown as Element

describe('deferred starts', () => {
  let page: ReturnType<typeof fakePage>
  beforeEach(() => {
    page = fakePage()
  })
  afterEach(() => vi.unstubAllGlobals())

  function setUp(count: number) {
    const starts = deferredStarts()
    const started: string[] = []
    const elements = Array.from({ length: count }, (_, i) => element(`e${i}`))
    const withdraw = elements.map((e, i) => starts.add(e, () => started.push(`e${i}`)))
    return { starts, started, elements, withdraw }
  }

  it('starts what comes on screen at once and the rest in order while idle, each once', () => {
    const { started, elements } = setUp(5)
    expect(started).toEqual([])
    page.show(elements[3])
    expect(started).toEqual(['e3'])
    expect(page.observed.has(elements[3])).toBe(false)
    // A forced idle start takes one, a roomy idle period takes several.
    page.runIdle(0)
    expect(started).toEqual(['e3', 'e0'])
    page.runIdle(1)
    expect(started).toEqual(['e3', 'e0', 'e1', 'e2'])
    page.show(elements[3])
    page.runIdle(5)
    expect(started).toEqual(['e3', 'e0', 'e1', 'e2', 'e4'])
    expect(page.idle).toEqual([])
    expect(page.observed.size).toBe(0)
  })

  it('never starts what was withdrawn or added after the end', () => {
    const { started, elements, withdraw } = setUp(3)
    withdraw[0]()
    page.show(elements[0])
    while (page.runIdle(5));
    expect(started).toEqual(['e1', 'e2'])

    const late = setUp(2)
    late.starts.dispose()
    late.starts.add(element('after'), () => late.started.push('after'))
    page.show(late.elements[0])
    while (page.runIdle(5));
    expect(late.started).toEqual([])
  })

  it('a withdrawal after the start does not drop a later widget on the same element', () => {
    const starts = deferredStarts()
    const e = element('same')
    const started: string[] = []
    const first = starts.add(e, () => started.push('first'))
    page.show(e)
    starts.add(e, () => started.push('second'))
    first()
    page.runIdle(5)
    expect(started).toEqual(['first', 'second'])
  })
})
