// Where the user was: the last list view, the active requirement of the split view, and the
// keyword of the editor's own list.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useNavigationStore = defineStore('navigation', () => {
  const listPath = ref('/')
  const activeId = ref(0)
  const editorKeyword = ref<string | null>(null)
  return { listPath, activeId, editorKeyword }
})
