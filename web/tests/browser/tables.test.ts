// Tables in descriptions against the real service: a table pasted from a web page and one typed
// with the editor's table tools are stored as tables without attributes, their plain text keeps
// the cells apart (search included), and the detail page shows them with ruled cells.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { choose, pasteHtml } from './page_helpers'

const suite = useBrowserSuite({
  seed: async (_seeder, service) => ({
    ...(await seedRegister(service)),
    typeName: (await service.call<{ name: string; enabled: boolean }[]>('GET', '/requirement-types')).find((t) => t.enabled)!.name,
  }),
})

interface Stored {
  sections: { is_default: boolean; content_html: string; content_text: string }[]
}

const defaultSection = async (id: number) => (await suite.service.call<Stored>('GET', `/requirements/${id}`)).sections.find((s) => s.is_default)!

async function startNew(page: Page, name: string) {
  await page.goto(suite.address.url + '/requirements/new')
  await page.getByRole('textbox', { name: '需求名称' }).fill(name)
  await choose(page, '功能域', '以太网 · ETHERNET')
  await choose(page, '需求类型', suite.seeded.typeName)
}

async function saveAndOpenDetail(page: Page): Promise<number> {
  await page.getByRole('button', { name: '保存需求' }).click()
  await page.waitForURL(/\/requirements\/\d+$/)
  return Number(new URL(page.url()).pathname.split('/').pop())
}

/** The texts of a table's cells, row by row. */
function cellTexts(page: Page, table: string) {
  return page.locator(table).evaluate((t) => Array.from((t as HTMLTableElement).rows, (r) => Array.from(r.cells, (c) => `${c.tagName}:${c.textContent}`)))
}

const total = async (keyword: string) =>
  (await suite.service.call<{ total: number }>('GET', `/requirements?keyword=${encodeURIComponent(keyword)}`)).total

