// The file library and the preview dialog against the real service (files up to 2 MiB).
import { beforeAll, describe, expect, it } from 'vitest'
import type { Page, Request, Route } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { choose } from './page_helpers'

const suite = useBrowserSuite({ serviceOptions: ['-max-file-mib', '2'] })

const MiB = 1048576
const pdf = '%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n'
const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0])

const isList = (r: Request) => new URL(r.url()).pathname === '/api/v1/documents' && r.method() === 'GET'

/** Resolves once the next library answer has been drawn. */
async function nextLibraryAnswer(page: Page) {
  const response = await page.waitForResponse((r) => isList(r.request()))
  await page.locator('.results[aria-busy="false"]').waitFor({ state: 'attached' })
  return response
}

async function openFiles(page: Page, query = '') {
  const answered = nextLibraryAnswer(page)
  await page.goto(`${suite.address.url}/files${query}`)
  await answered
  await page.locator('.files-table tbody tr, .empty-state').first().waitFor()
}

async function search(page: Page, text: string) {
  await page.getByRole('textbox', { name: '搜索文件名' }).fill(text)
  const answered = nextLibraryAnswer(page)
  await page.getByRole('button', { name: '搜索', exact: true }).click()
  await answered
}

const shownNames = (page: Page) => page.locator('.files-table tbody .file-name').allInnerTexts()
const row = (page: Page, name: string) => page.locator('.files-table tbody tr').filter({ has: page.getByRole('link', { name, exact: true }) })
const uploadLines = (page: Page) => page.locator('.upload-line .upload-text').allInnerTexts()
const picker = (page: Page) => page.locator('input[type="file"]')
const toast = (page: Page, text: string) => page.locator('.el-message').filter({ hasText: text })
const uploadPosts = (page: Page) => {
  const seen: string[] = []
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/v1/documents' && r.method() === 'POST') seen.push(r.url())
  })
  return seen
}

const libraryNames = async (q: string) =>
  (await suite.service.call<{ items: { original_name: string }[] }>('GET', `/documents?view=management&q=${encodeURIComponent(q)}`)).items.map((d) => d.original_name)

describe('upload', () => {
  it('three files of which the second is too large: no request for it, the others are stored, the list reloads', async () => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await expect.poll(() => page.getByText('单文件最大 2.0 MB。').isVisible()).toBe(true)
      const posts = uploadPosts(page)
      const reloaded = nextLibraryAnswer(page)
      await picker(page).setInputFiles([
        { name: '上传甲.txt', mimeType: 'text/plain', buffer: Buffer.from('甲') },
        { name: '上传乙.pdf', mimeType: 'application/pdf', buffer: Buffer.alloc(2 * MiB + 1, 0x25) },
        { name: '上传丙.md', mimeType: 'text/markdown', buffer: Buffer.from('# 丙') },
      ])
      await reloaded
      await expect.poll(() => uploadLines(page)).toEqual(['上传甲.txt：上传成功', '上传乙.pdf：文件超过大小限制', '上传丙.md：上传成功'])
      expect(posts).toHaveLength(2)
      expect(posts.every((u) => new URL(u).searchParams.get('retain') === 'true')).toBe(true)
      expect((await libraryNames('上传')).sort()).toEqual(['上传丙.md', '上传甲.txt'])
      await expect.poll(() => shownNames(page)).toEqual(expect.arrayContaining(['上传丙.md', '上传甲.txt']))
      expect(await page.locator('.upload-line').filter({ hasText: '上传成功' }).getByRole('button', { name: /重试/ }).count()).toBe(0)

      // Trying the too-large file again fails the same way, still without a request.
      await page.getByRole('button', { name: '重试 上传乙.pdf' }).click()
      await expect.poll(() => uploadLines(page)).toEqual(['上传甲.txt：上传成功', '上传乙.pdf：文件超过大小限制', '上传丙.md：上传成功'])
      expect(posts).toHaveLength(2)
    })
  })

  it('a failed upload shows the failure, keeps its progress bar while sending, and succeeds when tried again', async () => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      let release: () => void = () => {}
      const held = new Promise<void>((done) => (release = done))
      let attempts = 0
      await page.route('**/api/v1/documents?retain=true', async (route: Route) => {
        attempts += 1
        if (attempts === 1) return route.fulfill({ status: 422, contentType: 'application/json', body: '{"code":"validation","message":"文件上传不完整，请重试"}' })
        await held
        return route.continue()
      })
      await picker(page).setInputFiles([{ name: '重试文件.txt', mimeType: 'text/plain', buffer: Buffer.from('重试') }])
      await expect.poll(() => uploadLines(page)).toEqual(['重试文件.txt：文件上传不完整，请重试'])

      const reloaded = nextLibraryAnswer(page)
      await page.getByRole('button', { name: '重试 重试文件.txt' }).click()
      await expect.poll(() => uploadLines(page)).toEqual(['重试文件.txt：上传中'])
      await expect(page.getByRole('progressbar').isVisible()).resolves.toBe(true)
      await expect(page.getByRole('button', { name: '上传文件' }).isDisabled()).resolves.toBe(true)
      release()
      await reloaded
      await expect.poll(() => uploadLines(page)).toEqual(['重试文件.txt：上传成功'])
      expect(await page.getByRole('progressbar').count()).toBe(0)
      expect(await libraryNames('重试文件')).toEqual(['重试文件.txt'])
      await expect.poll(() => shownNames(page)).toContain('重试文件.txt')
    })
  })

  it('a file dropped onto the page is uploaded into the library', async () => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      const files = await page.evaluateHandle(() => {
        const transfer = new DataTransfer()
        transfer.items.add(new File(['拖放的内容'], '拖放文件.txt', { type: 'text/plain' }))
        return transfer
      })
      await page.dispatchEvent('.files-page', 'dragenter', { dataTransfer: files })
      await expect(page.getByText('松开鼠标即可上传到文件库').isVisible()).resolves.toBe(true)
      const reloaded = nextLibraryAnswer(page)
      await page.dispatchEvent('.files-page', 'drop', { dataTransfer: files })
      await reloaded
      await expect.poll(() => uploadLines(page)).toEqual(['拖放文件.txt：上传成功'])
      expect(await page.getByText('松开鼠标即可上传到文件库').count()).toBe(0)
      expect(await libraryNames('拖放文件')).toEqual(['拖放文件.txt'])
    })
  })
})

