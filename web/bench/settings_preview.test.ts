// Benchmark, not a test (bench/web_settings_preview.sh runs it): choosing a settings file of
// 10,000 items on the settings page until its preview dialog shows the changes table, in headless
// Chromium on loopback against a fresh service. Reference measured in the same rounds: the preview
// request alone (the service's share).
import os from 'node:os'
import { it } from 'vitest'
import { coldPage, inTurn, line, median, withBenchService } from './bench_support'

const items = Number(process.env.BENCH_ITEMS ?? 10000)
const rounds = Number(process.env.BENCH_ROUNDS ?? 6)

/** A file whose items are all new here: four equal shares of platforms, models, types and tags. */
function settingsFile(n: number) {
  const share = Math.floor(n / 4)
  const entries = (prefix: string, label: string, count: number) =>
    Array.from({ length: count }, (_, i) => ({ code: `${prefix}-${i}`, name: `${label} ${i}`, sort_order: i % 100, enabled: i % 7 !== 0 }))
  return {
    format: 'kestrum.settings',
    format_version: 1,
    data: {
      platforms: entries('p', '基准平台', share),
      models: entries('m', '基准机型', share),
      requirement_types: entries('t', '基准类型', share),
      requirement_tags: Array.from({ length: n - 3 * share }, (_, i) => `基准标签 ${i}`),
    },
  }
}

it('measures the settings import preview', async () => {
  const file = settingsFile(items)
  const text = JSON.stringify(file)
  const shown: number[] = []
  const calls: number[] = []
  // Where the time goes: reading and checking the file, the request, drawing the answer.
  const phases = { before: [] as number[], request: [] as number[], after: [] as number[] }
  let rows = 0
  await withBenchService(
    async () => {},
    async ({ service, address, browser }) => {
      for (let round = 0; round < rounds; round++) {
        for (const what of inTurn(round, ['page', 'api'])) {
          if (what === 'api') {
            const start = performance.now()
            const answer = await fetch(`${service.url}/api/v1/settings/import/preview`, {
              method: 'POST',
              headers: { 'Content-Type': 'application/json' },
              body: JSON.stringify({ configuration: file }),
            })
            await answer.arrayBuffer()
            calls.push(performance.now() - start)
            continue
          }
          const { context, page } = await coldPage(browser)
          // From the moment the picker reports the file to the first change row in the table.
          await page.addInitScript(() => {
            const w = window as unknown as { chosenAt?: number; shownAt?: number }
            document.addEventListener('change', () => (w.chosenAt ??= performance.now()), true)
            new MutationObserver(() => {
              if (w.shownAt === undefined && document.querySelector('.changes-table tbody tr')) w.shownAt = performance.now()
            }).observe(document, { childList: true, subtree: true })
          })
          await page.goto(address.url + '/settings')
          await page.getByText('配置格式 v1').waitFor()
          await page.getByLabel('选择配置文件').setInputFiles({ name: 'bench.json', mimeType: 'application/json', buffer: Buffer.from(text) })
          await page.waitForFunction(() => (window as unknown as { shownAt?: number }).shownAt !== undefined, undefined, { timeout: 120000 })
          const [total, before, request, after] = await page.evaluate(() => {
            const w = window as unknown as { chosenAt: number; shownAt: number }
            const call = performance
              .getEntriesByType('resource')
              .find((e) => e.name.endsWith('/api/v1/settings/import/preview')) as PerformanceResourceTiming
            return [w.shownAt - w.chosenAt, call.startTime - w.chosenAt, call.responseEnd - call.startTime, w.shownAt - call.responseEnd]
          })
          shown.push(total)
          phases.before.push(before)
          phases.request.push(request)
          phases.after.push(after)
          rows = await page.locator('.changes-table tbody tr').count()
          await context.close()
        }
      }
    },
  )
  console.log('')
  line('settings file', `${items} items, ${(text.length / 1048576).toFixed(2)} MiB`)
  line(`file chosen → changes shown, median of ${rounds}`, `${median(shown).toFixed(0)} ms (target < 1500 ms)`)
  line('  each', shown.map((v) => v.toFixed(0)).join(' '))
  line('  reading and checking the file, median', `${median(phases.before).toFixed(0)} ms`)
  line('  the preview request in the page, median', `${median(phases.request).toFixed(0)} ms`)
  line('  answer to table drawn, median', `${median(phases.after).toFixed(0)} ms`)
  line('  rows drawn at first', String(rows))
  line('reference: the preview request alone, median', `${median(calls).toFixed(0)} ms`)
  line('  each', calls.map((v) => v.toFixed(0)).join(' '))
  line('ratio shown / preview request', (median(shown) / median(calls)).toFixed(2))
  line('load average (1 min) at the end', os.loadavg()[0].toFixed(1))
}, 1800000)
