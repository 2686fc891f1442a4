// The revision history of the detail page against the real service: the timeline after edits,
// the comparison of two revisions, restoring an earlier one (also under a stale page and with a
// document gone since), and versions without a revision shown as a gap.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { saveRequirement, type StoredRequirement } from './harness'
import { poll } from './page_helpers'

const suite = useBrowserSuite({
  seed: async (seeder) => {
    await seeder.dict('functional-domains', '以太网', 'ETHERNET', true, 20)
  },
})

const read = (id: number) => suite.service.call<StoredRequirement>('GET', `/requirements/${id}`)

async function create(name: string, text: string, documentIds: number[] = []): Promise<number> {
  return suite.seeder.requirement({ domain: 'ETHERNET', name, description: [text], documents: documentIds })
}

/** Saves with the name, the default section's text, the tags or the documents replaced. */
const save = (id: number, change: { name?: string; text?: string; documentIds?: number[]; tags?: string[] }) =>
  saveRequirement(suite.service, id, { name: change.name, description: change.text === undefined ? undefined : [change.text], tags: change.tags, documents: change.documentIds })

const setStatus = async (id: number, status: string) => suite.service.call('PATCH', `/requirements/${id}/status`, { status, version: (await read(id)).version })

async function openDetail(page: Page, id: number) {
  await page.goto(`${suite.address.url}/requirements/${id}`)
  await page.locator('.requirement-detail[aria-busy="false"]').first().waitFor()
  await page.locator('.revision-history[aria-busy="false"]').waitFor()
}

const history = (page: Page) => page.getByRole('region', { name: '修订历史' })
const entries = (page: Page) => history(page).locator('.timeline-item')
const entry = (page: Page, version: number) => entries(page).filter({ has: page.locator('.timeline-version', { hasText: new RegExp(`^v${version}$`) }) })
const versionFact = (page: Page) => page.locator('.detail-facts > div').filter({ hasText: '当前修订号' }).getByRole('definition')
const zh = (instant: string) => new Date(instant).toLocaleString('zh-CN', { timeZone: 'UTC', hour12: false })

interface Revision {
  version: number
  recorded_at: string
}

