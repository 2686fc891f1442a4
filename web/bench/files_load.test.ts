// Benchmark, not a test: the time from navigation to the first rows of the file library with
// 5,000 documents, cold cache, in headless Chromium on loopback. The documents are uploaded
// through the service's API, as the library's own upload does. Reference measured in the same
// rounds: the library's page request alone (the service's share).
import os from 'node:os'
import { it } from 'vitest'
import type { Service } from '../tests/browser/harness'
import { busyTime, firstShownAt, inParallel, inTurn, line, measuredPage, median, watchFirst, withBenchService } from './bench_support'

const count = Number(process.env.BENCH_DOCUMENTS ?? 5000)
const rounds = Number(process.env.BENCH_ROUNDS ?? 10)

async function seed(service: Service, n: number): Promise<void> {
  // Every seventh a temporary upload, so that rows with an expiry are drawn too.
  await inParallel(n, 4, (i) => service.upload(`基准文件-${i}.txt`, `第 ${i} 个文件的内容。\n`, i % 7 !== 0))
}

it('measures the file library page', async () => {
  const firstRows: number[] = []
  const mainThread: number[] = []
  const libraryCalls: number[] = []
  const scriptLoaded: number[] = []
  const libraryAsked: number[] = []
  const libraryAnswered: number[] = []
  const seedSeconds = await withBenchService(
    (service) => seed(service, count),
    async ({ service, address, browser, seedSeconds }) => {
      for (let round = 0; round < rounds; round++) {
        for (const what of inTurn(round, ['page', 'api'])) {
          if (what === 'api') {
            const start = performance.now()
            const answer = await fetch(`${service.url}/api/v1/documents?view=management&page=1`)
            await answer.arrayBuffer()
            libraryCalls.push(performance.now() - start)
            continue
          }
          const { context, page, cdp } = await measuredPage(browser)
          await watchFirst(page, '.files-table tbody tr')
          await page.goto(address.url + '/files')
          firstRows.push(await firstShownAt(page))
          // Where the time went: the application script arriving, then the start-up requests, then
          // the library request and the drawing of its answer.
          const marks = await page.evaluate(() => {
            const entries = performance.getEntriesByType('resource') as PerformanceResourceTiming[]
            const script = entries.find((e) => /\/assets\/index-[^/]+\.js$/.test(e.name))
            const library = entries.find((e) => e.name.includes('/api/v1/documents?'))
            return { script: script?.responseEnd ?? 0, asked: library?.startTime ?? 0, answered: library?.responseEnd ?? 0 }
          })
          scriptLoaded.push(marks.script)
          libraryAsked.push(marks.asked)
          libraryAnswered.push(marks.answered)
          mainThread.push((await busyTime(cdp)).task)
          await context.close()
        }
      }
      return seedSeconds
    },
  )
  console.log('')
  line('documents uploaded through the API', `${count} in ${seedSeconds.toFixed(1)} s`)
  line(`navigation → first rows, median of ${rounds} cold`, `${median(firstRows).toFixed(0)} ms (target < 600 ms)`)
  line('  each', firstRows.map((v) => v.toFixed(0)).join(' '))
  line('  main-thread busy until then, median', `${median(mainThread).toFixed(0)} ms`)
  line('  application script loaded at, median', `${median(scriptLoaded).toFixed(0)} ms`)
  line('  library request sent at, median', `${median(libraryAsked).toFixed(0)} ms`)
  line('  library answer in at, median', `${median(libraryAnswered).toFixed(0)} ms`)
  line('load average (1 min) at the end', os.loadavg()[0].toFixed(1))
  line('reference: the library request alone, median', `${median(libraryCalls).toFixed(1)} ms`)
  line('ratio first rows / library request', `${(median(firstRows) / median(libraryCalls)).toFixed(1)}`)
}, 1800000)
