// The shell: start-up, its failure panel, the sidebar, preferences and themes, client routes.
import { describe, expect, it } from 'vitest'
import type { Route } from 'playwright-core'
import { mix } from '@/lib/color'
import { useBrowserSuite, withPage } from './browser_suite'
import { seedRegister } from './fixture'
import { openPage } from './harness'
import { listRequests, openApp, rowNames, searchParams } from './page_helpers'

const suite = useBrowserSuite({ seed: (_seeder, service) => seedRegister(service) })

const startupPaths = ['/api/v1/functional-domains', '/api/v1/platforms', '/api/v1/models', '/api/v1/requirement-types', '/api/v1/config']

describe('start-up', () => {
  it('asks for the five reference answers at once, then shows the page with the service name', async () => {
    const { context, page } = await openPage(suite.browser)
    // Hold every start-up answer until all five requests are out: requests made one after
    // another would never all arrive.
    const held: Route[] = []
    let release!: () => void
    const allHeld = new Promise<void>((done) => (release = done))
    await page.route(
      (url) => startupPaths.includes(url.pathname),
      async (route) => {
        held.push(route)
        if (held.length === startupPaths.length) release()
        await allHeld
        await route.continue()
      },
    )
    await page.goto(suite.address.url + '/')
    await allHeld
    expect(held.map((r) => new URL(r.request().url()).pathname).sort()).toEqual([...startupPaths].sort())
    await page.locator('.req-table tbody tr').first().waitFor()
    expect(await page.title()).toBe('Vantrel')
    await expect.poll(() => page.locator('.sidebar-status').innerText()).toMatch(/Vantrel\s*v0\.7\.3/)
    expect(await page.getByRole('link', { name: 'Vantrel', exact: true }).getAttribute('href')).toBe('/')
    await context.close()
  })

  it.each([
    ['the bare address', '/', { status: 'active', keyword: null }],
    ['a filtered address', '/?keyword=时钟&status=', { status: null, keyword: '时钟' }],
  ])('%s asks for its first page together with the start-up requests, and only once', async (_name, path, expected) => {
    await withPage(suite.browser, async (page) => {
      const sent = listRequests(page)
      // Hold the start-up answers until the list request is out: a list that asked only after
      // them would never ask.
      let listOut!: () => void
      const asked = new Promise<void>((done) => (listOut = done))
      page.on('request', (r) => {
        if (new URL(r.url()).pathname === '/api/v1/requirements') listOut()
      })
      await page.route(
        (url) => startupPaths.includes(url.pathname),
        async (route) => {
          await asked
          await route.continue()
        },
      )
      await openApp(page, suite.address.url + path)
      expect(sent.length).toBe(1)
      expect(sent[0].searchParams.get('page')).toBe('1')
      expect(sent[0].searchParams.get('page_size')).toBe('20')
      for (const [key, value] of Object.entries(expected)) expect(sent[0].searchParams.get(key)).toBe(value)
      expect((await rowNames(page)).length).toBeGreaterThan(0)
      expect(sent.length).toBe(1)
    })
  })

  it('the file library opened from the address asks for its first page together with the start-up requests, and only once', async () => {
    await suite.service.upload('早到的文件.txt', '内容\n', true)
    await withPage(suite.browser, async (page) => {
      const sent: URL[] = []
      let libraryOut!: () => void
      const asked = new Promise<void>((done) => (libraryOut = done))
      page.on('request', (r) => {
        const url = new URL(r.url())
        if (url.pathname !== '/api/v1/documents' || r.method() !== 'GET') return
        sent.push(url)
        libraryOut()
      })
      // Held until the library request is out: a page that asked only after them would never ask.
      await page.route(
        (url) => startupPaths.includes(url.pathname),
        async (route) => {
          await asked
          await route.continue()
        },
      )
      await page.goto(suite.address.url + '/files')
      await page.getByRole('link', { name: '早到的文件.txt', exact: true }).waitFor()
      expect(sent.map((u) => u.search)).toEqual(['?view=management&page=1'])
    })
  })

  it.each([
    ['a body that is not JSON', 'Service Unavailable', '服务暂不可用，请重试'],
    ['an error envelope', '{"code":"internal","message":"数据库暂时不可用"}', '数据库暂时不可用'],
  ])('an answer of 503 with %s shows the failure panel; retry recovers', async (_name, body, toast) => {
    const { context, page } = await openPage(suite.browser)
    await page.route('**/api/v1/config', (route) => route.fulfill({ status: 503, body }))
    await page.goto(suite.address.url + '/')
    await page.getByRole('heading', { name: '暂时无法连接' }).waitFor()
    await page.getByText('连接服务失败，请检查服务是否运行。').waitFor()
    await page.locator('.el-message', { hasText: toast }).waitFor()
    expect(await page.locator('.req-table').count()).toBe(0)
    await page.unroute('**/api/v1/config')
    await page.getByRole('button', { name: '重试' }).click()
    await page.locator('.req-table tbody tr').first().waitFor()
    expect(await page.getByRole('heading', { name: '暂时无法连接' }).count()).toBe(0)
    await context.close()
  })

  it('a stopped service shows the failure panel; retry after it is back shows the list', async () => {
    const { context, page } = await openPage(suite.browser)
    let stopped!: () => void
    const serviceDown = new Promise<void>((done) => (stopped = done))
    await page.route('**/api/v1/config', async (route) => {
      await serviceDown
      await route.continue().catch(() => {})
    })
    await page.goto(suite.address.url + '/')
    await suite.service.stop()
    stopped()
    try {
      await page.getByRole('heading', { name: '暂时无法连接' }).waitFor()
      await page.locator('.el-message', { hasText: '服务暂不可用，请重试' }).waitFor()
    } finally {
      await suite.service.start()
    }
    await page.unroute('**/api/v1/config')
    await page.getByRole('button', { name: '重试' }).click()
    await page.locator('.req-table tbody tr').first().waitFor()
    await context.close()
  })
})