describe('revision history', () => {
  it('lists the revisions newest first with their kind, time, author and summary', async () => {
    const id = await create('链路诊断', '断开时上报故障。')
    await save(id, { name: '链路故障诊断', text: '断开时在 2 秒内上报故障。', tags: ['安全', '量产'] })
    await setStatus(id, 'inactive')
    const revisions = await suite.service.call<{ items: Revision[] }>('GET', `/requirements/${id}/revisions`)
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      expect(await entries(page).locator('.timeline-version').allInnerTexts()).toEqual(['v3', 'v2', 'v1'])
      expect(await entries(page).locator('.timeline-kind').allInnerTexts()).toEqual(['状态变更', '保存', '创建'])
      expect(await entries(page).locator('.timeline-summary').allInnerTexts()).toEqual(['状态 生效 → 失效', '需求名称已修改；需求标签新增 2；修改默认描述'])
      // Times in the service's zone as the page shows other instants; nobody is named yet.
      expect(await entries(page).locator('.timeline-time').allInnerTexts()).toEqual(revisions.items.map((r) => zh(r.recorded_at)))
      expect(await entries(page).locator('.timeline-actor').allInnerTexts()).toEqual(['—', '—', '—'])
      // The current version can be viewed but not restored.
      expect(await entry(page, 3).getByRole('button', { name: '恢复此版本' }).count()).toBe(0)
      expect(await entry(page, 1).getByRole('button', { name: '恢复此版本' }).count()).toBe(1)

      // A status change on the page is a new newest revision.
      await page.getByRole('button', { name: '恢复生效' }).click()
      await poll(() => entries(page).locator('.timeline-version').first().innerText()).toBe('v4')
      expect(await entries(page).locator('.timeline-summary').first().innerText()).toBe('状态 失效 → 生效')
    })
  })

  it('pages a long history with 加载更多', async () => {
    const id = await create('长历史', '第 0 次')
    for (let i = 1; i <= 22; i++) await save(id, { text: `第 ${i} 次` })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      expect(await entries(page).count()).toBe(20)
      await history(page).getByRole('button', { name: '加载更多' }).click()
      await poll(() => entries(page).count()).toBe(23)
      expect(await entries(page).locator('.timeline-version').last().innerText()).toBe('v1')
      expect(await history(page).getByRole('button', { name: '加载更多' }).count()).toBe(0)
    })
  })

  it.each([
    ['side by side on a wide screen', 1440, '.diff-sides'],
    ['inline on a narrow one', 480, '.diff-inline'],
  ])('compares two chosen revisions: %s', async (_name, width, shown) => {
    const id = await create(`比较 ${width}`, '链路断开时上报百兆故障。')
    await save(id, { text: '链路断开时上报千兆故障。' })
    await save(id, { name: `比较 ${width} 改名` })
    await withPage(
      suite.browser,
      async (page) => {
        await openDetail(page, id)
        // The box itself is drawn over the hidden input: a user clicks the drawn one.
        for (const v of [1, 2]) {
          await entry(page, v).locator('.timeline-pick').click()
          expect(await entry(page, v).getByRole('checkbox', { name: `选择版本 ${v}` }).isChecked()).toBe(true)
        }
        await history(page).getByRole('button', { name: '比较所选版本' }).click()
        const dialog = page.getByRole('dialog', { name: '版本 1 → 版本 2' })
        const section = dialog.locator('.compare-section')
        await section.waitFor()
        expect(await section.count()).toBe(1)
        expect(await section.getByRole('heading').innerText()).toBe('默认描述')
        expect(await section.locator('.compare-section-head .tag-pill').innerText()).toBe('修改')
        const view = section.locator(shown)
        expect(await view.isVisible()).toBe(true)
        expect(await section.locator(shown === '.diff-sides' ? '.diff-inline' : '.diff-sides').isVisible()).toBe(false)
        // CJK text differs by character: only 百 became 千.
        const del = view.locator('del')
        const ins = view.locator('ins')
        expect(await del.allTextContents()).toEqual(['[删除开始]百[删除结束]'])
        expect(await ins.allTextContents()).toEqual(['[插入开始]千[插入结束]'])
        expect(await view.innerText()).toContain('链路断开时上报')
        // Not colour alone: struck through and underlined, each announced to screen readers.
        const style = (l: typeof del) => l.evaluate((e) => ({ line: getComputedStyle(e).textDecorationLine, colour: getComputedStyle(e).color }))
        const [d, i] = [await style(del), await style(ins)]
        expect([d.line, i.line]).toEqual(['line-through', 'underline'])
        expect(d.colour).not.toBe(i.colour)
        expect(await dialog.locator('.compare-fields').count()).toBe(0)

        // One revision against the current version: the name changed too.
        await dialog.getByRole('button', { name: /关闭|Close/ }).first().click()
        await entry(page, 1).getByRole('button', { name: '与当前比较' }).click()
        const current = page.getByRole('dialog', { name: '版本 1 → 当前版本 3' })
        await current.locator('.compare-fields').waitFor()
        const cells = await current.locator('.compare-fields tbody tr').locator('th, td').allTextContents()
        expect(cells.map((c) => c.trim())).toEqual(['需求名称', `[删除开始]比较 ${width}[删除结束]`, `[插入开始]比较 ${width} 改名[插入结束]`])
      },
      { width, height: 900 },
    )
  })

  it('restores an earlier revision as a new version and names the documents left out', async () => {
    const doc = await suite.service.upload('旧版接口说明.pdf', '%PDF-1.4\n%%EOF\n')
    const id = await create('接口定义', '最初的接口描述。', [doc.id])
    await save(id, { name: '接口定义（改）', text: '改写后的接口描述。', documentIds: [] })
    // The document, no longer linked, is deleted meanwhile: the restore cannot bring it back.
    await suite.service.call('DELETE', `/documents/${doc.id}`)
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      await entry(page, 1).getByRole('button', { name: '恢复此版本' }).click()
      const box = page.getByRole('dialog', { name: '恢复版本 1？' })
      expect(await box.innerText()).toContain('将以版本 1 的内容保存为新版本')
      await box.getByRole('button', { name: '恢复此版本' }).click()
      await poll(() => versionFact(page).innerText()).toBe('3')
      expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('接口定义')
      expect(await page.locator('.detail-rich').first().innerText()).toBe('最初的接口描述。')
      await poll(() => entries(page).locator('.timeline-version').first().innerText()).toBe('v3')
      expect(await entries(page).locator('.timeline-kind').first().innerText()).toBe('恢复自版本 1')
      await page.locator('.el-message', { hasText: '旧版接口说明.pdf' }).waitFor()
      expect(await page.locator('.el-message', { hasText: '已恢复版本 1，新版本为 3' }).count()).toBe(1)
    })
    const stored = await read(id)
    expect([stored.version, stored.name, stored.sections.find((s) => s.is_default)?.content_text, stored.documents]).toEqual([3, '接口定义', '最初的接口描述。', []])
  })

  it('shows a revision as it was, read-only, and restores it from there', async () => {
    const id = await create('查看旧版', '旧的描述。')
    await save(id, { name: '查看新版', text: '新的描述。' })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      await entry(page, 1).getByRole('button', { name: '查看此版本' }).click()
      const dialog = page.getByRole('dialog', { name: '版本 1（只读）' })
      await dialog.getByRole('heading', { name: '查看旧版' }).waitFor()
      expect(await dialog.locator('.detail-rich').innerText()).toBe('旧的描述。')
      expect(await dialog.locator('.detail-revision').innerText()).toBe('版本 1 · 只读')
      expect(await dialog.getByRole('link', { name: '编辑需求' }).count()).toBe(0)
      expect(await dialog.getByRole('button', { name: '设为失效' }).count()).toBe(0)
      // No hint to add files where nothing can be edited.
      expect(await dialog.getByRole('region', { name: /附件/ }).innerText()).toContain('此版本没有附件。')
      await dialog.getByRole('button', { name: '恢复此版本' }).click()
      await page.getByRole('dialog', { name: '恢复版本 1？' }).getByRole('button', { name: '恢复此版本' }).click()
      await dialog.waitFor({ state: 'hidden' })
      await poll(() => versionFact(page).innerText()).toBe('3')
      expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('查看旧版')
    })
  })

  it('tells a stale page so and reads the requirement again', async () => {
    const id = await create('过期页面', '描述。')
    await save(id, { text: '第二版描述。' })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      // Changed elsewhere after the page was read.
      await setStatus(id, 'inactive')
      await entry(page, 1).getByRole('button', { name: '恢复此版本' }).click()
      await page.getByRole('dialog', { name: '恢复版本 1？' }).getByRole('button', { name: '恢复此版本' }).click()
      const stale = page.getByRole('dialog', { name: '需求已在别处修改' })
      await stale.waitFor()
      expect(await stale.innerText()).toContain('页面显示的版本 2 已过期')
      await stale.getByRole('button', { name: '重新加载' }).click()
      await poll(() => versionFact(page).innerText()).toBe('3')
      await poll(() => entries(page).locator('.timeline-version').first().innerText()).toBe('v3')
    })
    expect((await read(id)).version).toBe(3)
  }, 90000)

  it('shows versions written without a revision as a gap', async () => {
    const id = await create('缺失修订', '一')
    await save(id, { text: '二' })
    await save(id, { text: '三' })
    await save(id, { text: '四' })
    // As if an older release had written versions 2 and 3: their revisions are not there.
    await suite.service.stop()
    execFileSync('sqlite3', [join(suite.service.dataDir, 'app.db'), `DELETE FROM requirement_revisions WHERE requirement_id = ${id} AND version IN (2, 3)`])
    await suite.service.start()
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      const items = history(page).locator('.timeline > li')
      expect(await items.evaluateAll((lis) => lis.map((li) => li.querySelector('.timeline-version')?.textContent ?? li.textContent?.trim()))).toEqual([
        'v4',
        '未记录的修订 v2–v3',
        'v1',
      ])
    })
  })
})
