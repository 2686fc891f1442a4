// The revision timeline's paging: pages appended in order, a version shown once even when new
// revisions shift the pages, a reload starting again from the newest.
import { describe, expect, it, vi } from 'vitest'
import type { Revision, RevisionPage } from '@/api/revisions'

const listRevisions = vi.fn<(id: number, page: number, pageSize: number) => Promise<RevisionPage>>()
vi.mock('@/api/revisions', () => ({ listRevisions: (...a: [number, number, number]) => listRevisions(...a) }))

const { useRevisionTimeline } = await import('@/composables/useRevisionTimeline')

const rev = (version: number): Revision => ({ version, recorded_at: '', actor: '', kind: 'saved', restored_from: null, unrecorded_before: null, changes: [] })
/** The service's pages of 2 over versions newest first. */
const answerFrom = (versions: number[]) => (_id: number, page: number, size: number) =>
  Promise.resolve({ items: versions.slice((page - 1) * size, page * size).map(rev), total: versions.length, page, page_size: size })

const shown = (t: { items: { value: Revision[] } }) => t.items.value.map((r) => r.version)

describe('revision timeline', () => {
  it('appends the next page and knows when all are shown', async () => {
    listRevisions.mockImplementation(answerFrom([5, 4, 3, 2, 1]))
    const t = useRevisionTimeline(() => 7, 2)
    await t.reload()
    expect([shown(t), t.hasMore.value]).toEqual([[5, 4], true])
    await t.more()
    await t.more()
    expect([shown(t), t.hasMore.value]).toEqual([[5, 4, 3, 2, 1], false])
    expect(listRevisions.mock.calls.map((c) => c.slice(0, 2))).toEqual([
      [7, 1],
      [7, 2],
      [7, 3],
    ])
  })

  it('does not repeat a version pushed onto the next page by a newer revision', async () => {
    listRevisions.mockImplementation(answerFrom([5, 4, 3]))
    const t = useRevisionTimeline(() => 7, 2)
    await t.reload()
    // Version 6 is recorded meanwhile: page 2 now holds 4 and 3.
    listRevisions.mockImplementation(answerFrom([6, 5, 4, 3]))
    await t.more()
    expect(shown(t)).toEqual([5, 4, 3])
    // A reload starts again from the newest.
    await t.reload()
    expect(shown(t)).toEqual([6, 5])
  })

  it('keeps what it showed when a page fails, with the failure to retry', async () => {
    listRevisions.mockImplementation(answerFrom([3, 2, 1]))
    const t = useRevisionTimeline(() => 7, 2)
    await t.reload()
    listRevisions.mockRejectedValueOnce(new Error('服务暂不可用，请重试'))
    await t.more()
    expect([shown(t), t.failure.value]).toEqual([[3, 2], '服务暂不可用，请重试'])
    await t.more()
    expect([shown(t), t.failure.value]).toEqual([[3, 2, 1], ''])
  })
})
