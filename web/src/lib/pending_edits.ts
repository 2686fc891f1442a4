// A long description is reported to the form after a pause in typing rather than on every
// keystroke: turning a whole document into HTML takes longer than a keystroke may. Whoever reads
// the form (save, the leave guards, the unsaved-changes mark on leaving) flushes what is pending.
import type { InjectionKey } from 'vue'

export interface PendingEdits {
  /** Registers an editor's flush while it holds an unreported change. */
  add(flush: () => void): void
  remove(flush: () => void): void
  /** Reports every pending change now. */
  flush(): void
}

export function pendingEdits(): PendingEdits {
  const waiting = new Set<() => void>()
  return {
    add: (flush) => void waiting.add(flush),
    remove: (flush) => void waiting.delete(flush),
    flush() {
      for (const flush of [...waiting]) flush()
      waiting.clear()
    },
  }
}

export const pendingEditsKey: InjectionKey<PendingEdits> = Symbol('pendingEdits')

/** Documents up to this size (ProseMirror positions) are reported at once. */
export const immediateReportSize = 20000
/** The pause after which a long document's change is reported. */
export const reportDelayMs = 300
