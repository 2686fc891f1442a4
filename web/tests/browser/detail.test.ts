// The requirement detail: as a page and embedded in the split list; texts, status change, export,
// attachments and a failing load.
import { describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { useBrowserSuite, withPage } from './browser_suite'
import type { Dict } from './harness'
import { nextListAnswer, openApp, poll } from './page_helpers'
import { upload } from './upload_helpers'

const suite = useBrowserSuite({
  seed: async (seeder) => {
    await seeder.dict('functional-domains', '以太网', 'ETHERNET', true, 20)
    for (const name of ['平台 A', '平台 B']) await seeder.dict('platforms', name)
    for (const name of ['M100', 'M200']) await seeder.dict('models', name)
    const refs: Record<string, Dict[]> = {}
    for (const resource of ['functional-domains', 'requirement-types', 'platforms', 'models']) refs[resource] = await seeder.all(resource)
    return refs
  },
})
const refs = (resource: string) => suite.seeded[resource]

const idOf = (resource: string, name: string) => refs(resource).find((d) => d.name === name || d.code === name)!.id
type Scope = 'all' | 'unspecified' | string[]
const scope = (value: Scope, resource: string) =>
  typeof value === 'string' ? { scope: value, ids: [] } : { scope: 'selected', ids: value.map((n) => idOf(resource, n)) }

interface Create {
  name: string
  sections?: { is_default: boolean; is_summary?: boolean; tag: string; content_html: string }[]
  platforms?: Scope
  models?: Scope
  tags?: string[]
  documentIds?: number[]
  status?: 'active' | 'inactive'
}

let keys = 0
async function create(r: Create): Promise<number> {
  const p = scope(r.platforms ?? 'all', 'platforms')
  const m = scope(r.models ?? 'all', 'models')
  const { id } = await suite.service.call<{ id: number }>('POST', '/requirements', {
    submission_key: `detail-${++keys}`,
    domain_id: idOf('functional-domains', 'ETHERNET'),
    type_id: refs('requirement-types')[0].id,
    name: r.name,
    status: r.status ?? 'active',
    registered_on: '2025-03-01',
    sections: (r.sections ?? [{ is_default: true, tag: '', content_html: `<p>${r.name}的默认描述</p>` }]).map((s) => ({ id: 0, ...s })),
    platform_scope: p.scope,
    platform_ids: p.ids,
    model_scope: m.scope,
    model_ids: m.ids,
    tags: r.tags ?? [],
    document_ids: r.documentIds ?? [],
  })
  return id
}

interface Stored {
  version: number
  status: string
  created_at: string
  updated_at: string
}
const read = (id: number) => suite.service.call<Stored>('GET', `/requirements/${id}`)

/** Opens a detail page and waits until it shows the requirement. */
async function openDetail(page: Page, id: number) {
  await page.goto(`${suite.address.url}/requirements/${id}`)
  await page.locator('.requirement-detail[aria-busy="false"]').waitFor()
}

const fact = (page: Page, label: string) => page.locator('.detail-facts > div').filter({ has: page.getByRole('term').filter({ hasText: label }) }).getByRole('definition')
const toast = (page: Page) => page.locator('.el-message')
const failurePanel = (page: Page) => page.locator('.panel-failure')

describe('detail page', () => {
  it('shows the head, the sections as stored HTML and the record', async () => {
    const id = await create({
      name: '以太网链路诊断',
      sections: [
        { is_default: false, is_summary: true, tag: '摘要', content_html: '<p>链路断开时<strong>上报</strong>。</p>' },
        { is_default: true, tag: '', content_html: '<h2>适用条件</h2><ul><li>千兆口</li><li>百兆口</li></ul><p>见 <a href="https://example.com/ethernet-guide">说明</a></p>' },
        { is_default: false, tag: '平台 A 专项', content_html: '<p>专项内容</p>' },
      ],
      tags: ['安全', '量产'],
    })
    const stored = await read(id)
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      await poll(() => page.getByRole('heading', { level: 1 }).innerText()).toBe('以太网链路诊断')
      const detail = page.locator('.requirement-detail')
      expect(await detail.locator('.detail-code').innerText()).toMatch(/^ETHERNET-0*1\s*生效$/)
      expect(await detail.locator('.detail-meta').innerText()).toMatch(/^以太网\s*\/\s*.+\s*\/\s*登记于 2025-03-01$/)

      const sections = page.getByRole('region', { name: /需求描述/ })
      expect(await sections.getByRole('heading', { level: 3 }).innerText()).toBe('需求描述 3 项')
      const articles = sections.getByRole('article')
      expect(await articles.locator('.detail-marker').allInnerTexts()).toEqual(['摘要', '通用', '专项'])
      expect(await articles.getByRole('heading', { level: 4 }).allInnerTexts()).toEqual(['需求摘要', '默认描述', '平台 A 专项'])
      // Rendered, not escaped: the stored tags become elements.
      expect(await articles.nth(0).locator('strong').innerText()).toBe('上报')
      expect(await articles.nth(1).getByRole('heading', { level: 2 }).innerText()).toBe('适用条件')
      expect(await articles.nth(1).getByRole('listitem').allInnerTexts()).toEqual(['千兆口', '百兆口'])
      expect(await articles.nth(1).getByRole('link', { name: '说明' }).getAttribute('href')).toBe('https://example.com/ethernet-guide')
      expect(await sections.innerText()).not.toContain('<')

      expect(await fact(page, '需求标签').innerText()).toMatch(/^安全\s*量产$/)
      // The service runs in UTC; the page shows its instants in that zone, in the zh-CN form.
      const zh = (instant: string) => new Date(instant).toLocaleString('zh-CN', { timeZone: 'UTC', hour12: false })
      expect(await fact(page, '创建时间').innerText()).toBe(zh(stored.created_at))
      expect(await fact(page, '更新时间').innerText()).toBe(zh(stored.updated_at))
      expect(await fact(page, '当前修订号').innerText()).toBe(String(stored.version))
      expect(await page.getByRole('link', { name: '编辑需求' }).getAttribute('href')).toBe(`/requirements/${id}/edit`)
    })
  })

  it.each([
    ['all platforms, models unspecified, no tags', 'all', 'unspecified', [], ['所有', '暂未指定', '暂无标签']],
    ['chosen platforms and models', ['平台 A', '平台 B'], ['M200'], ['量产'], ['平台 A 平台 B', 'M200', '量产']],
    ['platforms unspecified, all models', 'unspecified', 'all', [], ['暂未指定', '所有', '暂无标签']],
  ] as const)('support range: %s', async (name, platforms, models, tags, expected) => {
    const id = await create({ name: `范围 ${name}`, platforms: platforms as Scope, models: models as Scope, tags: [...tags] })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      const shown = await Promise.all(['平台', '机型', '需求标签'].map(async (label) => (await fact(page, label).innerText()).replace(/\s+/g, ' ').trim()))
      expect(shown).toEqual(expected)
    })
  })

  it('changes the status under the shown version and shows the new state', async () => {
    const id = await create({ name: '状态切换' })
    await withPage(suite.browser, async (page) => {
      const patches: unknown[] = []
      page.on('request', (r: Request) => {
        if (r.method() === 'PATCH') patches.push(r.postDataJSON())
      })
      await openDetail(page, id)
      await page.getByRole('button', { name: '设为失效' }).click()
      await page.getByRole('button', { name: '恢复生效' }).waitFor()
      expect(await page.locator('.detail-code .status-pill').innerText()).toBe('失效')
      expect(await fact(page, '当前修订号').innerText()).toBe('2')
      await page.getByRole('button', { name: '恢复生效' }).click()
      await page.getByRole('button', { name: '设为失效' }).waitFor()
      expect(await fact(page, '当前修订号').innerText()).toBe('3')
      expect(patches).toEqual([
        { status: 'inactive', version: 1 },
        { status: 'active', version: 2 },
      ])
      expect((await read(id)).status).toBe('active')
    })
  })

  it('refuses a status change over a version changed elsewhere and says why', async () => {
    const id = await create({ name: '过期版本' })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      // Another user changes the requirement after the page has read it.
      await suite.service.call('PATCH', `/requirements/${id}/status`, { status: 'inactive', version: 1 })
      await suite.service.call('PATCH', `/requirements/${id}/status`, { status: 'active', version: 2 })
      const stale = await fetch(`${suite.service.url}/api/v1/requirements/${id}/status`, {
        method: 'PATCH',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ status: 'inactive', version: 1 }),
      })
      const { message } = (await stale.json()) as { message: string }
      expect(stale.status).toBe(409)

      await page.getByRole('button', { name: '设为失效' }).click()
      await poll(() => toast(page).innerText()).toBe(message)
      // The screen keeps what it showed; the stored requirement is untouched by the refusal.
      expect(await fact(page, '当前修订号').innerText()).toBe('1')
      expect(await page.getByRole('button', { name: '设为失效' }).isEnabled()).toBe(true)
      expect(await read(id)).toMatchObject({ version: 3, status: 'active' })
    })
  })

  it('exports this one requirement', async () => {
    const id = await create({ name: '导出单条' })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      const asked = page.waitForRequest((r) => r.url().endsWith('/api/v1/requirements/export'))
      const downloaded = page.waitForEvent('download')
      await page.getByRole('button', { name: '导出' }).click()
      expect((await asked).postDataJSON()).toEqual({ ids: [id] })
      const file = await downloaded
      expect(file.suggestedFilename()).toMatch(/^fenra-requirements-.*\.xlsx$/)
      expect((await file.path()) !== null).toBe(true)
    })
  })

  it('lists the attachments; previewable names open the preview, others show the notice', async () => {
    const pdf = await upload(suite.service, 'report.PDF')
    const docx = await upload(suite.service, 'report.docx')
    const md = await upload(suite.service, '说明.md')
    const id = await create({ name: '带附件', documentIds: [pdf.id, docx.id, md.id] })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      const region = page.getByRole('region', { name: /附件/ })
      expect(await region.getByRole('heading', { level: 3 }).innerText()).toBe('附件 3')
      const items = region.getByRole('listitem')
      expect(await items.locator('.detail-badge').allInnerTexts()).toEqual(['PDF', 'DOCX', 'MD'])
      const name = region.getByRole('link', { name: 'report.PDF', exact: true })
      expect(await name.getAttribute('href')).toBe(`/api/v1/documents/${pdf.id}/preview`)
      expect(await region.getByRole('link', { name: '下载 report.docx' }).getAttribute('href')).toBe(`/api/v1/documents/${docx.id}/download`)
      expect(await items.first().innerText()).toContain(`${pdf.size} B`)

      await name.click()
      const dialog = page.getByRole('dialog')
      await dialog.waitFor()
      expect(await dialog.innerText()).toContain('report.PDF')
      expect(page.url()).toBe(`${suite.address.url}/requirements/${id}`)
      await page.keyboard.press('Escape')
      await dialog.waitFor({ state: 'hidden' })

      await region.getByRole('link', { name: 'report.docx', exact: true }).click()
      await poll(() => toast(page).innerText()).toBe('此文件类型暂不支持预览，请下载后查看')
      expect(await page.getByRole('dialog').count()).toBe(0)
      expect(page.url()).toBe(`${suite.address.url}/requirements/${id}`)
    })
  })

  it('says when there are no attachments', async () => {
    const id = await create({ name: '无附件' })
    await withPage(suite.browser, async (page) => {
      await openDetail(page, id)
      expect(await page.getByRole('region', { name: /附件/ }).innerText()).toContain('尚未添加附件，可在编辑页面添加。')
    })
  })

  it.each([
    ['an answer that is not JSON', { status: 502, body: 'Bad Gateway', contentType: 'text/plain' }, '服务暂不可用，请重试'],
    ['the service message', { status: 500, body: '{"code":"internal","message":"操作失败，请重试或查看服务日志"}', contentType: 'application/json' }, '操作失败，请重试或查看服务日志'],
  ])('a failing load shows the panel with %s, and retry reads again', async (_name, answer, text) => {
    const id = await create({ name: '读取失败后重试' })
    await withPage(suite.browser, async (page) => {
      const path = `/api/v1/requirements/${id}`
      const matches = (url: URL) => url.pathname === path
      await page.route(matches, (route) => route.fulfill(answer))
      await openDetail(page, id)
      const panel = failurePanel(page)
      expect(await panel.getAttribute('role')).toBe('alert')
      expect(await panel.getByRole('heading').innerText()).toBe('无法读取需求')
      expect(await panel.innerText()).toContain(text)
      await poll(() => toast(page).innerText()).toBe(text)
      await page.unroute(matches)
      await page.getByRole('button', { name: '重试' }).click()
      await poll(() => page.getByRole('heading', { level: 1 }).innerText()).toBe('读取失败后重试')
      expect(await failurePanel(page).count()).toBe(0)
    })
  })

  it('a requirement that does not exist shows the service message', async () => {
    await withPage(suite.browser, async (page) => {
      await openDetail(page, 987654)
      const panel = failurePanel(page)
      expect(await panel.getByRole('heading').innerText()).toBe('无法读取需求')
      expect(await panel.getByRole('button', { name: '重试' }).isVisible()).toBe(true)
    })
  })

  it('the floating action leads back to the list the user came from', async () => {
    const id = await create({ name: '返回列表的需求' })
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?keyword=返回列表&status=`)
      const listUrl = page.url()
      await page.getByRole('link', { name: /返回列表的需求/ }).click()
      await page.waitForURL(`${suite.address.url}/requirements/${id}`)
      const back = nextListAnswer(page)
      await page.getByRole('button', { name: '返回需求列表' }).click()
      await back
      expect(page.url()).toBe(listUrl)
    })
  })
})

describe('detail embedded in the split list', () => {
  const split = { preferences: '{"listMode":"split"}' }

  it('shows the compact head and follows the chosen entry', async () => {
    const first = await create({ name: '分栏甲', platforms: ['平台 A'] })
    const second = await create({ name: '分栏乙', models: 'unspecified' })
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?keyword=分栏&status=`)
      const pane = page.locator('.split-detail')
      await poll(() => pane.getByRole('heading', { level: 2 }).first().innerText()).toBe('分栏甲')
      const meta = pane.locator('.detail-meta')
      expect(await meta.innerText()).toMatch(/^以太网 · .+ · 2025-03-01$/)
      expect(await meta.locator('[title="登记于 2025-03-01"]').count()).toBe(1)
      expect(await pane.getByRole('link', { name: '编辑需求' }).getAttribute('href')).toBe(`/requirements/${first}/edit`)

      await page.locator(`.index-entry[data-id="${second}"]`).click()
      await poll(() => pane.getByRole('heading', { level: 2 }).first().innerText()).toBe('分栏乙')
      expect(await fact(page, '机型').innerText()).toBe('暂未指定')
    }, split)
  })

  it('a status change reloads the list around it', async () => {
    const id = await create({ name: '分栏状态' })
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?keyword=分栏状态`)
      const pane = page.locator('.split-detail')
      await poll(() => pane.getByRole('heading', { level: 2 }).first().innerText()).toBe('分栏状态')
      expect(await page.locator(`.index-entry[data-id="${id}"]`).count()).toBe(1)
      const reloaded = nextListAnswer(page)
      await pane.getByRole('button', { name: '设为失效' }).click()
      await reloaded
      // The list shows active requirements only: the changed one leaves it.
      await poll(() => page.locator(`.index-entry[data-id="${id}"]`).count()).toBe(0)
      expect((await read(id)).status).toBe('inactive')
    }, split)
  })
})
