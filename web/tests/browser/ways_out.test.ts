// Choices that lose something look like it, and a dead end is not one: leaving the editor with
// changes defaults to 继续编辑, and a requirement that does not exist offers the ways on.
import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { poll } from './page_helpers'

const suite = useBrowserSuite({
  seed: async (seeder) => ({
    edited: await seeder.requirement({ domain: 'SYSTEM', name: '离开框的需求' }),
    found: await seeder.requirement({ domain: 'SYSTEM', name: '按编号找到的需求' }),
  }),
})

describe('the leave box', () => {
  it.each([
    ['Enter', (page: Page) => page.keyboard.press('Enter'), false],
    ['Escape', (page: Page) => page.keyboard.press('Escape'), false],
    ['继续编辑', (page: Page) => page.getByRole('dialog', { name: '放弃修改？' }).getByRole('button', { name: '继续编辑' }).click(), false],
    ['离开', (page: Page) => page.getByRole('dialog', { name: '放弃修改？' }).getByRole('button', { name: '离开' }).click(), true],
  ] as const)('keeps 继续编辑 as its main, focused button and 离开 as the destructive one; %s', async (_name, answer, leaves) => {
    await withPage(suite.browser, async (page) => {
      await page.goto(`${suite.address.url}/requirements/${suite.seeded.edited}/edit`)
      const name = page.getByRole('textbox', { name: '需求名称' })
      await poll(() => name.inputValue()).toBe('离开框的需求')
      await name.fill('离开框的需求（未保存）')
      await page.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '文件管理' }).click()

      const box = page.getByRole('dialog', { name: '放弃修改？' })
      await box.getByText('修改未保存，确定离开？').waitFor()
      const stay = box.getByRole('button', { name: '继续编辑' })
      const leave = box.getByRole('button', { name: '离开' })
      const classes = async () => [await stay.getAttribute('class'), await leave.getAttribute('class')]
      const [stayClass, leaveClass] = await classes()
      expect(stayClass).toContain('el-button--primary')
      expect(leaveClass).toContain('el-button--danger')
      expect(leaveClass).not.toContain('el-button--primary')
      await poll(() => stay.evaluate((el) => el === document.activeElement)).toBe(true)

      await answer(page)
      if (leaves) {
        await page.waitForURL('**/files')
        return
      }
      await box.waitFor({ state: 'hidden' })
      expect(new URL(page.url()).pathname).toBe(`/requirements/${suite.seeded.edited}/edit`)
      expect(await name.inputValue()).toBe('离开框的需求（未保存）')
    })
  })
})

describe('a requirement that cannot be read', () => {
  const panel = (page: Page) => page.locator('.panel-failure')

  it('that does not exist offers the way back to the list and a search by code beside 重试', async () => {
    const { requirement_code: code } = await suite.service.call<{ requirement_code: string }>('GET', `/requirements/${suite.seeded.found}`)
    await withPage(suite.browser, async (page) => {
      await page.goto(`${suite.address.url}/requirements/987654`)
      await panel(page).getByRole('heading', { name: '无法读取需求' }).waitFor()
      expect(await panel(page).getByRole('button', { name: '重试' }).isVisible()).toBe(true)
      expect(await panel(page).getByRole('link', { name: '返回需求列表' }).getAttribute('href')).toBe('/')

      await panel(page).getByRole('combobox', { name: '按需求编号查找' }).click({ force: true })
      await page.keyboard.type(code)
      await page.getByRole('option', { name: new RegExp(`${code}.*按编号找到的需求`) }).click()
      await page.waitForURL(`**/requirements/${suite.seeded.found}`)
      await page.getByRole('heading', { level: 1, name: '按编号找到的需求' }).waitFor()

      await page.goto(`${suite.address.url}/requirements/987654`)
      await panel(page).getByRole('link', { name: '返回需求列表' }).click()
      await page.waitForURL((url) => url.pathname === '/')
      await page.locator('.req-table tbody tr').first().waitFor()
    })
  })

  it('that fails for another reason offers only 重试', async () => {
    await withPage(suite.browser, async (page) => {
      const path = `/api/v1/requirements/${suite.seeded.found}`
      await page.route(
        (url) => url.pathname === path,
        (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"code":"internal","message":"操作失败，请重试或查看服务日志"}' }),
      )
      await page.goto(`${suite.address.url}/requirements/${suite.seeded.found}`)
      await panel(page).getByRole('heading', { name: '无法读取需求' }).waitFor()
      expect(await panel(page).getByRole('button', { name: '重试' }).isVisible()).toBe(true)
      expect(await panel(page).getByRole('link').count()).toBe(0)
      expect(await panel(page).getByRole('combobox').count()).toBe(0)
    })
  })
})
