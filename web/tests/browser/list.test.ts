// The requirement list: address bar, filters, sorting, paging, ticks, exports, modes, failures.
import { readFile } from 'node:fs/promises'
import { describe, expect, it } from 'vitest'
import type { Page, Route } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { choose, listRequests, nextListAnswer, openApp, pagerButton, rowNames, searchParams, shownTotal } from './page_helpers'

const suite = useBrowserSuite({ seed: (_seeder, service) => seedRegister(service) })

const apiTotal = async (query: string) => (await suite.service.call<{ total: number }>('GET', `/requirements?${query}`)).total

describe('address bar and filter', () => {
  it.each([
    ['a bare address shows the active requirements', '/', 'status=active'],
    ['an empty status shows every status', '/?status=', ''],
    ['domain IDs keep only numbers above 0', '/?domain_ids=3,x,0,5', 'status=active&domain_ids=3,5'],
    ['a keyword searches code, name and description', '/?keyword=验收标准&status=inactive', 'status=inactive&keyword=验收标准'],
  ])('%s', async (_name, path, apiQuery) => {
    await withPage(suite.browser, async (page) => {
      const sent = listRequests(page)
      await openApp(page, suite.address.url + path)
      expect(await shownTotal(page)).toBe(await apiTotal(apiQuery))
      const asked = sent.at(-1)!.searchParams
      expect(asked.get('page')).toBe('1')
      expect(asked.get('page_size')).toBe('20')
      for (const [key, value] of new URLSearchParams(apiQuery)) expect(asked.get(key)).toBe(value)
      if (!apiQuery.includes('status=')) expect(asked.has('status')).toBe(false)
    })
  })

  it('choosing all statuses and applying writes an empty status into the address', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      expect(await shownTotal(page)).toBe(24)
      await choose(page, '状态', '全部状态')
      const answered = nextListAnswer(page)
      await page.getByRole('button', { name: '查询' }).click()
      await answered
      expect(searchParams(page).get('status')).toBe('')
      expect(searchParams(page).has('status')).toBe(true)
      await expect.poll(() => shownTotal(page)).toBe(26)
    })
  })

  it('the date pair shows the dates of the address, and a typed date applies', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/?status=&date_from=2025-03-01')
      expect(await shownTotal(page)).toBe(await apiTotal('date_from=2025-03-01'))
      await page.getByRole('button', { name: '更多筛选' }).click()
      const from = page.getByRole('combobox', { name: '开始日期' })
      const to = page.getByRole('combobox', { name: '结束日期' })
      await expect.poll(() => from.inputValue()).toBe('2025-03-01')
      expect(await to.inputValue()).toBe('')
      await to.fill('2025-04-30')
      await to.press('Enter')
      const answered = nextListAnswer(page)
      await page.getByRole('button', { name: '查询' }).click()
      await answered
      expect(searchParams(page).get('date_from')).toBe('2025-03-01')
      expect(searchParams(page).get('date_to')).toBe('2025-04-30')
      const total = await apiTotal('date_from=2025-03-01&date_to=2025-04-30')
      expect(total).toBeGreaterThan(0)
      expect(total).toBeLessThan(await apiTotal('date_from=2025-03-01'))
      await expect.poll(() => shownTotal(page)).toBe(total)
    })
  })

  it('applying the same filter twice loads again although the address stays', async () => {
    await withPage(suite.browser, async (page) => {
      const sent = listRequests(page)
      await openApp(page, suite.address.url + '/?sort_by=requirement_code&sort_order=asc&keyword=时钟&status=active')
      const before = page.url()
      for (const expected of [2, 3]) {
        const answered = nextListAnswer(page)
        await page.getByRole('button', { name: '查询' }).click()
        await answered
        expect(sent.length).toBe(expected)
      }
      expect(page.url()).toBe(before)
    })
  })

  it('Enter in the keyword box applies; advanced filters go into the address; reset restores the defaults', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      await page.getByRole('button', { name: '更多筛选' }).click()
      await choose(page, '平台', '车载网关 X1')
      await page.keyboard.press('Escape')
      const keyword = page.getByRole('textbox', { name: '关键词' })
      await keyword.fill('存储')
      let answered = nextListAnswer(page)
      await keyword.press('Enter')
      await answered
      expect(searchParams(page).get('keyword')).toBe('存储')
      expect(searchParams(page).get('platform_ids')).toBe(String(suite.seeded.platforms['车载网关 X1']))
      expect(await rowNames(page)).toContain('存储扩容评估')
      expect(await shownTotal(page)).toBe(await apiTotal(`keyword=存储&status=active&platform_ids=${suite.seeded.platforms['车载网关 X1']}`))

      answered = nextListAnswer(page)
      await page.getByRole('button', { name: '重置' }).click()
      await answered
      expect(Object.fromEntries(searchParams(page))).toEqual({ sort_by: 'requirement_code', sort_order: 'asc', status: 'active' })
      expect(await keyword.inputValue()).toBe('')
      expect(await shownTotal(page)).toBe(24)
    })
  })

  it('only the latest answer counts: an older answer arriving late is dropped', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      let releaseOld!: () => void
      const oldHeld = new Promise<void>((done) => (releaseOld = done))
      await page.route(
        (url) => url.pathname === '/api/v1/requirements' && url.searchParams.get('keyword') === '驱动',
        async (route: Route) => {
          await oldHeld
          await route.continue()
        },
      )
      const keyword = page.getByRole('textbox', { name: '关键词' })
      await keyword.fill('驱动')
      const oldAnswer = page.waitForResponse((r) => r.url().includes(encodeURIComponent('驱动')))
      await keyword.press('Enter')
      await keyword.fill('时钟')
      const newAnswer = page.waitForResponse((r) => r.url().includes(encodeURIComponent('时钟')))
      await keyword.press('Enter')
      await newAnswer
      await expect.poll(() => rowNames(page)).toEqual(['时钟源切换'])
      releaseOld()
      await oldAnswer
      await page.waitForTimeout(200)
      expect(await rowNames(page)).toEqual(['时钟源切换'])
      expect(await shownTotal(page)).toBe(1)
    })
  })
})

