// Shared pieces of the editor benchmarks: medians, seeding a requirement of a given size, and
// the page's own busy time read from Chromium.
import type { CDPSession } from 'playwright-core'
import type { Service } from '../tests/browser/harness'
import { upload } from '../tests/browser/upload_helpers'

export function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}

export function percentile(values: number[], p: number): number {
  const s = [...values].sort((a, b) => a - b)
  return s[Math.min(s.length - 1, Math.floor((s.length * p) / 100))]
}

let keys = 0

/** A requirement with one default section, `specials` special sections and `documents` attachments. */
export async function seedRequirement(
  service: Service,
  options: { name: string; defaultHtml: string; specials?: number; documents?: number },
): Promise<number> {
  const domains = await service.call<{ id: number }[]>('GET', '/functional-domains')
  const types = await service.call<{ id: number }[]>('GET', '/requirement-types')
  const documentIds: number[] = []
  for (let i = 0; i < (options.documents ?? 0); i++) documentIds.push((await upload(service, `附件 ${i + 1}.${['pdf', 'docx', 'md', 'txt'][i % 4]}`)).id)
  const specials = Array.from({ length: options.specials ?? 0 }, (_, i) => ({
    id: 0,
    is_default: false,
    tag: `专项 ${i + 1}`,
    content_html: `<p>专项 ${i + 1} 的<strong>具体要求</strong>：在平台上验证功能并记录结果。</p><ul><li>条件一</li><li>条件二</li></ul>`,
  }))
  const { id } = await service.call<{ id: number }>('POST', '/requirements', {
    submission_key: `bench-editor-${Date.now()}-${++keys}`,
    domain_id: domains[0].id,
    type_id: types[0].id,
    name: options.name,
    status: 'active',
    registered_on: '2025-03-01',
    sections: [{ id: 0, is_default: true, tag: '', content_html: options.defaultHtml }, ...specials],
    platform_scope: 'all',
    model_scope: 'all',
    document_ids: documentIds,
  })
  return id
}

/** Main-thread busy time of the page so far and its script, layout and style shares, in milliseconds. */
export async function busyTime(cdp: CDPSession): Promise<{ task: number; script: number; layout: number; style: number }> {
  const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] }
  const metric = (name: string) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000
  return { task: metric('TaskDuration'), script: metric('ScriptDuration'), layout: metric('LayoutDuration'), style: metric('RecalcStyleDuration') }
}

export const line = (label: string, value: string) => console.log(`${label.padEnd(52)} ${value}`)
