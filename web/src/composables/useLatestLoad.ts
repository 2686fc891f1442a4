// A screen's load that can be asked again before its answer came: only the latest request's
// answer (or failure) is shown, the loading flag follows the latest request, and a failure stays
// on screen with its text until a later load succeeds (the 重试 button simply loads again). A load
// that failed because the service could not be reached runs again once the service answers.
import { getCurrentScope, onScopeDispose, ref, type Ref } from 'vue'
import { isUnreachable } from '@/api/api_error'
import { latest } from '@/lib/latest'
import { forgetRun, runWhenBack } from '@/lib/reconnect'

export interface LatestLoadOptions {
  /** The failure text when the error carries no message of its own. */
  failedText?: string
  /** A new load hides the last failure at once, rather than when its answer arrives. */
  clearFailureOnStart?: boolean
  /** Also told of the latest load's failure (e.g. to show it as a message). */
  onFailure?: (error: unknown) => void
}

export interface LatestLoad {
  loading: Ref<boolean>
  /** The latest load's failure text; empty while none failed. */
  failure: Ref<string>
  /**
   * Fetches, then applies the answer if no newer load has started. A fetch of several steps
   * checks isCurrent between them; whatever a superseded load returns or throws is dropped.
   * True when the answer was applied (and apply did not start a newer load).
   */
  run<T>(fetch: (isCurrent: () => boolean) => Promise<T>, apply: (answer: T) => void): Promise<boolean>
  /** Drops the running load's answer, e.g. when its dialog closes. */
  drop(): void
}

export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}

export function useLatestLoad(options: LatestLoadOptions = {}): LatestLoad {
  const loading = ref(false)
  const failure = ref('')
  const tickets = latest()
  // This load's place among the loads waiting for the service.
  const owner = {}
  if (getCurrentScope()) onScopeDispose(() => forgetRun(owner))

  async function run<T>(fetch: (isCurrent: () => boolean) => Promise<T>, apply: (answer: T) => void): Promise<boolean> {
    const isCurrent = tickets.next()
    loading.value = true
    if (options.clearFailureOnStart) failure.value = ''
    try {
      const answer = await fetch(isCurrent)
      if (!isCurrent()) return false
      apply(answer)
      // Applying may have started a newer load (a page that emptied): that one decides.
      if (!isCurrent()) return false
      failure.value = ''
      forgetRun(owner)
      return true
    } catch (e) {
      if (!isCurrent()) return false
      failure.value = failureText(e, options.failedText ?? '加载失败')
      if (isUnreachable(e)) runWhenBack(owner, () => void run(fetch, apply))
      options.onFailure?.(e)
      return false
    } finally {
      if (isCurrent()) loading.value = false
    }
  }

  return {
    loading,
    failure,
    run,
    drop: () => {
      tickets.next()
      forgetRun(owner)
    },
  }
}
