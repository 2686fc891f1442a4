import { effectScope } from 'vue'
import type { RouteLocationNormalized } from 'vue-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useUnsavedGuard, type UnsavedGuardOptions } from '@/composables/useUnsavedGuard'

const registered = vi.hoisted(() => ({ leave: [] as unknown[], update: [] as unknown[] }))
vi.mock('vue-router', () => ({
  onBeforeRouteLeave: (g: unknown) => registered.leave.push(g),
  onBeforeRouteUpdate: (g: unknown) => registered.update.push(g),
}))

const to = (name: string) => ({ name }) as RouteLocationNormalized
const toEditor = to('edit')
const toList = to('list')

// An editor's state as the guard sees it; each case changes what it needs.
function editor(overrides: Partial<UnsavedGuardOptions> = {}) {
  const calls: string[] = []
  const options: UnsavedGuardOptions = {
    flush: () => calls.push('flush'),
    dirty: () => true,
    settled: () => false,
    busy: () => false,
    isSwitch: (target) => target.name === 'edit',
    save: async () => (calls.push('save'), true),
    confirmLeave: async () => (calls.push('confirm'), true),
    ...overrides,
  }
  const scope = effectScope()
  const guard = scope.run(() => useUnsavedGuard(options))!
  return { guard, calls, scope }
}

// The unload event as the browser hands it in.
function unloadEvent() {
  const event = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent
  Object.defineProperty(event, 'returnValue', { writable: true, value: undefined })
  return event
}

beforeEach(() => {
  registered.leave.length = 0
  registered.update.length = 0
  vi.stubGlobal('window', new EventTarget())
})
afterEach(() => vi.unstubAllGlobals())

describe('unsaved-changes guard', () => {
  it('guards both leaving and moving to another requirement with one check', () => {
    const { guard } = editor()
    expect(registered.leave).toEqual([guard.guard])
    expect(registered.update).toEqual([guard.guard])
  })

  it.each<[string, Partial<UnsavedGuardOptions>, RouteLocationNormalized, boolean, string[]]>([
    ['clean: leaves without asking', { dirty: () => false }, toList, true, ['flush']],
    ['dirty: leaves after the confirm', {}, toList, true, ['flush', 'confirm']],
    ['dirty: stays when the confirm is declined', { confirmLeave: async () => false }, toList, false, ['flush']],
    ['saved for good: leaves without looking', { settled: () => true }, toList, true, []],
    ['busy: stays without asking', { busy: () => true }, toList, false, []],
    ['clean switch: goes without asking', { dirty: () => false }, toEditor, true, ['flush']],
  ])('%s', async (_name, overrides, target, allowed, calls) => {
    const e = editor(overrides)
    expect(await e.guard.guard(target)).toBe(allowed)
    expect(e.calls).toEqual(calls)
    expect(e.guard.choiceOpen.value).toBe(false)
  })

  it.each([
    ['取消 stays', 'cancel', true, false, []],
    ['放弃修改并切换 goes without saving', 'discard', true, true, []],
    ['保存并切换 goes once saved', 'save', true, true, ['save']],
    ['保存并切换 stays when the save fails', 'save', false, false, ['save']],
  ] as const)('a dirty switch asks: %s', async (_name, choice, saves, allowed, saved) => {
    let finishSave!: (ok: boolean) => void
    const e = editor({ save: () => (e.calls.push('save'), new Promise<boolean>((done) => (finishSave = done))) })
    const answer = e.guard.guard(toEditor)
    await Promise.resolve()
    expect(e.guard.choiceOpen.value).toBe(true)
    // While the choice is open, a second move is held back.
    expect(await e.guard.guard(toList)).toBe(false)
    e.calls.length = 0
    e.guard.choose(choice)
    expect(e.guard.choiceOpen.value).toBe(false)
    if (choice === 'save') {
      expect(e.guard.savingThenSwitching.value).toBe(true)
      finishSave(saves)
    }
    expect(await answer).toBe(allowed)
    expect(e.calls).toEqual(saved)
    expect(e.guard.savingThenSwitching.value).toBe(false)
    // Answered once: a late second answer changes nothing.
    e.guard.choose('discard')
    expect(e.calls).toEqual(saved)
  })

  it.each<[string, Partial<UnsavedGuardOptions>, boolean]>([
    ['dirty', {}, true],
    ['clean', { dirty: () => false }, false],
    ['saved for good', { settled: () => true }, false],
  ])('closing the tab warns only when %s changes would be lost', (_name, overrides, warns) => {
    const e = editor(overrides)
    const event = unloadEvent()
    window.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(warns)
    expect(event.returnValue).toBe(warns ? '' : undefined)
    expect(e.calls).toEqual(['flush'])
  })

  it('stops warning once the screen is gone', () => {
    const e = editor()
    e.scope.stop()
    const event = unloadEvent()
    window.dispatchEvent(event)
    expect(event.defaultPrevented).toBe(false)
    expect(e.calls).toEqual([])
  })
})
