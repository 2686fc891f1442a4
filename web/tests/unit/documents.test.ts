import { afterEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/api/client'
import { loadPreview } from '@/api/documents'
import type { RequirementDocument } from '@/api/types'
import { uploadQueue } from '@/lib/upload_queue'

vi.mock('element-plus', () => ({ ElMessage: vi.fn() }))
vi.mock('element-plus/es/components/message/style/css', () => ({}))

afterEach(() => vi.unstubAllGlobals())

const doc = (name: string) => ({ id: 7, original_name: name }) as RequirementDocument
const file = (name: string, size: number) => new File([new Uint8Array(size)], name)

describe('preview request', () => {
  it.each([
    ['a PDF is only checked', 'plan.PDF', 'HEAD', 200, '', { kind: 'pdf' }],
    ['text is fetched', 'a.txt', 'GET', 200, '{"kind":"text","text":"x"}', { kind: 'text', text: 'x' }],
    ['markdown is fetched', 'a.Md', 'GET', 200, '{"kind":"markdown","html":"<p>x</p>"}', { kind: 'markdown', html: '<p>x</p>' }],
  ])('%s', async (_name, name, method, status, body, expected) => {
    const fetch = vi.fn(async () => new Response(body, { status }))
    vi.stubGlobal('fetch', fetch)
    expect(await loadPreview(doc(name))).toEqual(expected)
    expect(fetch).toHaveBeenCalledWith('/api/v1/documents/7/preview', expect.objectContaining({ method }))
  })

  it.each([
    ['a missing PDF', 'plan.pdf', 404, '', '文件不存在、已过期或已被删除'],
    ['a PDF that fails otherwise', 'plan.pdf', 500, '', '预览加载失败，请重试或下载后查看'],
    ['a refused text: the service says why', 'big.txt', 413, '{"code":"preview_too_large","message":"文本超过 1 MB，暂不支持预览，请下载后查看"}', '文本超过 1 MB，暂不支持预览，请下载后查看'],
    ['a missing text with its envelope', 'a.md', 404, '{"code":"not_found","message":"记录不存在"}', '记录不存在'],
    ['a missing text without an envelope', 'a.md', 404, 'Not Found', '文件不存在、已过期或已被删除'],
    ['a text that fails without an envelope', 'a.txt', 502, 'Bad Gateway', '预览加载失败，请重试或下载后查看'],
  ])('%s', async (_name, name, status, body, message) => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status })))
    const failure = await loadPreview(doc(name)).catch((e: unknown) => e)
    expect(failure).toBeInstanceOf(ApiError)
    expect((failure as ApiError).message).toBe(message)
  })

  it('an unreachable service fails with the caller text; a cancelled request stays a cancellation', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))))
    await expect(loadPreview(doc('a.txt'))).rejects.toThrow('服务暂不可用，请重试')
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new DOMException('aborted', 'AbortError'))))
    await expect(loadPreview(doc('a.txt'))).rejects.toMatchObject({ name: 'AbortError' })
  })
})

describe('upload queue', () => {
  // An uploader whose answers the test releases one by one.
  function harness(max = 100) {
    const sent: string[] = []
    const pending: { resolve: () => void; reject: (e: unknown) => void; progress: (s: number, t: number) => void }[] = []
    const finished = vi.fn()
    const queue = uploadQueue({
      maxBytes: () => max,
      upload: (f, progress) =>
        new Promise<void>((resolve, reject) => {
          sent.push(f.name)
          pending.push({ resolve, reject, progress })
        }),
      finished,
    })
    const settle = async (how: 'ok' | unknown) => {
      const next = pending.shift()!
      if (how === 'ok') next.resolve()
      else next.reject(how)
      await new Promise((r) => setTimeout(r, 0))
    }
    const statuses = () => queue.state.lines.map((l) => `${l.file.name}：${l.status}${l.failed ? ' !' : ''}`)
    return { queue, sent, pending, finished, settle, statuses }
  }

  it('sends one file after another; a file over the limit fails without a request and the rest go on', async () => {
    const h = harness()
    h.queue.add([file('a.txt', 10), file('b.pdf', 101), file('c.md', 100)])
    expect(h.statuses()).toEqual(['a.txt：上传中', 'b.pdf：等待上传', 'c.md：等待上传'])
    expect(h.queue.busy.value).toBe(true)
    h.pending[0].progress(5, 10)
    expect(h.queue.state.lines[0].progress).toBe(50)
    await h.settle('ok')
    expect(h.statuses()).toEqual(['a.txt：上传成功', 'b.pdf：文件超过大小限制 !', 'c.md：上传中'])
    expect(h.queue.state.lines[0].progress).toBeNull()
    expect(h.finished).not.toHaveBeenCalled()
    await h.settle('ok')
    expect(h.sent).toEqual(['a.txt', 'c.md'])
    expect(h.statuses()).toEqual(['a.txt：上传成功', 'b.pdf：文件超过大小限制 !', 'c.md：上传成功'])
    expect(h.finished).toHaveBeenCalledTimes(1)
    expect(h.queue.busy.value).toBe(false)
  })

  it.each([
    ['the service message', new ApiError('文件内容与扩展名不匹配，或文件格式不正确', 422), '文件内容与扩展名不匹配，或文件格式不正确'],
    ['the fallback for a failure without text', new Error(''), '上传失败'],
  ])('a failed line shows %s and can be sent again', async (_name, error, text) => {
    const h = harness()
    h.queue.add([file('a.txt', 10), file('b.txt', 10)])
    await h.settle(error)
    await h.settle('ok')
    expect(h.statuses()).toEqual([`a.txt：${text} !`, 'b.txt：上传成功'])
    h.queue.retry(h.queue.state.lines[0])
    expect(h.statuses()[0]).toBe('a.txt：上传中')
    await h.settle('ok')
    expect(h.sent).toEqual(['a.txt', 'b.txt', 'a.txt'])
    expect(h.statuses()).toEqual(['a.txt：上传成功', 'b.txt：上传成功'])
    expect(h.finished).toHaveBeenCalledTimes(2)
  })

  it('files picked while sending join the running queue; a later pick replaces finished lines', async () => {
    const h = harness()
    h.queue.add([file('a.txt', 1)])
    h.queue.add([file('b.txt', 1)])
    expect(h.statuses()).toEqual(['a.txt：上传中', 'b.txt：等待上传'])
    await h.settle('ok')
    await h.settle('ok')
    expect(h.finished).toHaveBeenCalledTimes(1)
    h.queue.add([file('c.txt', 1)])
    expect(h.statuses()).toEqual(['c.txt：上传中'])
  })
})
