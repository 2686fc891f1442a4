// The form controls that pages build a frame after their rows, as components that load on first
// use: the select from its own chunk, the rest from the form controls chunk.
import { defineAsyncComponent } from 'vue'

const controls = () => import('./form_controls')

export const OptionSelect = defineAsyncComponent(() => import('./OptionSelect.vue'))
export const ElInput = defineAsyncComponent(() => controls().then((m) => m.ElInput))
export const ElPagination = defineAsyncComponent(() => controls().then((m) => m.ElPagination))
export const ElProgress = defineAsyncComponent(() => controls().then((m) => m.ElProgress))
export const ElRadioButton = defineAsyncComponent(() => controls().then((m) => m.ElRadioButton))
export const ElRadioGroup = defineAsyncComponent(() => controls().then((m) => m.ElRadioGroup))
export const ElTooltip = defineAsyncComponent(() => controls().then((m) => m.ElTooltip))
