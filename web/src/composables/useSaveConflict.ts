// A save refused because another save came first. The form keeps what the user typed; the
// conflict remembers that it happened and, when asked, compares the form with the stored version,
// so that the user can keep editing, take the stored version, or save theirs on top of it.
import { ref, shallowRef } from 'vue'
import { compareDraft, type DraftComparison } from '@/api/revisions'
import { useLatestLoad } from '@/composables/useLatestLoad'
import type { SaveBody } from '@/lib/editor_form'

export const conflictFailedText = '无法比较两个版本，请重试'

export function useSaveConflict(id: () => number) {
  /** A save was refused for a newer version and the user has not settled it yet. */
  const pending = ref(false)
  const open = ref(false)
  const comparison = shallowRef<DraftComparison | null>(null)
  const { loading, failure, run, drop } = useLatestLoad({ clearFailureOnStart: true, failedText: conflictFailedText })
  let draft: SaveBody | null = null

  function refused(): void {
    pending.value = true
  }

  /** Opens the comparison of `body` (the form as it is now) with the current version. */
  function show(body: SaveBody): Promise<boolean> {
    draft = body
    comparison.value = null
    open.value = true
    return run(
      () => compareDraft(id(), body),
      (answer) => (comparison.value = answer),
    )
  }

  function retry(): void {
    if (draft) void show(draft)
  }

  function close(): void {
    open.value = false
    drop()
  }

  /** The form was read again or saved: nothing is left to compare. */
  function settle(): void {
    pending.value = false
    close()
  }

  return { pending, open, comparison, loading, failure, refused, show, retry, close, settle }
}
