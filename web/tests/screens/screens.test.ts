// Screenshots of every screen for a person to look at (npm run screenshots); not a test.
import { mkdirSync } from 'node:fs'
import { resolve } from 'node:path'
import { it } from 'vitest'
import { useBrowserSuite } from '../browser/browser_suite'
import { seedRegister } from '../browser/fixture'
import { openPage, saveRequirement, Seeder, type Service } from '../browser/harness'
import { upload } from '../browser/upload_helpers'

// SCREENS_ONLY=editor takes only the screens whose names begin with it (several: comma-separated).
const only = process.env.SCREENS_ONLY ?? ''
const onlyPrefixes = only.split(',').filter((p) => p !== '')
const out = process.env.SCREENS_DIR ?? resolve(import.meta.dirname, '../../test-results/screens')

// A requirement as a team writes it: a summary, a formatted description, special sections and
// attachments, so the detail screens show every part.
async function seedRichRequirement(s: Service): Promise<string> {
  const docs = await Promise.all(['测试报告.PDF', '接口说明.md', '评审记录.docx'].map((name) => upload(s, name)))
  const id = await new Seeder(s).requirement({
    domain: 'ETHERNET',
    name: '以太网链路故障诊断与上报',
    summary: ['链路断开或协商降速时，在 2 秒内上报故障码并记录日志。'],
    description: ['<strong>适用条件：</strong>所有带千兆以太网口的平台。', '验收标准：拔插网线 100 次，每次都能在 2 秒内收到故障上报。'],
    platforms: ['平台 A', '车载网关 X1'],
    models: 'unspecified',
    tags: ['安全', '量产'],
    specials: [{ tag: '平台 A 专项', lines: ['平台 A 的交换芯片需额外读取 PHY 寄存器确认链路状态。'] }],
  })
  await saveRequirement(s, id, { documents: docs.map((d) => d.id) })
  return `/requirements/${id}`
}

// A requirement worked on for a while: texts rewritten, tags added, the status changed, so that
// its revision history and comparisons have something to show.
async function seedHistory(s: Service): Promise<string> {
  const id = await new Seeder(s).requirement({
    domain: 'ETHERNET',
    name: '以太网链路诊断',
    description: ['链路断开或协商降速时，在 5 秒内上报故障码。', '验收标准：拔插网线 50 次，每次都能收到故障上报。', 'The PHY register is read once per second.'],
    platforms: ['平台 A'],
    tags: ['安全'],
    specials: [{ tag: '平台 A 专项', lines: ['平台 A 的交换芯片需额外读取 PHY 寄存器。'] }],
  })
  await saveRequirement(s, id, {
    name: '以太网链路故障诊断与上报',
    description: ['链路断开或协商降速时，在 2 秒内上报故障码并记录日志。', '验收标准：拔插网线 100 次，每次都能收到故障上报。', 'The PHY status register is polled every 200 ms.'],
  })
  await saveRequirement(s, id, { tags: ['安全', '量产', '出口认证'] })
  const { version } = await s.call<{ version: number }>('GET', `/requirements/${id}`)
  await s.call('PATCH', `/requirements/${id}/status`, { status: 'inactive', version })
  return `/requirements/${id}`
}

// A small chain of trace links: a customer requirement, two derived system requirements (one
// of them suspect after the customer text changed), a test that verifies one and a related note.
async function seedTrace(s: Service): Promise<string> {
  const seeder = new Seeder(s)
  const make = (name: string) => seeder.requirement({ domain: 'ETHERNET', name })
  const customer = await make('客户要求：链路故障 2 秒内可见')
  const system = await make('以太网链路故障诊断与上报（系统）')
  const logging = await make('故障日志记录与导出')
  const test = await make('链路插拔耐久测试')
  const note = await make('交换芯片寄存器说明')
  const link = (from: number, role: string, to: number) => s.call('POST', `/requirements/${from}/links`, { role, target_id: to })
  await link(system, 'derives', customer)
  await link(logging, 'derives', customer)
  await link(logging, 'derives', system)
  await link(test, 'verifies', system)
  await link(system, 'relates', note)
  await saveRequirement(s, customer, { description: ['链路断开时，在 1 秒内上报故障码。'] })
  return `/requirements/${system}`
}

