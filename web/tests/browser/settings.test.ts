// The settings page: preferences, dictionary editing, and export, preview and import of the
// settings file, against the real service.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page, Route } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import type { Dict } from './harness'

const suite = useBrowserSuite()

// Settings files are chosen from disk, from a directory of this file's own.
let files: string
beforeAll(async () => {
  files = await mkdtemp(join(tmpdir(), 'vantrel-settings-'))
})
afterAll(async () => {
  if (files) await rm(files, { recursive: true, force: true })
})

async function openSettings(page: Page) {
  await page.goto(suite.address.url + '/settings')
  await page.getByRole('heading', { name: '设置', level: 1 }).waitFor()
}

const toast = (page: Page, text: string) => page.locator('.el-message', { hasText: text }).first().waitFor()

/** Paths of the API requests the page sends from now on. */
function apiCalls(page: Page): string[] {
  const seen: string[] = []
  page.on('request', (r) => {
    const url = new URL(r.url())
    if (url.pathname.startsWith('/api/v1/')) seen.push(`${r.method()} ${url.pathname.slice('/api/v1'.length)}`)
  })
  return seen
}

interface SettingsFile {
  format: string
  format_version: number
  data: Record<string, unknown>
}

const settingsFile = (data: Record<string, unknown>, format = 'kestrum.settings'): SettingsFile => ({ format, format_version: 1, data })

async function chooseFile(page: Page, name: string, content: string | Buffer) {
  // From disk: a large buffer handed over the protocol is slow on a loaded machine.
  const path = join(files, name)
  await writeFile(path, content)
  await page.getByLabel('选择配置文件').setInputFiles(path)
}

async function previewFile(page: Page, name: string, file: SettingsFile) {
  const answered = page.waitForResponse((r) => r.url().endsWith('/api/v1/settings/import/preview'))
  await chooseFile(page, name, JSON.stringify(file))
  await answered
  const dialog = page.getByRole('dialog', { name: '配置导入预览' })
  await dialog.waitFor()
  return dialog
}

/** The summary rows as label → [created, updated, unchanged]. */
async function summaryOf(page: Page): Promise<Record<string, number[]>> {
  const rows = await page.locator('.summary-table tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [...tr.children].map((c) => (c as HTMLElement).innerText.trim())),
  )
  return Object.fromEntries(rows.map(([label, ...counts]) => [label, counts.map(Number)]))
}

async function changeRows(page: Page): Promise<string[][]> {
  return page.locator('.changes-table tbody tr:not(.changes-more)').evaluateAll((trs) =>
    trs.map((tr) => [...tr.children].map((c) => (c as HTMLElement).innerText.trim().replace(/\s*\n\s*/g, ' | '))),
  )
}

describe('preferences', () => {
  it('the list mode and the theme take effect at once and persist', async () => {
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      const themeButton = (name: string) => page.getByRole('button', { name, exact: true })
      expect(await themeButton('湖水青').getAttribute('aria-pressed')).toBe('true')
      expect(await themeButton('松林绿').getAttribute('aria-pressed')).toBe('false')
      await themeButton('松林绿').click()
      await page.getByRole('radio', { name: '分栏' }).click({ force: true })
      expect(await page.locator('html').getAttribute('data-theme')).toBe('green')
      expect(await themeButton('松林绿').getAttribute('aria-pressed')).toBe('true')
      expect(await themeButton('湖水青').getAttribute('aria-pressed')).toBe('false')
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem('kestrum.preferences')))!)).toEqual({ listMode: 'split', theme: 'green' })

      await page.reload()
      await page.getByRole('heading', { name: '设置', level: 1 }).waitFor()
      expect(await themeButton('松林绿').getAttribute('aria-pressed')).toBe('true')
      expect(await page.getByRole('radio', { name: '分栏' }).isChecked()).toBe(true)
      await page.getByRole('link', { name: '全部需求' }).click()
      await page.locator('.requirement-index').waitFor()
      expect(await page.locator('html').getAttribute('data-theme')).toBe('green')
    })
  })
})

