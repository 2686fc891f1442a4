// The requirement editor against the real service: create, retry, edit, conflicts, sections,
// scopes, attachments and their limits, the library dialog, pasted rich text and the guards.
import { describe, expect, it } from 'vitest'
import type { Locator, Page, Request } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { choose } from './page_helpers'

const suite = useBrowserSuite({
  seed: async (_seeder, service) => ({
    ...(await seedRegister(service)),
    typeName: (await service.call<{ name: string; enabled: boolean }[]>('GET', '/requirement-types')).find((t) => t.enabled)!.name,
  }),
})

interface Stored {
  id: number
  name: string
  version: number
  platform_scope: string
  model_scope: string
  sections: { id: number; is_default: boolean; is_summary?: boolean; tag: string; content_html: string; content_text: string }[]
  documents: { id: number; original_name: string }[]
}

const stored = (id: number) => suite.service.call<Stored>('GET', `/requirements/${id}`)

/** Opens an editor page and waits until its form is there. */
async function openEditor(page: Page, path: string) {
  await page.goto(suite.address.url + path)
  await page.getByRole('textbox', { name: '默认描述' }).waitFor()
}

async function typeInto(page: Page, editor: string, text: string) {
  await page.getByRole('textbox', { name: editor, exact: true }).click()
  await page.keyboard.type(text)
}

async function fillNew(page: Page, name: string) {
  await page.getByRole('textbox', { name: '需求名称' }).fill(name)
  await choose(page, '功能域', '以太网 · ETHERNET')
  await choose(page, '需求类型', suite.seeded.typeName)
  await typeInto(page, '默认描述', `${name}的描述`)
}

const toast = (page: Page, text: string) => page.locator('.el-message').filter({ hasText: text })
const saveButton = (page: Page) => page.getByRole('button', { name: '保存需求' })

/** The requirement ID of the detail page the browser is on. */
async function detailId(page: Page): Promise<number> {
  await page.waitForURL(/\/requirements\/\d+$/)
  return Number(new URL(page.url()).pathname.split('/').pop())
}

/** Requests of one kind that the page sends, as they go out. */
function requests(page: Page, method: string, path: string): Request[] {
  const seen: Request[] = []
  page.on('request', (r) => {
    if (r.method() === method && new URL(r.url()).pathname === `/api/v1${path}`) seen.push(r)
  })
  return seen
}

/** Moves the application to another address the way its own links do. */
async function routeTo(page: Page, path: string) {
  await page.evaluate((to) => {
    const app = (document.querySelector('#app') as unknown as { __vue_app__: { config: { globalProperties: { $router: { push(p: string): Promise<unknown> } } } } }).__vue_app__
    void app.config.globalProperties.$router.push(to)
  }, path)
}

async function seedOne(name: string, extra: Record<string, unknown> = {}): Promise<number> {
  const types = await suite.service.call<{ id: number }[]>('GET', '/requirement-types')
  const { id } = await suite.service.call<{ id: number }>('POST', '/requirements', {
    submission_key: `editor-${name}-${Date.now()}`,
    domain_id: suite.seeded.domains.STORAGE,
    type_id: types[0].id,
    name,
    status: 'active',
    registered_on: '2025-05-05',
    sections: [{ id: 0, is_default: true, tag: '', content_html: '<p>原始描述</p>' }],
    platform_scope: 'all',
    model_scope: 'all',
    ...extra,
  })
  return id
}