// A requirement whose description holds a table of targets, as pasted from a design document.
async function seedTable(s: Service): Promise<string> {
  const row = (cells: string[], tag = 'td') => `<tr>${cells.map((c) => `<${tag}><p>${c}</p></${tag}>`).join('')}</tr>`
  const id = await new Seeder(s).requirement({
    domain: 'TIMESYNC',
    name: '时钟同步精度指标',
    descriptionHtml:
      '<p>各节点与主时钟的同步应满足下表：</p><table><tbody>' +
      row(['指标', '目标值', '测试条件'], 'th') +
      row(['同步精度', '≤ 1 ms', '常温，负载 50%']) +
      row(['收敛时间', '≤ 30 s', '冷启动后']) +
      row(['保持精度', '≤ 10 ms / 24 h', '主时钟断开']) +
      '</tbody></table><p>超出任一目标值即判定不合格。</p>',
    platforms: ['平台 A'],
  })
  return `/requirements/${id}`
}

// A library file picked again in the editor: the question whether to link the library's copy.
async function pickingAgain(p: import('playwright-core').Page) {
  await p.locator('input[type=file]').setInputFiles({ name: '固件升级流程说明.md', mimeType: 'text/markdown', buffer: Buffer.from(firmwareNotes) })
  await p.getByRole('dialog', { name: '附件库中已有此文件' }).waitFor()
}

// Two baselines of the register a release apart: between them one requirement was rewritten,
// one withdrawn and one added, so the comparison has every group to show.
async function seedBaselines(s: Service): Promise<{ older: number; newer: number }> {
  const seeder = new Seeder(s)
  const make = (name: string, description: string[]) => seeder.requirement({ domain: 'TIMESYNC', name, description })
  const rewritten = await make('主从时钟切换时间', ['主时钟失效后 500 ms 内切换到备用时钟。'])
  const withdrawn = await make('手动校时接口', ['提供串口命令手动设置系统时间。'])
  const baseline = (name: string, description: string) => s.call<{ id: number }>('POST', '/baselines', { name, description })
  const older = await baseline('V1.0 发布', '第一个正式版本发布前冻结的全部生效需求，用于回看和审计。')
  await saveRequirement(s, rewritten, { name: '主从时钟无缝切换', description: ['主时钟失效后 200 ms 内切换到备用时钟，切换期间时间跳变不超过 1 μs。'] })
  const { version } = await s.call<{ version: number }>('GET', `/requirements/${withdrawn}`)
  await s.call('PATCH', `/requirements/${withdrawn}/status`, { status: 'inactive', version })
  await make('时钟漂移监测', ['每小时比对一次外部时钟源，漂移超过 10 ppm 时告警。'])
  const newer = await baseline('V1.1 评审', '')
  return { older: older.id, newer: newer.id }
}

// A new requirement saved with nothing filled in but a special section's text: the fields' errors
// at the top, the sections' errors further down.
function refused(where: 'top' | 'sections') {
  return async (p: import('playwright-core').Page) => {
    await p.getByRole('button', { name: '添加专项描述' }).click()
    await p.getByRole('textbox', { name: '专项描述 1', exact: true }).click()
    await p.keyboard.type('专项有内容但没有标签')
    await p.getByRole('button', { name: '保存需求' }).click()
    await p.getByText('请填写专项标签').waitFor()
    if (where === 'top') await p.evaluate(() => window.scrollTo(0, 0))
    else await p.getByText('请填写专项标签').scrollIntoViewIfNeeded()
  }
}