describe('finding files', () => {
  beforeAll(async () => {
    await suite.service.upload('筛选-长期.txt', '长期')
    await suite.service.upload('筛选-临时.txt', '临时', false)
    await suite.service.upload('筛选-REPORT.md', '# 报告')
  })

  it('the search sends the trimmed name part from page 1 and shows what matches', async () => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      const answer = await (async () => {
        await page.getByRole('textbox', { name: '搜索文件名' }).fill('  report ')
        const answered = nextLibraryAnswer(page)
        await page.getByRole('textbox', { name: '搜索文件名' }).press('Enter')
        return answered
      })()
      const asked = new URL(answer.url()).searchParams
      expect(Object.fromEntries(asked)).toEqual({ view: 'management', q: 'report', page: '1' })
      expect(await shownNames(page)).toEqual(['筛选-REPORT.md'])
      await search(page, '不存在的文件')
      expect(await page.getByText('暂无文件').isVisible()).toBe(true)
    })
  })

  it.each([
    ['长期保留', 'true', ['筛选-REPORT.md', '筛选-长期.txt'], false],
    ['临时保留', 'false', ['筛选-临时.txt'], true],
    ['全部文件', null, ['筛选-REPORT.md', '筛选-临时.txt', '筛选-长期.txt'], true],
  ])('the retention filter "%s" reloads from page 1', async (label, param, names, expiring) => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '筛选')
      if (label === '全部文件') {
        const narrowed = nextLibraryAnswer(page)
        await choose(page, '保留状态', '临时保留')
        await narrowed
      }
      const answered = nextLibraryAnswer(page)
      await choose(page, '保留状态', label)
      const asked = new URL((await answered).url()).searchParams
      expect(asked.get('retained')).toBe(param)
      expect(asked.get('page')).toBe('1')
      expect(asked.get('q')).toBe('筛选')
      expect(await shownNames(page)).toEqual(names)
      const temporary = row(page, '筛选-临时.txt')
      if (expiring) {
        expect(await temporary.locator('.cell-keep').innerText()).toMatch(/^临时保留\s*到期：\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/)
      }
      if (names.includes('筛选-长期.txt')) expect(await row(page, '筛选-长期.txt').locator('.cell-keep').innerText()).toBe('长期保留')
    })
  })

  it('a failed load shows its text and loads again on "重试"', async () => {
    await withPage(suite.browser, async (page) => {
      let fail = true
      await page.route('**/api/v1/documents?*', (route) =>
        fail && route.request().method() === 'GET'
          ? route.fulfill({ status: 422, contentType: 'application/json', body: '{"code":"validation","message":"分页参数不正确"}' })
          : route.continue(),
      )
      await page.goto(`${suite.address.url}/files`)
      await page.getByRole('alert').filter({ hasText: '分页参数不正确' }).waitFor()
      fail = false
      const answered = nextLibraryAnswer(page)
      await page.getByRole('alert').getByRole('button', { name: '重试' }).click()
      await answered
      expect(await page.locator('.files-table tbody tr').count()).toBeGreaterThan(0)
    })
  })
})