describe('rows', () => {
  it('show the summary rule, the scope lines and the links of a requirement', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/?keyword=需求&status=')
      const five = page.locator('tr', { hasText: '五行摘要需求' })
      expect(await five.locator('.cell-summary').innerText()).toBe('摘要一 摘要二 摘要三 摘要四 摘要五')
      expect(await five.locator('.cell-scope').innerText()).toBe('平台未指定\n机型未指定')
      const plain = page.locator('tr', { hasText: '已失效的旧需求' })
      expect(await plain.locator('.status-pill').innerText()).toBe('失效')
      const clock = (await openApp(page, suite.address.url + '/?keyword=时钟源'), page.locator('tbody tr').first())
      expect(await clock.locator('.cell-summary').innerText()).toBe('时钟源切换：第一行说明适用条件。 第二行写明验收标准。')
      expect(await clock.locator('.cell-scope').innerText()).toBe('平台 A\nM100 / M200')
      const id = suite.seeded.ids['时钟源切换']
      expect(await clock.getByRole('link', { name: /时钟源切换/ }).getAttribute('href')).toBe(`/requirements/${id}`)
      expect(await clock.locator('.req-code').innerText()).toMatch(/^以太网（ETHERNET-\d{4}）$/)
      expect(await clock.getByRole('link', { name: /编辑/ }).getAttribute('href')).toBe(`/requirements/${id}/edit`)
    })
  })

  it('an empty result says so and cannot be exported', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/?keyword=没有这样的需求')
      await page.getByText('暂无符合条件的需求').waitFor()
      await page.getByText('调整筛选条件，或点击右下角“＋”登记第一条需求。').waitFor()
      expect(await page.getByRole('button', { name: '导出筛选结果' }).isDisabled()).toBe(true)
    })
  })
})