describe('dictionaries', () => {
  // Each tab: its help line, a new entry (and what is sent for it), then an edit of that entry.
  const tabs = [
    { label: '功能域', resource: 'functional-domains', help: '功能域编码用于生成需求编号，创建后保持不变。', code: ' net2 ', stored: 'NET2', emptyAtStart: false },
    { label: '平台', resource: 'platforms', help: '预设需求支持的平台，登记时可多选。', code: '', stored: null, emptyAtStart: true },
    { label: '机型', resource: 'models', help: '预设产品机型，独立于平台进行维护。', code: '', stored: null, emptyAtStart: true },
    { label: '需求类型', resource: 'requirement-types', help: '维护需求类型。停用项仍保留在已有需求中。', code: '', stored: null, emptyAtStart: false },
  ]

  it.each(tabs)('$label: add an entry, then edit it', async (tab) => {
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByRole('tab', { name: tab.label, exact: true }).click()
      const panel = page.getByRole('tabpanel')
      await panel.getByText(tab.help).waitFor()
      if (tab.emptyAtStart) {
        await panel.getByText(`尚未预设${tab.label}`).waitFor()
        await panel.getByText('新增后即可在需求登记表单中选择。').waitFor()
      }

      // Add: the head button names the tab.
      await page.getByRole('button', { name: `新增${tab.label}` }).first().click()
      let dialog = page.getByRole('dialog', { name: `新增${tab.label}` })
      await dialog.waitFor()
      const name = `${tab.label}条目 一`
      await dialog.getByRole('textbox', { name: '名称' }).fill(name)
      if (tab.stored) await dialog.getByRole('textbox', { name: '功能域编码' }).fill(tab.code)
      else expect(await dialog.getByRole('textbox', { name: '功能域编码' }).count()).toBe(0)
      await dialog.getByRole('spinbutton', { name: '排序' }).fill('25')
      const posted = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith(`/api/v1/${tab.resource}`))
      await dialog.getByRole('button', { name: '保存' }).click()
      expect(JSON.parse((await posted).postData()!)).toEqual({ id: 0, code: tab.code, name, sort_order: 25, enabled: true })
      await toast(page, '基础数据已保存')
      await dialog.waitFor({ state: 'hidden' })
      const row = panel.getByRole('row').filter({ hasText: name })
      await row.waitFor()
      expect((await row.innerText()).replace(/\s+/g, ' ')).toContain(tab.stored ? `${name} ${tab.stored} 25 启用` : `${name} 25 启用`)

      // Edit: the code stays as stored and cannot be changed.
      const created = (await suite.seeder.all(tab.resource)).find((d) => d.name === name)!
      await row.getByRole('button', { name: `编辑 ${name}` }).click()
      dialog = page.getByRole('dialog', { name: `编辑${tab.label}` })
      await dialog.waitFor()
      expect(await dialog.getByRole('textbox', { name: '名称' }).inputValue()).toBe(name)
      if (tab.stored) expect(await dialog.getByRole('textbox', { name: '功能域编码' }).isDisabled()).toBe(true)
      await dialog.getByRole('textbox', { name: '名称' }).fill(`${tab.label}条目 二`)
      // The switch's input is hidden under the drawn switch, which takes the pointer.
      await dialog.locator('.el-switch').click()
      expect(await dialog.getByRole('switch').isChecked()).toBe(false)
      const put = page.waitForRequest((r) => r.method() === 'PUT' && r.url().endsWith(`/api/v1/${tab.resource}/${created.id}`))
      await dialog.getByRole('button', { name: '保存' }).click()
      expect(JSON.parse((await put).postData()!)).toEqual({ ...created, name: `${tab.label}条目 二`, enabled: false })
      await toast(page, '基础数据已保存')
      await panel.getByRole('row').filter({ hasText: `${tab.label}条目 二` }).filter({ hasText: '停用' }).waitFor()
      const stored = (await suite.seeder.all(tab.resource)).find((d) => d.id === created.id)
      expect(stored).toEqual<Dict>({ ...created, name: `${tab.label}条目 二`, enabled: false })
    })
  })

  it('required fields are checked before any request; the service refuses a bad code and the dialog keeps the input', async () => {
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      const calls = apiCalls(page)
      await page.getByRole('button', { name: '新增功能域' }).first().click()
      const dialog = page.getByRole('dialog', { name: '新增功能域' })
      await dialog.getByRole('textbox', { name: '名称' }).fill('   ')
      await dialog.getByRole('button', { name: '保存' }).click()
      await dialog.getByText('请输入名称').waitFor()
      await dialog.getByText('请输入编码').waitFor()
      expect(calls.filter((c) => c.startsWith('POST'))).toEqual([])

      for (const [code, message] of [
        ['1ABC', '功能域编码应以大写字母开头，包含 1 至 24 位大写字母或数字'],
        ['SYSTEM', '名称或编码已经存在'],
      ]) {
        await dialog.getByRole('textbox', { name: '名称' }).fill('新的功能域')
        await dialog.getByRole('textbox', { name: '功能域编码' }).fill(code)
        await dialog.getByRole('button', { name: '保存' }).click()
        await toast(page, message)
        expect(await dialog.isVisible()).toBe(true)
        expect(await dialog.getByRole('textbox', { name: '功能域编码' }).inputValue()).toBe(code)
      }
      expect((await suite.seeder.all('functional-domains')).some((d) => d.name === '新的功能域')).toBe(false)
      // Cancelling discards the dialog: the next one starts empty.
      await dialog.getByRole('button', { name: '取消' }).click()
      await dialog.waitFor({ state: 'hidden' })
      await page.getByRole('button', { name: '新增功能域' }).first().click()
      expect(await page.getByRole('dialog', { name: '新增功能域' }).getByRole('textbox', { name: '名称' }).inputValue()).toBe('')
    })
  })
})

