// The six colour themes and the CSS variables each one sets on the document root.
import { mix } from './color'

export interface Theme {
  id: string
  name: string
  primary: string
  sidebar: string
}

export const themes: readonly Theme[] = [
  { id: 'teal', name: '湖水青', primary: '#087f80', sidebar: '#173c52' },
  { id: 'blue', name: '晴空蓝', primary: '#2563c4', sidebar: '#183454' },
  { id: 'violet', name: '鸢尾紫', primary: '#7850b5', sidebar: '#35264f' },
  { id: 'green', name: '松林绿', primary: '#31764f', sidebar: '#223f32' },
  { id: 'rose', name: '蔷薇红', primary: '#b64369', sidebar: '#502c3c' },
  { id: 'amber', name: '琥珀橙', primary: '#a96515', sidebar: '#493722' },
]

export const defaultThemeId = 'teal'

export function findTheme(id: string): Theme {
  return themes.find((t) => t.id === id) ?? themes[0]
}

/** The variables derived from a theme's two colours, by name. */
export function themeVariables(theme: Theme): Record<string, string> {
  const { primary, sidebar } = theme
  return {
    '--k-accent': primary,
    '--k-ink': sidebar,
    '--k-page-bg': mix(primary, 'white', 0.96),
    '--k-accent-soft': mix(primary, 'white', 0.92),
    '--k-accent-border': mix(primary, 'white', 0.7),
    '--k-accent-bright': mix(primary, 'white', 0.5),
    '--k-sidebar': sidebar,
    '--k-sidebar-hover': mix(sidebar, 'white', 0.06),
    '--k-sidebar-active': mix(sidebar, 'white', 0.12),
    '--k-sidebar-text': mix(sidebar, 'white', 0.8),
    '--k-sidebar-muted': mix(sidebar, 'white', 0.6),
    '--k-sidebar-border': mix(sidebar, 'white', 0.2),
    '--el-color-primary': primary,
    '--el-color-primary-dark-2': mix(primary, 'black', 0.2),
    '--el-color-primary-light-3': mix(primary, 'white', 0.3),
    '--el-color-primary-light-5': mix(primary, 'white', 0.5),
    '--el-color-primary-light-7': mix(primary, 'white', 0.7),
    '--el-color-primary-light-8': mix(primary, 'white', 0.8),
    '--el-color-primary-light-9': mix(primary, 'white', 0.9),
  }
}

/** Sets the root's theme attribute and the theme's variables. */
export function applyTheme(root: HTMLElement, theme: Theme): void {
  root.setAttribute('data-theme', theme.id)
  for (const [name, value] of Object.entries(themeVariables(theme))) root.style.setProperty(name, value)
}
