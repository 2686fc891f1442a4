// The service's health: whether it answers and its database is reachable.
import { apiBase } from './client'

/** True when GET /health answers 200. Never throws: a network failure is simply false. */
export async function serviceHealthy(): Promise<boolean> {
  try {
    const response = await fetch(`${apiBase}/health`, { cache: 'no-store' })
    // Read to the end, so that the connection is free for the next request.
    await response.text()
    return response.ok
  } catch {
    return false
  }
}
