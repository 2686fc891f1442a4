// The reference data shared by every page: the four dictionaries and the service configuration.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { getConfig } from '@/api/config'
import { listDicts } from '@/api/dictionaries'
import type { Config, Dict } from '@/api/types'
import { latest } from '@/lib/latest'

export function defaultConfig(): Config {
  return {
    app_name: 'Vantrel',
    app_version: '',
    today: '',
    timezone: 'Asia/Shanghai',
    max_file_bytes: 52428800,
    max_documents: 20,
    export_limit: 10000,
  }
}

export const useReferenceStore = defineStore('reference', () => {
  const domains = ref<Dict[]>([])
  const platforms = ref<Dict[]>([])
  const models = ref<Dict[]>([])
  const types = ref<Dict[]>([])
  const config = ref<Config>(defaultConfig())
  const ready = ref(false)
  const loads = latest()

  /** The start-up requests, in parallel; a failure leaves the store as it was and is thrown. */
  async function load(): Promise<void> {
    const isCurrent = loads.next()
    const answers = await Promise.all([
      listDicts('functional-domains'),
      listDicts('platforms'),
      listDicts('models'),
      listDicts('requirement-types'),
      getConfig(),
    ])
    if (!isCurrent()) return
    ;[domains.value, platforms.value, models.value, types.value, config.value] = answers
    ready.value = true
  }

  return { domains, platforms, models, types, config, ready, load }
})