describe('actions', () => {
  it('rename: a changed extension is refused with the service message; a good name is written; cancel does nothing', async () => {
    await suite.service.upload('改名-计划.txt', '计划')
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '改名')
      const box = page.getByRole('dialog', { name: '重命名' })

      await row(page, '改名-计划.txt').getByRole('button', { name: '重命名' }).click()
      await box.getByText('请输入完整文件名，保持扩展名不变。共享此附件的需求会同步展示新名称。').waitFor()
      expect(await box.getByRole('textbox').inputValue()).toBe('改名-计划.txt')
      const patches: string[] = []
      page.on('request', (r) => {
        if (r.method() === 'PATCH') patches.push(r.postData() ?? '')
      })
      await box.getByRole('button', { name: '取消' }).click()
      await box.waitFor({ state: 'hidden' })
      expect(patches).toEqual([])

      await row(page, '改名-计划.txt').getByRole('button', { name: '重命名' }).click()
      await box.getByRole('textbox').fill('改名-计划.pdf')
      await box.getByRole('button', { name: '确定' }).click()
      await toast(page, '文件名不能包含路径，且必须保持扩展名不变').waitFor()
      expect(await libraryNames('改名')).toEqual(['改名-计划.txt'])

      await row(page, '改名-计划.txt').getByRole('button', { name: '重命名' }).click()
      await box.getByRole('textbox').fill('改名-计划-v2.TXT')
      const reloaded = nextLibraryAnswer(page)
      await box.getByRole('button', { name: '确定' }).click()
      await reloaded
      expect(await shownNames(page)).toEqual(['改名-计划-v2.TXT'])
      expect(patches.map((b) => JSON.parse(b))).toEqual([{ original_name: '改名-计划.pdf' }, { original_name: '改名-计划-v2.TXT' }])
      expect(await libraryNames('改名')).toEqual(['改名-计划-v2.TXT'])
    })
  })

  it('add to library: a temporary file is kept for good and loses its expiry', async () => {
    await suite.service.upload('入库-草稿.txt', '草稿', false)
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '入库')
      const line = row(page, '入库-草稿.txt')
      expect(await line.locator('.cell-keep').innerText()).toContain('到期：')
      const reloaded = nextLibraryAnswer(page)
      await line.getByRole('button', { name: '加入文件库' }).click()
      await toast(page, '已加入文件库，将长期保留').waitFor()
      await reloaded
      await expect.poll(() => line.locator('.cell-keep').innerText()).toBe('长期保留')
      expect(await line.getByRole('button', { name: '加入文件库' }).count()).toBe(0)
      const [doc] = (await suite.service.call<{ items: { retained: boolean; expires_at: string | null }[] }>('GET', '/documents?view=management&q=入库')).items
      expect(doc).toMatchObject({ retained: true, expires_at: null })
    })
  })

  it('delete asks first: cancelling keeps the file, confirming removes it and shows the service message', async () => {
    await suite.service.upload('删除-旧稿.md', '# 旧稿')
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '删除-旧稿')
      const box = page.getByRole('dialog', { name: '删除文件' })
      await row(page, '删除-旧稿.md').getByRole('button', { name: '删除' }).click()
      await box.getByText('删除“删除-旧稿.md”？文件删除后无法恢复。').waitFor()
      await box.getByRole('button', { name: '取消' }).click()
      await box.waitFor({ state: 'hidden' })
      expect(await libraryNames('删除-旧稿')).toEqual(['删除-旧稿.md'])

      await row(page, '删除-旧稿.md').getByRole('button', { name: '删除' }).click()
      const reloaded = nextLibraryAnswer(page)
      await box.getByRole('button', { name: '删除' }).click()
      await toast(page, '文件已删除').waitFor()
      await reloaded
      expect(await page.getByText('暂无文件').isVisible()).toBe(true)
      expect(await libraryNames('删除-旧稿')).toEqual([])
    })
  })

  it('deleting the only file on page 3 shows page 2', async () => {
    for (let i = 1; i <= 41; i++) await suite.service.upload(`翻页-${String(i).padStart(2, '0')}.txt`, `第 ${i} 个`)
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '翻页-')
      expect(await page.locator('.el-pagination__total').innerText()).toContain('41')
      let answered = nextLibraryAnswer(page)
      await page.locator('.el-pager li[aria-label="第 3 页"]').click()
      await answered
      expect(await shownNames(page)).toEqual(['翻页-01.txt'])

      const pages: string[] = []
      page.on('request', (r) => {
        if (isList(r)) pages.push(new URL(r.url()).searchParams.get('page')!)
      })
      await row(page, '翻页-01.txt').getByRole('button', { name: '删除' }).click()
      answered = page.waitForResponse((r) => isList(r.request()) && new URL(r.url()).searchParams.get('page') === '2')
      await page.getByRole('dialog', { name: '删除文件' }).getByRole('button', { name: '删除' }).click()
      await answered
      await expect.poll(() => shownNames(page)).toHaveLength(20)
      expect(pages).toEqual(['3', '2'])
      expect((await shownNames(page))[19]).toBe('翻页-02.txt')
      expect(await page.locator('.el-pager li.is-active').innerText()).toBe('2')
    })
  })

  it('a referenced file cannot be deleted and says why; its count opens the linking requirements', async () => {
    const { id } = await suite.service.upload('引用-规格.pdf', pdf)
    const domain = await suite.seeder.dict('functional-domains', '网络', 'NETWORK')
    const requirement = await suite.seeder.requirement({ domain: domain.code, name: '引用附件的需求', documents: [id] })
    const { requirement_code: code } = await suite.service.call<{ requirement_code: string }>('GET', `/requirements/${requirement}`)
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '引用-规格')
      const line = row(page, '引用-规格.pdf')
      const remove = line.getByRole('button', { name: '删除' })
      expect(await remove.isDisabled()).toBe(true)
      await line.locator('.action-blocked').hover()
      await page.getByRole('tooltip').filter({ hasText: '请先在需求中解除关联' }).waitFor()

      await line.getByRole('button', { name: '关联需求：1' }).click()
      const dialog = page.getByRole('dialog', { name: '关联需求' })
      await dialog.getByRole('link', { name: code }).waitFor()
      expect(await dialog.getByText('引用附件的需求').isVisible()).toBe(true)
      expect(await dialog.locator('.el-pagination__total').innerText()).toContain('1')
      await dialog.getByRole('link', { name: code }).click()
      await page.waitForURL(`${suite.address.url}/requirements/${requirement}`)
    })
  })

  it('a file that links nothing shows the empty reference list', async () => {
    await suite.service.upload('引用-无.txt', '无')
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '引用-无')
      await row(page, '引用-无.txt').getByRole('button', { name: '关联需求：0' }).click()
      await page.getByRole('dialog', { name: '关联需求' }).getByText('未关联需求').waitFor()
    })
  })
})

