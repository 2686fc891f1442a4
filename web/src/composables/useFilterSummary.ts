// A stored or applied filter in words, with the names of today's dictionaries and tags; the tag
// lists are asked for only when the filter names tags.
import { computed, ref, watch, type ComputedRef } from 'vue'
import { listTags } from '@/api/tags'
import type { TagItem } from '@/api/types'
import { filterSummary, type NameOf, type StoredFilter } from '@/lib/baseline_text'
import type { IdKey } from '@/lib/filter'
import { useReferenceStore } from '@/stores/reference'

export function useFilterSummary(filter: () => StoredFilter | null | undefined): ComputedRef<string[]> {
  const reference = useReferenceStore()
  const requirementTags = ref<TagItem[] | null>(null)
  const sectionTags = ref<TagItem[] | null>(null)

  // A tag list that cannot be read leaves the ids standing as they are.
  watch(
    () => [(filter()?.tag_ids?.length ?? 0) > 0, (filter()?.section_tag_ids?.length ?? 0) > 0],
    async ([tags, sections]) => {
      if (tags && requirementTags.value === null) requirementTags.value = await listTags('requirement').catch(() => [])
      if (sections && sectionTags.value === null) sectionTags.value = await listTags('section').catch(() => [])
    },
    { immediate: true },
  )

  const nameOf = computed<NameOf>(() => {
    const lists: Record<IdKey, readonly { id: number; name: string }[]> = {
      domain_ids: reference.domains,
      platform_ids: reference.platforms,
      model_ids: reference.models,
      type_ids: reference.types,
      tag_ids: requirementTags.value ?? [],
      section_tag_ids: sectionTags.value ?? [],
    }
    return (key, id) => lists[key].find((e) => e.id === id)?.name
  })

  return computed(() => {
    const f = filter()
    return f ? filterSummary(f, nameOf.value) : []
  })
}
