// The list keeps its place: back from a requirement, or a reload, lands on the same page, page
// size, split-view requirement and scroll position, while the address holds only the filter.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { choose, listRequests, nextListAnswer, openApp, pagerButton, poll, rowNames } from './page_helpers'

// 110 requirements of one domain, in code order: page 2 of 50 holds 位置需求 051 to 100.
const count = 110
const nameOf = (n: number) => `位置需求 ${String(n).padStart(3, '0')}`

const suite = useBrowserSuite({
  seed: async (seeder) => {
    for (let n = 1; n <= count; n++) await seeder.requirement({ domain: 'SYSTEM', name: nameOf(n) })
  },
})

const listAddress = '/?keyword=位置需求&status=active'

const activePage = (page: Page) => page.locator('.el-pager li.is-active').innerText()
const pageSizeShown = (page: Page) => page.locator('.pager .page-size').innerText()
const scrollY = (page: Page) => page.evaluate(() => Math.round(window.scrollY))
const addressQuery = (page: Page) => new URL(page.url()).search

async function goToPage(page: Page, n: number) {
  const answered = nextListAnswer(page)
  await pagerButton(page, n).click()
  await answered
}

// Page 2 of 50 in list mode, scrolled down to row 080: the place every way back must find again.
async function leaveAtPlace(page: Page): Promise<{ query: string; y: number }> {
  await openApp(page, suite.address.url + listAddress)
  const answered = nextListAnswer(page)
  await choose(page, '每页条数', '50 条/页')
  await answered
  await goToPage(page, 2)
  expect((await rowNames(page))[0]).toBe(nameOf(51))
  await page.getByRole('link', { name: new RegExp(nameOf(80)) }).scrollIntoViewIfNeeded()
  await page.evaluate(() => window.scrollBy(0, 300))
  const y = await scrollY(page)
  expect(y).toBeGreaterThan(1000)
  return { query: await addressQuery(page), y }
}

async function expectPlace(page: Page, query: string, y: number) {
  await page.locator('.req-table tbody tr').first().waitFor()
  expect(await addressQuery(page)).toBe(query)
  await poll(() => activePage(page)).toBe('2')
  expect(await pageSizeShown(page)).toContain('50 条/页')
  expect((await rowNames(page))[0]).toBe(nameOf(51))
  await poll(() => scrollY(page)).toBe(y)
}

describe('back to the list', () => {
  it.each([
    ['the browser\'s back', (page: Page) => page.goBack()],
    ['the floating 返回需求列表', (page: Page) => page.getByRole('button', { name: '返回需求列表' }).click()],
  ])('from a requirement by %s lands on the same page, page size and scroll position', async (_name, back) => {
    await withPage(suite.browser, async (page) => {
      const { query, y } = await leaveAtPlace(page)
      await page.getByRole('link', { name: new RegExp(nameOf(80)) }).click()
      await page.getByRole('heading', { level: 1, name: nameOf(80) }).waitFor()
      const sent = listRequests(page)
      await back(page)
      await expectPlace(page, query, y)
      expect(sent.map((u) => [u.searchParams.get('page'), u.searchParams.get('page_size')])).toEqual([['2', '50']])
    })
  })

  it('a reload lands on the same place and asks only for that page', async () => {
    await withPage(suite.browser, async (page) => {
      const { query, y } = await leaveAtPlace(page)
      const sent = listRequests(page)
      await page.reload()
      await expectPlace(page, query, y)
      expect(sent.map((u) => [u.searchParams.get('page'), u.searchParams.get('page_size')])).toEqual([['2', '50']])
    })
  })

  it('the split view keeps its page, its requirement and its index scroll through a reload and back from the editor', async () => {
    await withPage(
      suite.browser,
      async (page) => {
        await openApp(page, suite.address.url + listAddress)
        await goToPage(page, 3)
        const entry = page.getByRole('button', { name: new RegExp(nameOf(55)) })
        await entry.click()
        await page.getByRole('heading', { level: 2, name: nameOf(55) }).waitFor()
        const indexScroll = await page.locator('.split-index').evaluate((el) => {
          el.scrollTop = 400
          return Math.round(el.scrollTop)
        })
        expect(indexScroll).toBeGreaterThan(100)
        const check = async () => {
          await page.getByRole('heading', { level: 2, name: nameOf(55) }).waitFor()
          expect(await page.locator('.index-entry[aria-current="true"]').innerText()).toContain(nameOf(55))
          expect(await activePage(page)).toBe('3')
          await poll(() => page.locator('.split-index').evaluate((el) => Math.round(el.scrollTop))).toBe(indexScroll)
        }
        await page.reload()
        await check()
        await page.getByRole('link', { name: '编辑需求' }).click()
        await page.getByRole('heading', { name: '编辑需求' }).waitFor()
        await page.goBack()
        await check()
      },
      { preferences: '{"listMode":"split"}' },
    )
  })
})

describe('a new view of the list starts at page 1', () => {
  it.each([
    ['applying a filter', async (page: Page) => {
      await page.getByRole('textbox', { name: '关键词' }).fill('位置需求 0')
      await page.getByRole('button', { name: '查询' }).click()
    }, nameOf(1), false],
    ['the sidebar\'s 全部需求, and back finds the old place again', async (page: Page) => {
      await page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '全部需求' }).click()
    }, nameOf(1), true],
  ] as const)('%s', async (_name, act, first, backRestores) => {
    await withPage(suite.browser, async (page) => {
      const { query, y } = await leaveAtPlace(page)
      const answered = nextListAnswer(page)
      await act(page)
      const asked = new URL((await answered).url()).searchParams
      expect(asked.get('page')).toBe('1')
      await poll(async () => (await rowNames(page))[0]).toBe(first)
      expect(await activePage(page)).toBe('1')
      expect(new URL(page.url()).searchParams.has('page')).toBe(false)
      if (!backRestores) return
      await page.goBack()
      await expectPlace(page, query, y)
    })
  })
})
