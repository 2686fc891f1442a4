// Documents: upload, the library listing and the per-document actions.
import { api, apiBase, ApiError, failureOf, send, unavailableText } from './client'
import type { RequirementDocument, TextPreview } from './types'
import { fileSha256Hex } from '@/lib/sha256'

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

/** One requirement that links a document. */
export interface DocumentReference {
  id: number
  requirement_code: string
  name: string
}

export interface ReferencePage {
  items: DocumentReference[]
  page: number
  total: number
}

export interface DeleteAnswer {
  ok: boolean
  cleanup_pending: boolean
  message: string
}

/** What the preview endpoint gave: a PDF to show in a frame, or the text kinds. */
export type PreviewAnswer = { kind: 'pdf' } | TextPreview

/** The file types an upload is offered (the picker's filter), for the file library and the editor alike. */
export const acceptedExtensions = '.pdf,.doc,.docx,.xls,.xlsx,.txt,.md,.png,.jpg,.jpeg'

export const previewUnsupportedText = '此文件类型暂不支持预览，请下载后查看'
export const previewMissingText = '文件不存在、已过期或已被删除'
export const previewFailedText = '预览加载失败，请重试或下载后查看'

export const downloadUrl = (id: number) => `${apiBase}/documents/${id}/download`
export const previewUrl = (id: number) => `${apiBase}/documents/${id}/preview`

/** What the file library asks for when it opens. */
export const libraryFirstPage: DocumentQuery = { view: 'management', q: '', retained: '', page: 1 }

/** The API path listing documents; empty query values are left out. */
export function documentsPath(query: DocumentQuery): string {
  const params = new URLSearchParams()
  if (query.view) params.set('view', query.view)
  if (query.q) params.set('q', query.q)
  if (query.retained) params.set('retained', query.retained)
  params.set('page', String(query.page))
  return '/documents?' + params.toString()
}

export function listDocuments(query: DocumentQuery, signal?: AbortSignal): Promise<DocumentPage> {
  return api<DocumentPage>(documentsPath(query), { signal })
}

/**
 * Uploads one file in the form field "file". It goes through XMLHttpRequest, the only browser
 * call that reports upload progress; failures read as those of the API caller.
 */
export function uploadDocument(file: File, options: UploadOptions = {}): Promise<RequirementDocument> {
  const body = new FormData()
  body.append('file', file)
  const path = options.retain ? '/documents?retain=true' : '/documents'
  const { signal, onProgress } = options
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new DOMException('The upload was aborted', 'AbortError'))
      return
    }
    const xhr = new XMLHttpRequest()
    const abort = () => xhr.abort()
    const settle = () => signal?.removeEventListener('abort', abort)
    signal?.addEventListener('abort', abort)
    if (onProgress) xhr.upload.addEventListener('progress', (e) => onProgress(e.loaded, e.lengthComputable ? e.total : file.size))
    xhr.addEventListener('load', () => {
      settle()
      if (xhr.status >= 200 && xhr.status < 300) {
        try {
          resolve(JSON.parse(xhr.responseText) as RequirementDocument)
        } catch {
          reject(new ApiError(unavailableText, xhr.status))
        }
        return
      }
      if (xhr.status < 400 || xhr.status > 599) {
        reject(new ApiError(unavailableText, xhr.status))
        return
      }
      // The answer as a Response, so that the envelope is read exactly as for every other call.
      void failureOf(new Response(xhr.responseText, { status: xhr.status })).then(reject)
    })
    xhr.addEventListener('error', () => {
      settle()
      reject(new ApiError(unavailableText, 0))
    })
    xhr.addEventListener('abort', () => {
      settle()
      reject(new DOMException('The upload was aborted', 'AbortError'))
    })
    xhr.open('POST', apiBase + path)
    xhr.send(body)
  })
}

/**
 * The live files already in the library with this file's name, size and content, active ones
 * first; the file itself is not sent.
 */
export async function findSameDocuments(file: File, signal?: AbortSignal): Promise<RequirementDocument[]> {
  const params = new URLSearchParams({ name: file.name, size: String(file.size), sha256: await fileSha256Hex(file) })
  const answer = await api<{ items: RequirementDocument[] }>('/documents/matches?' + params.toString(), { signal })
  return answer.items
}

/** Renames a document; the service keeps the extension unchanged. */
export function renameDocument(id: number, name: string): Promise<{ ok: boolean }> {
  return api(`/documents/${id}`, { method: 'PATCH', body: { original_name: name } })
}

/** Keeps a document in the library for good. */
export function retainDocument(id: number): Promise<{ ok: boolean }> {
  return api(`/documents/${id}`, { method: 'PATCH', body: { retained: true } })
}

export function deleteDocument(id: number): Promise<DeleteAnswer> {
  return api<DeleteAnswer>(`/documents/${id}`, { method: 'DELETE' })
}

/** The requirements that link a document, 20 to a page. */
export function documentReferences(id: number, page: number, signal?: AbortSignal): Promise<ReferencePage> {
  return api<ReferencePage>(`/documents/${id}/requirements?page=${page}`, { signal })
}

/** Whether the preview dialog can show a file of this name; others are only downloaded. */
export function isPreviewable(name: string): boolean {
  return /\.(txt|md|pdf)$/i.test(name)
}

export function isPdf(name: string): boolean {
  return /\.pdf$/i.test(name)
}

/**
 * Asks the preview endpoint about a document: a PDF is only checked (HEAD; the frame loads it),
 * the text kinds are fetched. A failure's text is the envelope's message, else 404's own text or
 * the general one.
 */
export async function loadPreview(doc: RequirementDocument, signal?: AbortSignal): Promise<PreviewAnswer> {
  const pdf = isPdf(doc.original_name)
  const response = await send(`/documents/${doc.id}/preview`, {
    method: pdf ? 'HEAD' : 'GET',
    signal,
    failureText: (status) => (status === 404 ? previewMissingText : previewFailedText),
  })
  if (pdf) return { kind: 'pdf' }
  try {
    return (await response.json()) as TextPreview
  } catch {
    throw new ApiError(previewFailedText, response.status)
  }
}

/** The extension badge: the text after the last dot, upper-case. */
export function extensionBadge(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot >= 0 ? name.slice(dot + 1).toUpperCase() : ''
}
