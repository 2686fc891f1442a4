// The pieces a text difference is drawn from: the old side (kept and deleted text), the new side
// (kept and inserted text) or both in one run, with long unchanged stretches shortened to their
// edges so that a one-word change in a long description stays readable.
import type { Segment } from '@/api/revisions'

export type DiffView = 'old' | 'new' | 'inline'

export type DiffPart = { op: Segment['op']; text: string } | { op: 'elided'; text: string; count: number }

/** Characters of unchanged text kept on each side of a change. */
export const contextChars = 80

function chars(text: string): string[] {
  return Array.from(text)
}

/**
 * The segments one view shows, neighbours of the same kind joined, empty ones dropped. On one
 * side, the blanks between two changed words count as changed too, so that a changed phrase
 * reads as one mark rather than a mark per word (the text itself stays the same).
 */
function visible(segments: readonly Segment[], view: DiffView): Segment[] {
  const shown = segments.filter((s) => s.text !== '' && !(view === 'old' && s.op === 'inserted') && !(view === 'new' && s.op === 'deleted'))
  const out: Segment[] = []
  shown.forEach((s, i) => {
    const bridged = view !== 'inline' && s.op === 'kept' && /^\s+$/.test(s.text) && i > 0 && shown[i - 1].op !== 'kept' && shown[i + 1]?.op === shown[i - 1].op
    const op = bridged ? shown[i - 1].op : s.op
    const last = out[out.length - 1]
    if (last && last.op === op) last.text += s.text
    else out.push({ op, text: s.text })
  })
  return out
}

/**
 * The parts of one view. An unchanged stretch longer than twice the context keeps `context`
 * characters next to each change around an elided middle (counted in characters); at the start
 * or end of the text only the side next to a change is kept. A text without changes is shown whole.
 */
export function diffParts(segments: readonly Segment[], view: DiffView, context = contextChars): DiffPart[] {
  const shown = visible(segments, view)
  if (shown.every((s) => s.op === 'kept')) return shown
  const parts: DiffPart[] = []
  shown.forEach((s, i) => {
    const text = chars(s.text)
    const head = i === 0 ? 0 : context
    const tail = i === shown.length - 1 ? 0 : context
    if (s.op !== 'kept' || text.length <= head + tail + 1) {
      parts.push(s)
      return
    }
    if (head > 0) parts.push({ op: 'kept', text: text.slice(0, head).join('') })
    parts.push({ op: 'elided', text: '…', count: text.length - head - tail })
    if (tail > 0) parts.push({ op: 'kept', text: text.slice(text.length - tail).join('') })
  })
  return parts
}

/** Whether the segments change the text at all (a section may change its formatting alone). */
export function textChanged(segments: readonly Segment[]): boolean {
  return segments.some((s) => s.op !== 'kept' && s.text !== '')
}