describe('creating', () => {
  it('saves a new requirement with the defaults and opens its detail page', async () => {
    await withPage(suite.browser, async (page) => {
      const today = (await suite.service.call<{ today: string }>('GET', '/config')).today
      await openEditor(page, '/requirements/new')
      await expect.poll(() => page.getByText('保存后自动生成').count()).toBe(1)
      await expect.poll(() => page.getByRole('combobox', { name: '登记日期' }).inputValue()).toBe(today)
      await fillNew(page, '新建的以太网需求')
      await saveButton(page).click()
      const id = await detailId(page)
      await toast(page, '需求已保存').waitFor()
      const r = await stored(id)
      expect(r).toMatchObject({ name: '新建的以太网需求', platform_scope: 'all', model_scope: 'all' })
      expect(r.sections.map((s) => s.content_text)).toEqual(['新建的以太网需求的描述'])
    })
  })

  it('refuses to send a form without its required fields or with an empty section', async () => {
    await withPage(suite.browser, async (page) => {
      const posts = requests(page, 'POST', '/requirements')
      await openEditor(page, '/requirements/new')
      await saveButton(page).click()
      for (const message of ['填写需求名称', '请选择功能域', '请选择类型']) await page.getByText(message).waitFor()
      await page.getByRole('textbox', { name: '需求名称' }).fill('空描述')
      await choose(page, '功能域', '以太网 · ETHERNET')
      await choose(page, '需求类型', suite.seeded.typeName)
      await page.getByRole('button', { name: '添加专项描述' }).click()
      await typeInto(page, '默认描述', '有内容')
      await typeInto(page, '专项描述 1', '专项有内容但没有标签')
      await saveButton(page).click()
      await toast(page, '请填写每个描述子项的内容，以及专项标签').waitFor()
      expect(posts).toHaveLength(0)
    })
  })

  it('a failed create retried sends the same submission key and creates one requirement', async () => {
    await withPage(suite.browser, async (page) => {
      const bodies: { submission_key: string }[] = []
      let failNext = true
      await page.route('**/api/v1/requirements', async (route) => {
        if (route.request().method() !== 'POST') return route.continue()
        bodies.push(route.request().postDataJSON() as { submission_key: string })
        if (failNext) {
          failNext = false
          return route.abort('connectionreset')
        }
        return route.continue()
      })
      await openEditor(page, '/requirements/new')
      await fillNew(page, '重试创建的需求')
      await saveButton(page).click()
      await toast(page, '服务暂不可用，请重试').waitFor()
      expect(page.url()).toContain('/requirements/new')
      await expect.poll(() => page.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe('重试创建的需求')
      await saveButton(page).click()
      await detailId(page)
      expect(bodies).toHaveLength(2)
      expect(bodies[0].submission_key).toMatch(/^[0-9a-f]{32}$/)
      expect(bodies[1].submission_key).toBe(bodies[0].submission_key)
      const found = await suite.service.call<{ total: number }>('GET', '/requirements?keyword=重试创建的需求&status=')
      expect(found.total).toBe(1)
    })
  })
})

describe('editing', () => {
  it('saves changes, reads the saved copy back and is clean again', async () => {
    const id = await seedOne('编辑前的名称')
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      expect(await page.getByRole('combobox', { name: '功能域' }).isDisabled()).toBe(true)
      await page.getByRole('textbox', { name: '需求名称' }).fill('编辑后的名称')
      await page.getByText('有未保存的修改').waitFor()
      const reread = page.waitForResponse((r) => r.url().endsWith(`/api/v1/requirements/${id}`) && r.request().method() === 'GET')
      await page.keyboard.press('Control+s')
      await toast(page, '需求已保存').waitFor()
      await reread
      await expect.poll(() => page.getByText('有未保存的修改').count()).toBe(0)
      const r = await stored(id)
      expect(r.name).toBe('编辑后的名称')
      expect(r.version).toBe(2)
      // a second save uses the version read back, so it does not conflict
      await typeInto(page, '默认描述', '再补一句')
      await saveButton(page).click()
      await expect.poll(async () => (await stored(id)).version).toBe(3)
    })
  })

  it('a change made elsewhere makes the save fail with the conflict message and keeps the typed text', async () => {
    const id = await seedOne('会冲突的需求')
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      const r = await stored(id)
      await suite.service.call('PUT', `/requirements/${id}`, {
        version: r.version,
        domain_id: suite.seeded.domains.STORAGE,
        type_id: (await suite.service.call<{ id: number }[]>('GET', '/requirement-types'))[0].id,
        name: '另一页面改过',
        status: 'active',
        registered_on: '2025-05-05',
        sections: [{ id: 0, is_default: true, tag: '', content_html: '<p>别处的修改</p>' }],
      })
      await typeInto(page, '默认描述', '我的输入')
      const answered = page.waitForResponse((x) => x.request().method() === 'PUT')
      await saveButton(page).click()
      const response = await answered
      expect(response.status()).toBe(409)
      const { message } = (await response.json()) as { message: string }
      await toast(page, message).waitFor()
      expect(await page.getByRole('textbox', { name: '默认描述' }).innerText()).toContain('我的输入')
      expect(await page.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe('会冲突的需求')
      // reloading asks first, then shows the other page's copy
      await page.getByRole('button', { name: '重新加载' }).click()
      await page.getByText('重新加载会丢弃当前未保存的修改。').waitFor()
      await page.getByRole('dialog').getByRole('button', { name: '重新加载' }).click()
      await expect.poll(() => page.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe('另一页面改过')
    })
  })

  it("a requirement stored with scope 'unspecified' keeps it until the select is touched", async () => {
    const id = suite.seeded.ids['五行摘要需求']
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      expect(await page.locator('.support-select').allInnerTexts()).toEqual(['未指定（历史记录）', '未指定（历史记录）'])
      await page.getByRole('textbox', { name: '需求名称' }).fill('五行摘要需求（改名）')
      await saveButton(page).click()
      await toast(page, '需求已保存').waitFor()
      expect(await stored(id)).toMatchObject({ platform_scope: 'unspecified', model_scope: 'unspecified' })

      await choose(page, '平台', '平台 A')
      await page.keyboard.press('Escape')
      // the closing list still holds its own "所有" until it is gone
      await page.getByRole('option', { name: '平台 A', exact: true }).waitFor({ state: 'hidden' })
      await choose(page, '机型', '所有')
      await page.keyboard.press('Escape')
      await saveButton(page).click()
      await expect.poll(async () => (await stored(id)).platform_scope).toBe('selected')
      expect((await stored(id)).model_scope).toBe('all')
    })
  })
})

