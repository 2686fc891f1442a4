// Whether the service can be reached, as /health says: the status dot beside the version shows
// it, and while it cannot be reached one banner with 重试 says so instead of a toast per request.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { watchConnection } from '@/api/client'
import { serviceHealthy } from '@/api/health'
import { serviceBack } from '@/lib/reconnect'

/** How often /health is asked while the service answers, and while it does not. */
const onlineCheckMs = 30000
const offlineCheckMs = 5000

export const useConnectionStore = defineStore('connection', () => {
  /** What the last health check said; null before the first. */
  const reachable = ref<boolean | null>(null)
  /** The banner is for a running application; the start-up failure has its own panel. */
  const running = ref(false)
  const checking = ref(false)
  let pending: Promise<boolean> | null = null
  let timer: ReturnType<typeof setTimeout> | undefined

  function schedule() {
    clearTimeout(timer)
    if (running.value) timer = setTimeout(() => void check(), reachable.value === false ? offlineCheckMs : onlineCheckMs)
  }

  /** Asks /health (one question at a time); true when the service answers. */
  function check(): Promise<boolean> {
    pending ??= (async () => {
      checking.value = true
      const was = reachable.value
      const healthy = await serviceHealthy()
      reachable.value = healthy
      checking.value = false
      pending = null
      // Back after a loss: what failed meanwhile is read again.
      if (healthy && was === false && running.value) serviceBack()
      schedule()
      return healthy
    })()
    return pending
  }

  /** Start-up is done: the service answered, and from now on its losses are watched. */
  function start() {
    running.value = true
    reachable.value = true
    watchConnection({ lost: check })
    schedule()
  }

  return { reachable, running, checking, check, start }
})
