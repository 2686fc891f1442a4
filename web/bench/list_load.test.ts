// Benchmark, not a test (bench/web_list_load.sh runs it): what the start page makes the browser
// load before the first list is drawn, gzipped, and the time from navigation to the first list
// rows with 10,000 requirements in the database, cold cache, in headless Chromium on loopback.
// References measured in the same rounds: the list request alone (the service's share), and a
// fresh context opening a trivial page of the same service (Chromium's own share of a cold load,
// which on a loaded machine is what the processor queue adds to any page).
import { readFileSync } from 'node:fs'
import os from 'node:os'
import { join, resolve } from 'node:path'
import { gzipSync } from 'node:zlib'
import { it } from 'vitest'
import type { Service } from '../tests/browser/harness'
import { busyTime, coldPage, firstShownAt, inParallel, inTurn, line, measuredPage, median, watchFirst, withBenchService } from './bench_support'

const count = Number(process.env.BENCH_REQUIREMENTS ?? 10000)
const rounds = Number(process.env.BENCH_ROUNDS ?? 10)
const dist = resolve(import.meta.dirname, '../dist')

/** The script and style sheet the start page names, gzipped at level 9. */
function startPageWeight(): { files: string[]; raw: number; gzip: number } {
  const html = readFileSync(join(dist, 'index.html'), 'utf8')
  const files = [...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1])
  let raw = 0
  let gzip = 0
  for (const f of files) {
    const bytes = readFileSync(join(dist, f))
    raw += bytes.length
    gzip += gzipSync(bytes, { level: 9 }).length
  }
  return { files, raw, gzip }
}

async function seed(service: Service, n: number): Promise<void> {
  const domains = await service.call<{ id: number }[]>('GET', '/functional-domains')
  const types = await service.call<{ id: number }[]>('GET', '/requirement-types')
  await inParallel(n, 4, (i) =>
    service.call('POST', '/requirements', {
      submission_key: `bench-${i}`,
      domain_id: domains[i % domains.length].id,
      type_id: types[i % types.length].id,
      name: `基准需求 ${i}`,
      status: i % 10 === 0 ? 'inactive' : 'active',
      registered_on: '2025-03-01',
      sections: [{ id: 0, is_default: true, tag: '', content_html: `<p>第 ${i} 条需求的第一行说明。</p><p>第二行写明验收标准。</p>` }],
      platform_scope: 'all',
      model_scope: 'all',
    }),
  )
}

it('measures the list page', async () => {
  const weight = startPageWeight()
  const firstRows: number[] = []
  const mainThread: number[] = []
  const scripting: number[] = []
  const processor: number[] = []
  const listCalls: number[] = []
  const trivialPages: number[] = []
  const loaded = new Set<string>()
  const seedSeconds = await withBenchService(
    (service) => seed(service, count),
    async ({ service, address, browser, seedSeconds }) => {
      for (let round = 0; round < rounds; round++) {
        for (const what of inTurn(round, ['page', 'api', 'trivial'])) {
          if (what === 'api') {
            const start = performance.now()
            const answer = await fetch(`${service.url}/api/v1/requirements?sort_by=requirement_code&sort_order=asc&status=active&page=1&page_size=20`)
            await answer.arrayBuffer()
            listCalls.push(performance.now() - start)
            continue
          }
          if (what === 'trivial') {
            const { context, page } = await coldPage(browser)
            await page.goto(`${service.url}/api/v1/health`)
            trivialPages.push(await page.evaluate(() => performance.now()))
            await context.close()
            continue
          }
          const { context, page, cdp } = await measuredPage(browser)
          await watchFirst(page, '.req-table tbody tr')
          page.on('response', (r) => {
            if (['script', 'stylesheet'].includes(r.request().resourceType())) loaded.add(new URL(r.url()).pathname)
          })
          await page.goto(address.url + '/')
          firstRows.push(await firstShownAt(page))
          // Busy time of the page's main thread up to now: on a shared, loaded machine the wall
          // time above waits for the processor too; this says how much work the page itself did.
          const busy = await busyTime(cdp)
          mainThread.push(busy.task)
          scripting.push(busy.script)
          processor.push(busy.thread)
          await context.close()
        }
      }
      return seedSeconds
    },
  )
  console.log('')
  line('start page script + style sheet', weight.files.join(', '))
  line('  raw bytes', String(weight.raw))
  line('  gzip -9 bytes (target < 300 KB)', `${weight.gzip} (${(weight.gzip / 1024).toFixed(1)} KiB)`)
  line('scripts and style sheets loaded for the list', [...loaded].sort().join(', '))
  line('requirements seeded through the API', `${count} in ${seedSeconds.toFixed(1)} s`)
  line(`navigation → first rows, median of ${rounds} cold`, `${median(firstRows).toFixed(0)} ms (target < 600 ms)`)
  line('  each', firstRows.map((v) => v.toFixed(0)).join(' '))
  line('  main-thread busy until then, median', `${median(mainThread).toFixed(0)} ms (script ${median(scripting).toFixed(0)} ms)`)
  line('  main-thread processor time, median', `${median(processor).toFixed(0)} ms`)
  line('load average (1 min) at the end', os.loadavg()[0].toFixed(1))
  line('reference: the list request alone, median', `${median(listCalls).toFixed(1)} ms`)
  line('ratio first rows / list request', `${(median(firstRows) / median(listCalls)).toFixed(1)}`)
  line('reference: a trivial page in a fresh context', `${median(trivialPages).toFixed(0)} ms`)
  line('ratio first rows / trivial page', `${(median(firstRows) / median(trivialPages)).toFixed(1)}`)
}, 1800000)
