// The editor's own checks on save: each incomplete description section says beside it what it
// lacks, the save goes to the first field that needs the user and focuses it, and an error
// never runs into the label below it.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { poll } from './page_helpers'

const suite = useBrowserSuite({ seed: (_seeder, service) => seedRegister(service) })

const specials = 10
let seeded = 0
/** A requirement long enough to scroll: the default section and ten tagged special sections. */
async function seedLong(): Promise<number> {
  const types = await suite.service.call<{ id: number }[]>('GET', '/requirement-types')
  const paragraph = (n: number) => `<p>第 ${n} 项的要求：${'在规定的条件下保持稳定，'.repeat(12)}</p>`
  const { id } = await suite.service.call<{ id: number }>('POST', '/requirements', {
    submission_key: `validation-${++seeded}-${Date.now()}`,
    domain_id: suite.seeded.domains.STORAGE,
    type_id: types[0].id,
    name: `校验位置的需求 ${seeded}`,
    status: 'active',
    registered_on: '2025-05-05',
    sections: [
      { id: 0, is_default: true, tag: '', content_html: paragraph(0) },
      ...Array.from({ length: specials }, (_, i) => ({ id: 0, is_default: false, tag: `专项标签 ${i + 1}`, content_html: paragraph(i + 1) })),
    ],
    platform_scope: 'all',
    model_scope: 'all',
  })
  return id
}

const card = (page: Page, name: string) => page.locator('article.section-card').and(page.getByLabel(name, { exact: true }))

/** Whether the element lies wholly inside the window. */
const inView = (page: Page, selector: string) =>
  page
    .locator(selector)
    .first()
    .evaluate((el) => {
    const r = el.getBoundingClientRect()
    return r.top >= 0 && r.bottom <= window.innerHeight
  })

/** The card and the part of it that holds the focus ("text" or "tag"), if any. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement
    const owner = el?.closest('article.section-card')?.getAttribute('aria-label') ?? null
    return { owner, part: el?.closest('.section-tag') ? 'tag' : el?.closest('.rich-editor') ? 'text' : 'other' }
  })

async function saveFromTop(page: Page) {
  await page.evaluate(() => window.scrollTo(0, 0))
  await page.getByRole('button', { name: '保存需求' }).click()
}

describe('saving a form its checks stop', () => {
  const cases = [
    {
      name: 'a special section whose text was removed',
      card: '专项描述 8',
      breakIt: async (page: Page) => {
        await page.getByRole('textbox', { name: '专项描述 8', exact: true }).click()
        await page.keyboard.press('Control+A')
        await page.keyboard.press('Delete')
      },
      says: '请填写描述内容',
      notSaid: '请填写专项标签',
      part: 'text',
    },
    {
      name: 'a new special section without its tag',
      card: `专项描述 ${specials + 1}`,
      breakIt: async (page: Page) => {
        await page.getByRole('button', { name: '添加专项描述' }).click()
        await page.getByRole('textbox', { name: `专项描述 ${specials + 1}`, exact: true }).click()
        await page.keyboard.type('有内容，但没有标签')
      },
      says: '请填写专项标签',
      notSaid: '请填写描述内容',
      part: 'tag',
    },
  ]
  it.each(cases)('$name: the card says only what it lacks, and the save scrolls to it and focuses it', async (c) => {
    const id = await seedLong()
    await withPage(suite.browser, async (page) => {
      let puts = 0
      page.on('request', (r) => {
        if (r.method() === 'PUT') puts++
      })
      await page.goto(`${suite.address.url}/requirements/${id}/edit`)
      await page.getByRole('textbox', { name: '默认描述' }).waitFor()
      await c.breakIt(page)
      await saveFromTop(page)

      const broken = card(page, c.card)
      await broken.getByText(c.says, { exact: true }).waitFor()
      expect(await broken.getByText(c.notSaid).count()).toBe(0)
      // No other card complains.
      expect(await page.locator('.section-error').count()).toBe(1)
      await poll(() => focused(page)).toEqual({ owner: c.card, part: c.part })
      await poll(() => inView(page, '.section-error')).toBe(true)
      expect(puts).toBe(0)
    })
  })

  it('goes to a field above the sections first, and still marks the section', async () => {
    await withPage(suite.browser, async (page) => {
      await page.goto(`${suite.address.url}/requirements/new`)
      await page.getByRole('textbox', { name: '默认描述' }).waitFor()
      await page.getByRole('textbox', { name: '默认描述', exact: true }).click()
      await page.keyboard.type('默认描述有内容')
      for (let i = 0; i < 4; i++) await page.getByRole('button', { name: '添加专项描述' }).click()
      await page.getByRole('textbox', { name: '专项描述 4', exact: true }).click()
      await page.keyboard.type('没有标签的专项')
      await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight))
      await page.getByRole('button', { name: '保存需求' }).click()

      await poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('需求名称')
      await poll(() => inView(page, '.el-form-item.is-error')).toBe(true)
      await card(page, '专项描述 4').getByText('请填写专项标签').waitFor()
      // Sections 1-3 are empty and untagged: they say both.
      expect(await card(page, '专项描述 1').locator('.section-error').allInnerTexts()).toEqual(['请填写专项标签', '请填写描述内容'])
    })
  })

  it('keeps every error clear of the label below it', async () => {
    for (const width of [1440, 1920]) {
      await withPage(
        suite.browser,
        async (page) => {
          await page.goto(`${suite.address.url}/requirements/new`)
          await page.getByRole('textbox', { name: '默认描述' }).waitFor()
          await page.getByRole('button', { name: '保存需求' }).click()
          await page.getByText('请选择类型').waitFor()
          // For each error, the distance to the nearest label below it in the same column.
          const gaps = await page.evaluate(() => {
            const labels = [...document.querySelectorAll('.editor-form .el-form-item__label')].map((l) => l.getBoundingClientRect())
            return [...document.querySelectorAll('.editor-form .el-form-item__error')].map((e) => {
              const r = e.getBoundingClientRect()
              const below = labels.filter((l) => l.top >= r.top && l.left < r.right && l.right > r.left).map((l) => l.top - r.bottom)
              return { text: e.textContent?.trim(), gap: Math.min(...below) }
            })
          })
          expect(gaps.map((g) => g.text)).toEqual(['填写需求名称', '请选择功能域', '请选择类型'])
          for (const g of gaps) expect(g.gap, `${g.text} at ${width}px`).toBeGreaterThanOrEqual(8)
        },
        { width, height: width === 1440 ? 900 : 1080 },
      )
    }
  })
})