describe('sidebar', () => {
  it('opens one group at a time, searches it, and says when nothing matches', async () => {
    const { context, page } = await openPage(suite.browser)
    await openApp(page, suite.address.url + '/')
    const nav = page.getByRole('navigation', { name: '主导航' })
    const domains = nav.getByRole('button', { name: /功能域/ })
    const platforms = nav.getByRole('button', { name: /平台/ })
    expect(await domains.getAttribute('aria-expanded')).toBe('true')
    expect(await domains.innerText()).toMatch(/功能域\s*5/)
    expect(await nav.getByRole('link', { name: /LEGACY\s*旧版诊断（已停用）/ }).count()).toBe(1)

    await platforms.click()
    expect(await platforms.getAttribute('aria-expanded')).toBe('true')
    expect(await domains.getAttribute('aria-expanded')).toBe('false')
    const search = nav.getByRole('searchbox', { name: '搜索平台' })
    await search.fill('  x1 ')
    expect(await nav.locator('.group-entry').allInnerTexts()).toEqual(['车载网关 X1'])
    await search.fill('不存在')
    await nav.getByText('没有匹配项').waitFor()

    await platforms.click()
    expect(await platforms.getAttribute('aria-expanded')).toBe('false')
    expect(await nav.locator('.group-body').count()).toBe(0)
    await context.close()
  })

  it('an entry replaces the whole filter by itself and is marked current', async () => {
    const { context, page } = await openPage(suite.browser)
    await openApp(page, suite.address.url + '/?keyword=驱动&status=&sort_order=desc')
    const nav = page.getByRole('navigation', { name: '主导航' })
    expect(await nav.getByRole('link', { name: '全部需求' }).getAttribute('aria-current')).toBe('page')
    await nav.getByRole('button', { name: /平台/ }).click()
    const answered = page.waitForResponse((r) => r.url().includes('platform_ids='))
    await nav.getByRole('link', { name: '平台 B' }).click()
    await answered
    expect(Object.fromEntries(searchParams(page))).toEqual({ platform_ids: String(suite.seeded.platforms['平台 B']) })
    expect(await nav.getByRole('link', { name: '平台 B' }).getAttribute('aria-current')).toBe('page')
    expect(await nav.getByRole('link', { name: '全部需求' }).getAttribute('aria-current')).toBeNull()
    expect(await page.locator('.filter-status').innerText()).toBe('生效需求')
    expect(await page.getByRole('textbox', { name: '关键词' }).inputValue()).toBe('')
    await context.close()
  })

  it('a list opened with a model filter opens the model group on its entry', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, `${suite.address.url}/?model_ids=${suite.seeded.models['M300 Pro']}`)
      const nav = page.getByRole('navigation', { name: '主导航' })
      expect(await nav.getByRole('button', { name: /机型/ }).getAttribute('aria-expanded')).toBe('true')
      expect(await nav.getByRole('link', { name: 'M300 Pro' }).getAttribute('aria-current')).toBe('page')
    })
  })
})