describe('preview', () => {
  const open = async (page: Page, name: string) => {
    await search(page, name)
    await row(page, name).getByRole('link', { name, exact: true }).click()
    return page.getByRole('dialog', { name: '文件预览' })
  }

  beforeAll(async () => {
    await suite.service.upload('预览-说明.txt', '第一行\n  第二行缩进')
    await suite.service.upload('预览-手册.md', '# 手册标题\n\n- [x] 已完成\n\n<script>alert(1)</script>\n')
    await suite.service.upload('预览-规格.PDF', pdf)
    await suite.service.upload('预览-大文本.txt', 'a'.repeat(MiB + 1))
    await suite.service.upload('预览-图片.png', png)
  })

  it.each([
    ['text as it is', '预览-说明.txt', async (dialog: ReturnType<Page['getByRole']>) => {
      expect(await dialog.locator('pre.preview-text').innerText()).toBe('第一行\n  第二行缩进')
    }],
    ['Markdown as the service rendered it', '预览-手册.md', async (dialog: ReturnType<Page['getByRole']>) => {
      await dialog.getByRole('heading', { name: '手册标题' }).waitFor()
      expect(await dialog.getByRole('checkbox').isChecked()).toBe(true)
      expect(await dialog.locator('.preview-markdown script').count()).toBe(0)
    }],
    ['a PDF in a frame with a new-tab link', '预览-规格.PDF', async (dialog: ReturnType<Page['getByRole']>) => {
      const frame = dialog.locator('iframe')
      await frame.waitFor({ state: 'attached' })
      expect(await frame.getAttribute('title')).toBe('PDF 预览：预览-规格.PDF')
      expect(await frame.getAttribute('src')).toMatch(/^\/api\/v1\/documents\/\d+\/preview$/)
      const link = dialog.getByRole('link', { name: '在新标签页打开' })
      expect(await link.getAttribute('target')).toBe('_blank')
      expect(await link.getAttribute('rel')).toBe('noopener noreferrer')
      expect(await dialog.getByText('若浏览器无法显示 PDF，可').isVisible()).toBe(true)
    }],
  ])('shows %s', async (_name, name, check) => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      const methods: string[] = []
      page.on('request', (r) => {
        if (r.url().endsWith('/preview')) methods.push(r.method())
      })
      const dialog = await open(page, name)
      await dialog.waitFor()
      await dialog.getByText(name, { exact: true }).waitFor()
      await check(dialog)
      expect(methods[0]).toBe(name.toLowerCase().endsWith('.pdf') ? 'HEAD' : 'GET')
      expect(await dialog.getByRole('link', { name: '下载原文件' }).getAttribute('href')).toMatch(/\/download$/)
      await dialog.getByRole('button', { name: '关闭', exact: true }).click()
      await dialog.waitFor({ state: 'hidden' })
    })
  })

  it('a file type without preview shows a notice and no dialog', async () => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, '预览-图片.png')
      await row(page, '预览-图片.png').getByRole('link', { name: '预览-图片.png' }).click()
      await toast(page, '此文件类型暂不支持预览，请下载后查看').waitFor()
      expect(await page.getByRole('dialog', { name: '文件预览' }).count()).toBe(0)
    })
  })

  it.each([
    ['a deleted PDF', '预览-已删除.pdf', pdf, '文件不存在、已过期或已被删除'],
    ['a text the service refuses', '预览-大文本.txt', null, '文本超过 1 MB，暂不支持预览，请下载后查看'],
  ])('%s shows why it cannot be shown', async (_name, name, content, text) => {
    const doc = content === null ? null : await suite.service.upload(name, content)
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      await search(page, name)
      // Gone between the listing and the click.
      if (doc) await suite.service.call('DELETE', `/documents/${doc.id}`)
      await row(page, name).getByRole('link', { name }).click()
      const dialog = page.getByRole('dialog', { name: '文件预览' })
      await dialog.getByRole('alert').filter({ hasText: text }).waitFor()
      expect(await dialog.getByRole('button', { name: '重试' }).isVisible()).toBe(true)
    })
  })

  it('a failing preview is loaded again with "重试"', async () => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      let fail = true
      await page.route('**/preview', (route) => (fail ? route.fulfill({ status: 503, body: 'Service Unavailable' }) : route.continue()))
      const dialog = await open(page, '预览-说明.txt')
      await dialog.getByRole('alert').filter({ hasText: '预览加载失败，请重试或下载后查看' }).waitFor()
      fail = false
      await dialog.getByRole('button', { name: '重试' }).click()
      await dialog.locator('pre.preview-text').filter({ hasText: '第一行' }).waitFor()
      expect(await dialog.getByRole('alert').count()).toBe(0)
    })
  })

  it('switching quickly to another file shows only the second; the first request is cancelled', async () => {
    await withPage(suite.browser, async (page) => {
      await openFiles(page)
      let releaseFirst: () => void = () => {}
      const firstHeld = new Promise<void>((done) => (releaseFirst = done))
      let calls = 0
      const failed: string[] = []
      page.on('requestfailed', (r) => failed.push(r.url()))
      await page.route('**/preview', async (route) => {
        calls += 1
        if (calls === 1) {
          await firstHeld
          // The page gave this request up; its late answer must not show.
          await route.fulfill({ status: 200, contentType: 'application/json', body: '{"kind":"text","text":"迟到的第一份"}' }).catch(() => {})
          return
        }
        await route.continue()
      })
      const dialog = await open(page, '预览-说明.txt')
      await dialog.getByText('正在加载预览…').waitFor()
      await dialog.getByRole('button', { name: '关闭', exact: true }).click()
      await dialog.waitFor({ state: 'hidden' })
      await open(page, '预览-手册.md')
      await dialog.getByRole('heading', { name: '手册标题' }).waitFor()
      releaseFirst()
      await expect.poll(() => failed.length).toBe(1)
      expect(await dialog.getByText('迟到的第一份').count()).toBe(0)
      expect(await dialog.getByRole('heading', { name: '手册标题' }).isVisible()).toBe(true)
    })
  })
})
