// Trace links in the browser against the real service: adding and removing on the detail page,
// a link turning suspect when its upstream is saved and confirming it, the impact tree, the
// list's trace filters, the overview's numbers leading to the list, and link events in the
// revision history.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { saveRequirement } from './harness'
import { choose, nextListAnswer, openApp, poll, rowNames, searchParams } from './page_helpers'

const suite = useBrowserSuite({
  seed: async (seeder) => {
    await seeder.dict('functional-domains', '以太网', 'ETHERNET', true, 20)
  },
})

interface LinkAnswer {
  id: number
  suspect: boolean
}

const create = (name: string) => suite.seeder.requirement({ domain: 'ETHERNET', name })
const code = async (id: number) => (await suite.service.call<{ requirement_code: string }>('GET', `/requirements/${id}`)).requirement_code
const link = (from: number, role: string, to: number) => suite.service.call<LinkAnswer>('POST', `/requirements/${from}/links`, { role, target_id: to })
const links = (id: number) => suite.service.call<{ items: LinkAnswer[] }>('GET', `/requirements/${id}/links`)

async function openDetail(page: Page, id: number) {
  await page.goto(`${suite.address.url}/requirements/${id}`)
  await page.locator('.trace-panel[aria-busy="false"] .trace-group').first().waitFor()
}

const panel = (page: Page) => page.getByRole('region', { name: /^追溯/ })
const group = (page: Page, title: string) => panel(page).getByRole('region', { name: title, exact: true })
const codesIn = (page: Page, title: string) => group(page, title).locator('.trace-code').allInnerTexts()