describe('preferences and themes', () => {
  const rootVar = (name: string) => `getComputedStyle(document.documentElement).getPropertyValue('${name}').trim()`

  it.each([
    ['not JSON', '{listMode:'],
    ['an unknown list mode and theme', '{"listMode":"grid","theme":"purple"}'],
    ['an array', '["split"]'],
  ])('a stored record with %s opens the list mode in teal', async (_name, stored) => {
    const { context, page } = await openPage(suite.browser, { preferences: stored })
    await openApp(page, suite.address.url + '/')
    expect(await page.locator('html').getAttribute('data-theme')).toBe('teal')
    expect(await page.evaluate(rootVar('--el-color-primary'))).toBe('#087f80')
    expect(await page.locator('.req-table').count()).toBe(1)
    await context.close()
  })

  it('a stored theme and split mode are applied, and a change is written back', async () => {
    const { context, page } = await openPage(suite.browser, { preferences: '{"listMode":"split","theme":"rose"}' })
    await openApp(page, suite.address.url + '/')
    expect(await page.locator('html').getAttribute('data-theme')).toBe('rose')
    expect(await page.evaluate(rootVar('--el-color-primary-light-3'))).toBe(mix('#b64369', 'white', 0.3))
    expect(await page.evaluate(rootVar('--k-sidebar-hover'))).toBe(mix('#502c3c', 'white', 0.06))
    expect(await page.locator('.requirement-index').count()).toBe(1)
    await page.getByRole('radio', { name: '清单' }).click({ force: true })
    await page.locator('.req-table').waitFor()
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('kestrum.preferences')))!)).toEqual({ listMode: 'list', theme: 'rose' })
    await context.close()
  })
})

describe('client routes', () => {
  it('an unknown path goes to the list; the floating action leads to the editor and back to the list', async () => {
    const { context, page } = await openPage(suite.browser)
    await openApp(page, suite.address.url + '/no/such/page')
    expect(new URL(page.url()).pathname).toBe('/')
    await openApp(page, suite.address.url + '/?keyword=时钟&status=')
    expect(await rowNames(page)).toEqual(['时钟源切换'])
    await page.getByRole('button', { name: '登记需求' }).click()
    await page.waitForURL('**/requirements/new')
    await page.getByRole('heading', { name: '登记需求' }).waitFor()
    await page.getByRole('button', { name: '返回需求列表' }).click()
    await page.waitForURL((url) => url.pathname === '/' && url.searchParams.get('keyword') === '时钟')
    await page.locator('.req-table tbody tr').first().waitFor()
    await context.close()
  })

  it('a page whose script cannot be fetched leaves the list in place and says the service is unavailable', async () => {
    await withPage(suite.browser, async (page) => {
      await openApp(page, suite.address.url + '/?keyword=时钟&status=')
      await page.route('**/assets/Settings-*.js', (route) => route.abort())
      await page.getByRole('link', { name: '设置' }).click()
      await page.locator('.el-message', { hasText: '服务暂不可用，请重试' }).waitFor()
      expect(new URL(page.url()).pathname).toBe('/')
      expect(await rowNames(page)).toEqual(['时钟源切换'])
    })
  })

  it('the keyboard reaches the navigation, the filter, the rows and the floating action in order', async () => {
    const { context, page } = await openPage(suite.browser)
    await openApp(page, suite.address.url + '/?keyword=时钟')
    const reached: string[] = []
    for (let i = 0; i < 80 && !reached.includes('登记需求'); i++) {
      await page.keyboard.press('Tab')
      reached.push(
        await page.evaluate(() => {
          const el = document.activeElement as HTMLElement | null
          return (el?.getAttribute('aria-label') || el?.innerText || '').trim()
        }),
      )
    }
    const wanted = ['Vantrel', '全部需求', '搜索功能域', '文件管理', '设置', '关键词', '查询', '更多筛选', '重置', '排序字段', '勾选本页', '时钟源切换', '登记需求']
    const positions = wanted.map((name) => reached.findIndex((r) => r === name || r.endsWith(name) || r.includes(`\n${name}`)))
    expect(positions.filter((p) => p < 0).length, `reached: ${reached.join(' | ')}`).toBe(0)
    expect(positions).toEqual([...positions].sort((a, b) => a - b))
    await context.close()
  })

  it('every control on the list page has an accessible name', async () => {
    const { context, page } = await openPage(suite.browser)
    await openApp(page, suite.address.url + '/')
    await page.getByRole('button', { name: '更多筛选' }).click()
    // The date pair arrives as a chunk of its own; its fields are among those checked.
    await page.getByRole('combobox', { name: '结束日期' }).waitFor()
    const cdp = await context.newCDPSession(page)
    const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as {
      nodes: { ignored: boolean; role?: { value: string }; name?: { value: string }; backendDOMNodeId?: number }[]
    }
    const controls = ['button', 'link', 'checkbox', 'combobox', 'textbox', 'searchbox', 'radio', 'spinbutton']
    const unnamed = nodes.filter((n) => !n.ignored && controls.includes(n.role?.value ?? '') && !(n.name?.value ?? '').trim())
    const described = await Promise.all(
      unnamed.map(async (n) => {
        const { outerHTML } = (await cdp.send('DOM.getOuterHTML', { backendNodeId: n.backendDOMNodeId })) as { outerHTML: string }
        return `${n.role?.value}: ${outerHTML.slice(0, 200)}`
      }),
    )
    expect(described).toEqual([])
    await context.close()
  })
})
