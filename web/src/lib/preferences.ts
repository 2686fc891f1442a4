// Display preferences as kept in local storage; anything unreadable reads as the defaults.
import { defaultThemeId, themes } from './themes'

export const preferencesKey = 'kestrum.preferences'

export type ListMode = 'list' | 'split'

export interface Preferences {
  listMode: ListMode
  theme: string
}

export function defaultPreferences(): Preferences {
  return { listMode: 'list', theme: defaultThemeId }
}

/** Reads a stored record; each key falls back to its default on its own. */
export function parsePreferences(raw: string | null): Preferences {
  const prefs = defaultPreferences()
  if (raw === null) return prefs
  let stored: unknown
  try {
    stored = JSON.parse(raw)
  } catch {
    return prefs
  }
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return prefs
  const record = stored as Record<string, unknown>
  if (record.listMode === 'list' || record.listMode === 'split') prefs.listMode = record.listMode
  if (typeof record.theme === 'string' && themes.some((t) => t.id === record.theme)) prefs.theme = record.theme
  return prefs
}