describe('description sections', () => {
  it('a special section tagged 摘要 becomes the summary; a second one is refused', async () => {
    await withPage(suite.browser, async (page) => {
      await openEditor(page, '/requirements/new')
      await fillNew(page, '摘要标签需求')
      await page.getByRole('button', { name: '添加专项描述' }).click()
      await typeInto(page, '专项描述 1', '这是摘要')
      const tag = page.getByRole('combobox', { name: '专项描述 1的标签' })
      await tag.click({ force: true })
      await page.keyboard.type('\u3000摘要 ')
      await page.keyboard.press('Enter')
      await page.getByRole('article', { name: '摘要' }).waitFor()
      expect(await page.getByRole('button', { name: '添加摘要' }).isDisabled()).toBe(true)
      expect(await page.getByRole('article').first().getAttribute('aria-label')).toBe('摘要')

      await page.getByRole('button', { name: '添加专项描述' }).click()
      await page.getByRole('combobox', { name: '专项描述 1的标签' }).click({ force: true })
      await page.keyboard.type('摘要')
      await page.keyboard.press('Enter')
      await toast(page, '每条需求只能有一份摘要').waitFor()
      await page.getByRole('article', { name: '专项描述 1' }).getByRole('button', { name: '删除描述' }).click()

      await saveButton(page).click()
      const r = await stored(await detailId(page))
      expect(r.sections.map((s) => [s.is_summary ?? false, s.tag, s.content_text])).toEqual([
        [true, '摘要', '这是摘要'],
        [false, '', '摘要标签需求的描述'],
      ])
    })
  })

  it('special sections move within their group and keep their order through a save', async () => {
    await withPage(suite.browser, async (page) => {
      await openEditor(page, '/requirements/new')
      await fillNew(page, '专项排序需求')
      for (const [n, tagText] of [
        [1, '平台甲'],
        [2, '平台乙'],
      ] as const) {
        await page.getByRole('button', { name: '添加专项描述' }).click()
        await page.getByRole('combobox', { name: `专项描述 ${n}的标签` }).click({ force: true })
        await page.keyboard.type(tagText)
        await page.keyboard.press('Enter')
        await typeInto(page, `专项描述 ${n}`, `${tagText}内容`)
      }
      const first = page.getByRole('article', { name: '专项描述 1' })
      expect(await first.getByRole('button', { name: '上移专项描述 1' }).isDisabled()).toBe(true)
      await page.getByRole('button', { name: '下移专项描述 1' }).click()
      expect(await page.getByRole('button', { name: '下移专项描述 2' }).isDisabled()).toBe(true)
      await saveButton(page).click()
      const r = await stored(await detailId(page))
      expect(r.sections.map((s) => s.tag)).toEqual(['', '平台乙', '平台甲'])
    })
  })

  it('the toolbar offers its tools in order, and the link prompt accepts only web and mail addresses', async () => {
    await withPage(suite.browser, async (page) => {
      await openEditor(page, '/requirements/new')
      const toolbar = page.getByRole('toolbar', { name: '文本格式' }).first()
      const names = await toolbar.getByRole('button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')))
      expect(names).toEqual(['加粗', '斜体', '下划线', '标题', '无序列表', '有序列表', '链接', '撤销', '重做'])
      await typeInto(page, '默认描述', '参考资料')
      await page.keyboard.press('Control+a')
      await toolbar.getByRole('button', { name: '链接' }).click()
      const prompt = page.getByRole('dialog', { name: '设置链接' })
      await prompt.getByText('输入链接，留空则移除').waitFor()
      const input = prompt.getByRole('textbox')
      await input.fill('javascript:alert(1)')
      await prompt.getByRole('button', { name: '确定' }).click()
      await prompt.getByText('请输入有效的链接').waitFor()
      await input.fill('HTTPS://example.com/doc')
      await prompt.getByRole('button', { name: '确定' }).click()
      const link = page.getByRole('textbox', { name: '默认描述' }).getByRole('link', { name: '参考资料' })
      expect(await link.getAttribute('href')).toBe('HTTPS://example.com/doc')
      expect(await link.getAttribute('target')).toBe('_blank')
      expect(await link.getAttribute('rel')).toBe('noopener noreferrer nofollow')
      // an empty address removes the link again
      await toolbar.getByRole('button', { name: '链接' }).click()
      expect(await input.inputValue()).toBe('HTTPS://example.com/doc')
      await input.fill('')
      await prompt.getByRole('button', { name: '确定' }).click()
      await expect.poll(() => link.count()).toBe(0)
    })
  })

  it('text pasted from a web page or word processor is what the service stores and shows again', async () => {
    const pasted =
      '<html><head><style>p{color:red}</style></head><body><!--StartFragment-->' +
      '<h1 class="Title" style="font-size:20pt">总体要求</h1>' +
      '<p class="MsoNormal"><span style="font-family:SimSun">启动时间<b>不超过</b></span><span lang="EN-US"> 3 s</span></p>' +
      '<table border="1"><tr><td>温度</td><td>-40 ~ 85 ℃</td></tr></table>' +
      '<script>window.pasted = 1</script>' +
      '<p><a href="javascript:alert(1)">危险链接</a> 与 <a href="https://example.com/ethernet-guide" onclick="x()">正常链接</a></p>' +
      '<ul><li><p>条目一</p></li></ul><h4>小节</h4><img src="x.png" alt="图">' +
      '<!--EndFragment--></body></html>'
    await withPage(suite.browser, async (page) => {
      await openEditor(page, '/requirements/new')
      await fillNew(page, '粘贴内容需求')
      const editor = page.getByRole('textbox', { name: '默认描述' })
      await editor.click()
      await page.keyboard.press('Control+a')
      await editor.evaluate((el, html) => {
        const data = new DataTransfer()
        data.setData('text/html', html)
        data.setData('text/plain', 'fallback')
        el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }))
      }, pasted)
      await expect.poll(() => editor.innerText()).toContain('正常链接')
      const before = await editor.innerText()
      expect(before).not.toContain('window.pasted')
      expect(before).not.toContain('color:red')
      expect(await page.evaluate(() => (window as unknown as { pasted?: number }).pasted)).toBeUndefined()

      await saveButton(page).click()
      const id = await detailId(page)
      await openEditor(page, `/requirements/${id}/edit`)
      const after = await page.getByRole('textbox', { name: '默认描述' }).innerText()
      expect(after).toBe(before)
      const html = (await stored(id)).sections[0].content_html
      expect(html).toContain('href="https://example.com/ethernet-guide"')
      expect(html).not.toMatch(/javascript|onclick|style|class=|<table [a-z]|<span/)
      expect(html).toContain('<table><tbody><tr><td><p>温度</p></td><td><p>-40 ~ 85 ℃</p></td></tr></tbody></table>')
    })
  })

  it('a long requirement shows every text and tag at once; each card starts by itself without marking a change', async () => {
    const specials = Array.from({ length: 29 }, (_, i) => ({ id: 0, is_default: false, tag: `长表专项 ${i + 1}`, content_html: `<p>第 ${i + 1} 段原文</p>` }))
    const id = await seedOne('长表需求', {
      sections: [{ id: 0, is_default: true, tag: '', content_html: '<p>长表默认描述</p>' }, ...specials],
    })
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      const last = page.getByRole('article', { name: '专项描述 29' })
      await last.getByText('第 29 段原文').waitFor()
      await last.getByText('长表专项 29').waitFor()
      // Nobody scrolls: the cards below the screen become editable on their own, tag select and all.
      await page.waitForFunction(() => document.querySelectorAll('.rich-editor-content[contenteditable="true"]').length === 30)
      expect(await page.getByRole('combobox', { name: /^专项描述 \d+的标签$/ }).count()).toBe(29)
      expect(await page.getByText('有未保存的修改').count()).toBe(0)
      await page.getByRole('textbox', { name: '专项描述 29', exact: true }).click()
      await page.keyboard.press('End')
      await page.keyboard.type('，已补充')
      await page.getByText('有未保存的修改').waitFor()
      await saveButton(page).click()
      await toast(page, '需求已保存').waitFor()
      const r = await stored(id)
      expect(r.sections.map((s) => s.content_text)).toEqual(['长表默认描述', ...specials.map((_, i) => `第 ${i + 1} 段原文${i === 28 ? '，已补充' : ''}`)])
    })
  })
})

