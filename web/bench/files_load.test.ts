// Benchmark, not a test: the time from navigation to the first rows of the file library with
// 5,000 documents, cold cache, in headless Chromium on loopback. The documents are uploaded
// through the service's API, as the library's own upload does. Reference measured in the same
// rounds: the library's page request alone (the service's share).
import os from 'node:os'
import { it } from 'vitest'
import { appAddress, launchBrowser, startService, type Service } from '../tests/browser/harness'

const count = Number(process.env.BENCH_DOCUMENTS ?? 5000)
const rounds = Number(process.env.BENCH_ROUNDS ?? 10)

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}

async function seed(service: Service, n: number): Promise<void> {
  let next = 0
  const worker = async () => {
    // Every seventh a temporary upload, so that rows with an expiry are drawn too.
    for (let i = next++; i < n; i = next++) await service.upload(`基准文件-${i}.txt`, `第 ${i} 个文件的内容。\n`, i % 7 !== 0)
  }
  await Promise.all(Array.from({ length: 4 }, worker))
}

it('measures the file library page', async () => {
  const service = await startService()
  const t0 = performance.now()
  await seed(service, count)
  const seedSeconds = (performance.now() - t0) / 1000
  const address = await appAddress(service)
  const browser = await launchBrowser()
  const firstRows: number[] = []
  const mainThread: number[] = []
  const libraryCalls: number[] = []
  const scriptLoaded: number[] = []
  const libraryAsked: number[] = []
  const libraryAnswered: number[] = []
  try {
    for (let round = 0; round < rounds; round++) {
      // Alternate which measurement goes first, so neither always meets a warmer machine.
      const order = round % 2 === 0 ? ['page', 'api'] : ['api', 'page']
      for (const what of order) {
        if (what === 'api') {
          const start = performance.now()
          const answer = await fetch(`${service.url}/api/v1/documents?view=management&page=1`)
          await answer.arrayBuffer()
          libraryCalls.push(performance.now() - start)
          continue
        }
        const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
        const page = await context.newPage()
        const cdp = await context.newCDPSession(page)
        await cdp.send('Performance.enable')
        await page.addInitScript(() => {
          new MutationObserver((_m, observer) => {
            if (document.querySelector('.files-table tbody tr')) {
              ;(window as unknown as { firstRows: number }).firstRows = performance.now()
              observer.disconnect()
            }
          }).observe(document, { childList: true, subtree: true })
        })
        await page.goto(address.url + '/files')
        await page.waitForFunction(() => (window as unknown as { firstRows?: number }).firstRows !== undefined)
        firstRows.push(await page.evaluate(() => (window as unknown as { firstRows: number }).firstRows))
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
        const { metrics } = (await cdp.send('Performance.getMetrics')) as { metrics: { name: string; value: number }[] }
        mainThread.push((metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0) * 1000)
        await context.close()
      }
    }
  } finally {
    await browser.close()
    await address.close()
    await service.dispose()
  }
  const line = (label: string, value: string) => console.log(`${label.padEnd(44)} ${value}`)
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
