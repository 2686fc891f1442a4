// Shared pieces of the web benchmarks: the frame (a seeded service and Chromium, cold pages,
// alternating rounds), medians, seeding, and the page's own busy time read from Chromium.
import type { Browser, BrowserContext, CDPSession, Page } from 'playwright-core'
import { appAddress, launchBrowser, startService, type AppAddress, type Service } from '../tests/browser/harness'
import { upload } from '../tests/browser/upload_helpers'

export interface BenchService<T> {
  service: Service
  address: AppAddress
  browser: Browser
  /** What `seed` returned. */
  seeded: T
  /** How long `seed` took. */
  seedSeconds: number
}

/**
 * Starts a fresh service, fills it with `seed` (timed), opens Chromium on it and runs `measure`;
 * browser, address and service are closed again whatever happens.
 */
export async function withBenchService<T, R>(seed: (service: Service) => Promise<T>, measure: (bench: BenchService<T>) => Promise<R>): Promise<R> {
  const service = await startService()
  try {
    const t0 = performance.now()
    const seeded = await seed(service)
    const seedSeconds = (performance.now() - t0) / 1000
    const address = await appAddress(service)
    try {
      const browser = await launchBrowser()
      try {
        return await measure({ service, address, browser, seeded, seedSeconds })
      } finally {
        await browser.close()
      }
    } finally {
      await address.close()
    }
  } finally {
    await service.dispose()
  }
}

/** `items` as given in even rounds and reversed in odd ones, so that none always meets a warmer machine. */
export function inTurn<T>(round: number, items: readonly T[]): T[] {
  return round % 2 === 0 ? [...items] : [...items].reverse()
}

/** Runs `task(0)` … `task(n - 1)` on `workers` concurrent workers. */
export async function inParallel(n: number, workers: number, task: (i: number) => Promise<unknown>): Promise<void> {
  let next = 0
  const worker = async () => {
    for (let i = next++; i < n; i = next++) await task(i)
  }
  await Promise.all(Array.from({ length: workers }, worker))
}

/** A page in a fresh browser context (empty cache and storage) of 1440x900. */
export async function coldPage(browser: Browser): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
  return { context, page: await context.newPage() }
}

/** A cold page whose performance metrics Chromium keeps, for `busyTime`. */
export async function measuredPage(browser: Browser): Promise<{ context: BrowserContext; page: Page; cdp: CDPSession }> {
  const { context, page } = await coldPage(browser)
  const cdp = await context.newCDPSession(page)
  await cdp.send('Performance.enable')
  return { context, page, cdp }
}

/** Makes the page note the time, from navigation start, at which `selector` first matches. */
export async function watchFirst(page: Page, selector: string): Promise<void> {
  await page.addInitScript((wanted: string) => {
    new MutationObserver((_m, observer) => {
      if (document.querySelector(wanted)) {
        ;(window as unknown as { firstShown: number }).firstShown = performance.now()
        observer.disconnect()
      }
    }).observe(document, { childList: true, subtree: true })
  }, selector)
}

/** Waits for the time noted by `watchFirst` and returns it, in milliseconds. */
export async function firstShownAt(page: Page): Promise<number> {
  await page.waitForFunction(() => (window as unknown as { firstShown?: number }).firstShown !== undefined)
  return page.evaluate(() => (window as unknown as { firstShown: number }).firstShown)
}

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

/**
 * Main-thread busy time of the page so far, its script, layout and style shares, and the
 * processor time of the main thread, in milliseconds.
 */
export async function busyTime(cdp: CDPSession): Promise<{ task: number; script: number; layout: number; style: number; thread: number }> {
  const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] }
  const metric = (name: string) => (metrics.find((m) => m.name === name)?.value ?? 0) * 1000
  return {
    task: metric('TaskDuration'),
    script: metric('ScriptDuration'),
    layout: metric('LayoutDuration'),
    style: metric('RecalcStyleDuration'),
    thread: metric('ThreadTime'),
  }
}

export const line = (label: string, value: string) => console.log(`${label.padEnd(52)} ${value}`)
