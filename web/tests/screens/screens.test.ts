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
  { name: 'editor-edit', path: '/requirements/2/edit' },
  { name: 'editor-edit-scrolled', path: '/requirements/2/edit', act: async (p) => { await p.mouse.wheel(0, 900) } },
  { name: 'files', path: '/files' },
  { name: 'settings', path: '/settings', prefs: '{"listMode":"list","theme":"amber"}' },
]

it('takes the screenshots', async () => {
  for (const [width, height] of sizes) {
    for (const screen of screens) {
      if (width === 1280 && screen.name !== 'list') continue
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
