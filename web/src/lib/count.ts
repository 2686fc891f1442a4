// Counts as the screens show them.

/** Shown for a count that is not known: not read yet, or its read failed. */
export const unknownCount = '—'

/** The count, or the dash while it is not known: a 0 there would say something untrue. */
export function shownCount(total: number, known: boolean): string {
  return known ? String(total) : unknownCount
}