describe('attachments', () => {
  // The tick box's own input is hidden under its drawn box, which takes the click.
  const tick = (dialog: Locator, name: string) => dialog.locator('tr', { hasText: name }).locator('.el-checkbox').click()
  const file = (name: string, bytes: number) => ({ name, mimeType: 'text/plain', buffer: Buffer.alloc(bytes, 'a') })

  it('more files than the limit allows uploads none of them', async () => {
    await withPage(suite.browser, async (page) => {
      const uploads = requests(page, 'POST', '/documents')
      await openEditor(page, '/requirements/new')
      const files = Array.from({ length: 21 }, (_, i) => file(`f${i}.txt`, 10))
      await page.locator('input[type=file]').setInputFiles(files)
      await toast(page, '关联附件数量超过限制').waitFor()
      expect(uploads).toHaveLength(0)
      await page.getByRole('button', { name: '点击选择一个或多个附件' }).waitFor()
    })
  })

  it('an oversized file stops the run: the one before is attached, the one after is not sent', async () => {
    await withPage(suite.browser, async (page) => {
      await page.route('**/api/v1/config', async (route) => {
        const response = await route.fetch()
        const json = { ...(await response.json()), max_file_bytes: 1000 }
        await route.fulfill({ response, json })
      })
      const uploads = requests(page, 'POST', '/documents')
      await openEditor(page, '/requirements/new')
      await page.getByText('每份最多 1000 B').waitFor()
      await page.locator('input[type=file]').setInputFiles([file('first.txt', 10), file('second.txt', 2000), file('third.txt', 10)])
      await toast(page, 'second.txt 超过文件大小限制').waitFor()
      expect(uploads).toHaveLength(1)
      const list = page.getByRole('list', { name: '附件列表' })
      await list.getByText('first.txt').waitFor()
      expect(await list.getByRole('listitem').count()).toBe(1)

      await fillNew(page, '带附件的需求')
      await saveButton(page).click()
      const r = await stored(await detailId(page))
      expect(r.documents.map((d) => d.original_name)).toEqual(['first.txt'])
    })
  })

  it('the library dialog keeps ticks across pages and links the ticked documents', async () => {
    for (let i = 0; i < 21; i++) {
      const body = new FormData()
      body.append('file', new Blob([`library ${i}`], { type: 'text/plain' }), `library-${String(i).padStart(2, '0')}.txt`)
      const response = await fetch(`${suite.service.url}/api/v1/documents?retain=true`, { method: 'POST', body })
      expect(response.ok).toBe(true)
    }
    const id = await seedOne('关联已有附件的需求')
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      await page.getByRole('button', { name: '选择已有附件' }).click()
      const dialog = page.getByRole('dialog', { name: '选择已有附件' })
      await tick(dialog, 'library-20.txt')
      await dialog.locator('.el-pager li', { hasText: '2' }).click()
      await tick(dialog, 'library-00.txt')
      await dialog.locator('.el-pager li', { hasText: '1' }).click()
      expect(await dialog.getByRole('checkbox', { name: '勾选 library-20.txt' }).isChecked()).toBe(true)
      await dialog.getByRole('button', { name: '关联所选附件' }).click()
      const list = page.getByRole('list', { name: '附件列表' })
      await list.getByText('library-00.txt').waitFor()
      expect(await list.getByRole('listitem').allInnerTexts()).toHaveLength(2)

      // searching by name finds one; documents already attached cannot be ticked
      await page.getByRole('button', { name: '选择已有附件' }).click()
      await dialog.getByRole('textbox', { name: '按文件名搜索' }).fill('library-20')
      await dialog.getByRole('textbox', { name: '按文件名搜索' }).press('Enter')
      await expect.poll(() => dialog.getByRole('checkbox').count()).toBe(1)
      expect(await dialog.getByRole('checkbox', { name: '勾选 library-20.txt' }).isDisabled()).toBe(true)
      await dialog.getByRole('button', { name: '取消' }).click()

      await list.getByRole('button', { name: '移除 library-20.txt' }).click()
      await saveButton(page).click()
      await toast(page, '需求已保存').waitFor()
      await expect.poll(async () => (await stored(id)).documents.map((d) => d.original_name)).toEqual(['library-00.txt'])
    })
  })
})

