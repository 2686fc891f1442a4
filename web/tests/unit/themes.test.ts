import { describe, expect, it } from 'vitest'
import { mix } from '@/lib/color'
import { findTheme, themes, themeVariables } from '@/lib/themes'

describe('colour mixing', () => {
  it.each([
    ['toward white', '#087f80', 'white', 0.96, '#f5fafa'],
    ['toward black', '#087f80', 'black', 0.2, '#066666'],
    ['fraction 0 keeps the colour', '#2563c4', 'white', 0, '#2563c4'],
    ['fraction 1 gives the target', '#2563c4', 'black', 1, '#000000'],
    // 0x17: 23 × 0.94 + 255 × 0.06 = 36.92 → 37 (0x25), rounded up; 0x52: 92.38 → 92 (0x5c), rounded down
    ['channels are rounded', '#173c52', 'white', 0.06, '#25485c'],
  ] as const)('%s', (_name, colour, toward, f, expected) => {
    expect(mix(colour, toward, f)).toBe(expected)
  })

  it('refuses anything but #rrggbb', () => {
    expect(() => mix('teal', 'white', 0.5)).toThrow()
  })
})

describe('theme variables', () => {
  it('teal sets the fixed fractions on the page and the component library', () => {
    const v = themeVariables(findTheme('teal'))
    expect(v).toMatchObject({
      '--k-accent': '#087f80',
      '--k-ink': '#173c52',
      '--k-page-bg': mix('#087f80', 'white', 0.96),
      '--k-accent-soft': mix('#087f80', 'white', 0.92),
      '--k-accent-border': mix('#087f80', 'white', 0.7),
      '--k-accent-bright': mix('#087f80', 'white', 0.5),
      '--k-sidebar-hover': mix('#173c52', 'white', 0.06),
      '--k-sidebar-active': mix('#173c52', 'white', 0.12),
      '--k-sidebar-text': mix('#173c52', 'white', 0.8),
      '--k-sidebar-muted': mix('#173c52', 'white', 0.6),
      '--k-sidebar-border': mix('#173c52', 'white', 0.2),
      '--el-color-primary': '#087f80',
      '--el-color-primary-dark-2': mix('#087f80', 'black', 0.2),
      '--el-color-primary-light-3': mix('#087f80', 'white', 0.3),
      '--el-color-primary-light-5': mix('#087f80', 'white', 0.5),
      '--el-color-primary-light-7': mix('#087f80', 'white', 0.7),
      '--el-color-primary-light-8': mix('#087f80', 'white', 0.8),
      '--el-color-primary-light-9': mix('#087f80', 'white', 0.9),
    })
  })

  it('has the six themes and falls back to teal for an unknown ID', () => {
    expect(themes.map((t) => t.id)).toEqual(['teal', 'blue', 'violet', 'green', 'rose', 'amber'])
    expect(findTheme('purple').id).toBe('teal')
  })
})