describe('tables in descriptions', () => {
  it('a table pasted from a web page is stored and shown as a table, its cells apart', async () => {
    const pasted =
      '<html><body><!--StartFragment--><p>同步指标如下：</p>' +
      '<table class="wikitable" border="1" style="width:80%"><thead><tr><th scope="col" style="background:#eee">指标</th><th>目标值</th><th>测试条件</th></tr></thead>' +
      '<tbody><tr><td class="x" onclick="window.clicked = 1">同步精度</td><td colspan="2" align="right">≤ 1 ms</td></tr>' +
      '<tr><td><p class="MsoNormal"><span lang="EN-US">启动</span></p><p>时间</p></td><td>≤ 3 s</td><td>常温</td></tr></tbody></table><!--EndFragment--></body></html>'
    await withPage(suite.browser, async (page) => {
      await startNew(page, '粘贴表格需求')
      const editor = page.getByRole('textbox', { name: '默认描述' })
      await editor.click()
      await pasteHtml(editor, pasted)
      await editor.locator('table').waitFor()
      // The span is read as one cell, so the short row gets an empty one, as the service keeps it.
      expect(await cellTexts(page, '.rich-editor-content table')).toEqual([
        ['TH:指标', 'TH:目标值', 'TH:测试条件'],
        ['TD:同步精度', 'TD:≤ 1 ms', 'TD:'],
        ['TD:启动时间', 'TD:≤ 3 s', 'TD:常温'],
      ])

      const id = await saveAndOpenDetail(page)
      const section = await defaultSection(id)
      expect(section.content_text).toBe('同步指标如下：\n指标\t目标值\t测试条件\n同步精度\t≤ 1 ms\n启动 时间\t≤ 3 s\t常温')
      expect(section.content_html).toContain('<table><tbody><tr><th>')
      expect(section.content_html).not.toMatch(/<t[a-z]* [a-z]|style|class|colspan|onclick/)

      // The detail page rules every cell and shades the header row.
      const shown = page.locator('.detail-rich table')
      await shown.waitFor()
      expect(await cellTexts(page, '.detail-rich table')).toEqual([
        ['TH:指标', 'TH:目标值', 'TH:测试条件'],
        ['TD:同步精度', 'TD:≤ 1 ms', 'TD:'],
        ['TD:启动时间', 'TD:≤ 3 s', 'TD:常温'],
      ])
      const look = await shown.locator('td').first().evaluate((td) => {
        const style = getComputedStyle(td)
        return [style.borderTopStyle, style.borderLeftStyle, style.borderTopWidth]
      })
      expect(look).toEqual(['solid', 'solid', '1px'])
      expect(await page.evaluate(() => (window as unknown as { clicked?: number }).clicked)).toBeUndefined()
    })

    // Search reads the plain text: one cell's text is found, text running across two cells is not.
    expect(await total('≤ 1 ms')).toBe(1)
    expect(await total('精度≤ 1 ms')).toBe(0)
    expect(await total('测试条件同步')).toBe(0)
  })

  it('the table tools insert a table, add and remove rows and columns, and switch the header row', async () => {
    await withPage(suite.browser, async (page) => {
      await startNew(page, '表格工具需求')
      const editor = page.getByRole('textbox', { name: '默认描述' })
      const tool = (label: string) => page.getByRole('toolbar', { name: '表格' }).first().getByRole('button', { name: label, exact: true })
      const cell = (row: number, column: number) => editor.locator(`tr:nth-child(${row}) > :nth-child(${column})`)

      // Outside a table only inserting makes sense.
      await editor.click()
      await page.keyboard.type('前言')
      for (const label of ['在下方插入行', '删除行', '在右侧插入列', '删除列', '删除表格']) expect(await tool(label).isDisabled(), label).toBe(true)
      await tool('插入表格').click()
      await editor.locator('table').waitFor()
      // The new table has a header row; the cursor is in its first cell and Tab moves on.
      for (const [i, text] of ['A', 'B', 'C', '1', '2', '3', 'x', 'y', 'z'].entries()) {
        if (i > 0) await page.keyboard.press('Tab')
        await page.keyboard.type(text)
      }
      expect(await cellTexts(page, '.rich-editor-content table')).toEqual([
        ['TH:A', 'TH:B', 'TH:C'],
        ['TD:1', 'TD:2', 'TD:3'],
        ['TD:x', 'TD:y', 'TD:z'],
      ])

      await cell(3, 3).click()
      await tool('删除列').click()
      await cell(3, 1).click()
      await tool('删除行').click()
      await cell(2, 2).click()
      await tool('在下方插入行').click()
      await cell(3, 1).click()
      await page.keyboard.type('甲')
      await cell(1, 2).click()
      await tool('在右侧插入列').click()
      await cell(1, 3).click()
      await page.keyboard.type('C2')
      await tool('首行作为表头').click()
      expect(await cellTexts(page, '.rich-editor-content table')).toEqual([
        ['TD:A', 'TD:B', 'TD:C2'],
        ['TD:1', 'TD:2', 'TD:'],
        ['TD:甲', 'TD:', 'TD:'],
      ])

      const id = await saveAndOpenDetail(page)
      const section = await defaultSection(id)
      expect(section.content_text).toBe('前言\nA\tB\tC2\n1\t2\n甲')
      expect(section.content_html).toBe(
        '<p>前言</p><table><tbody>' +
          '<tr><td><p>A</p></td><td><p>B</p></td><td><p>C2</p></td></tr>' +
          '<tr><td><p>1</p></td><td><p>2</p></td><td><p></p></td></tr>' +
          '<tr><td><p>甲</p></td><td><p></p></td><td><p></p></td></tr>' +
          '</tbody></table>',
      )

      // Deleting the table leaves the text around it.
      await page.goto(`${suite.address.url}/requirements/${id}/edit`)
      await editor.locator('table').waitFor()
      await cell(2, 2).click()
      await tool('删除表格').click()
      await expect.poll(() => editor.locator('table').count()).toBe(0)
      expect(await editor.innerText()).toContain('前言')
    })
  })
})