describe('long descriptions', () => {
  // A long description reaches the form after a pause in typing; whatever reads the form right
  // after a keystroke (the leave guard, Ctrl+S without leaving the text) must still see it.
  const longHtml = Array.from({ length: 800 }, (_, i) => `<p>第 ${i + 1} 段：${'较长的说明文字'.repeat(4)}</p>`).join('')

  it('leaving at once after typing still asks, and Ctrl+S at once saves the last keystrokes', async () => {
    const id = await seedOne('长描述的需求', { sections: [{ id: 0, is_default: true, tag: '', content_html: longHtml }] })
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      await page.getByRole('textbox', { name: '默认描述', exact: true }).click()
      await page.keyboard.press('Control+End')
      await page.keyboard.type('末尾补充')
      await routeTo(page, '/')
      const box = page.getByRole('dialog', { name: '放弃修改？' })
      await box.getByRole('button', { name: '继续编辑' }).click()
      await box.waitFor({ state: 'hidden' })
      // The box gave the focus back to the text, where the caret still is.
      await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label')), { timeout: 10000 }).toBe('默认描述')
      await page.keyboard.press('Control+End')
      await page.keyboard.type('再补')
      await page.keyboard.press('Control+s')
      await toast(page, '需求已保存').waitFor()
      const text = (await stored(id)).sections[0].content_text
      expect(text).toContain('第 1 段')
      expect(text.trimEnd().slice(-6)).toBe('末尾补充再补')
    })
  })
})

