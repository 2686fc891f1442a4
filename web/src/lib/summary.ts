// The one-line summary of a requirement shown in the list.

export interface SummarySection {
  is_default?: boolean
  is_summary?: boolean
  content_text?: string
}

/**
 * The summary section's lines, or the first two lines of the default section, each with its
 * white space collapsed, joined by a blank; "—" when nothing is left.
 */
export function rowSummary(sections: readonly SummarySection[]): string {
  const summary = sections.find((s) => s.is_summary)
  const section = summary ?? sections.find((s) => s.is_default)
  const lines = (section?.content_text ?? '')
    .split(/\r\n|\r|\n/)
    .map((line) => line.replace(/\s+/g, ' ').trim())
    .filter((line) => line !== '')
  const text = (summary ? lines : lines.slice(0, 2)).join(' ')
  return text === '' ? '—' : text
}