// A requirement two people edit at once: the screens save it elsewhere while the editor is open.
async function seedConflict(s: Service): Promise<number> {
  return new Seeder(s).requirement({
    domain: 'ETHERNET',
    name: '以太网链路协商降速告警',
    summary: ['链路协商降速时上报告警。'],
    description: ['链路从千兆降到百兆时，在 2 秒内上报告警并记录日志。', '验收标准：强制降速 20 次，每次都能收到告警。'],
    tags: ['安全'],
    specials: [{ tag: '平台 A 专项', lines: ['平台 A 的交换芯片需额外读取 PHY 寄存器。'] }],
  })
}

// The editor after its save met a version saved elsewhere meanwhile: the note, and with `compare`
// the comparison dialog.
function conflicting(compare: boolean) {
  return async (p: import('playwright-core').Page) => {
    // Each screen starts from the seeded text, so that the other save changes something.
    await saveRequirement(suite.service, suite.seeded.conflict, {
      name: '以太网链路协商降速告警',
      description: ['链路从千兆降到百兆时，在 2 秒内上报告警并记录日志。', '验收标准：强制降速 20 次，每次都能收到告警。'],
    })
    await p.reload()
    await p.getByRole('textbox', { name: '默认描述' }).waitFor()
    await saveRequirement(suite.service, suite.seeded.conflict, {
      name: '以太网链路协商降速告警与恢复',
      description: ['链路从千兆降到百兆时，在 1 秒内上报告警并记录日志。', '验收标准：强制降速 20 次，每次都能收到告警。'],
    })
    await p.getByRole('textbox', { name: '默认描述', exact: true }).click()
    await p.keyboard.press('End')
    await p.keyboard.type('恢复千兆后清除告警。')
    await p.getByRole('button', { name: '保存需求' }).click()
    await p.getByRole('button', { name: '比较并处理' }).waitFor()
    if (!compare) return
    await p.getByRole('button', { name: '比较并处理' }).click()
    await p.locator('.save-conflict-dialog .compare-section').first().waitFor()
  }
}

const suite = useBrowserSuite({
  seed: async (_seeder, service) => {
    await seedRegister(service)
    await seedLibrary(service)
    return {
      richDetail: await seedRichRequirement(service),
      history: await seedHistory(service),
      trace: await seedTrace(service),
      table: await seedTable(service),
      baselines: await seedBaselines(service),
      conflict: await seedConflict(service),
    }
  },
})

// A screen of the seeded table requirement.
const tableScreen = (name: string, edit: boolean, act?: (p: import('playwright-core').Page) => Promise<void>) => ({
  name,
  act,
  get path() {
    return suite.seeded.table + (edit ? '/edit' : '')
  },
})

// A screen of the seeded older baseline: its page, or its comparison (`with` given).
const baselineScreen = (name: string, compareWith: string | null, act?: (p: import('playwright-core').Page) => Promise<void>, narrow = false) => ({
  name,
  narrow,
  act,
  get path() {
    const id = suite.seeded.baselines.older
    return compareWith === null ? `/baselines/${id}` : `/baselines/${id}/compare?with=${compareWith === 'newer' ? suite.seeded.baselines.newer : compareWith}`
  },
})

const showTrace = async (p: import('playwright-core').Page) => {
  await p.locator('.trace-panel[aria-busy="false"]').scrollIntoViewIfNeeded()
}

// A screen of the seeded trace's system requirement.
const traceScreen = (name: string, act: (p: import('playwright-core').Page) => Promise<void>, narrow = false) => ({
  name,
  narrow,
  act,
  get path() {
    return suite.seeded.trace
  },
})

const firmwareNotes =
  '# 固件升级流程\n\n1. 下载升级包并校验 **SHA-256**。\n2. 写入备用分区。\n3. 重启后确认版本。\n\n| 阶段 | 超时 |\n|---|---|\n| 下载 | 300 s |\n| 写入 | 120 s |\n\n- [x] 断电保护\n- [ ] 回滚演练\n'

