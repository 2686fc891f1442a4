// Display preferences, read once from local storage and written back on every change.
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { parsePreferences, preferencesKey, type ListMode } from '@/lib/preferences'
import { applyTheme, findTheme } from '@/lib/themes'

function readStored(): string | null {
  try {
    return localStorage.getItem(preferencesKey)
  } catch {
    return null
  }
}

export const usePreferencesStore = defineStore('preferences', () => {
  const initial = parsePreferences(readStored())
  const listMode = ref<ListMode>(initial.listMode)
  const theme = ref(initial.theme)

  watch([listMode, theme], () => {
    try {
      localStorage.setItem(preferencesKey, JSON.stringify({ listMode: listMode.value, theme: theme.value }))
    } catch {
      // storage full or forbidden: the preference still holds for this page
    }
  })
  watch(theme, (id) => applyTheme(document.documentElement, findTheme(id)), { immediate: true })

  return { listMode, theme }
})
