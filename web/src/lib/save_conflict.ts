// What the editor's form becomes when the user saves their edits over a version saved meanwhile.
import type { DraftComparison } from '@/api/revisions'
import type { EditorForm } from '@/lib/editor_form'

/**
 * Makes the form a save on top of the version the comparison was made against: that version's
 * number, and the sections the other save removed go back as new ones, since their ids are gone
 * and the service refuses an id the requirement no longer has.
 */
export function onTopOf(form: EditorForm, comparison: DraftComparison): void {
  const gone = new Set(comparison.sections.filter((s) => s.change === 'added' && s.section_id > 0).map((s) => s.section_id))
  form.version = comparison.from.version
  for (const s of form.sections) if (gone.has(s.id)) s.id = 0
}