// A library as a team keeps it: design documents, notes, drawings, one file linked by a requirement
// and two temporary uploads.
async function seedLibrary(service: Service) {
  const pdf = '%PDF-1.4\n' + '%'.repeat(180000) + '\n%%EOF\n'
  const linked = await service.upload('以太网接口规格说明书 V2.3.pdf', pdf)
  await service.upload('固件升级流程说明.md', firmwareNotes)
  await service.upload('产线测试记录-2025Q1.txt', '工位 1：通过\n工位 2：通过\n工位 3：复测后通过\n'.repeat(40))
  await service.upload('温度监控阈值.png', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...new Array(24000).fill(0)]))
  await service.upload('评审会议纪要.txt', '评审结论：同意进入开发。', false)
  await service.upload('串口调试命令速查.md', '# 串口调试\n\n`help` 列出命令。', false)
  await service.upload('安全启动校验方案.pdf', pdf)
  await new Seeder(service).requirement({ domain: 'ETHERNET', name: '以太网接口规格落地', documents: [linked.id] })
}

// The upload status lines: one stored, one refused by the service, one still being sent.
async function uploading(p: import('playwright-core').Page) {
  await p.route('**/api/v1/documents?retain=true', async (route) => {
    if (route.request().postDataBuffer()?.includes('需求变更记录')) return new Promise(() => {})
    return route.continue()
  })
  await p.locator('input[type="file"]').setInputFiles([
    { name: '接口联调记录.txt', mimeType: 'text/plain', buffer: Buffer.from('联调通过') },
    { name: '旧版工具.exe', mimeType: 'application/octet-stream', buffer: Buffer.from('MZ') },
    { name: '需求变更记录.md', mimeType: 'text/markdown', buffer: Buffer.from('# 需求变更记录\n' + '变更说明\n'.repeat(20000)) },
  ])
  await p.getByText('需求变更记录.md：上传中').waitFor()
}

async function previewing(p: import('playwright-core').Page) {
  await p.getByRole('link', { name: '固件升级流程说明.md' }).click()
  await p.getByRole('heading', { name: '固件升级流程' }).waitFor()
}

// The service gone after the list was read: the next page cannot come.
async function offline(p: import('playwright-core').Page) {
  await p.route('**/api/v1/**', (route) => route.abort('connectionrefused'))
  await p.locator('.el-pager li[aria-label="第 2 页"]').click()
  await p.getByRole('alert').filter({ hasText: '无法连接服务' }).waitFor()
}

// Unsaved changes and a click on the sidebar: the leave box.
async function leaving(p: import('playwright-core').Page) {
  await p.getByRole('textbox', { name: '需求名称' }).fill('以太网驱动开发（修改中）')
  await p.getByRole('navigation', { name: '主导航' }).getByRole('link', { name: '文件管理' }).click()
  await p.getByRole('dialog', { name: '放弃修改？' }).waitFor()
}

const sizes = [
  [1440, 900],
  [1920, 1080],
  [1280, 720],
  [480, 900],
] as const

async function showHistory(p: import('playwright-core').Page) {
  await p.locator('.revision-history[aria-busy="false"]').scrollIntoViewIfNeeded()
}

// The first revision against the current one: fields, an edited text and a changed section.
async function comparing(p: import('playwright-core').Page) {
  await p.locator('.timeline-item').last().getByRole('button', { name: '与当前比较' }).click()
  await p.locator('.compare-section').first().waitFor()
}

async function viewingRevision(p: import('playwright-core').Page) {
  await p.locator('.timeline-item').last().getByRole('button', { name: '查看此版本' }).click()
  await p.locator('.el-dialog .detail-title').waitFor()
}

// A screen of the seeded history's detail page (its address is known once the suite has seeded).
const historyScreen = (name: string, act: (p: import('playwright-core').Page) => Promise<void>, narrow = false) => ({
  name,
  narrow,
  act,
  get path() {
    return suite.seeded.history
  },
})

