// Documents: upload, the library listing and the per-document actions.
import { api } from './client'
import type { RequirementDocument } from './types'

export interface DocumentPage {
  items: RequirementDocument[]
  page: number
  total: number
}

export interface DocumentQuery {
  /** "management" for the file library's view; left out for the attachment dialog. */
  view?: 'management'
  q?: string
  /** "" for all, "true" retained only, "false" temporary only. */
  retained?: '' | 'true' | 'false'
  page: number
}

export interface UploadOptions {
  /** Keep the file in the library (the file library's uploads). */
  retain?: boolean
  signal?: AbortSignal
  /** Called as the request body goes out. */
  onProgress?: (sent: number, total: number) => void
}

/** Lists documents; empty query values are left out. */
export function listDocuments(query: DocumentQuery, signal?: AbortSignal): Promise<DocumentPage> {
  const params = new URLSearchParams()
  if (query.view) params.set('view', query.view)
  if (query.q) params.set('q', query.q)
  if (query.retained) params.set('retained', query.retained)
  params.set('page', String(query.page))
  return api<DocumentPage>('/documents?' + params.toString(), { signal })
}

/** Uploads one file in the form field "file". */
export function uploadDocument(file: File, options: UploadOptions = {}): Promise<RequirementDocument> {
  const body = new FormData()
  body.append('file', file)
  const path = options.retain ? '/documents?retain=true' : '/documents'
  return api<RequirementDocument>(path, { method: 'POST', body, signal: options.signal })
}

/** Whether the preview dialog can show a file of this name; others are only downloaded. */
export function isPreviewable(name: string): boolean {
  return /\.(txt|md|pdf)$/i.test(name)
}

/** The extension badge: the text after the last dot, upper-case. */
export function extensionBadge(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot >= 0 ? name.slice(dot + 1).toUpperCase() : ''
}

export const previewUnsupportedText = '此文件类型暂不支持预览，请下载后查看'
