// How a requirement is named in the navigation aids and when its instants are shown.

export interface RequirementRef {
  requirement_code: string
  name: string
  status?: string
}

/** Code and name joined by " · ", as the navigator shows the edited requirement. */
export function requirementLabel(r: RequirementRef): string {
  return `${r.requirement_code} · ${r.name}`
}

/** An entry of the navigator's search: inactive requirements say so. */
export function optionLabel(r: RequirementRef): string {
  return r.status === 'inactive' ? `${requirementLabel(r)}（失效）` : requirementLabel(r)
}

/**
 * An instant of the service (RFC 3339, UTC) in the zh-CN form, in the business time zone.
 * A time zone the browser does not know falls back to the browser's own; text that is not an
 * instant is shown as it stands.
 */
export function formatInstant(instant: string, timeZone: string): string {
  const date = new Date(instant)
  if (Number.isNaN(date.getTime())) return instant
  const options: Intl.DateTimeFormatOptions = { hour12: false }
  try {
    return date.toLocaleString('zh-CN', { ...options, timeZone })
  } catch {
    return date.toLocaleString('zh-CN', options)
  }
}
