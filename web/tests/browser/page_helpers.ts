// Small reading and waiting helpers shared by the browser tests.
import type { Locator, Page, Request } from 'playwright-core'
import { expect } from 'vitest'

/** `expect.poll` with a generous wait: the machine is shared and slow at times. */
export const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 30000 })

/** Requests of the requirement list that the page sends, in order. */
export function listRequests(page: Page): URL[] {
  const seen: URL[] = []
  page.on('request', (r: Request) => {
    const url = new URL(r.url())
    if (url.pathname === '/api/v1/requirements' && r.method() === 'GET') seen.push(url)
  })
  return seen
}

/** Resolves once the next list answer has arrived and the list has been drawn from it. */
export async function nextListAnswer(page: Page) {
  const response = await page.waitForResponse((r) => new URL(r.url()).pathname === '/api/v1/requirements' && r.request().method() === 'GET')
  await page.locator('.results[aria-busy="false"]').waitFor({ state: 'attached' })
  return response
}

/** The names shown in the list's rows, in order. */
export async function rowNames(page: Page): Promise<string[]> {
  return page.locator('.req-table tbody .req-name').allInnerTexts()
}

export async function shownTotal(page: Page): Promise<number> {
  return Number(await page.locator('.results-total').innerText())
}

export async function openApp(page: Page, url: string): Promise<void> {
  const answered = nextListAnswer(page)
  await page.goto(url)
  await answered
  await page.locator('.req-table tbody tr, .empty-state, .requirement-index').first().waitFor()
}

/** Picks an option of an Element Plus select found by its accessible name. */
export async function choose(page: Page, select: string, option: string): Promise<void> {
  const item = page.getByRole('option', { name: option, exact: true })
  // Menus are built when they open, and a click that lands while the page is still settling may
  // not open one: click until the option shows. The select's input sits under its shown value,
  // which takes the pointer.
  for (let attempt = 0; ; attempt++) {
    // A menu still fading out after the last choice may lie over this select: the forced click
    // would land on it. (A menu left open on purpose closes with the click below.)
    await page
      .locator('.el-select__popper:visible')
      .first()
      .waitFor({ state: 'hidden', timeout: 3000 })
      .catch(() => {})
    await page.getByRole('combobox', { name: select }).click({ force: true })
    const shown = await item.waitFor({ state: 'visible', timeout: 5000 }).then(
      () => true,
      () => false,
    )
    if (shown || attempt === 5) break
  }
  await item.click()
}

/** The list pager's button of page `n`. */
export const pagerButton = (page: Page, n: number) => page.locator(`.el-pager li[aria-label="第 ${n} 页"]`)

export function searchParams(page: Page): URLSearchParams {
  return new URL(page.url()).searchParams
}

/** Pastes `html` into an editable element as a browser pastes from another application. */
export async function pasteHtml(target: Locator, html: string) {
  await target.evaluate((el, pasted) => {
    const data = new DataTransfer()
    data.setData('text/html', pasted)
    data.setData('text/plain', 'fallback')
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }))
  }, html)
}
