// The support-scope lines of a requirement ("所有平台", names, or a fallback).
interface Named {
  name: string
}

export function scopeLine(scope: string, entries: readonly Named[], allText: string, noneText: string): string {
  if (scope === 'all') return allText
  if (entries.length > 0) return entries.map((e) => e.name).join(' / ')
  return noneText
}
