// The trace links of one requirement, read again on demand; only the latest answer counts.
import { ref, type Ref } from 'vue'
import { listLinks, type Link } from '@/api/links'
import { useLatestLoad } from '@/composables/useLatestLoad'

export interface RequirementLinks {
  items: Ref<Link[]>
  loaded: Ref<boolean>
  loading: Ref<boolean>
  failure: Ref<string>
  reload(): Promise<boolean>
}

export function useRequirementLinks(requirementId: () => number): RequirementLinks {
  const items = ref<Link[]>([])
  const loaded = ref(false)
  const { loading, failure, run } = useLatestLoad({ failedText: '追溯关系加载失败', clearFailureOnStart: true })
  const reload = () =>
    run(
      () => listLinks(requirementId()),
      (answer) => {
        items.value = answer.items
        loaded.value = true
      },
    )
  return { items, loaded, loading, failure, reload }
}