// `narrow`: also taken on a phone-sized screen.
const screens: { name: string; path: string; prefs?: string; narrow?: boolean; act?: (p: import('playwright-core').Page) => Promise<void> }[] = [
  { name: 'list', path: '/' },
  { name: 'list-advanced', path: '/?status=', act: async (p) => p.getByRole('button', { name: '更多筛选' }).click() },
  { name: 'list-ticked', path: '/', act: async (p) => { await p.getByRole('checkbox', { name: '勾选本页' }).check() } },
  { name: 'list-scrolled', path: '/', act: async (p) => { await p.mouse.wheel(0, 700) } },
  { name: 'list-platform', path: '/?platform_ids=2' },
  { name: 'list-empty', path: '/?keyword=不存在的需求' },
  { name: 'list-offline', path: '/', act: offline },
  { name: 'split', path: '/', prefs: '{"listMode":"split","theme":"blue"}' },
  { name: 'detail', path: '/requirements/1' },
  {
    name: 'detail-missing',
    path: '/requirements/987654',
    act: async (p) => p.getByRole('combobox', { name: '按需求编号查找' }).waitFor(),
  },
  {
    name: 'detail-rich',
    get path() {
      return suite.seeded.richDetail
    },
  },
  historyScreen('detail-history', showHistory, true),
  historyScreen('detail-compare', comparing, true),
  historyScreen('detail-revision', viewingRevision),
  traceScreen('detail-trace', showTrace, true),
  traceScreen('detail-trace-add', async (p) => {
    await showTrace(p)
    await p.getByRole('button', { name: '添加追溯' }).click()
    await p.getByRole('dialog', { name: '添加追溯' }).waitFor()
  }),
  traceScreen('detail-impact', async (p) => {
    await showTrace(p)
    await p.getByRole('button', { name: '影响分析' }).click()
    await p.locator('.impact[aria-busy="false"] .impact-row').first().waitFor()
  }, true),
  traceScreen('detail-impact-up', async (p) => {
    await p.getByRole('button', { name: '影响分析' }).click()
    await p.locator('.impact-tools .el-radio-button', { hasText: '上游（来源）' }).click()
    await p.locator('.impact[aria-busy="false"] .impact-row').nth(1).waitFor()
  }),
  { name: 'trace', path: '/trace', narrow: true },
  { name: 'baselines', path: '/baselines', narrow: true },
  { name: 'baselines-new', path: '/baselines', act: async (p) => p.getByRole('button', { name: '新建基线' }).click() },
  { name: 'baselines-list-create', path: '/?keyword=时钟', act: async (p) => p.getByRole('button', { name: '创建基线' }).click() },
  baselineScreen('baseline', null, undefined, true),
  baselineScreen('baseline-revision', null, async (p) => {
    await p.locator('.frozen-link').first().click()
    await p.locator('.el-dialog .detail-title').waitFor()
  }),
  baselineScreen('baseline-compare', 'current', undefined, true),
  baselineScreen('baseline-compare-two', 'newer'),
  baselineScreen('baseline-compare-change', 'current', async (p) => {
    await p.getByRole('button', { name: /^查看变更/ }).first().click()
    await p.locator('.el-dialog .compare-sides').waitFor()
  }),
  { name: 'list-suspect', path: '/?status=active&suspect=true' },
  { name: 'split-detail', path: '/?keyword=以太网链路故障', prefs: '{"listMode":"split"}' },
  { name: 'editor', path: '/requirements/new' },
  { name: 'editor-edit', path: '/requirements/2/edit' },
  { name: 'editor-leave', path: '/requirements/2/edit', act: leaving },
  {
    name: 'editor-rich',
    get path() {
      return `${suite.seeded.richDetail}/edit`
    },
  },
  {
    name: 'editor-rich-scrolled',
    get path() {
      return `${suite.seeded.richDetail}/edit`
    },
    act: async (p) => {
      await p.evaluate(() => window.scrollTo(0, 1400))
    },
  },
  tableScreen('detail-table', false),
  tableScreen('editor-table', true, async (p) => {
    await p.getByRole('textbox', { name: '默认描述' }).locator('td').nth(1).click()
  }),
  { name: 'editor-duplicate', path: '/requirements/new', act: pickingAgain },
  { name: 'editor-invalid', path: '/requirements/new', act: refused('top') },
  { name: 'editor-invalid-sections', path: '/requirements/new', act: refused('sections') },
  {
    name: 'editor-conflict-note',
    get path() {
      return `/requirements/${suite.seeded.conflict}/edit`
    },
    act: conflicting(false),
  },
  {
    name: 'editor-conflict',
    get path() {
      return `/requirements/${suite.seeded.conflict}/edit`
    },
    act: conflicting(true),
  },
  { name: 'files', path: '/files' },
  { name: 'files-uploads', path: '/files', act: uploading },
  { name: 'files-preview', path: '/files', act: previewing },
  { name: 'files-temporary', path: '/files', act: async (p) => { await p.getByRole('combobox', { name: '保留状态' }).click({ force: true }); await p.getByRole('option', { name: '临时保留' }).click() } },
  { name: 'settings', path: '/settings', prefs: '{"listMode":"list","theme":"amber"}' },
  { name: 'settings-platforms', path: '/settings', act: async (p) => p.getByRole('tab', { name: '平台', exact: true }).click() },
  { name: 'settings-models', path: '/settings', act: async (p) => p.getByRole('tab', { name: '机型', exact: true }).click() },
  { name: 'settings-types', path: '/settings', act: async (p) => p.getByRole('tab', { name: '需求类型', exact: true }).click() },
  { name: 'settings-entry', path: '/settings', act: async (p) => p.getByRole('button', { name: '新增功能域' }).first().click() },
  {
    name: 'settings-edit',
    path: '/settings',
    act: async (p) => p.getByRole('button', { name: '编辑 以太网' }).click(),
  },
  { name: 'settings-import', path: '/settings', act: async (p) => previewImport(p) },
]

