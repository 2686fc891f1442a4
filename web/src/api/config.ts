import { api } from './client'
import type { Config } from './types'

export function getConfig(): Promise<Config> {
  return api<Config>('/config')
}
