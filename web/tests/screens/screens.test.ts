// Screenshots of every screen for a person to look at (npm run screenshots); not a test.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterAll, beforeAll, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { seedRegister } from '../browser/fixture'
import { appAddress, launchBrowser, openPage, Seeder, startService, type AppAddress, type Service } from '../browser/harness'
import { upload } from '../browser/upload_helpers'

// SCREENS_ONLY=editor takes only the screens whose names begin with it.
const only = process.env.SCREENS_ONLY ?? ''
const out = process.env.SCREENS_DIR ?? resolve(import.meta.dirname, '../../test-results/screens')
let service: Service
let address: AppAddress
let browser: Browser
let richDetail = '/requirements/1'

// A requirement as a team writes it: a summary, a formatted description, special sections and
// attachments, so the detail screens show every part.
async function seedRichRequirement(s: Service): Promise<string> {
  const docs = await Promise.all(['测试报告.PDF', '接口说明.md', '评审记录.docx'].map((name) => upload(s, name)))
  const id = await new Seeder(s).requirement({
    domain: 'ETHERNET',
    name: '以太网链路故障诊断与上报',
    summary: ['链路断开或协商降速时，在 2 秒内上报故障码并记录日志。'],
    description: ['<strong>适用条件：</strong>所有带千兆以太网口的平台。', '验收标准：拔插网线 100 次，每次都能在 2 秒内收到故障上报。'],
    platforms: ['平台 A', '车载网关 X1'],
    models: 'unspecified',
    tags: ['安全', '量产'],
    specials: [{ tag: '平台 A 专项', lines: ['平台 A 的交换芯片需额外读取 PHY 寄存器确认链路状态。'] }],
  })
  const stored = await s.call<Record<string, unknown>>('GET', `/requirements/${id}`)
  await s.call('PUT', `/requirements/${id}`, {
    ...Object.fromEntries(['platform_scope', 'model_scope', 'version', 'domain_id', 'name', 'status', 'type_id', 'registered_on', 'tags'].map((k) => [k, stored[k]])),
    sections: (stored.sections as Record<string, unknown>[]).map(({ id: sid, is_default, is_summary, tag, content_html }) => ({ id: sid, is_default, is_summary, tag, content_html })),
    platform_ids: (stored.platforms as { id: number }[]).map((p) => p.id),
    model_ids: [],
    document_ids: docs.map((d) => d.id),
  })
  return `/requirements/${id}`
}

beforeAll(async () => {
  mkdirSync(out, { recursive: true })
  service = await startService()
  await seedRegister(service)
  richDetail = await seedRichRequirement(service)
  address = await appAddress(service)
  browser = await launchBrowser()
})

afterAll(async () => {
  await browser?.close()
  await address?.close()
  await service?.dispose()
})

const sizes = [
  [1440, 900],
  [1920, 1080],
  [1280, 720],
] as const

const screens: { name: string; path: string; prefs?: string; act?: (p: import('playwright-core').Page) => Promise<void> }[] = [
  { name: 'list', path: '/' },
  { name: 'list-advanced', path: '/?status=', act: async (p) => p.getByRole('button', { name: '更多筛选' }).click() },
  { name: 'list-ticked', path: '/', act: async (p) => { await p.getByRole('checkbox', { name: '勾选本页' }).check() } },
  { name: 'list-scrolled', path: '/', act: async (p) => { await p.mouse.wheel(0, 700) } },
  { name: 'list-platform', path: '/?platform_ids=2' },
  { name: 'list-empty', path: '/?keyword=不存在的需求' },
  { name: 'split', path: '/', prefs: '{"listMode":"split","theme":"blue"}' },
  { name: 'detail', path: '/requirements/1' },
  {
    name: 'detail-rich',
    get path() {
      return richDetail
    },
  },
  { name: 'split-detail', path: '/?keyword=以太网链路故障', prefs: '{"listMode":"split"}' },
  { name: 'editor', path: '/requirements/new' },
  { name: 'editor-edit', path: '/requirements/2/edit' },
  {
    name: 'editor-rich',
    get path() {
      return `${richDetail}/edit`
    },
  },
  {
    name: 'editor-rich-scrolled',
    get path() {
      return `${richDetail}/edit`
    },
    act: async (p) => {
      await p.evaluate(() => window.scrollTo(0, 1400))
    },
  },
  { name: 'files', path: '/files' },
  { name: 'settings', path: '/settings', prefs: '{"listMode":"list","theme":"amber"}' },
]

it('takes the screenshots', async () => {
  for (const [width, height] of sizes) {
    for (const screen of screens) {
      if (width === 1280 && screen.name !== 'list') continue
      if (only && !screen.name.startsWith(only)) continue
      const { context, page } = await openPage(browser, { width, height, preferences: screen.prefs })
      await page.goto(address.url + screen.path)
      await page.waitForLoadState('networkidle')
      if (screen.act) await screen.act(page)
      await page.waitForTimeout(300)
      await page.screenshot({ path: `${out}/${screen.name}-${width}x${height}.png` })
      await context.close()
    }
  }
  // the start-up failure panel
  const { context, page } = await openPage(browser)
  await page.route('**/api/v1/config', (route) => route.fulfill({ status: 503, body: 'Service Unavailable' }))
  await page.goto(address.url + '/')
  await page.getByText('暂时无法连接').waitFor()
  await page.waitForTimeout(300)
  await page.screenshot({ path: `${out}/failure-1440x900.png` })
  await context.close()
}, 300000)
