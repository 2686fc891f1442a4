// Keeps unsaved changes from being lost: leaving the page asks first, switching to another
// requirement offers 保存并切换 / 放弃修改并切换 / 取消, and closing the tab warns.
import { onScopeDispose, ref, type Ref } from 'vue'
import { onBeforeRouteLeave, onBeforeRouteUpdate, type RouteLocationNormalized } from 'vue-router'

export type Choice = 'cancel' | 'discard' | 'save'

export interface UnsavedGuardOptions {
  /** Brings edits still held by the controls into the form. */
  flush: () => void
  /** True while the form differs from what was read or saved. */
  dirty: () => boolean
  /** True once the form was saved for good (a created requirement): leaving needs no question. */
  settled: () => boolean
  /** True while a save, upload or load runs: the user stays. */
  busy: () => boolean
  /** True for a move to another requirement, which gets the three-way choice. */
  isSwitch: (to: RouteLocationNormalized) => boolean
  /** Saves before the switch; true when the save went through. */
  save: () => Promise<boolean>
  /** Asks whether to leave and drop the changes; true to leave. */
  confirmLeave: () => Promise<boolean>
}

export interface UnsavedGuard {
  /** The three-way choice is open (the dialog shows while it is). */
  choiceOpen: Ref<boolean>
  /** The choice was 保存并切换 and the save runs. */
  savingThenSwitching: Ref<boolean>
  /** Answers the open choice; nothing when none is open. */
  choose(choice: Choice): void
  /** The route guard: true when the move may go ahead. */
  guard(to: RouteLocationNormalized): Promise<boolean>
}

export function useUnsavedGuard(options: UnsavedGuardOptions): UnsavedGuard {
  const choiceOpen = ref(false)
  const savingThenSwitching = ref(false)
  let answerChoice: ((choice: Choice) => void) | null = null

  /** True when the switch may go ahead. */
  function askChoice(): Promise<boolean> {
    choiceOpen.value = true
    return new Promise<boolean>((resolve) => {
      answerChoice = async (choice) => {
        answerChoice = null
        choiceOpen.value = false
        if (choice !== 'save') {
          resolve(choice === 'discard')
          return
        }
        savingThenSwitching.value = true
        try {
          resolve(await options.save())
        } finally {
          savingThenSwitching.value = false
        }
      }
    })
  }

  function choose(choice: Choice) {
    answerChoice?.(choice)
  }

  async function guard(to: RouteLocationNormalized): Promise<boolean> {
    if (options.settled()) return true
    if (options.busy() || choiceOpen.value) return false
    options.flush()
    if (!options.dirty()) return true
    if (options.isSwitch(to)) return askChoice()
    return options.confirmLeave()
  }

  function beforeUnload(event: BeforeUnloadEvent) {
    options.flush()
    if (!options.dirty() || options.settled()) return
    event.preventDefault()
    event.returnValue = ''
  }

  onBeforeRouteLeave(guard)
  onBeforeRouteUpdate(guard)
  window.addEventListener('beforeunload', beforeUnload)
  onScopeDispose(() => window.removeEventListener('beforeunload', beforeUnload))

  return { choiceOpen, savingThenSwitching, choose, guard }
}

/**
 * The question before leaving with unsaved changes (the `confirmLeave` of an editor): true to
 * leave. 继续编辑 is the box's main button and takes the focus, so Enter keeps the edits; 离开 is
 * marked as the destructive choice, and closing the box (Esc, ×, a click beside it) stays too.
 */
export async function confirmLeaveBox(): Promise<boolean> {
  const { ElMessageBox } = await import('@/components/message_box')
  return ElMessageBox.confirm('修改未保存，确定离开？', '放弃修改？', {
    type: 'warning',
    confirmButtonText: '继续编辑',
    cancelButtonText: '离开',
    cancelButtonType: 'danger',
    cancelButtonClass: 'is-plain',
    distinguishCancelAndClose: true,
  }).then(
    () => false,
    (action: unknown) => action === 'cancel',
  )
}
