// Benchmark, not a test: typing into a description of about 1 MiB of HTML in the editor, in
// headless Chromium. Per keystroke: from the key event's time stamp to the first frame after it
// (a task queued from requestAnimationFrame runs after that frame's paint). The Event Timing API's
// keydown durations (rounded to 8 ms, only those of 16 ms or more) are shown beside it.
// Reference in the same alternating rounds: typing into a description of about 1 KiB.
// Afterwards one profiled pass over the large description names where the main thread spends
// its time. Run: VARNHOLT=… npx vitest run --project bench bench/editor_typing.test.ts
// (BENCH_ROUNDS, default 5; BENCH_KEYS keystrokes per round, default 20)
import os from 'node:os'
import { it } from 'vitest'
import type { Browser, CDPSession, Page } from 'playwright-core'
import type { AppAddress, Service } from '../tests/browser/harness'
import { busyTime, inTurn, line, measuredPage, median, percentile, seedRequirement, withBenchService } from './bench_support'

const rounds = Number(process.env.BENCH_ROUNDS ?? 5)
const keys = Number(process.env.BENCH_KEYS ?? 20)
// The service keeps at most 1 MiB of HTML per section.
const largeBytes = 1040000

function description(bytes: number): string {
  const parts: string[] = []
  let size = 0
  for (let i = 1; size < bytes - 200; i++) {
    const p = `<p>第 ${i} 段：设备在链路断开后两秒内上报故障码，并在日志中记录时间、端口和原因。Check ${i}.</p>`
    parts.push(p)
    size += Buffer.byteLength(p)
  }
  return parts.join('')
}

interface Typed {
  paint: number[]
  eventTiming: number[]
  busyPerKey: number
}

type Probe = { paint: number[]; eventTiming: number[] }

function installProbe() {
  const probe: Probe = { paint: [], eventTiming: [] }
  ;(window as unknown as { probe: Probe }).probe = probe
  document.addEventListener(
    'keydown',
    (e) => {
      const start = e.timeStamp
      requestAnimationFrame(() => setTimeout(() => probe.paint.push(performance.now() - start), 0))
    },
    true,
  )
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) if (entry.name === 'keydown') probe.eventTiming.push(entry.duration)
  }).observe({ type: 'event', durationThreshold: 16 } as PerformanceObserverInit)
}

async function openEditor(browser: Browser, address: AppAddress, id: number): Promise<{ page: Page; cdp: CDPSession; close: () => Promise<void> }> {
  const { context, page, cdp } = await measuredPage(browser)
  await page.goto(`${address.url}/requirements/${id}/edit`)
  const box = page.getByRole('textbox', { name: '默认描述' })
  await box.waitFor({ timeout: 120000 })
  await page.locator('.editor-page[aria-busy="false"]').waitFor({ timeout: 120000 })
  await page.waitForLoadState('networkidle')
  await box.click()
  await page.keyboard.press('Control+End')
  await page.evaluate(installProbe)
  return { page, cdp, close: () => context.close() }
}

async function typeKeys(page: Page, cdp: CDPSession, count: number): Promise<Typed> {
  const before = await busyTime(cdp)
  for (let i = 0; i < count; i++) {
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)))
    await page.waitForFunction((n) => (window as unknown as { probe: Probe }).probe.paint.length >= n, i + 1, { timeout: 60000 })
    await page.waitForTimeout(60)
  }
  const after = await busyTime(cdp)
  const probe = await page.evaluate(() => (window as unknown as { probe: Probe }).probe)
  return { paint: probe.paint, eventTiming: probe.eventTiming, busyPerKey: (after.task - before.task) / count }
}

interface ProfileNode {
  id: number
  callFrame: { functionName: string; url: string; lineNumber: number }
  hitCount?: number
}

/** Self time by function over `count` keystrokes, the heaviest first. */
async function profile(page: Page, cdp: CDPSession, count: number): Promise<string[]> {
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  await cdp.send('Profiler.start')
  for (let i = 0; i < count; i++) {
    await page.keyboard.press('x')
    await page.waitForTimeout(150)
  }
  const { profile: p } = (await cdp.send('Profiler.stop')) as { profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] } }
  const byNode = new Map<number, number>()
  p.samples.forEach((node, i) => byNode.set(node, (byNode.get(node) ?? 0) + (p.timeDeltas[i] ?? 0)))
  const byName = new Map<string, number>()
  for (const node of p.nodes) {
    const us = byNode.get(node.id) ?? 0
    const { functionName, url, lineNumber } = node.callFrame
    if (['(idle)', '(program)', '(root)'].includes(functionName)) continue
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber}`
    byName.set(key, (byName.get(key) ?? 0) + us)
  }
  return [...byName.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 12)
    .map(([name, us]) => `${(us / 1000 / count).toFixed(2).padStart(7)} ms/key  ${name}`)
}

it('measures typing into a large description', async () => {
  const largeHtml = description(largeBytes)
  const results: Record<'large' | 'small', Typed[]> = { large: [], small: [] }
  let hotspots: string[] = []
  const seed = async (service: Service) => ({
    large: await seedRequirement(service, { name: '一兆描述', defaultHtml: largeHtml }),
    small: await seedRequirement(service, { name: '短描述', defaultHtml: description(1024) }),
  })
  await withBenchService(seed, async ({ address, browser, seeded: { large, small } }) => {
    for (let round = 0; round < rounds; round++) {
      for (const which of inTurn(round, ['large', 'small'] as const)) {
        const opened = await openEditor(browser, address, which === 'large' ? large : small)
        try {
          results[which].push(await typeKeys(opened.page, opened.cdp, keys))
        } finally {
          await opened.close()
        }
      }
    }
    const opened = await openEditor(browser, address, large)
    try {
      hotspots = await profile(opened.page, opened.cdp, 10)
    } finally {
      await opened.close()
    }
  })
  console.log('')
  line('load average (1 min, 5 min, 15 min) at the end', os.loadavg().map((v) => v.toFixed(1)).join(' '))
  line('large description, bytes of HTML', String(Buffer.byteLength(largeHtml)))
  for (const which of ['large', 'small'] as const) {
    const paint = results[which].flatMap((r) => r.paint)
    const timing = results[which].flatMap((r) => r.eventTiming)
    line(`${which}: key → next paint, median of ${paint.length}`, `${median(paint).toFixed(1)} ms (p90 ${percentile(paint, 90).toFixed(1)} ms, max ${Math.max(...paint).toFixed(1)} ms)`)
    line(`  per-round medians`, results[which].map((r) => median(r.paint).toFixed(1)).join(' '))
    line(`  event timing keydown ≥ 16 ms`, timing.length ? `${timing.length} of ${paint.length}, median ${median(timing).toFixed(0)} ms` : 'none')
    line(`  main thread busy per keystroke, median`, `${median(results[which].map((r) => r.busyPerKey)).toFixed(1)} ms`)
  }
  const ratio = median(results.large.flatMap((r) => r.paint)) / median(results.small.flatMap((r) => r.paint))
  line('ratio large / small', ratio.toFixed(2))
  line('target', 'large median < 50 ms')
  console.log('where a keystroke in the large description spends its time (profiled pass, self time):')
  for (const h of hotspots) console.log('  ' + h)
}, 1800000)
