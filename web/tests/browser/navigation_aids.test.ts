// The editor's navigation aids over the list the user came from: the navigator (place,
// previous/next, search) and the editor list on wide windows (locating, search, paging).
import { describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { openApp, poll } from './page_helpers'

const suite = useBrowserSuite({ seed: (_seeder, service) => seedRegister(service) })

interface Place {
  previous: number
  next: number
  position: number
  total: number
}
const placeOf = (id: number, query: string) => suite.service.call<Place>('GET', `/requirements/navigation/${id}?${query}`)

/** Requests to one API path that the page sends, in order. */
function sent(page: Page, path: string): URL[] {
  const seen: URL[] = []
  page.on('request', (r: Request) => {
    const url = new URL(r.url())
    if (url.pathname.startsWith(path)) seen.push(url)
  })
  return seen
}

const place = (page: Page) => page.locator('.navigator-place')
const dropdown = (page: Page) => page.locator('.el-select__popper.navigator-dropdown')

async function openEditor(page: Page, id: number) {
  await page.goto(`${suite.address.url}/requirements/${id}/edit`)
  await poll(() => place(page).innerText()).not.toBe('加载中…')
}

describe('navigator', () => {
  it('walks the list the user came from, one requirement after another', async () => {
    // All statuses, newest code first: the navigator follows exactly this list.
    const listed = await suite.service.call<{ items: { id: number; requirement_code: string }[] }>('GET', '/requirements?sort_order=desc&page_size=20')
    const { id, requirement_code: code } = listed.items[5]
    const expected = await placeOf(id, 'sort_order=desc')
    expect(expected).toMatchObject({ position: 6, total: 26 })
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?sort_order=desc&status=`)
      const asked = sent(page, '/api/v1/requirements/navigation/')
      await page.getByRole('link', { name: `编辑 ${code}` }).click()
      await page.waitForURL(`${suite.address.url}/requirements/${id}/edit`)
      await poll(() => place(page).innerText()).toBe('6 / 26')
      const query = asked.at(-1)!.searchParams
      expect(query.get('sort_order')).toBe('desc')
      expect(query.has('status')).toBe(false)

      await page.getByRole('button', { name: '下一条', exact: true }).click()
      await page.waitForURL(`${suite.address.url}/requirements/${expected.next}/edit`)
      await poll(() => place(page).innerText()).toBe('7 / 26')
      await page.getByRole('button', { name: '上一条', exact: true }).click()
      await page.waitForURL(`${suite.address.url}/requirements/${id}/edit`)
      await poll(() => place(page).innerText()).toBe('6 / 26')
    })
  })

  it('a requirement outside the list has no place and no previous', async () => {
    await withPage(suite.browser, async (page) => {
      // Opened directly, the editor walks the active requirements; this one is inactive.
      await openEditor(page, suite.seeded.ids['已失效的旧需求'])
      expect(await place(page).innerText()).toBe('不在当前列表范围内')
      expect(await page.getByRole('button', { name: '上一条', exact: true }).isDisabled()).toBe(true)
      expect(await page.getByRole('button', { name: '下一条', exact: true }).isDisabled()).toBe(true)
    })
  })

  it('a failing place offers a retry', async () => {
    await withPage(suite.browser, async (page) => {
      const matches = (url: URL) => url.pathname.startsWith('/api/v1/requirements/navigation/')
      await page.route(matches, (route) => route.fulfill({ status: 503, body: 'down' }))
      await openEditor(page, suite.seeded.ids['时钟源切换'])
      expect(await place(page).innerText()).toMatch(/^导航加载失败\s*重试$/)
      expect(await page.getByRole('button', { name: '下一条', exact: true }).isDisabled()).toBe(true)
      await page.unroute(matches)
      await place(page).getByRole('button', { name: '重试' }).click()
      await poll(() => place(page).innerText()).toMatch(/^\d+ \/ 24$/)
      expect(await page.getByRole('button', { name: '下一条', exact: true }).isEnabled()).toBe(true)
    })
  })

  it('searches after typing stops, pages with "load more" and switches to the choice', async () => {
    const id = suite.seeded.ids['时钟源切换']
    await withPage(suite.browser, async (page) => {
      await openEditor(page, id)
      const searches = sent(page, '/api/v1/requirements/options')
      const select = page.getByRole('combobox', { name: '切换需求' })
      // Opening searches everything: 26 matches, 20 a page, the edited one left out. A click that
      // lands while the page is still settling may not open the menu: open it until it is open.
      const options = page.locator('.navigator-dropdown .el-select-dropdown__item')
      await poll(async () => {
        if (!(await dropdown(page).isVisible())) await select.click({ force: true })
        return options.count()
      }).toBe(19)
      const more = dropdown(page).getByRole('button', { name: '加载更多' })
      await more.click()
      await poll(() => options.count()).toBe(25)
      expect(await dropdown(page).innerText()).toContain('已显示全部结果')
      expect(searches.map((u) => [u.searchParams.get('keyword'), u.searchParams.get('page')])).toEqual([
        ['', '1'],
        ['', '2'],
      ])

      // Quick typing sends one search, with the whole text.
      await select.pressSequentially('失效', { delay: 30 })
      await poll(() => options.allInnerTexts()).toEqual([
        expect.stringMatching(/ · 另一条失效需求（失效）$/),
        expect.stringMatching(/ · 已失效的旧需求（失效）$/),
      ])
      expect(searches.slice(2).map((u) => u.searchParams.get('keyword'))).toEqual(['失效'])

      await options.filter({ hasText: '已失效的旧需求' }).click()
      await page.waitForURL(`${suite.address.url}/requirements/${suite.seeded.ids['已失效的旧需求']}/edit`)
    })
  })

  it('a search without matches says so', async () => {
    await withPage(suite.browser, async (page) => {
      await openEditor(page, suite.seeded.ids['时钟源切换'])
      const select = page.getByRole('combobox', { name: '切换需求' })
      await select.click({ force: true })
      await select.pressSequentially('没有这样的需求')
      await poll(() => dropdown(page).innerText()).toContain('无匹配需求')
    })
  })
})

describe('editor list', () => {
  const wide = { width: 1700 }

  it.each([
    ['the 10th, on page 1, is scrolled to 40 pixels below the top', 9, '1'],
    ['the 23rd is on page 2', 22, '2'],
  ])('opens on the page of the edited requirement: %s', async (_name, index, pageNumber) => {
    const all = await suite.service.call<{ items: { id: number }[] }>('GET', '/requirements?status=active&page_size=100')
    const id = all.items[index].id
    await withPage(suite.browser, async (page) => {
      await openEditor(page, id)
      const list = page.getByRole('complementary', { name: /需求列表/ })
      await poll(() => list.getByRole('heading', { level: 2 }).innerText()).toBe('需求列表 24 条')
      const current = list.locator('.index-entry[aria-current="true"]')
      await current.waitFor()
      expect(await current.getAttribute('data-id')).toBe(String(id))
      expect(await list.locator('.el-pager li.is-active').innerText()).toBe(pageNumber)
      expect(await list.innerText()).not.toContain('当前需求不在此列表范围内')
      if (pageNumber !== '1') return
      const offset = () =>
        list.evaluate((aside) => {
          const body = aside.querySelector('.editor-list-body')!.getBoundingClientRect()
          const entry = aside.querySelector('.index-entry[aria-current="true"]')!.getBoundingClientRect()
          return Math.round(entry.top - body.top)
        })
      await poll(offset).toBe(40)
    }, wide)
  })

  it('a requirement outside the list shows the notice and page 1', async () => {
    await withPage(suite.browser, async (page) => {
      await openEditor(page, suite.seeded.ids['另一条失效需求'])
      const list = page.getByRole('complementary', { name: /需求列表/ })
      await poll(() => list.innerText()).toContain('当前需求不在此列表范围内')
      expect(await list.locator('.el-pager li.is-active').innerText()).toBe('1')
    }, wide)
  })

  it('its own search replaces the keyword and is kept for the next editor', async () => {
    await withPage(suite.browser, async (page) => {
      await openEditor(page, suite.seeded.ids['系统启动时间优化'])
      const list = () => page.getByRole('complementary', { name: /需求列表/ })
      const box = () => list().getByRole('textbox', { name: '搜索需求' })
      await poll(() => list().getByRole('heading', { level: 2 }).innerText()).toBe('需求列表 24 条')
      await box().fill('启动')
      await list().getByRole('button', { name: '查询' }).click()
      await poll(() => list().getByRole('heading', { level: 2 }).innerText()).toBe('需求列表 2 条')
      // Another requirement picked in the list opens with the same search.
      const other = suite.seeded.ids['安全启动校验']
      await list().locator(`.index-entry[data-id="${other}"]`).click()
      await page.waitForURL(`${suite.address.url}/requirements/${other}/edit`)
      await poll(() => box().inputValue()).toBe('启动')
      await poll(() => list().getByRole('heading', { level: 2 }).innerText()).toBe('需求列表 2 条')
      // Clearing the box searches again, without a keyword.
      await box().fill('')
      await list().getByRole('textbox', { name: '搜索需求' }).press('Enter')
      await poll(() => list().getByRole('heading', { level: 2 }).innerText()).toBe('需求列表 24 条')
    }, wide)
  })
})
