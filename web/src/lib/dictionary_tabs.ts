// The four dictionaries as the settings page shows them: tab name, store field, endpoint, help.
import type { DictResource } from '@/api/dictionaries'

export type DictField = 'domains' | 'platforms' | 'models' | 'types'

export interface DictionaryTab {
  label: string
  field: DictField
  resource: DictResource
  help: string
}

export const dictionaryTabs: readonly DictionaryTab[] = [
  { label: '功能域', field: 'domains', resource: 'functional-domains', help: '功能域编码用于生成需求编号，创建后保持不变。' },
  { label: '平台', field: 'platforms', resource: 'platforms', help: '预设需求支持的平台，登记时可多选。' },
  { label: '机型', field: 'models', resource: 'models', help: '预设产品机型，独立于平台进行维护。' },
  { label: '需求类型', field: 'types', resource: 'requirement-types', help: '维护需求类型。停用项仍保留在已有需求中。' },
]

/** Only functional domains take their code from the user; the service makes the others. */
export function userCode(tab: DictionaryTab): boolean {
  return tab.field === 'domains'
}
