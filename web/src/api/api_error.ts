// The failure of an API call, apart from the caller so that plain modules can tell its kinds
// without pulling in the toast and its styles.

/** A failed call; its message is what the user is shown. */
export class ApiError extends Error {
  readonly status: number
  constructor(message: string, status: number) {
    super(message)
    this.name = 'ApiError'
    this.status = status
  }
}

/** A failure for want of the service: the request never got an answer. */
export function isUnreachable(error: unknown): boolean {
  return error instanceof ApiError && error.status === 0
}
