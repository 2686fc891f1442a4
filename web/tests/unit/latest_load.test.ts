import { describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/api/api_error'
import { useLatestLoad, type LatestLoad, type LatestLoadOptions } from '@/composables/useLatestLoad'
import { serviceBack } from '@/lib/reconnect'

// A request whose answer the test hands out when it wants to.
function pending<T>() {
  let answer!: (value: T) => void
  let fail!: (error: unknown) => void
  const promise = new Promise<T>((resolve, reject) => {
    answer = resolve
    fail = reject
  })
  return { promise, answer, fail }
}

// A screen with one shown value, loaded through the composable.
function screen(options: LatestLoadOptions = {}) {
  const onFailure = vi.fn()
  const load = useLatestLoad({ ...options, onFailure })
  const shown: string[] = []
  const start = () => {
    const request = pending<string>()
    const done = load.run(
      () => request.promise,
      (answer) => shown.push(answer),
    )
    return { ...request, done }
  }
  return { load, shown, start, onFailure }
}

const state = (load: LatestLoad) => ({ loading: load.loading.value, failure: load.failure.value })

describe('latest load', () => {
  it.each([
    ['answers', 'older', 'newer', ['newer'], ''],
    ['older answer fails late', new Error('超时'), 'newer', ['newer'], ''],
    ['newer fails, older answers late', 'older', new Error('服务暂不可用，请重试'), [], '服务暂不可用，请重试'],
  ] as const)('the older of two loads finishing last is dropped: %s', async (_name, older, newer, shown, failure) => {
    const s = screen()
    const first = s.start()
    const second = s.start()
    const settle = (r: ReturnType<typeof s.start>, outcome: string | Error) => (typeof outcome === 'string' ? r.answer(outcome) : r.fail(outcome))
    settle(second, newer)
    expect(await second.done).toBe(typeof newer === 'string')
    settle(first, older)
    expect(await first.done).toBe(false)
    expect(s.shown).toEqual(shown)
    expect(state(s.load)).toEqual({ loading: false, failure })
    expect(s.onFailure).toHaveBeenCalledTimes(failure ? 1 : 0)
  })

  it('stays loading while a newer load runs, whatever the older one does', async () => {
    const s = screen()
    const first = s.start()
    const second = s.start()
    first.answer('older')
    await first.done
    expect(s.load.loading.value).toBe(true)
    second.answer('newer')
    await second.done
    expect(s.load.loading.value).toBe(false)
  })

  it.each([
    ['its own text', new Error('需求不存在'), {}, '需求不存在'],
    ['the fallback for an empty message', new Error(''), {}, '加载失败'],
    ['the fallback for what is not an error', 'boom', {}, '加载失败'],
    ['the screen’s own fallback', new Error(''), { failedText: '需求列表加载失败' }, '需求列表加载失败'],
  ] as const)('a failure shows %s; 重试 then clears it on success', async (_name, error, options, text) => {
    const s = screen(options)
    const failed = s.start()
    failed.fail(error)
    expect(await failed.done).toBe(false)
    expect(state(s.load)).toEqual({ loading: false, failure: text })
    expect(s.onFailure).toHaveBeenCalledWith(error)

    const retry = s.start()
    // The failure stays on screen until the retry's answer arrives.
    expect(state(s.load)).toEqual({ loading: true, failure: text })
    retry.answer('fine')
    expect(await retry.done).toBe(true)
    expect(state(s.load)).toEqual({ loading: false, failure: '' })
    expect(s.shown).toEqual(['fine'])
  })

  it('with clearFailureOnStart, a retry hides the failure at once', async () => {
    const s = screen({ clearFailureOnStart: true })
    const failed = s.start()
    failed.fail(new Error('网络错误'))
    await failed.done
    expect(s.load.failure.value).toBe('网络错误')
    const retry = s.start()
    expect(state(s.load)).toEqual({ loading: true, failure: '' })
    retry.fail(new Error('仍然失败'))
    await retry.done
    expect(state(s.load)).toEqual({ loading: false, failure: '仍然失败' })
  })

  it('drop discards the running load’s answer and its failure', async () => {
    const s = screen()
    const answered = s.start()
    s.load.drop()
    answered.answer('late')
    expect(await answered.done).toBe(false)
    const failed = s.start()
    s.load.drop()
    failed.fail(new Error('late'))
    expect(await failed.done).toBe(false)
    expect(s.shown).toEqual([])
    expect(s.load.failure.value).toBe('')
    expect(s.onFailure).not.toHaveBeenCalled()
  })

  it('a load of several steps stops between them once superseded', async () => {
    const load = useLatestLoad()
    const steps: string[] = []
    const place = pending<number>()
    const first = load.run(
      async (isCurrent) => {
        const p = await place.promise
        if (!isCurrent()) return null
        steps.push(`page of ${p}`)
        return p
      },
      () => steps.push('applied'),
    )
    const second = load.run(async () => 7, (n) => steps.push(`applied ${n}`))
    expect(await second).toBe(true)
    place.answer(3)
    expect(await first).toBe(false)
    expect(steps).toEqual(['applied 7'])
  })

  it('an answer that starts a newer load leaves the state to that one', async () => {
    const load = useLatestLoad()
    const failing = pending<string>()
    failing.fail(new Error('上次失败'))
    await load.run(() => failing.promise, () => {})
    let next: Promise<boolean> | null = null
    const later = pending<string>()
    const handedOver = await load.run(
      async () => 'empty page',
      () => {
        next = load.run(() => later.promise, () => {})
      },
    )
    expect(handedOver).toBe(false)
    expect(state(load)).toEqual({ loading: true, failure: '上次失败' })
    later.answer('page before')
    expect(await next).toBe(true)
    expect(state(load)).toEqual({ loading: false, failure: '' })
  })
})

describe('a load that failed for want of the service', () => {
  // Each run asks a fetch of its own: the first fails as given, the ones after answer.
  function counted(failure: unknown) {
    const load = useLatestLoad()
    const shown: string[] = []
    let calls = 0
    const run = () =>
      load.run(
        async () => {
          calls++
          if (calls === 1) throw failure
          return `answer ${calls}`
        },
        (answer) => shown.push(answer),
      )
    return { load, shown, run, calls: () => calls }
  }

  it.each([
    ['unreachable: runs again once the service answers', new ApiError('服务暂不可用，请重试', 0), false, 2, ['answer 2']],
    ['an answer with an error status: waits for the user', new ApiError('操作失败，请重试或查看服务日志', 500), false, 1, []],
    ['unreachable but dropped since (its dialog closed): stays dropped', new ApiError('服务暂不可用，请重试', 0), true, 1, []],
  ] as const)('%s', async (_name, failure, dropped, calls, shown) => {
    const c = counted(failure)
    await c.run()
    expect(c.load.failure.value).toBe(failure.message)
    if (dropped) c.load.drop()
    serviceBack()
    await vi.waitFor(() => expect(c.calls()).toBe(calls))
    await vi.waitFor(() => expect(c.shown).toEqual(shown))
    expect(c.load.failure.value).toBe(shown.length > 0 ? '' : failure.message)
    // Once is enough: a second return of the service finds nothing waiting.
    serviceBack()
    await Promise.resolve()
    expect(c.calls()).toBe(calls)
  })
})