describe('leaving with changes', () => {
  it('asks before leaving the editor and stays when asked to', async () => {
    const id = await seedOne('离开前询问的需求')
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      await typeInto(page, '默认描述', '未保存')
      await page.getByRole('button', { name: '取消' }).click()
      const box = page.getByRole('dialog', { name: '放弃修改？' })
      await box.getByText('修改未保存，确定离开？').waitFor()
      await box.getByRole('button', { name: '继续编辑' }).click()
      await box.waitFor({ state: 'hidden' })
      expect(page.url()).toContain('/edit')
      await page.getByRole('button', { name: '取消' }).click()
      await box.getByRole('button', { name: '离开' }).click()
      await page.waitForURL(new RegExp(`/requirements/${id}$`))
      expect((await stored(id)).version).toBe(1)
    })
  })

  it('switching to another requirement offers the choice; a failing save stays', async () => {
    const a = await seedOne('切换来源需求')
    const b = await seedOne('切换目标需求')
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${a}/edit`)
      await typeInto(page, '默认描述', '切换前的修改')
      const dialog = page.getByRole('dialog', { name: '修改未保存' })

      await routeTo(page, `/requirements/${b}/edit`)
      await dialog.getByText('当前需求有未保存的修改，请选择如何处理。').waitFor()
      expect(await page.locator('.choice-dialog').evaluate((el) => getComputedStyle(el).width)).toBe('440px')
      await dialog.getByRole('button', { name: '取消' }).click()
      await dialog.waitFor({ state: 'hidden' })
      expect(page.url()).toContain(`/requirements/${a}/edit`)

      await page.route(`**/api/v1/requirements/${a}`, (route) =>
        route.request().method() === 'PUT' ? route.fulfill({ status: 500, json: { code: 'internal', message: '保存失败了' } }) : route.continue(),
      )
      await routeTo(page, `/requirements/${b}/edit`)
      await dialog.getByRole('button', { name: '保存并切换' }).click()
      await toast(page, '保存失败了').waitFor()
      expect(page.url()).toContain(`/requirements/${a}/edit`)
      await page.unroute(`**/api/v1/requirements/${a}`)

      await routeTo(page, `/requirements/${b}/edit`)
      await dialog.getByRole('button', { name: '保存并切换' }).click()
      await page.waitForURL(new RegExp(`/requirements/${b}/edit$`))
      await expect.poll(() => page.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe('切换目标需求')
      expect((await stored(a)).sections[0].content_text).toContain('切换前的修改')
    })
  })

  it('discarding switches without saving; a clean editor switches without asking', async () => {
    const a = await seedOne('放弃修改来源')
    const b = await seedOne('放弃修改目标')
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${a}/edit`)
      await typeInto(page, '默认描述', '不要了')
      await routeTo(page, `/requirements/${b}/edit`)
      await page.getByRole('dialog', { name: '修改未保存' }).getByRole('button', { name: '放弃修改并切换' }).click()
      await page.waitForURL(new RegExp(`/requirements/${b}/edit$`))
      expect((await stored(a)).version).toBe(1)
      await expect.poll(() => page.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe('放弃修改目标')
      await routeTo(page, `/requirements/${a}/edit`)
      await page.waitForURL(new RegExp(`/requirements/${a}/edit$`))
    })
  })
})