describe('settings export', () => {
  it('saves the exported file indented, under a name with the format version and the UTC time', async () => {
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByText('配置格式 v1 · 支持导入 v1').waitFor()
      const download = page.waitForEvent('download')
      const before = new Date()
      await page.getByRole('button', { name: '导出配置' }).click()
      const file = await download
      const name = file.suggestedFilename()
      const m = /^kestrum-settings-v1-(\d{4}-\d\d-\d\d)T(\d\d)-(\d\d)-(\d\d)-(\d{3})Z\.json$/.exec(name)
      expect(m, name).not.toBeNull()
      const at = new Date(`${m![1]}T${m![2]}:${m![3]}:${m![4]}.${m![5]}Z`).getTime()
      expect(at).toBeGreaterThanOrEqual(before.getTime() - 1000)
      expect(at).toBeLessThanOrEqual(Date.now() + 1000)
      const text = await readFile((await file.path())!, 'utf8')
      const parsed = JSON.parse(text) as SettingsFile & { exported_at: string }
      expect(text).toBe(JSON.stringify(parsed, null, 2) + '\n')
      const fresh = await suite.service.call<SettingsFile & { exported_at: string }>('GET', '/settings/export')
      expect({ ...parsed, exported_at: '' }).toEqual({ ...fresh, exported_at: '' })
    })
  })

  it('the buttons wait for the schema; a failed schema load can be retried', async () => {
    await withPage(suite.browser, async (page) => {
      let failing = true
      await page.route('**/api/v1/settings/schema', (route) =>
        failing ? route.fulfill({ status: 503, contentType: 'application/json', body: '{"code":"internal","message":"暂时无法读取配置格式"}' }) : route.continue(),
      )
      await openSettings(page)
      await toast(page, '暂时无法读取配置格式')
      expect(await page.getByRole('button', { name: '导出配置' }).isDisabled()).toBe(true)
      expect(await page.getByRole('button', { name: '导入配置' }).isDisabled()).toBe(true)
      failing = false
      await page.getByRole('button', { name: '重试加载' }).click()
      await page.getByText('配置格式 v1 · 支持导入 v1').waitFor()
      expect(await page.getByRole('button', { name: '导出配置' }).isEnabled()).toBe(true)
      expect(await page.getByRole('button', { name: '导入配置' }).isEnabled()).toBe(true)
      expect(await page.getByRole('button', { name: '重试加载' }).count()).toBe(0)
    })
  })
})

