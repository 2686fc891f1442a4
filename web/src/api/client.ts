// The API caller: every request of the application goes through `api`.
import { ElMessage } from 'element-plus'
import 'element-plus/es/components/message/style/css'
import { ApiError, isUnreachable } from './api_error'

export const apiBase = '/api/v1'

export const unavailableText = '服务暂不可用，请重试'
export const failedText = '操作失败，请重试'

export { ApiError, isUnreachable } from './api_error'

/**
 * What the running application does when the service cannot be reached: `lost` checks whether it
 * answers at all (true when it does) and, when it does not, shows the one offline banner.
 */
export interface ConnectionWatch {
  lost(): Promise<boolean>
}

let connection: ConnectionWatch | null = null

/** Installed once start-up is done; until then failures are reported as they always were. */
export function watchConnection(watch: ConnectionWatch | null): void {
  connection = watch
}

export interface CallOptions {
  method?: string
  body?: unknown
  signal?: AbortSignal
  /** The text of a failed answer whose body carries no envelope message (default: the unavailable text). */
  failureText?: (status: number) => string
}

/** The `message` of an error envelope, or the fallback text when the body has none. */
export async function failureOf(response: Response, fallback = unavailableText): Promise<ApiError> {
  let message = fallback
  try {
    const envelope: unknown = await response.json()
    if (envelope && typeof envelope === 'object' && 'message' in envelope) {
      const text = (envelope as { message: unknown }).message
      if (typeof text === 'string' && text !== '') message = text
    }
  } catch {
    // not JSON: keep the fixed text
  }
  return new ApiError(message, response.status)
}

/** Sends a request to the service; the path is relative to /api/v1. */
export async function send(path: string, options: CallOptions = {}): Promise<Response> {
  const init: RequestInit = { method: options.method ?? 'GET', signal: options.signal }
  if (options.body !== undefined) {
    if (options.body instanceof FormData) {
      init.body = options.body
    } else {
      init.headers = { 'Content-Type': 'application/json' }
      init.body = JSON.stringify(options.body)
    }
  }
  let response: Response
  try {
    response = await fetch(apiBase + path, init)
  } catch (e) {
    if (e instanceof DOMException && e.name === 'AbortError') throw e
    // The service could not be reached at all.
    void connection?.lost()
    throw new ApiError(unavailableText, 0)
  }
  if (!response.ok) throw await failureOf(response, options.failureText?.(response.status))
  return response
}

/** Sends a request and decodes the JSON answer. */
export async function api<T>(path: string, options: CallOptions = {}): Promise<T> {
  const response = await send(path, options)
  try {
    return (await response.json()) as T
  } catch {
    throw new ApiError(unavailableText, response.status)
  }
}

function toast(message: string): void {
  ElMessage({ type: 'error', message, grouping: true, showClose: true })
}

/**
 * The one error toast of the application. A failure for want of the service waits for the health
 * check: when the service is gone the offline banner says so once, instead of a toast per request.
 */
export function showError(error: unknown): void {
  const message = error instanceof Error && error.message !== '' ? error.message : failedText
  if (!isUnreachable(error) || connection === null) {
    toast(message)
    return
  }
  void connection.lost().then((answers) => {
    if (answers) toast(message)
  })
}