describe('sorting and paging', () => {
  it('sort field and direction apply at once and are described below the list', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      let answered = nextListAnswer(page)
      await choose(page, '排序字段', '需求名')
      await answered
      expect(searchParams(page).get('sort_by')).toBe('name')
      await page.getByText('按需求名升序排列').waitFor()
      answered = nextListAnswer(page)
      await choose(page, '排序方向', '倒序（降序）')
      await answered
      expect(searchParams(page).get('sort_order')).toBe('desc')
      await page.getByText('按需求名降序排列').waitFor()
      const expected = await suite.service.call<{ items: { name: string }[] }>('GET', '/requirements?status=active&sort_by=name&sort_order=desc')
      expect(await rowNames(page)).toEqual(expected.items.map((r) => r.name))
    })
  })

  it('ticks stay across pages; a new page size starts at page 1', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      const names1 = await rowNames(page)
      expect(names1).toHaveLength(20)
      await page.locator('tbody tr').nth(0).getByRole('checkbox').check()
      await page.locator('tbody tr').nth(3).getByRole('checkbox').check()
      let answered = nextListAnswer(page)
      await pagerButton(page, 2).click()
      await answered
      expect(await rowNames(page)).toHaveLength(4)
      await page.locator('tbody tr').nth(1).getByRole('checkbox').check()
      await page.getByText('已勾选 3 条').waitFor()
      answered = nextListAnswer(page)
      await pagerButton(page, 1).click()
      await answered
      expect(await page.locator('tbody tr').nth(0).getByRole('checkbox').isChecked()).toBe(true)
      expect(await page.locator('tbody tr').nth(1).getByRole('checkbox').isChecked()).toBe(false)
      expect(await page.locator('tbody tr').nth(3).getByRole('checkbox').isChecked()).toBe(true)

      answered = nextListAnswer(page)
      await pagerButton(page, 2).click()
      await answered
      answered = nextListAnswer(page)
      await choose(page, '每页条数', '50 条/页')
      const asked = new URL((await answered).url()).searchParams
      expect([asked.get('page'), asked.get('page_size')]).toEqual(['1', '50'])
      expect(await rowNames(page)).toHaveLength(24)
      await page.getByText('已勾选 3 条').waitFor()
    })
  })
})

describe('exports', () => {
  async function exportBody(page: Page, button: string): Promise<{ body: unknown; name: string }> {
    const request = page.waitForRequest((r) => r.url().endsWith('/api/v1/requirements/export'))
    const download = page.waitForEvent('download')
    await page.getByRole('button', { name: button }).click()
    const body = JSON.parse((await request).postData() ?? 'null')
    const file = await download
    return { body, name: file.suggestedFilename() }
  }

  it('ticked rows export by ID under the name the service offers', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      expect(await page.getByRole('button', { name: '导出勾选' }).count()).toBe(0)
      const rows = page.locator('tbody tr')
      await rows.nth(2).getByRole('checkbox').check()
      await rows.nth(0).getByRole('checkbox').check()
      const ids = await Promise.all([2, 0].map(async (i) => Number((await rows.nth(i).getByRole('link').first().getAttribute('href'))!.split('/').pop())))
      const { body, name } = await exportBody(page, '导出勾选')
      expect(body).toEqual({ ids })
      expect(name).toMatch(/^fenra-requirements-\d{8}-\d{6}\.xlsx$/)
    })
  })

  it('the filtered result exports the applied filter with its lists as numbers', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/?domain_ids=3,4&keyword=第一行&sort_order=desc')
      const { body } = await exportBody(page, '导出筛选结果')
      expect(body).toEqual({
        filter: {
          sort_by: 'requirement_code', sort_order: 'desc', keyword: '第一行',
          domain_ids: [3, 4], platform_ids: [], model_ids: [], type_ids: [], tag_ids: [], section_tag_ids: [],
          status: 'active', date_from: '', date_to: '',
        },
      })
    })
  })

  it('an answer without a file name saves as fenra-requirements.xlsx; a failure shows the message', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/')
      let answer = { status: 200, body: 'PK-not-really-a-workbook', headers: { 'Content-Type': 'application/octet-stream' } as Record<string, string> }
      await page.route('**/api/v1/requirements/export', (route) => route.fulfill(answer))
      const { name } = await exportBody(page, '导出筛选结果')
      expect(name).toBe('fenra-requirements.xlsx')

      answer = { status: 422, body: '{"code":"validation","message":"导出数量超过上限"}', headers: { 'Content-Type': 'application/json' } }
      await page.getByRole('button', { name: '导出筛选结果' }).click()
      await page.locator('.el-message', { hasText: '导出数量超过上限' }).waitFor()
      expect(await page.getByRole('button', { name: '导出筛选结果' }).isEnabled()).toBe(true)
    })
  })

  it('the real workbook arrives whole', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/?keyword=时钟源')
      const download = page.waitForEvent('download')
      await page.getByRole('button', { name: '导出筛选结果' }).click()
      const bytes = await readFile((await (await download).path())!)
      expect(bytes.subarray(0, 2).toString()).toBe('PK')
    })
  })
})

