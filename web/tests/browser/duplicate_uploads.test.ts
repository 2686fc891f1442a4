// Uploading in the editor a file the library already holds, against the real service: the
// editor offers the library's copy, and only a file that differs (or the user's explicit choice)
// is sent as a new one.
import { describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { choose } from './page_helpers'

const suite = useBrowserSuite({
  seed: async (_seeder, service) => ({
    ...(await seedRegister(service)),
    typeName: (await service.call<{ name: string; enabled: boolean }[]>('GET', '/requirement-types')).find((t) => t.enabled)!.name,
  }),
})

interface Doc {
  id: number
  original_name: string
}

/** Puts a file into the library the way the file library page does. */
async function retain(name: string, content: string): Promise<Doc> {
  const body = new FormData()
  body.append('file', new Blob([content], { type: 'text/plain' }), name)
  const response = await fetch(`${suite.service.url}/api/v1/documents?retain=true`, { method: 'POST', body })
  expect(response.ok).toBe(true)
  return (await response.json()) as Doc
}

const documentCount = async () => (await suite.service.call<{ total: number }>('GET', '/documents?view=management')).total

/** Uploads that the page sends. */
function uploads(page: Page): Request[] {
  const seen: Request[] = []
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/v1/documents') seen.push(r)
  })
  return seen
}

async function openNew(page: Page, name: string) {
  await page.goto(suite.address.url + '/requirements/new')
  await page.getByRole('textbox', { name: '需求名称' }).fill(name)
  await choose(page, '功能域', '以太网 · ETHERNET')
  await choose(page, '需求类型', suite.seeded.typeName)
  await page.getByRole('textbox', { name: '默认描述' }).click()
  await page.keyboard.type(`${name}的描述`)
}

const pickFile = (page: Page, name: string, content: string) =>
  page.locator('input[type=file]').setInputFiles({ name, mimeType: 'text/plain', buffer: Buffer.from(content) })

const attachmentNames = (page: Page) => page.getByRole('list', { name: '附件列表' }).locator('.attachment-name').allInnerTexts()

describe('uploading a file the library already holds', () => {
  it('links the library copy instead of uploading a new one', async () => {
    const kept = await retain('测试规范.md', '# 测试规范\n\n第一版。\n')
    const before = await documentCount()
    await withPage(suite.browser, async (page) => {
      const sent = uploads(page)
      await openNew(page, '复用附件的需求')
      await pickFile(page, '测试规范.md', '# 测试规范\n\n第一版。\n')
      const dialog = page.getByRole('dialog', { name: '附件库中已有此文件' })
      await dialog.getByText('测试规范.md').waitFor()
      await dialog.getByRole('button', { name: '关联已有文件' }).click()
      await expect.poll(() => attachmentNames(page)).toEqual(['测试规范.md'])
      expect(sent).toHaveLength(0)

      // The same file again is already in the list: nothing is sent and nothing is asked.
      await pickFile(page, '测试规范.md', '# 测试规范\n\n第一版。\n')
      await page.locator('.el-message').filter({ hasText: '测试规范.md 已在附件列表中' }).waitFor()
      expect(await attachmentNames(page)).toEqual(['测试规范.md'])

      await page.getByRole('button', { name: '保存需求' }).click()
      await page.waitForURL(/\/requirements\/\d+$/)
      const id = Number(new URL(page.url()).pathname.split('/').pop())
      const saved = await suite.service.call<{ documents: Doc[] }>('GET', `/requirements/${id}`)
      expect(saved.documents.map((d) => d.id)).toEqual([kept.id])
      expect(sent).toHaveLength(0)
    })
    expect(await documentCount()).toBe(before)
  })

  it('uploads a file whose content differs, and a copy when the user asks for one', async () => {
    const kept = await retain('接口说明.txt', 'version 1\n')
    await withPage(suite.browser, async (page) => {
      const sent = uploads(page)
      await openNew(page, '新附件的需求')
      // Same name and size, other content: a different file, uploaded without a question.
      await pickFile(page, '接口说明.txt', 'version 2\n')
      await expect.poll(() => attachmentNames(page)).toEqual(['接口说明.txt'])
      expect(sent).toHaveLength(1)
      expect(await page.getByRole('dialog', { name: '附件库中已有此文件' }).count()).toBe(0)

      // Another name with the kept content is not the same file either.
      await pickFile(page, '接口说明-副本.txt', 'version 1\n')
      await expect.poll(() => attachmentNames(page)).toEqual(['接口说明.txt', '接口说明-副本.txt'])
      expect(sent).toHaveLength(2)

      // The kept file itself: the user chooses to upload it anyway.
      await pickFile(page, '接口说明.txt', 'version 1\n')
      const dialog = page.getByRole('dialog', { name: '附件库中已有此文件' })
      await dialog.getByRole('button', { name: '仍然上传' }).click()
      await expect.poll(() => sent.length).toBe(3)
      await expect.poll(() => attachmentNames(page)).toEqual(['接口说明.txt', '接口说明-副本.txt', '接口说明.txt'])

      await page.getByRole('button', { name: '保存需求' }).click()
      await page.waitForURL(/\/requirements\/\d+$/)
      const id = Number(new URL(page.url()).pathname.split('/').pop())
      const saved = await suite.service.call<{ documents: Doc[] }>('GET', `/requirements/${id}`)
      expect(saved.documents).toHaveLength(3)
      expect(saved.documents.map((d) => d.id)).not.toContain(kept.id)
    })
  })

  it('closing the question leaves the file out', async () => {
    await retain('布线图.md', '# 布线图\n')
    await withPage(suite.browser, async (page) => {
      const sent = uploads(page)
      await openNew(page, '放弃附件的需求')
      await pickFile(page, '布线图.md', '# 布线图\n')
      const dialog = page.getByRole('dialog', { name: '附件库中已有此文件' })
      await dialog.waitFor()
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'hidden' })
      expect(sent).toHaveLength(0)
      await page.getByRole('button', { name: '点击选择一个或多个附件' }).waitFor()
    })
  })
})
