// Benchmark, not a test: opening the editor of a requirement with 50 sections and 20 attachments
// in headless Chromium, until it is ready for typing: the form is filled, all section cards are
// there and every card on screen has an editable rich-text editor. The editors further down start
// as they near the screen or while the browser is idle; the time until all of them are editable
// is printed beside it ("all editable"). Two ways in, each from a fresh browser context:
//   cold    – typing the editor's address (the application loads first);
//   in-app  – the "编辑需求" button of the already shown detail page.
// Reference in the same alternating rounds: the same two ways for a requirement with one short
// section and no attachment, and the requirement's API read alone.
// Run: VARNHOLT=… npx vitest run --project bench bench/editor_open.test.ts (BENCH_ROUNDS, default 7)
import os from 'node:os'
import { it } from 'vitest'
import type { Browser } from 'playwright-core'
import type { AppAddress, Service } from '../tests/browser/harness'
import { busyTime, inTurn, line, measuredPage, median, seedRequirement, withBenchService } from './bench_support'

const rounds = Number(process.env.BENCH_ROUNDS ?? 7)

// Records the instant the editor became ready for typing with `sections` sections (editorReady)
// and the instant all of their editors were editable (editorComplete).
function watchReady(sections: number) {
  const w = window as unknown as { editorReady?: number; editorComplete?: number }
  const editable = (card: Element) => card.querySelector('.rich-editor-content[contenteditable="true"]') !== null
  new MutationObserver((_m, observer) => {
    const page = document.querySelector('.editor-page[aria-busy="false"]')
    const code = document.querySelector('.editor-code')?.textContent ?? ''
    const cards = [...document.querySelectorAll('.section-card')]
    if (!page || code === '' || cards.length !== sections) return
    const now = performance.now()
    if (w.editorReady === undefined) {
      // Layout is read only once the cheap checks pass.
      const onScreen = cards.filter((card) => {
        const r = card.getBoundingClientRect()
        return r.bottom > 0 && r.top < window.innerHeight
      })
      if (onScreen.length > 0 && onScreen.every(editable)) w.editorReady = now
    }
    if (w.editorReady !== undefined && cards.every(editable)) {
      w.editorComplete = now
      observer.disconnect()
    }
  }).observe(document, { childList: true, subtree: true, attributes: true })
}

interface Sample {
  ms: number
  all: number
  task: number
  script: number
  layout: number
  style: number
}

async function open(browser: Browser, address: AppAddress, id: number, sections: number, way: 'cold' | 'in-app'): Promise<Sample> {
  const { context, page, cdp } = await measuredPage(browser)
  try {
    if (way === 'cold') {
      await page.addInitScript(watchReady, sections)
      await page.goto(`${address.url}/requirements/${id}/edit`)
      await page.waitForFunction(() => (window as unknown as { editorComplete?: number }).editorComplete !== undefined, undefined, { timeout: 120000 })
      const [ms, all] = await page.evaluate(() => {
        const w = window as unknown as { editorReady: number; editorComplete: number }
        return [w.editorReady, w.editorComplete]
      })
      return { ms, all, ...(await busyTime(cdp)) }
    }
    await page.goto(`${address.url}/requirements/${id}`)
    const button = page.getByRole('link', { name: '编辑需求' })
    await button.waitFor()
    await page.waitForLoadState('networkidle')
    const before = await busyTime(cdp)
    await page.evaluate(watchReady, sections)
    // Clicked from inside the page: the time starts with the click, not with the driver's waits.
    const start = await page.evaluate(() => {
      const now = performance.now()
      document.querySelector<HTMLElement>('.detail-actions a[href$="/edit"]')!.click()
      return now
    })
    await page.waitForFunction(() => (window as unknown as { editorComplete?: number }).editorComplete !== undefined, undefined, { timeout: 120000 })
    const [ready, complete] = await page.evaluate(() => {
      const w = window as unknown as { editorReady: number; editorComplete: number }
      return [w.editorReady, w.editorComplete]
    })
    const after = await busyTime(cdp)
    return { ms: ready - start, all: complete - start, task: after.task - before.task, script: after.script - before.script, layout: after.layout - before.layout, style: after.style - before.style }
  } finally {
    await context.close()
  }
}

it('measures opening the editor', async () => {
  const samples: Record<string, Sample[]> = {}
  const apiReads: number[] = []
  const add = (key: string, s: Sample) => {
    ;(samples[key] ??= []).push(s)
  }
  const seed = async (service: Service) => ({
    large: await seedRequirement(service, {
      name: '五十段描述与二十个附件',
      defaultHtml: '<p>默认描述：适用于所有平台。</p><p>验收标准见各专项。</p>',
      specials: 49,
      documents: 20,
    }),
    small: await seedRequirement(service, { name: '一段描述', defaultHtml: '<p>只有一段。</p>' }),
  })
  await withBenchService(seed, async ({ service, address, browser, seeded: { large, small } }) => {
    for (let round = 0; round < rounds; round++) {
      const plan: [string, () => Promise<void>][] = [
        ['large cold', async () => add('large cold', await open(browser, address, large, 50, 'cold'))],
        ['small cold', async () => add('small cold', await open(browser, address, small, 1, 'cold'))],
        ['large in-app', async () => add('large in-app', await open(browser, address, large, 50, 'in-app'))],
        ['small in-app', async () => add('small in-app', await open(browser, address, small, 1, 'in-app'))],
        [
          'api',
          async () => {
            const start = performance.now()
            await (await fetch(`${service.url}/api/v1/requirements/${large}`)).arrayBuffer()
            apiReads.push(performance.now() - start)
          },
        ],
      ]
      for (const [, run] of inTurn(round, plan)) await run()
    }
  })
  console.log('')
  line('load average (1 min) at the end', os.loadavg().map((v) => v.toFixed(1)).join(' '))
  for (const key of ['large in-app', 'small in-app', 'large cold', 'small cold']) {
    const s = samples[key]
    line(`${key}: to ready, median of ${s.length}`, `${median(s.map((x) => x.ms)).toFixed(0)} ms  (each ${s.map((x) => x.ms.toFixed(0)).join(' ')})`)
    const m = (f: (x: Sample) => number) => median(s.map(f)).toFixed(0)
    line(`  all editors editable, median`, `${m((x) => x.all)} ms`)
    line(`  main thread busy until all editable, median`, `${m((x) => x.task)} ms (script ${m((x) => x.script)}, layout ${m((x) => x.layout)}, style ${m((x) => x.style)} ms)`)
  }
  const ratio = (a: string, b: string) => median(samples[a].map((x) => x.ms)) / median(samples[b].map((x) => x.ms))
  line('ratio large / small, in-app', ratio('large in-app', 'small in-app').toFixed(2))
  line('ratio large / small, cold', ratio('large cold', 'small cold').toFixed(2))
  line('reference: API read of the large requirement, median', `${median(apiReads).toFixed(1)} ms`)
  line('target', 'large in-app median < 800 ms')
}, 1800000)