describe('list failure', () => {
  it('a failing load shows its text with a reload button and the toast; reloading recovers', async () => {
    await withPage(suite.browser, async (page) => {
      await page.route('**/api/v1/requirements?*', (route) =>
        route.fulfill({ status: 503, contentType: 'application/json', body: '{"code":"internal","message":"操作失败，请重试或查看服务日志"}' }),
      )
      await page.goto(suite.address.url + '/')
      await page.getByRole('alert').filter({ hasText: '操作失败，请重试或查看服务日志' }).first().waitFor()
      await page.locator('.el-message', { hasText: '操作失败，请重试或查看服务日志' }).waitFor()
      await page.unroute('**/api/v1/requirements?*')
      const answered = nextListAnswer(page)
      await page.getByRole('button', { name: '重新加载' }).click()
      await answered
      await expect.poll(() => rowNames(page)).toHaveLength(20)
    })
  })
})

describe('split mode', () => {
  it('keeps the active requirement while it is on the page, else takes the first', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/?keyword=时&status=')
      const index = page.getByRole('list', { name: '需求索引' })
      const entries = index.getByRole('button')
      const first = (await entries.first().innerText()).split('\n')[1]
      await expect.poll(() => page.locator('.detail-title').innerText()).toBe(first)
      await entries.filter({ hasText: '时钟源切换' }).click()
      await expect.poll(() => page.locator('.detail-title').innerText()).toBe('时钟源切换')
      expect(await entries.filter({ hasText: '时钟源切换' }).getAttribute('aria-current')).toBe('true')

      // Still on the page after a narrower filter: kept.
      let answered = nextListAnswer(page)
      await page.getByRole('textbox', { name: '关键词' }).fill('时钟')
      await page.getByRole('button', { name: '查询' }).click()
      await answered
      await expect.poll(() => page.locator('.detail-title').innerText()).toBe('时钟源切换')

      // Gone from the page: the first entry becomes active.
      answered = nextListAnswer(page)
      await page.getByRole('textbox', { name: '关键词' }).fill('存储')
      await page.getByRole('button', { name: '查询' }).click()
      await answered
      const firstNow = (await entries.first().innerText()).split('\n')[1]
      await expect.poll(() => page.locator('.detail-title').innerText()).toBe(firstNow)

      answered = nextListAnswer(page)
      await page.getByRole('textbox', { name: '关键词' }).fill('没有这样的需求')
      await page.getByRole('button', { name: '查询' }).click()
      await answered
      await page.getByText('暂无符合条件的需求').waitFor()
      await page.getByText('调整筛选条件后，在左侧选择需求查看详情。').waitFor()
    }, { preferences: '{"listMode":"split","theme":"teal"}' })
  })
})
