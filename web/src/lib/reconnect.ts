// Loads that failed because the service could not be reached, each run again once it answers:
// the banner's 重试 (or the service coming back by itself) fills the screens in again.

const waiting = new Map<object, () => void>()

/** `again` runs when the service answers again; a later call for the same owner replaces it. */
export function runWhenBack(owner: object, again: () => void): void {
  waiting.set(owner, again)
}

/** The owner's load succeeded or the owner is gone: nothing to run for it any more. */
export function forgetRun(owner: object): void {
  waiting.delete(owner)
}

/** The service answers again: every waiting load runs once. */
export function serviceBack(): void {
  const runs = [...waiting.values()]
  waiting.clear()
  for (const again of runs) again()
}
