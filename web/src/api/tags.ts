import { api } from './client'
import type { TagItem } from './types'

export type TagNamespace = 'requirement' | 'section'

export function listTags(namespace: TagNamespace): Promise<TagItem[]> {
  return api<TagItem[]>(`/tags?namespace=${namespace}`)
}