describe('moving through the list', () => {
  // A requirement in the middle of the default list (active, by code) and its neighbour.
  async function middle(): Promise<{ id: number; next: number; nextName: string }> {
    const id = suite.seeded.ids['系统启动时间优化']
    const { next } = await suite.service.call<{ next: number }>('GET', `/requirements/navigation/${id}?status=active`)
    return { id, next, nextName: (await stored(next)).name }
  }

  it('下一条 with changes asks first; 保存并进入下一条 saves and opens the next one', async () => {
    const { id, next, nextName } = await middle()
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      const footer = page.locator('.editor-footer')
      await expect.poll(() => footer.getByRole('button', { name: '下一条', exact: true }).isEnabled()).toBe(true)
      await typeInto(page, '默认描述', '导航前的修改')
      await footer.getByRole('button', { name: '下一条', exact: true }).click()
      const dialog = page.getByRole('dialog', { name: '修改未保存' })
      await dialog.getByRole('button', { name: '取消' }).click()
      await dialog.waitFor({ state: 'hidden' })
      expect(page.url()).toContain(`/requirements/${id}/edit`)

      await footer.getByRole('button', { name: '保存并进入下一条' }).click()
      await page.waitForURL(new RegExp(`/requirements/${next}/edit$`))
      await expect.poll(() => page.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe(nextName)
      expect((await stored(id)).sections[0].content_text).toContain('导航前的修改')
      await expect.poll(() => page.getByText('有未保存的修改').count()).toBe(0)
    })
  })

  it('on a wide window the editor list shows the current requirement and switches on a click', async () => {
    const { id, next, nextName } = await middle()
    await withPage(
      suite.browser,
      async (page) => {
        await openEditor(page, `/requirements/${id}/edit`)
        const list = page.getByRole('list', { name: '编辑器需求列表' })
        const currentEntry = list.locator('[aria-current="true"]')
        await expect.poll(() => currentEntry.getAttribute('data-id')).toBe(String(id))
        await list.locator(`[data-id="${next}"]`).click()
        await page.waitForURL(new RegExp(`/requirements/${next}/edit$`))
        await expect.poll(() => page.getByRole('textbox', { name: '需求名称' }).inputValue()).toBe(nextName)
      },
      { width: 1920, height: 1080 },
    )
    await withPage(suite.browser, async (page) => {
      await openEditor(page, `/requirements/${id}/edit`)
      expect(await page.getByRole('list', { name: '编辑器需求列表' }).count()).toBe(0)
    })
  })
})
