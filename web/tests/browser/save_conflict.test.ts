// Two tabs editing one requirement: the later save meets the earlier one's version, and the
// conflict dialog shows the difference and lets the user keep editing, take the stored version
// or save their own edits on top of it.
import { describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { poll } from './page_helpers'

const suite = useBrowserSuite({ seed: (_seeder, service) => seedRegister(service) })

interface Stored {
  version: number
  name: string
  sections: { id: number; is_default: boolean; tag: string; content_text: string }[]
}

const stored = (id: number) => suite.service.call<Stored>('GET', `/requirements/${id}`)

let seeded = 0
/** A requirement with the default description and a special one tagged 性能. */
async function seedOne(name: string): Promise<number> {
  const types = await suite.service.call<{ id: number }[]>('GET', '/requirement-types')
  const { id } = await suite.service.call<{ id: number }>('POST', '/requirements', {
    submission_key: `conflict-${++seeded}-${Date.now()}`,
    domain_id: suite.seeded.domains.STORAGE,
    type_id: types[0].id,
    name,
    status: 'active',
    registered_on: '2025-05-05',
    sections: [
      { id: 0, is_default: true, tag: '', content_html: '<p>原始描述</p>' },
      { id: 0, is_default: false, tag: '性能', content_html: '<p>性能要求</p>' },
    ],
    platform_scope: 'all',
    model_scope: 'all',
  })
  return id
}

async function openEditor(page: Page, id: number) {
  await page.goto(`${suite.address.url}/requirements/${id}/edit`)
  await page.getByRole('textbox', { name: '默认描述' }).waitFor()
}

const toast = (page: Page, text: string) => page.locator('.el-message').filter({ hasText: text })
const saveButton = (page: Page) => page.getByRole('button', { name: '保存需求' })
const dialog = (page: Page) => page.getByRole('dialog', { name: '保存冲突：需求已有新版本' })

async function appendTo(page: Page, editor: string, text: string) {
  await page.getByRole('textbox', { name: editor, exact: true }).click()
  await page.keyboard.press('End')
  await page.keyboard.type(text)
}

/**
 * Opens the requirement in two tabs; the other one renames it to `otherName`, removes its special
 * section and saves, then `run` goes on in mine, whose form still holds the first version.
 */
async function inTwoTabs(id: number, otherName: string, run: (mine: Page) => Promise<void>) {
  await withPage(suite.browser, async (mine) => {
    await withPage(suite.browser, async (other) => {
      await openEditor(mine, id)
      await openEditor(other, id)
      await other.getByRole('textbox', { name: '需求名称' }).fill(otherName)
      await other.getByRole('button', { name: '删除描述' }).click()
      await saveButton(other).click()
      await toast(other, '需求已保存').waitFor()
    })
    await run(mine)
  })
}

/** Saves in this tab, which meets the other tab's version, and opens the comparison. */
async function saveIntoConflict(page: Page): Promise<Locator> {
  const answered = page.waitForResponse((r) => r.request().method() === 'PUT')
  await saveButton(page).click()
  expect((await answered).status()).toBe(409)
  await page.getByRole('button', { name: '比较并处理' }).click()
  const box = dialog(page)
  await box.locator('.revision-compare').waitFor()
  return box
}

describe('a save that meets a version saved in another tab', () => {
  it('shows field by field and section by section what differs, keeps editing, then saves on top', async () => {
    const id = await seedOne('双页编辑的需求')
    await inTwoTabs(id, '另一页改的名称', async (mine) => {
      await appendTo(mine, '默认描述', '，我的补充')
      await appendTo(mine, '专项描述 1', '，我的性能修改')
      const box = await saveIntoConflict(mine)

      // The stored version (struck) against mine (inserted), as the revision comparison marks them.
      await expect.poll(() => box.locator('.compare-sides dt').allInnerTexts()).toEqual(['已保存的版本（版本 2）', '我的修改'])
      await box.getByText('基于版本 1 编辑，尚未保存').waitFor()
      const name = box.locator('.compare-fields tbody tr').filter({ hasText: '需求名称' })
      expect(await name.locator('del').innerText()).toContain('另一页改的名称')
      expect(await name.locator('ins').innerText()).toContain('双页编辑的需求')
      const main = box.locator('.compare-section').filter({ has: mine.getByRole('heading', { name: '默认描述' }) })
      expect(await main.locator('.diff-new ins').innerText()).toContain('，我的补充')
      // The section the other tab removed comes back as mine.
      const perf = box.locator('.compare-section.is-added')
      expect(await perf.locator('.compare-section-head').innerText()).toContain('性能')
      expect(await perf.locator('ins').innerText()).toContain('性能要求，我的性能修改')

      // 继续编辑: nothing sent, nothing lost, and the way back to the comparison stays.
      await box.getByRole('button', { name: '继续编辑' }).click()
      await dialog(mine).waitFor({ state: 'hidden' })
      expect(await mine.getByRole('textbox', { name: '默认描述' }).innerText()).toContain('，我的补充')
      expect((await stored(id)).version).toBe(2)

      const again = await saveIntoConflict(mine)
      const puts: unknown[] = []
      mine.on('request', (r) => {
        if (r.method() === 'PUT') puts.push(r.postDataJSON())
      })
      await again.getByRole('button', { name: '以我的修改覆盖' }).click()
      await toast(mine, '需求已保存').waitFor()
      expect(puts).toHaveLength(1)
      expect(puts[0]).toMatchObject({ version: 2 })
      const saved = await stored(id)
      expect(saved.version).toBe(3)
      expect(saved.name).toBe('双页编辑的需求')
      expect(saved.sections.map((s) => s.content_text)).toEqual(['原始描述，我的补充', '性能要求，我的性能修改'])
      await poll(() => mine.getByRole('button', { name: '比较并处理' }).count()).toBe(0)
      await poll(() => mine.getByText('有未保存的修改').count()).toBe(0)
    })
  })

  it('takes the stored version instead, dropping the edits without a save', async () => {
    const id = await seedOne('采用已保存版本的需求')
    await inTwoTabs(id, '另一页保存的名称', async (mine) => {
      await appendTo(mine, '默认描述', '，将被丢弃')
      const box = await saveIntoConflict(mine)
      let puts = 0
      mine.on('request', (r) => {
        if (r.method() === 'PUT') puts++
      })
      await box.getByRole('button', { name: '采用已保存的版本' }).click()
      await poll(() => mine.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe('另一页保存的名称')
      expect(await mine.getByRole('textbox', { name: '默认描述' }).innerText()).not.toContain('将被丢弃')
      expect(await mine.getByRole('textbox', { name: '专项描述 1' }).count()).toBe(0)
      await poll(() => mine.getByText('有未保存的修改').count()).toBe(0)
      expect(await mine.getByRole('button', { name: '比较并处理' }).count()).toBe(0)
      expect(puts).toBe(0)
      expect((await stored(id)).version).toBe(2)
      // The form is the stored version now: a save goes through.
      await appendTo(mine, '默认描述', '，之后的修改')
      await saveButton(mine).click()
      await toast(mine, '需求已保存').waitFor()
      expect((await stored(id)).version).toBe(3)
    })
  })
})
