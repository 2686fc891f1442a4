// Baselines in the browser against the real service: made from the list's filter or of all
// active requirements, refused names kept in the dialog, a baseline's requirements as they were
// after every one of them changed, its filters in the address and its workbook, the comparison
// with today and with another baseline down to one requirement's revision comparison, rename and
// delete, and the addresses that cannot be shown.
import { describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { saveRequirement, type StoredRequirement } from './harness'
import { choose, openApp, poll, rowNames, searchParams } from './page_helpers'

// Seeded: the id of the domain 以太网.
const suite = useBrowserSuite({
  seed: async (seeder) => (await seeder.dict('functional-domains', '以太网', 'ETHERNET', true, 20)).id,
})

interface Baseline {
  id: number
  name: string
  requirement_count: number
  filter: Record<string, unknown>
}

const create = (name: string, more: { status?: 'active' | 'inactive'; domain?: string; description?: string } = {}) =>
  suite.seeder.requirement({ domain: more.domain ?? 'ETHERNET', name, status: more.status, description: [more.description ?? `${name}的说明`] })
const read = (id: number) => suite.service.call<StoredRequirement>('GET', `/requirements/${id}`)
const setStatus = async (id: number, status: string) => suite.service.call('PATCH', `/requirements/${id}/status`, { status, version: (await read(id)).version })
const makeBaseline = (name: string, filter?: Record<string, unknown>) => suite.service.call<Baseline>('POST', '/baselines', filter ? { name, filter } : { name })
const baselines = () => suite.service.call<{ items: Baseline[]; total: number }>('GET', '/baselines?page_size=100')

const isApi = (r: Request, path: RegExp, method = 'GET') => path.test(new URL(r.url()).pathname) && r.method() === method

/** Opens a baseline's page and waits for its facts and its first page of requirements. */
async function openBaseline(page: Page, id: number, query = '') {
  const answered = page.waitForResponse((r) => isApi(r.request(), new RegExp(`^/api/v1/baselines/${id}/requirements$`)))
  await page.goto(`${suite.address.url}/baselines/${id}${query}`)
  await answered
  await page.locator('.baseline-facts').waitFor()
  await page.locator('.results[aria-busy="false"]').waitFor({ state: 'attached' })
}

async function applyBaselineFilter(page: Page, act: () => Promise<void>) {
  const answered = page.waitForResponse((r) => isApi(r.request(), /^\/api\/v1\/baselines\/\d+\/requirements$/))
  await act()
  const url = new URL((await answered).url())
  await page.locator('.results[aria-busy="false"]').waitFor({ state: 'attached' })
  return url
}

const fact = (page: Page, title: string) => page.locator('.baseline-meta > div').filter({ hasText: title }).getByRole('definition')
const groupNumbers = (page: Page) => page.getByRole('list', { name: '比较结果' }).locator('.number-card-value').allInnerTexts()
const groupCodes = (page: Page, title: string) => page.getByRole('region', { name: new RegExp(`^${title}`) }).locator('.cell-code').allInnerTexts()

describe('making a baseline', () => {
  it("freezes the list's filter from the list page, refuses a taken name in the dialog, and opens the new baseline", async () => {
    const ids = [await create('冻结甲：链路'), await create('冻结甲：时钟'), await create('冻结甲：日志')]
    await create('冻结甲：已失效', { status: 'inactive' })
    await makeBaseline('冻结甲 已有名称', { keyword: '冻结甲' })
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?keyword=冻结甲`)
      await page.getByRole('button', { name: '创建基线' }).click()
      const dialog = page.getByRole('dialog', { name: '新建基线' })
      await dialog.getByText('生效需求 · 关键词“冻结甲”').waitFor()
      expect(await dialog.locator('.baseline-scope-count').innerText()).toContain('将冻结 3 条需求')

      // A blank name is checked here; a taken one by the service, and the dialog keeps the text.
      await dialog.getByRole('textbox', { name: '基线名称' }).fill('   ')
      expect(await dialog.getByRole('alert').innerText()).toBe('基线名称不能为空')
      expect(await dialog.getByRole('button', { name: '创建基线' }).isDisabled()).toBe(true)
      await dialog.getByRole('textbox', { name: '基线名称' }).fill('冻结甲 已有名称')
      await dialog.getByRole('button', { name: '创建基线' }).click()
      await poll(() => dialog.getByRole('alert').innerText()).toBe('基线名称已存在')
      expect(await dialog.isVisible()).toBe(true)

      await dialog.getByRole('textbox', { name: '基线名称' }).fill('  冻结甲 评审  ')
      await dialog.getByRole('textbox', { name: '基线说明' }).fill('第一次评审前冻结')
      const sent = page.waitForRequest((r) => isApi(r, /^\/api\/v1\/baselines$/, 'POST'))
      await dialog.getByRole('button', { name: '创建基线' }).click()
      const body = (await sent).postDataJSON() as { name: string; description: string; filter: Record<string, unknown> }
      expect([body.name, body.description, body.filter.keyword, body.filter.status, 'suspect' in body.filter]).toEqual(['冻结甲 评审', '第一次评审前冻结', '冻结甲', 'active', false])

      await page.waitForURL(/\/baselines\/\d+$/)
      await page.getByRole('heading', { name: '冻结甲 评审', level: 1 }).waitFor()
      await page.locator('.results[aria-busy="false"] .req-table tbody tr').first().waitFor()
      expect(await fact(page, '需求数').innerText()).toBe('3')
      expect(await fact(page, '冻结范围').innerText()).toBe('生效需求 · 关键词“冻结甲”')
      expect(await page.locator('.baseline-description').innerText()).toBe('第一次评审前冻结')
      expect((await rowNames(page)).sort()).toEqual(['冻结甲：日志', '冻结甲：时钟', '冻结甲：链路'].sort())
      expect((await read(ids[0])).version).toBe(1)
    })
  })

  it('新建基线 on the baselines page freezes all active requirements', async () => {
    const active = await suite.service.call<{ total: number }>('GET', '/requirements?status=active&page_size=1')
    await withPage(suite.browser, async (page) => {
      await page.goto(`${suite.address.url}/`)
      await page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '基线' }).click()
      await page.getByRole('heading', { name: '基线', level: 1 }).waitFor()
      expect(await page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '基线' }).getAttribute('aria-current')).toBe('page')
      await page.getByRole('button', { name: '新建基线' }).click()
      const dialog = page.getByRole('dialog', { name: '新建基线' })
      await dialog.getByText('生效需求', { exact: true }).waitFor()
      await dialog.getByRole('textbox', { name: '基线名称' }).fill('全部生效 基线')
      const sent = page.waitForRequest((r) => isApi(r, /^\/api\/v1\/baselines$/, 'POST'))
      await dialog.getByRole('textbox', { name: '基线名称' }).press('Enter')
      expect((await sent).postDataJSON()).toEqual({ name: '全部生效 基线', description: '' })
      await page.getByRole('heading', { name: '全部生效 基线', level: 1 }).waitFor()
      await poll(() => fact(page, '需求数').innerText()).toBe(String(active.total))
    })
  })
})

describe("a baseline's requirements", () => {
  it('shows every requirement as it was after all of them changed, opens one at its frozen version, and filters in the address', async () => {
    const kept = await create('如初：链路诊断', { description: '断开时 5 秒内上报。' })
    const renamed = await create('如初：时钟同步')
    const other = await create('如初：系统启动', { domain: 'SYSTEM' })
    const baseline = await makeBaseline('如初 V1', { keyword: '如初', status: '' })
    await saveRequirement(suite.service, kept, { description: ['断开时 2 秒内上报并记录日志。'] })
    await saveRequirement(suite.service, renamed, { name: '如初：时钟同步（改）' })
    await setStatus(other, 'inactive')
    await withPage(suite.browser, async (page) => {
      await openBaseline(page, baseline.id)
      // A bare address shows every status the baseline froze.
      expect(searchParams(page).get('status')).toBeNull()
      expect(await rowNames(page)).toEqual(['如初：链路诊断', '如初：时钟同步', '如初：系统启动'])
      expect(await page.locator('.req-table tbody .cell-version').allInnerTexts()).toEqual(['v1', 'v1', 'v1'])
      expect(await page.locator('.req-table tbody .status-pill').allInnerTexts()).toEqual(['生效', '生效', '生效'])

      await page.getByRole('button', { name: /^查看 .* 如初：链路诊断（版本 1）$/ }).click()
      const dialog = page.getByRole('dialog', { name: /版本 1（基线“如初 V1”中的内容，只读）/ })
      await dialog.locator('.detail-rich').first().waitFor()
      expect(await dialog.locator('.detail-revision').innerText()).toBe('版本 1 · 只读')
      expect(await dialog.locator('.detail-rich').first().innerText()).toBe('断开时 5 秒内上报。')
      await dialog.getByRole('button', { name: '关闭', exact: true }).click()

      // The keyword and the domain narrow the frozen content, not today's.
      for (const [act, names, param] of [
        [() => page.getByRole('textbox', { name: '关键词' }).fill('时钟同步（改）'), [], ['keyword', '时钟同步（改）']],
        [() => page.getByRole('textbox', { name: '关键词' }).fill('5 秒内'), ['如初：链路诊断'], ['keyword', '5 秒内']],
        [
          async () => {
            await page.getByRole('textbox', { name: '关键词' }).fill('')
            await choose(page, '功能域', '以太网')
          },
          ['如初：链路诊断', '如初：时钟同步'],
          ['domain_ids', String(suite.seeded)],
        ],
      ] as [() => Promise<void>, string[], [string, string]][]) {
        await act()
        const url = await applyBaselineFilter(page, () => page.getByRole('button', { name: '查询' }).click())
        expect(await rowNames(page)).toEqual(names)
        expect([url.searchParams.get(param[0]), searchParams(page).get(param[0])]).toEqual([param[1], param[1]])
      }
      // Applied, the address holds the status too: empty, every status.
      expect(searchParams(page).get('status')).toBe('')

      // Back in the address: the filter comes back with the page.
      await page.reload()
      await page.locator('.results[aria-busy="false"] .req-table tbody tr').first().waitFor()
      expect(await rowNames(page)).toEqual(['如初：链路诊断', '如初：时钟同步'])
      await applyBaselineFilter(page, () => page.getByRole('button', { name: '重置' }).click())
      expect(await rowNames(page)).toEqual(['如初：链路诊断', '如初：时钟同步', '如初：系统启动'])
    })
  })

  it('exports the whole baseline, or only what the filter shows', async () => {
    await create('导出：甲')
    await create('导出：乙')
    const baseline = await makeBaseline('导出 V1', { keyword: '导出' })
    await withPage(suite.browser, async (page) => {
      await openBaseline(page, baseline.id)
      for (const [label, expected] of [
        ['导出基线', {}],
        ['导出筛选结果', { keyword: '甲' }],
      ] as [string, Record<string, unknown>][]) {
        if (label === '导出筛选结果') {
          await page.getByRole('textbox', { name: '关键词' }).fill('甲')
          await applyBaselineFilter(page, () => page.getByRole('button', { name: '查询' }).click())
        }
        const sent = page.waitForRequest((r) => isApi(r, new RegExp(`^/api/v1/baselines/${baseline.id}/export$`), 'POST'))
        const download = page.waitForEvent('download')
        await page.getByRole('button', { name: label }).click()
        const body = (await sent).postDataJSON() as { filter?: Record<string, unknown> }
        if (expected.keyword === undefined) expect(body).toEqual({})
        else expect([body.filter?.keyword, body.filter?.status]).toEqual([expected.keyword, ''])
        expect((await download).suggestedFilename()).toMatch(/^fenra-baseline-\d{8}-\d{6}\.xlsx$/)
      }
    })
  })
})

describe('comparing', () => {
  it('with today: added, removed and changed with counts, a changed one opening its revision comparison; then with another baseline', async () => {
    const same = await create('比较：不变')
    const edited = await create('比较：将修改', { description: '旧的验收标准。' })
    const dropped = await create('比较：将失效')
    const older = await makeBaseline('比较 V1', { keyword: '比较', status: 'active' })
    await saveRequirement(suite.service, edited, { name: '比较：已修改', description: ['新的验收标准。'] })
    await setStatus(dropped, 'inactive')
    const added = await create('比较：新增')
    const codes = Object.fromEntries(await Promise.all(Object.entries({ same, edited, dropped, added }).map(async ([k, id]) => [k, (await read(id)).requirement_code])))
    await withPage(suite.browser, async (page) => {
      await page.goto(`${suite.address.url}/baselines`)
      await page.getByRole('link', { name: '比较 V1 与当前比较' }).click()
      await page.waitForURL(/\/compare\?with=current$/)
      await page.getByRole('list', { name: '比较结果' }).waitFor()
      expect(await page.locator('.compare-lead').innerText()).toContain('从 比较 V1 到 当前')
      expect(await groupNumbers(page)).toEqual(['1', '1', '1', '1'])
      expect(await groupCodes(page, '新增')).toEqual([codes.added])
      expect(await groupCodes(page, '移除')).toEqual([codes.dropped])
      expect(await groupCodes(page, '变更')).toEqual([codes.edited])
      // Names are today's; the pair says where each side stood.
      const changedRow = page.getByRole('region', { name: /^变更/ }).getByRole('row').nth(1)
      expect(await changedRow.locator('.cell-entry-name').innerText()).toBe('比较：已修改')
      expect(await changedRow.locator('.cell-versions').innerText()).toBe('v1 → v2')

      await changedRow.getByRole('button', { name: `查看变更 ${codes.edited}` }).click()
      const dialog = page.getByRole('dialog', { name: `${codes.edited} · v1 → v2` })
      await dialog.locator('.compare-fields').waitFor()
      expect(await dialog.locator('.compare-sides dt').allInnerTexts()).toEqual(['比较 V1 · 版本 1', '当前 · 版本 2'])
      expect(await dialog.locator('.compare-fields tbody th').allInnerTexts()).toEqual(['需求名称'])
      expect(await dialog.locator('.compare-section del').first().innerText()).toContain('旧')
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'hidden' })

      // A removed one opens as the baseline held it.
      await page.getByRole('region', { name: /^移除/ }).getByRole('button', { name: `查看 ${codes.dropped}` }).click()
      const removed = page.getByRole('dialog', { name: /版本 1（基线“比较 V1”中的内容，只读）/ })
      await removed.locator('.detail-title').waitFor()
      expect(await removed.locator('.status-pill').first().innerText()).toBe('生效')
      await removed.getByRole('button', { name: '关闭', exact: true }).click()

      // A second baseline now: nothing changed since, so both comparisons agree; picked from the list.
      const newer = await makeBaseline('比较 V2', { keyword: '比较', status: 'active' })
      await page.goto(`${suite.address.url}/baselines`)
      await page.getByRole('checkbox', { name: '选择 比较 V2' }).check()
      await page.getByRole('checkbox', { name: '选择 比较 V1' }).check()
      await page.getByRole('button', { name: '比较所选基线' }).click()
      // The older one is the base, whichever was ticked first.
      await page.waitForURL(new RegExp(`/baselines/${older.id}/compare\\?with=${newer.id}$`))
      await poll(() => page.locator('.compare-lead').innerText()).toContain('从 比较 V1 到 比较 V2')
      expect(await groupNumbers(page)).toEqual(['1', '1', '1', '1'])

      // The target can be switched on the page.
      await choose(page, '比较对象', '当前（今天的需求）')
      await page.waitForURL(/\?with=current$/)
      await poll(() => page.locator('.compare-lead').innerText()).toContain('到 当前')
    })
  })

  it.each([
    ['a target that is neither an id nor current', (id: number) => `/baselines/${id}/compare?with=V1`, '比较对象不正确'],
    ['a target that does not exist', (id: number) => `/baselines/${id}/compare?with=999999`, '基线不存在'],
    ['a baseline that does not exist', () => '/baselines/999999', '基线不存在'],
  ])('%s says so', async (_name, path, text) => {
    const any = (await baselines()).items[0] ?? (await makeBaseline('地址 V1'))
    await withPage(suite.browser, async (page) => {
      await page.goto(suite.address.url + path(any.id))
      await poll(() => page.locator('.panel-failure').first().innerText()).toContain(text)
    })
  })
})

describe('renaming and deleting', () => {
  it('renames in the dialog, and deletes only after confirming', async () => {
    await create('改名：甲')
    const baseline = await makeBaseline('改名 V1', { keyword: '改名' })
    await withPage(suite.browser, async (page) => {
      await page.goto(`${suite.address.url}/baselines`)
      const row = () => page.getByRole('row').filter({ has: page.getByRole('link', { name: /^改名/ }) })
      await row().waitFor()
      await page.getByRole('button', { name: '重命名 改名 V1' }).click()
      const dialog = page.getByRole('dialog', { name: '重命名基线' })
      expect(await dialog.getByRole('textbox', { name: '基线名称' }).inputValue()).toBe('改名 V1')
      await dialog.getByRole('textbox', { name: '基线名称' }).fill('改名 V1.1')
      await dialog.getByRole('textbox', { name: '基线说明' }).fill('改了名字')
      await dialog.getByRole('button', { name: '保存' }).click()
      await poll(() => row().locator('.req-name').innerText()).toBe('改名 V1.1')
      expect(await row().locator('.cell-description').innerText()).toBe('改了名字')

      await page.getByRole('button', { name: '删除 改名 V1.1' }).click()
      await page.getByRole('dialog', { name: '删除基线' }).getByRole('button', { name: '取消' }).click()
      expect((await baselines()).items.some((b) => b.id === baseline.id)).toBe(true)
      await page.getByRole('button', { name: '删除 改名 V1.1' }).click()
      await page.getByRole('dialog', { name: '删除基线' }).getByRole('button', { name: '删除' }).click()
      await poll(() => row().count()).toBe(0)
      expect((await baselines()).items.some((b) => b.id === baseline.id)).toBe(false)
    })
  })
})
