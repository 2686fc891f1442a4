import { afterEach, describe, expect, it, vi } from 'vitest'
import { api, ApiError } from '@/api/client'
import { dispositionFilename } from '@/api/requirements'
import { latest } from '@/lib/latest'
import { randomKey } from '@/lib/random_key'

vi.mock('element-plus', () => ({ ElMessage: vi.fn() }))
vi.mock('element-plus/es/components/message/style/css', () => ({}))

function answer(status: number, body: string) {
  vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status })))
}

afterEach(() => vi.unstubAllGlobals())

describe('API caller', () => {
  it.each([
    ['the envelope message', 409, '{"code":"conflict","message":"需求不存在或已被更新，请刷新后重试"}', '需求不存在或已被更新，请刷新后重试'],
    ['a body that is not JSON', 503, 'Service Unavailable', '服务暂不可用，请重试'],
    ['JSON without a message', 500, '{"code":"internal"}', '服务暂不可用，请重试'],
    ['an empty body', 502, '', '服务暂不可用，请重试'],
  ])('a failure carries %s', async (_name, status, body, message) => {
    answer(status, body)
    const failure = await api('/x').catch((e: unknown) => e)
    expect(failure).toBeInstanceOf(ApiError)
    expect((failure as ApiError).message).toBe(message)
    expect((failure as ApiError).status).toBe(status)
  })

  it('sends JSON bodies with their type, form data without', async () => {
    const fetch = vi.fn(async () => new Response('{"ok":true}', { status: 200 }))
    vi.stubGlobal('fetch', fetch)
    expect(await api('/requirements/1/status', { method: 'PATCH', body: { status: 'inactive' } })).toEqual({ ok: true })
    expect(fetch).toHaveBeenLastCalledWith('/api/v1/requirements/1/status', expect.objectContaining({ headers: { 'Content-Type': 'application/json' }, body: '{"status":"inactive"}' }))
    await api('/documents', { method: 'POST', body: new FormData() })
    expect((fetch.mock.lastCall as unknown as [string, RequestInit])[1].headers).toBeUndefined()
  })

  it('an unreachable service is a failure with the fixed text', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))))
    await expect(api('/config')).rejects.toThrow('服务暂不可用，请重试')
  })
})

describe('export file name', () => {
  it.each([
    ['attachment; filename="fenra-requirements-20260105-143012.xlsx"', 'fenra-requirements-20260105-143012.xlsx'],
    ['attachment', null],
    [null, null],
    ['attachment; filename=plain.xlsx', null],
  ])('%s', (header, expected) => {
    expect(dispositionFilename(header)).toBe(expected)
  })
})

describe('latest answer', () => {
  it('only the newest ticket is current', () => {
    const l = latest()
    const first = l.next()
    expect(first()).toBe(true)
    const second = l.next()
    expect(first()).toBe(false)
    expect(second()).toBe(true)
  })
})

describe('random key', () => {
  it('is 32 lower-case hex digits and differs each time', () => {
    const a = randomKey()
    expect(a).toMatch(/^[0-9a-f]{32}$/)
    expect(randomKey()).not.toBe(a)
  })
})
