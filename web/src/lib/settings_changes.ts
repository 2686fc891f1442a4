// How the lines of an import plan read in the preview dialog.

const actionTexts: Record<string, string> = { created: '新增', updated: '更新', unchanged: '不变' }

/** The action in words; a value this client does not know is shown as it came. */
export function actionText(action: string): string {
  return Object.hasOwn(actionTexts, action) ? actionTexts[action] : action
}

/** "原名称：…" when an updated entry had another name, else empty. */
export function previousNameNote(change: { name: string; previous_name?: string }): string {
  const previous = change.previous_name ?? ''
  return previous !== '' && previous !== change.name ? `原名称：${previous}` : ''
}
