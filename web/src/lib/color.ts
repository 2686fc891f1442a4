// Colour mixing for the themes: each channel moves toward white or black by a fraction.

export type Rgb = [number, number, number]

/** Parses "#rrggbb"; anything else is refused. */
export function parseHex(hex: string): Rgb {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex)
  if (!m) throw new Error(`not a #rrggbb colour: ${hex}`)
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)]
}

export function toHex(rgb: Rgb): string {
  return '#' + rgb.map((c) => c.toString(16).padStart(2, '0')).join('')
}

/** channel = round(channel × (1 − f) + target × f), target 255 (white) or 0 (black). */
export function mix(hex: string, toward: 'white' | 'black', f: number): string {
  const target = toward === 'white' ? 255 : 0
  const rgb = parseHex(hex).map((c) => Math.round(c * (1 - f) + target * f)) as Rgb
  return toHex(rgb)
}