// A file that renames one platform, adds two, and brings tags along.
async function previewImport(page: import('playwright-core').Page) {
  const platforms = await suite.service.call<{ code: string; name: string }[]>('GET', '/platforms')
  const file = {
    format: 'kestrum.settings',
    format_version: 1,
    data: {
      platforms: [
        { code: platforms[0].code, name: '平台 A（新版）', sort_order: 20, enabled: true },
        { code: 'gateway-x2', name: '车载网关 X2', sort_order: 30, enabled: true },
        { code: 'legacy-board', name: '旧款主板', sort_order: 90, enabled: false },
      ],
      models: Array.from({ length: 12 }, (_, i) => ({ code: `m${i + 400}`, name: `M${i + 400}`, sort_order: i, enabled: true })),
      requirement_tags: ['量产', '出口认证'],
    },
  }
  await page.getByLabel('选择配置文件').setInputFiles({ name: 'kestrum-settings-v1-产线.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(file)) })
  await page.getByRole('dialog', { name: '配置导入预览' }).waitFor()
}

it('takes the screenshots', async () => {
  mkdirSync(out, { recursive: true })
  for (const [width, height] of sizes) {
    for (const screen of screens) {
      if (width === 1280 && screen.name !== 'list') continue
      if (width === 480 && !screen.narrow) continue
      if (onlyPrefixes.length > 0 && !onlyPrefixes.some((p) => screen.name.startsWith(p))) continue
      const { context, page } = await openPage(suite.browser, { width, height, preferences: screen.prefs })
      await page.goto(suite.address.url + screen.path)
      await page.waitForLoadState('networkidle')
      if (screen.act) await screen.act(page)
      await page.waitForTimeout(300)
      await page.screenshot({ path: `${out}/${screen.name}-${width}x${height}.png` })
      await context.close()
    }
  }
  if (only !== '') return
  // the start-up failure panel
  const { context, page } = await openPage(suite.browser)
  await page.route('**/api/v1/config', (route) => route.fulfill({ status: 503, body: 'Service Unavailable' }))
  await page.goto(suite.address.url + '/')
  await page.getByText('暂时无法连接').waitFor()
  await page.waitForTimeout(300)
  await page.screenshot({ path: `${out}/failure-1440x900.png` })
  await context.close()
}, 600000)