describe('settings import', () => {
  it.each([
    ['a file of 9 MiB fails locally', 'big.json', Buffer.alloc(9 * 1024 * 1024, ' '), '配置文件不能超过 8 MiB', false],
    ['a trailing comma fails locally', 'comma.json', '{"format":"kestrum.settings","format_version":1,"data":{},}', '配置文件不是有效的 JSON，请重新选择', false],
    ['a file of the wrong format shows the service message', 'other.json', JSON.stringify(settingsFile({}, 'KESTRUM.settings')), '不是 FENRA 设定配置文件，format 必须为 kestrum.settings', true],
    ['a file the service finds faulty shows its message', 'faulty.json', JSON.stringify(settingsFile({ models: [{ code: 'm', name: 'M' }] })), '机型必须明确填写 enabled', true],
  ])('%s, and no dialog opens', async (_name, file, content, message, asked) => {
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByText('配置格式 v1').waitFor()
      const calls = apiCalls(page)
      await chooseFile(page, file, content)
      await toast(page, message)
      expect(calls.filter((c) => c.startsWith('POST'))).toEqual(asked ? ['POST /settings/import/preview'] : [])
      expect(await page.getByRole('dialog', { name: '配置导入预览' }).isVisible()).toBe(false)
    })
  })

  it('a good file previews its summary and changes and imports; the same file again is already in place', async () => {
    const renamed = await suite.seeder.dict('platforms', '导入前平台', '', true, 10)
    const { code } = (await suite.seeder.all('platforms')).find((d) => d.id === renamed.id)!
    const file = settingsFile({
      platforms: [
        { code, name: '导入后平台', sort_order: 20, enabled: true },
        { code: 'board-a1', name: '导入新平台', sort_order: 5, enabled: false },
      ],
      requirement_tags: ['导入标签'],
    })
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByText('配置格式 v1').waitFor()
      const dialog = await previewFile(page, 'platforms.json', file)
      await dialog.getByText('platforms.json · 配置格式 v1').waitFor()
      await dialog.getByText('更新匹配项的名称、排序和启停状态；保留文件中未列出的本地配置。需求、编号和附件不会被导入或删除。').waitFor()
      const summary = await summaryOf(page)
      expect(summary['平台']).toEqual([1, 1, 0])
      expect(summary['需求标签']).toEqual([1, 0, 0])
      expect(summary['功能域']).toEqual([0, 0, 0])
      expect(Object.keys(summary)).toEqual(['功能域', '平台', '机型', '需求类型', '需求标签', '专项标签'])
      expect(await changeRows(page)).toEqual([
        ['平台', '导入后平台 | 原名称：导入前平台', code, '排序：10 → 20；状态：启用 → 启用', '更新'],
        ['平台', '导入新平台', 'board-a1', '排序：5；状态：停用', '新增'],
        ['需求标签', '导入标签', '', '', '新增'],
      ])

      // While the import runs the dialog stays, whatever the user presses.
      let release!: () => void
      const held = new Promise<void>((done) => (release = done))
      await page.route('**/api/v1/settings/import', async (route: Route) => {
        await held
        await route.continue()
      })
      const applied = page.waitForRequest((r) => r.url().endsWith('/api/v1/settings/import'))
      await dialog.getByRole('button', { name: '确认导入' }).click()
      const body = JSON.parse((await applied).postData()!)
      const plan = await suite.service.call<{ revision: string }>('POST', '/settings/import/preview', { configuration: file })
      expect(body).toEqual({ configuration: file, expected_revision: plan.revision })
      expect(await dialog.getByRole('button', { name: '取消' }).isDisabled()).toBe(true)
      await page.keyboard.press('Escape')
      await page.waitForTimeout(300)
      expect(await dialog.isVisible()).toBe(true)
      release()
      await toast(page, '配置已导入')
      await dialog.waitFor({ state: 'hidden' })

      // The reference store was refreshed: the new platform is on its tab.
      await page.getByRole('tab', { name: '平台', exact: true }).click()
      await page.getByRole('tabpanel').getByRole('row').filter({ hasText: '导入新平台' }).filter({ hasText: '停用' }).waitFor()
      await page.getByRole('tabpanel').getByRole('row').filter({ hasText: '导入后平台' }).waitFor()

      await page.unroute('**/api/v1/settings/import')
      const again = await previewFile(page, 'platforms.json', file)
      await again.getByText('配置已一致，无需修改').waitFor()
      expect((await summaryOf(page))['平台']).toEqual([0, 0, 2])
      await again.getByRole('button', { name: '取消' }).click()
      await again.waitFor({ state: 'hidden' })
    })
  })

  it('a change made after the preview is refused with the service message; a new preview imports', async () => {
    const mine = settingsFile({ models: [{ code: 'M-CONFLICT-1', name: '冲突测试机型', sort_order: 1, enabled: true }] })
    const theirs = settingsFile({ models: [{ code: 'M-CONFLICT-2', name: '他人导入机型', sort_order: 2, enabled: true }] })
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByText('配置格式 v1').waitFor()
      const dialog = await previewFile(page, 'mine.json', mine)
      // Someone else imports meanwhile.
      const plan = await suite.service.call<{ revision: string }>('POST', '/settings/import/preview', { configuration: theirs })
      await suite.service.call('POST', '/settings/import', { configuration: theirs, expected_revision: plan.revision })

      await dialog.getByRole('button', { name: '确认导入' }).click()
      await toast(page, '本地配置在预览后发生变化，请重新预览后导入')
      expect(await dialog.isVisible()).toBe(true)
      expect((await suite.seeder.all('models')).some((d) => d.code === 'M-CONFLICT-1')).toBe(false)

      const previewed = page.waitForResponse((r) => r.url().endsWith('/api/v1/settings/import/preview'))
      await dialog.getByRole('button', { name: '重新预览' }).click()
      const newPlan = (await (await previewed).json()) as { revision: string }
      expect(newPlan.revision).not.toBe(plan.revision)
      const applied = page.waitForRequest((r) => r.url().endsWith('/api/v1/settings/import'))
      await dialog.getByRole('button', { name: '确认导入' }).click()
      expect(JSON.parse((await applied).postData()!).expected_revision).toBe(newPlan.revision)
      await toast(page, '配置已导入')
      await dialog.waitFor({ state: 'hidden' })
      expect((await suite.seeder.all('models')).map((d) => d.code)).toEqual(expect.arrayContaining(['M-CONFLICT-1', 'M-CONFLICT-2']))
    })
  })

  it('a long change list is drawn as it scrolls, down to its last line', async () => {
    const count = 400
    const file = settingsFile({
      section_tags: Array.from({ length: count }, (_, i) => `滚动标签 ${String(i).padStart(3, '0')}`),
    })
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByText('配置格式 v1').waitFor()
      await previewFile(page, 'long.json', file)
      const rows = page.locator('.changes-table tbody tr:not(.changes-more)')
      const first = await rows.count()
      expect(first).toBeLessThan(count)
      expect(await page.locator('.changes-table').getAttribute('aria-rowcount')).toBe(String(count + 1))
      const box = page.getByRole('region', { name: '变更明细' })
      // Each scroll to the end draws the next slice; keep scrolling until the last one is there.
      await expect
        .poll(
          async () => {
            await box.evaluate((el) => el.scrollTo({ top: el.scrollHeight }))
            return rows.count()
          },
          { timeout: 30000, interval: 100 },
        )
        .toBe(count)
      expect(await rows.last().innerText()).toContain('滚动标签 399')
      expect(await page.locator('.changes-more').count()).toBe(0)
    })
  })

  it('a failed refresh after an import warns that the page data are stale', async () => {
    const file = settingsFile({ section_tags: ['刷新失败标签'] })
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByText('配置格式 v1').waitFor()
      const dialog = await previewFile(page, 'tags.json', file)
      await page.route('**/api/v1/config', (route) => route.fulfill({ status: 503, body: 'Service Unavailable' }))
      await dialog.getByRole('button', { name: '确认导入' }).click()
      await toast(page, '配置已导入，但页面数据刷新失败，请刷新页面')
      await dialog.waitFor({ state: 'hidden' })
    })
  })
})

