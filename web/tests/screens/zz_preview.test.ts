import { it } from 'vitest'
import { useBrowserSuite } from '../browser/browser_suite'
import { openPage, Seeder } from '../browser/harness'

const suite = useBrowserSuite({
  seed: async (seeder: Seeder) => {
    await seeder.dict('functional-domains', '以太网', 'ETHERNET', true, 20)
    return seeder.requirement({ domain: 'ETHERNET', name: '以太网链路故障诊断与上报', description: ['链路断开或协商降速时，在 2 秒内上报故障码并记录日志。', '验收标准：拔插网线 100 次。'], specials: [{ tag: '平台 A 专项', lines: ['平台 A 的交换芯片需额外读取 PHY 寄存器确认链路状态。'] }] })
  },
})

const rev = (version: number, kind: string, changes: unknown[], gap: unknown = null, restored: number | null = null) => ({ version, recorded_at: `2026-12-1${version % 9}T0${version % 9}:30:00.123Z`, actor: '', kind, restored_from: restored, unrecorded_before: gap, changes })
const page1 = {
  items: [
    rev(9, 'restored', [{ field: 'name', action: 'changed' }, { field: 'section', action: 'edited', section_id: 2, tag: '', is_default: true, is_summary: false }], null, 3),
    rev(8, 'status', [{ field: 'status', action: 'changed', from: 'active', to: 'inactive' }]),
    rev(7, 'saved', [{ field: 'tags', action: 'changed', added: 2, removed: 1 }, { field: 'platform_scope', action: 'changed', from: 'all', to: 'selected' }, { field: 'platforms', action: 'changed', added: 2, removed: 0 }, { field: 'section', action: 'added', section_id: 5, tag: '平台 A 专项', is_default: false, is_summary: false }], { from: 4, to: 6 }),
    rev(3, 'saved', [{ field: 'section', action: 'edited', section_id: 2, tag: '', is_default: true, is_summary: false }]),
    rev(2, 'saved', []),
    rev(1, 'first_known', []),
  ],
  total: 26, page: 1, page_size: 20,
}
const compare = {
  requirement_id: 1,
  from: { version: 3, recorded_at: '2026-12-13T03:30:00Z', actor: '', kind: 'saved' },
  to: { version: 9, recorded_at: '2026-12-18T06:30:00Z', actor: '', kind: 'restored' },
  fields: [
    { field: 'name', old: '以太网链路诊断', new: '以太网链路故障诊断与上报' },
    { field: 'status', old: 'active', new: 'inactive' },
    { field: 'tags', old: ['安全'], new: ['安全', '量产', '出口认证'] },
  ],
  sections: [
    { section_id: 2, change: 'changed', moved: false, old: { tag: '', is_default: true, is_summary: false, position: 1 }, new: { tag: '', is_default: true, is_summary: false, position: 1 }, html_changed: true, segments: [{ op: 'kept', text: '链路断开或协商降速时，在 ' }, { op: 'deleted', text: '5' }, { op: 'inserted', text: '2' }, { op: 'kept', text: ' 秒内上报故障码' }, { op: 'inserted', text: '并记录日志' }, { op: 'kept', text: '。\n验收标准：拔插网线 100 次。' + '其余不变的很长的文字。'.repeat(30) + '结尾' }, { op: 'deleted', text: '删去的一句。' }] },
    { section_id: 5, change: 'added', moved: false, old: null, new: { tag: '平台 A 专项', is_default: false, is_summary: false, position: 2 }, html_changed: true, segments: [{ op: 'inserted', text: '平台 A 的交换芯片需额外读取 PHY 寄存器确认链路状态。' }] },
    { section_id: 4, change: 'changed', moved: true, old: { tag: '接口', is_default: false, is_summary: false, position: 2 }, new: { tag: '接口定义', is_default: false, is_summary: false, position: 3 }, html_changed: true, segments: [{ op: 'kept', text: '接口说明不变。' }] },
    { section_id: 3, change: 'removed', moved: false, old: { tag: '旧专项', is_default: false, is_summary: false, position: 3 }, new: null, html_changed: true, segments: [{ op: 'deleted', text: 'This old section is removed entirely.' }] },
  ],
}

it('preview', async () => {
  for (const [w, h] of [[1440, 900], [420, 860]]) {
    const { context, page } = await openPage(suite.browser, { width: w, height: h })
    await page.route('**/api/v1/requirements/*/revisions?*', (r) => r.fulfill({ json: page1 }))
    await page.route('**/api/v1/requirements/*/compare?*', (r) => r.fulfill({ json: compare }))
    await page.route('**/api/v1/requirements/*/revisions/*', async (r) => {
      const res = await r.fetch({ url: r.request().url().replace(/\/revisions\/\d+$/, '') })
      r.fulfill({ json: { ...(await res.json()), version: 3, name: '以太网链路诊断' } })
    })
    await page.goto(`${suite.address.url}/requirements/${suite.seeded}`)
    await page.waitForLoadState('networkidle')
    await page.locator('.revision-history').scrollIntoViewIfNeeded()
    await page.waitForTimeout(300)
    await page.screenshot({ path: `/tmp/hw/history-${w}.png`, fullPage: true })
    await page.getByRole('button', { name: '与当前比较' }).first().click()
    await page.locator('.compare-section').first().waitFor()
    await page.waitForTimeout(400)
    await page.screenshot({ path: `/tmp/hw/compare-${w}.png` })
    await page.keyboard.press('Escape')
    await page.waitForTimeout(400)
    await page.getByRole('button', { name: '查看此版本' }).nth(1).click()
    await page.locator('.el-dialog .detail-title').waitFor()
    await page.waitForTimeout(400)
    await page.screenshot({ path: `/tmp/hw/view-${w}.png` })
    await context.close()
  }
}, 120000)
