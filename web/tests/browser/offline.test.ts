// Offline is said once and truthfully: while the service is stopped one banner with 重试 stands
// for every failed request, counts show a dash, the pager hides, the sidebar keeps marking the page
// that really opened and the status dot follows /health; a request lost while the service still
// answers stays an ordinary toast.
import { describe, expect, it } from 'vitest'
import type { Page, Request, Response } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { nextListAnswer, openApp, pagerButton, poll } from './page_helpers'

const suite = useBrowserSuite({ seed: (_seeder, service) => seedRegister(service) })

const banner = (page: Page) => page.getByRole('alert').filter({ hasText: '无法连接服务' })
const toasts = (page: Page) => page.locator('.el-message')
const dot = (page: Page) => page.locator('.sidebar-status .status-dot')
const totalText = (page: Page) => page.locator('.results-total').innerText()
const nav = (page: Page) => page.getByRole('navigation', { name: '主导航' })
// The marked entries' names, without their icons.
const currentNav = async (page: Page) => (await nav(page).locator('[aria-current="page"]').allInnerTexts()).map((t) => t.split('\n').pop()!.trim())

/** Resolves once a /health check of the page has been answered or has failed. */
const healthChecked = (page: Page) =>
  new Promise<void>((done) => {
    const isHealth = (r: Request) => new URL(r.url()).pathname === '/api/v1/health'
    const answered = (r: Response) => isHealth(r.request()) && finish()
    const failed = (r: Request) => isHealth(r) && finish()
    const finish = () => {
      page.off('response', answered)
      page.off('requestfailed', failed)
      done()
    }
    page.on('response', answered)
    page.on('requestfailed', failed)
  })

/** Runs `act` with the service stopped, and starts it again whatever happens. */
async function whileStopped(act: () => Promise<void>) {
  await suite.service.stop()
  try {
    await act()
  } finally {
    await suite.service.start()
  }
}

describe('while the service cannot be reached', () => {
  it('one banner replaces the toasts, the count shows a dash, the pager hides and the dot turns; 重试 brings the list back', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      expect(await dot(page).getAttribute('aria-label')).toBe('服务连接正常')
      expect(await totalText(page)).toBe('24')

      await whileStopped(async () => {
        let checked = healthChecked(page)
        await pagerButton(page, 2).click()
        await checked
        await banner(page).waitFor()
        expect(await page.locator('.panel-failure').innerText()).toContain('服务暂不可用，请重试')
        expect(await totalText(page)).toBe('—')
        expect(await page.locator('.results-foot .pager').count()).toBe(0)
        expect(await dot(page).getAttribute('aria-label')).toBe('无法连接服务')
        expect(await dot(page).getAttribute('class')).toContain('offline')
        // More failures: still one banner and not one toast.
        for (const button of ['重新加载', '查询']) {
          checked = healthChecked(page)
          await page.getByRole('button', { name: button, exact: true }).click()
          await checked
        }
        expect(await banner(page).count()).toBe(1)
        expect(await toasts(page).count()).toBe(0)
      })

      const answered = nextListAnswer(page)
      await banner(page).getByRole('button', { name: '重试' }).click()
      await answered
      await banner(page).waitFor({ state: 'hidden' })
      expect(await totalText(page)).toBe('24')
      expect(await page.locator('.results-foot .pager').count()).toBe(1)
      expect(await dot(page).getAttribute('aria-label')).toBe('服务连接正常')
      expect(await toasts(page).count()).toBe(0)
    })
  })

  it('the sidebar keeps marking the page that really opened until the new one comes', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      expect(await currentNav(page)).toEqual(['全部需求'])
      const storage = nav(page).getByRole('link', { name: /STORAGE/ })

      await whileStopped(async () => {
        const checked = healthChecked(page)
        await storage.click()
        await checked
        await banner(page).waitFor()
        expect(new URL(page.url()).searchParams.get('domain_ids')).toBe(String(suite.seeded.domains.STORAGE))
        expect(await currentNav(page)).toEqual(['全部需求'])
      })

      await banner(page).getByRole('button', { name: '重试' }).click()
      await poll(() => currentNav(page)).toEqual([(await storage.innerText()).split('\n').pop()!.trim()])
      await banner(page).waitFor({ state: 'hidden' })
    })
  })
})

describe('a request lost while the service answers', () => {
  it('is a toast as before, with no banner and the dot unchanged', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      await page.route(
        (url) => url.pathname === '/api/v1/requirements',
        (route) => route.abort('connectionreset'),
      )
      const checked = healthChecked(page)
      await page.getByRole('button', { name: '查询' }).click()
      await checked
      await toasts(page).filter({ hasText: '服务暂不可用，请重试' }).waitFor()
      expect(await banner(page).count()).toBe(0)
      expect(await dot(page).getAttribute('aria-label')).toBe('服务连接正常')
    })
  })
})
