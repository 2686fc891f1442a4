// Screenshots of every screen for a person to look at (npm run screenshots); not a test.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterAll, beforeAll, it } from 'vitest'
import type { Browser } from 'playwright-core'
import { seedRegister } from '../browser/fixture'
import { appAddress, launchBrowser, openPage, startService, type AppAddress, type Service } from '../browser/harness'

const out = process.env.SCREENS_DIR ?? resolve(import.meta.dirname, '../../test-results/screens')
let service: Service
let address: AppAddress
let browser: Browser

beforeAll(async () => {
  mkdirSync(out, { recursive: true })
  service = await startService()
  await seedRegister(service)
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
  { name: 'editor', path: '/requirements/new' },
  { name: 'files', path: '/files' },
  { name: 'settings', path: '/settings', prefs: '{"listMode":"list","theme":"amber"}' },
  { name: 'settings-platforms', path: '/settings', act: async (p) => p.getByRole('tab', { name: '平台', exact: true }).click() },
  { name: 'settings-models', path: '/settings', act: async (p) => p.getByRole('tab', { name: '机型', exact: true }).click() },
  { name: 'settings-types', path: '/settings', act: async (p) => p.getByRole('tab', { name: '需求类型', exact: true }).click() },
  { name: 'settings-entry', path: '/settings', act: async (p) => p.getByRole('button', { name: '新增功能域' }).first().click() },
  {
    name: 'settings-edit',
    path: '/settings',
    act: async (p) => p.getByRole('button', { name: '编辑 以太网' }).click(),
  },
  { name: 'settings-import', path: '/settings', act: async (p) => previewImport(p) },
]

// A file that renames one platform, adds two, and brings tags along.
async function previewImport(page: import('playwright-core').Page) {
  const platforms = await service.call<{ code: string; name: string }[]>('GET', '/platforms')
  const file = {
    format: 'kestrum.settings',
    format_version: 1,
    data: {
      platforms: [
        { code: platforms[0].code, name: '平台 A（新版）', sort_order: 20, enabled: true },
        { code: 'gateway-x2', name: '车载网关 X2', sort_order: 30, enabled: true },
        { code: 'legacy-board', name: '旧款主板', sort_order: 90, enabled: false },
      ],
      models: Array.from({ length: 12 }, (_, i) => ({ code: `m${i + 400}`, name: `M${i + 400}`, sort_order: i, enabled: true })),
      requirement_tags: ['量产', '出口认证'],
    },
  }
  await page.getByLabel('选择配置文件').setInputFiles({ name: 'kestrum-settings-v1-产线.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) })
  await page.getByRole('dialog', { name: '配置导入预览' }).waitFor()
}

// SCREENS_ONLY=settings takes only the screens whose names begin so.
const only = process.env.SCREENS_ONLY ?? ''

it('takes the screenshots', async () => {
  for (const [width, height] of sizes) {
    for (const screen of screens) {
      if (width === 1280 && screen.name !== 'list') continue
      if (!screen.name.startsWith(only)) continue
      const { context, page } = await openPage(browser, { width, height, preferences: screen.prefs })
      await page.goto(address.url + screen.path)
      await page.waitForLoadState('networkidle')
      if (screen.act) await screen.act(page)
      await page.waitForTimeout(300)
      await page.screenshot({ path: `${out}/${screen.name}-${width}x${height}.png` })
      await context.close()
    }
  }
  if (only !== '') return
  // the start-up failure panel
  const { context, page } = await openPage(browser)
  await page.route('**/api/v1/config', (route) => route.fulfill({ status: 503, body: 'Service Unavailable' }))
  await page.goto(address.url + '/')
  await page.getByText('暂时无法连接').waitFor()
  await page.waitForTimeout(300)
  await page.screenshot({ path: `${out}/failure-1440x900.png` })
  await context.close()
}, 300000)