describe('accessibility', () => {
  it('every control of the page and its dialogs has an accessible name', async () => {
    await withPage(suite.browser, async (page) => {
      await openSettings(page)
      await page.getByText('配置格式 v1').waitFor()
      const unnamed = async () => {
        const cdp = await page.context().newCDPSession(page)
        const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as {
          nodes: { ignored: boolean; role?: { value: string }; name?: { value: string }; backendDOMNodeId?: number }[]
        }
        const controls = ['button', 'link', 'checkbox', 'combobox', 'textbox', 'radio', 'spinbutton', 'switch', 'tab']
        const found = nodes.filter((n) => !n.ignored && controls.includes(n.role?.value ?? '') && !(n.name?.value ?? '').trim())
        const described = await Promise.all(
          found.map(async (n) => {
            const { outerHTML } = (await cdp.send('DOM.getOuterHTML', { backendNodeId: n.backendDOMNodeId })) as { outerHTML: string }
            return `${n.role?.value}: ${outerHTML.slice(0, 200)}`
          }),
        )
        await cdp.detach()
        return described
      }
      expect(await unnamed()).toEqual([])
      await page.getByRole('button', { name: '新增功能域' }).first().click()
      await page.getByRole('dialog', { name: '新增功能域' }).waitFor()
      expect(await unnamed()).toEqual([])
      await page.keyboard.press('Escape')
      await previewFile(page, 'a11y.json', settingsFile({ platforms: [{ code: 'A11Y', name: '无障碍平台', sort_order: 1, enabled: true }] }))
      expect(await unnamed()).toEqual([])
    })
  })
})