describe('trace panel', () => {
  it('adds links with the picker from either end and removes one after confirming', async () => {
    const system = await create('面板：系统需求')
    const customer = await create('面板：客户需求')
    const test = await create('面板：测试用例')
    const [customerCode, testCode] = [await code(customer), await code(test)]
    await withPage(suite.browser, async (page) => {
      await openDetail(page, system)
      expect(await group(page, '上游（派生自）').innerText()).toContain('暂无')

      // 上游: this one derives from the customer requirement.
      await panel(page).getByRole('button', { name: '添加追溯' }).click()
      const dialog = page.getByRole('dialog', { name: '添加追溯' })
      await dialog.getByRole('combobox', { name: '关联需求' }).fill(customerCode)
      await page.locator('.trace-picker-dropdown .el-select-dropdown__item', { hasText: customerCode }).click()
      await dialog.getByRole('button', { name: '添加' }).click()
      await poll(() => codesIn(page, '上游（派生自）')).toEqual([customerCode])

      // 被验证: the test verifies this one, so the link is made on the test's end.
      await panel(page).getByRole('button', { name: '添加追溯' }).click()
      await choose(page, '关系', '被验证')
      await dialog.getByRole('combobox', { name: '关联需求' }).fill(testCode)
      await page.locator('.trace-picker-dropdown .el-select-dropdown__item', { hasText: testCode }).click()
      await dialog.getByRole('button', { name: '添加' }).click()
      await poll(() => codesIn(page, '被验证')).toEqual([testCode])
      const testLinks = await suite.service.call<{ items: { role: string; direction: string; other: { id: number } }[] }>('GET', `/requirements/${test}/links`)
      expect(testLinks.items.map((l) => [l.role, l.direction, l.other.id])).toEqual([['verifies', 'outgoing', system]])

      // The same link again is refused with the service's message.
      await panel(page).getByRole('button', { name: '添加追溯' }).click()
      await dialog.getByRole('combobox', { name: '关联需求' }).fill(customerCode)
      await page.locator('.trace-picker-dropdown .el-select-dropdown__item', { hasText: customerCode }).click()
      await dialog.getByRole('button', { name: '添加' }).click()
      await page.locator('.el-message--error', { hasText: '追溯关系已存在' }).waitFor()
      await dialog.getByRole('button', { name: '取消' }).click()

      // Removing asks first; cancelling keeps the link.
      const remove = group(page, '上游（派生自）').getByRole('button', { name: `删除与 ${customerCode} 的追溯` })
      await remove.click()
      await page.getByRole('dialog', { name: '删除追溯关系' }).getByRole('button', { name: '取消' }).click()
      expect(await codesIn(page, '上游（派生自）')).toEqual([customerCode])
      await remove.click()
      await page.getByRole('dialog', { name: '删除追溯关系' }).getByRole('button', { name: '删除' }).click()
      await poll(() => codesIn(page, '上游（派生自）')).toEqual([])
      expect((await links(system)).items.length).toBe(1)
    })
  })

  it('shows a link as suspect once its upstream is saved again, until it is confirmed', async () => {
    const upstream = await create('可疑：上游')
    const downstream = await create('可疑：下游')
    await link(downstream, 'derives', upstream)
    await saveRequirement(suite.service, upstream, { description: ['上游的新要求。'] })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, downstream)
      const row = group(page, '上游（派生自）').locator('.trace-link')
      expect(await row.locator('.trace-suspect').innerText()).toBe('可疑')
      expect(await panel(page).locator('.trace-suspect-count').innerText()).toBe('1 项可疑')
      await row.getByRole('button', { name: '确认无影响' }).click()
      await poll(() => row.locator('.trace-suspect').count()).toBe(0)
      expect(await panel(page).locator('.trace-suspect-count').count()).toBe(0)
      expect((await links(downstream)).items.map((l) => l.suspect)).toEqual([false])

      // Seen from the upstream end the link is shown too, under 下游.
      await openDetail(page, upstream)
      expect(await codesIn(page, '下游（被派生）')).toEqual([await code(downstream)])
    })
  })

  it('names the confirmed and the current upstream version on the suspect badge from either end', async () => {
    const upstream = await create('版本：上游')
    const downstream = await create('版本：下游')
    await link(downstream, 'derives', upstream)
    await saveRequirement(suite.service, upstream, { description: ['上游改过。'] })
    // The downstream stays at version 1: from the upstream end the other end's version is not
    // the upstream's.
    const ends: [number, string][] = [
      [downstream, '上游（派生自）'],
      [upstream, '下游（被派生）'],
    ]
    await withPage(suite.browser, async (page) => {
      for (const [id, title] of ends) {
        await openDetail(page, id)
        const badge = group(page, title).locator('.trace-suspect')
        expect(await badge.getAttribute('title'), title).toBe('确认于版本 1，上游现为版本 2')
      }
    })
  })

  it('draws the impact tree with counts, opens and closes nodes, and turns upwards', async () => {
    // root ← a ← a1, a2;  root ← b (verifies);  a1 ← b (so b is reached twice downwards)
    const root = await create('影响：根')
    const a = await create('影响：甲')
    const a1 = await create('影响：甲一')
    const a2 = await create('影响：甲二')
    const b = await create('影响：乙')
    await link(a, 'derives', root)
    await link(a1, 'derives', a)
    await link(a2, 'derives', a)
    await link(b, 'verifies', root)
    await link(b, 'derives', a1)
    const codes = Object.fromEntries(await Promise.all(Object.entries({ root, a, a1, a2, b }).map(async ([k, id]) => [k, await code(id)])))
    await withPage(suite.browser, async (page) => {
      await openDetail(page, root)
      await panel(page).getByRole('button', { name: '影响分析' }).click()
      const tree = page.getByRole('tree', { name: '影响分析' })
      await tree.locator('.impact-row').first().waitFor()
      await poll(() => page.locator('.impact[aria-busy="false"]').count()).toBe(1)
      const rows = () => tree.locator('.impact-row').evaluateAll((els) => els.map((e) => `${e.getAttribute('aria-level')} ${e.querySelector('.impact-code')?.textContent} ${e.querySelector('.impact-count')?.textContent}`.trim()))
      // Two levels open at first; b is drawn in full once and then marked.
      expect(await rows()).toEqual([`1 ${codes.root} 5 项`, `2 ${codes.a} 3 项`, `3 ${codes.a1} 1 项`, `3 ${codes.a2}`, `2 ${codes.b}`])
      expect(await page.locator('.impact-total').innerText()).toBe('共 5 项')

      await tree.getByRole('button', { name: `收起 ${codes.a}` }).click()
      expect(await rows()).toEqual([`1 ${codes.root} 5 项`, `2 ${codes.a} 3 项`, `2 ${codes.b}`])
      await page.getByRole('button', { name: '展开全部' }).click()
      expect(await rows()).toEqual([`1 ${codes.root} 5 项`, `2 ${codes.a} 3 项`, `3 ${codes.a1} 1 项`, `4 ${codes.b} 见上文`, `3 ${codes.a2}`, `2 ${codes.b}`])

      // Upwards from a1: a, then root.
      await page.goto(`${suite.address.url}/requirements/${a1}`)
      await page.locator('.trace-panel[aria-busy="false"] .trace-group').first().waitFor()
      await panel(page).getByRole('button', { name: '影响分析' }).click()
      // The drawn button lies over the radio input: a user clicks the drawn one.
      await page.locator('.impact-tools .el-radio-button', { hasText: '上游（来源）' }).click()
      await poll(rows).toEqual([`1 ${codes.a1} 2 项`, `2 ${codes.a} 1 项`, `3 ${codes.root}`])
      expect(await tree.locator('.impact-role').allInnerTexts()).toEqual(['被派生', '被派生'])
    })
  })

  it('lists link events in the revision history, without compare boxes', async () => {
    const upstream = await create('历史：上游')
    const downstream = await create('历史：下游')
    const made = await link(downstream, 'derives', upstream)
    await saveRequirement(suite.service, upstream, { description: ['改过的上游。'] })
    await suite.service.call('POST', `/requirements/${downstream}/links/${made.id}/review`, {})
    const upstreamCode = await code(upstream)
    await withPage(suite.browser, async (page) => {
      await openDetail(page, downstream)
      const history = page.getByRole('region', { name: '修订历史' })
      await history.locator('.revision-history[aria-busy="false"]').waitFor()
      const events = history.locator('.timeline-item.is-link')
      await poll(() => events.locator('.timeline-summary').allInnerTexts()).toEqual([`确认追溯：派生自 ${upstreamCode} 历史：上游`, `新增追溯：派生自 ${upstreamCode} 历史：上游`])
      expect(await events.getByRole('checkbox').count()).toBe(0)
      expect(await history.locator('.timeline-item:not(.is-link)').getByRole('checkbox').count()).toBe(1)

      // Removing on the page adds the event at once, though the version stays.
      await group(page, '上游（派生自）').getByRole('button', { name: `删除与 ${upstreamCode} 的追溯` }).click()
      await page.getByRole('dialog', { name: '删除追溯关系' }).getByRole('button', { name: '删除' }).click()
      await poll(() => events.first().locator('.timeline-summary').innerText()).toBe(`删除追溯：派生自 ${upstreamCode} 历史：上游`)
    })
  })
})

describe('trace in the list and the overview', () => {
  it('confirms a suspect link in the split view, and the suspect list lets the requirement go', async () => {
    const upstream = await create('分栏：上游')
    const first = await create('分栏：可疑下游甲')
    const second = await create('分栏：可疑下游乙')
    await link(first, 'derives', upstream)
    await link(second, 'derives', upstream)
    await saveRequirement(suite.service, upstream, { description: ['分栏里的新要求。'] })
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?suspect=true&keyword=分栏`)
      const index = page.getByRole('list', { name: '需求索引' })
      await poll(() => index.getByRole('button').count()).toBe(2)
      const pane = page.locator('.split-detail')
      const activeName = await pane.locator('.detail-title').innerText()
      const row = pane.locator('.trace-panel[aria-busy="false"] .trace-group[data-group="upstream"] .trace-link')
      expect(await row.locator('.trace-suspect').innerText()).toBe('可疑')
      await row.getByRole('button', { name: '确认无影响' }).click()
      // No longer suspect, so no longer in the list; the pane moves to the one left.
      await poll(() => index.getByRole('button').count()).toBe(1)
      const left = activeName === '分栏：可疑下游甲' ? '分栏：可疑下游乙' : '分栏：可疑下游甲'
      await poll(() => pane.locator('.detail-title').innerText()).toBe(left)
      expect((await links(activeName === '分栏：可疑下游甲' ? first : second)).items.map((l) => l.suspect)).toEqual([false])
    }, { preferences: '{"listMode":"split","theme":"teal"}' })
  })

  it('filters the list by suspect and by missing links, kept in the address, from page 1', async () => {
    const upstream = await create('筛选：上游')
    const suspect = await create('筛选：可疑下游')
    const verified = await create('筛选：已验证')
    await link(suspect, 'derives', upstream)
    await link(upstream, 'verifies', verified)
    await saveRequirement(suite.service, upstream, { description: ['新的上游。'] })
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?suspect=true&keyword=筛选`)
      expect(await rowNames(page)).toEqual(['筛选：可疑下游'])
      // The filter arriving in the address is shown where it can be changed.
      expect(await page.getByRole('combobox', { name: '可疑' }).isVisible()).toBe(true)

      await choose(page, '可疑', '全部')
      await choose(page, '追溯', '无上游')
      const answered = nextListAnswer(page)
      await page.getByRole('button', { name: '查询' }).click()
      const url = new URL((await answered).url())
      expect([url.searchParams.get('linked'), url.searchParams.get('suspect'), url.searchParams.get('page')]).toEqual(['no_upstream', null, '1'])
      expect(searchParams(page).get('linked')).toBe('no_upstream')
      expect(await rowNames(page)).toEqual(['筛选：上游', '筛选：已验证'])
    })
  })

  it('shows the coverage numbers, each leading to the list that holds them', async () => {
    const summary = await suite.service.call<{ total: number; no_upstream: number; unverified: number; suspect: number; by_domain: { name: string; total: number }[] }>('GET', '/trace/summary')
    await withPage(suite.browser, async (page) => {
      await page.goto(`${suite.address.url}/`)
      await page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '追溯概览' }).click()
      await page.getByRole('heading', { name: '追溯概览' }).waitFor()
      const numbers = page.getByRole('list', { name: '覆盖情况' })
      await numbers.waitFor()
      for (const [title, key, query] of [
        ['需求总数', 'total', null],
        ['无上游', 'no_upstream', ['linked', 'no_upstream']],
        ['未验证', 'unverified', ['linked', 'unverified']],
        ['可疑', 'suspect', ['suspect', 'true']],
      ] as const) {
        const shown = summary[key]
        const number = numbers.getByRole('link', { name: `${title} ${shown}`, exact: true })
        const answered = nextListAnswer(page)
        await number.click()
        await answered
        if (query) expect(searchParams(page).get(query[0])).toBe(query[1])
        expect(Number(await page.locator('.results-total').innerText())).toBe(shown)
        await page.goBack()
        await numbers.waitFor()
      }
      const row = page.getByRole('region', { name: '按功能域' }).getByRole('row', { name: /以太网/ })
      expect(await row.getByRole('link').first().innerText()).toBe(String(summary.by_domain.find((d) => d.name === '以太网')!.total))
    })
  })

  it('exports the trace matrix under the current list filter', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?linked=unverified&keyword=筛选`)
      await page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '追溯概览' }).click()
      await page.getByText('按需求列表当前的筛选导出').waitFor()
      const sent = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/v1/trace/export')
      const download = page.waitForEvent('download')
      await page.getByRole('button', { name: '导出追溯矩阵' }).click()
      const body = (await sent).postDataJSON() as { filter: Record<string, unknown> }
      expect([body.filter.linked, body.filter.keyword, 'suspect' in body.filter]).toEqual(['unverified', '筛选', false])
      expect((await download).suggestedFilename()).toMatch(/^fenra-trace-\d{8}-\d{6}\.xlsx$/)
    })
  })
})
