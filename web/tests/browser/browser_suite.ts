// The start-up every browser test file shares: one service, seeded, and one browser for the
// whole file, and a fresh page per test that fails the test on any page error.
import { afterAll, beforeAll, expect } from 'vitest'
import type { Browser, Page } from 'playwright-core'
import { appAddress, launchBrowser, openPage, Seeder, startService, type AppAddress, type Service } from './harness'

/** What a file's tests talk to; the fields are filled once the file's `beforeAll` has run. */
export interface BrowserSuite<T> {
  service: Service
  address: AppAddress
  browser: Browser
  seeder: Seeder
  /** What `seed` returned. */
  seeded: T
}

export interface SuiteOptions<T> {
  /** Further command-line options of the service, such as ['-max-file-mib', '2']. */
  serviceOptions?: string[]
  /** Fills the fresh service before the browser starts. */
  seed?: (seeder: Seeder, service: Service) => Promise<T>
}

/**
 * Registers the file's `beforeAll` (service, seeding, address, browser) and `afterAll` (all of
 * them closed again, also after a failed start). Call it at the top of a test file.
 */
export function useBrowserSuite<T = undefined>(options: SuiteOptions<T> = {}): BrowserSuite<T> {
  const suite = {} as BrowserSuite<T>
  beforeAll(async () => {
    suite.service = await startService(options.serviceOptions)
    suite.seeder = new Seeder(suite.service)
    suite.seeded = (options.seed ? await options.seed(suite.seeder, suite.service) : undefined) as T
    suite.address = await appAddress(suite.service)
    suite.browser = await launchBrowser()
  })
  afterAll(async () => {
    await suite.browser?.close()
    await suite.address?.close()
    await suite.service?.dispose()
  })
  return suite
}

export type PageOptions = Parameters<typeof openPage>[1]

/**
 * Runs `run` on a page of its own browser context and then checks that the page's scripts
 * reported no error; the context is closed either way.
 */
export async function withPage(browser: Browser, run: (page: Page) => Promise<void>, options: PageOptions = {}): Promise<void> {
  const { context, page, errors } = await openPage(browser, options)
  try {
    await run(page)
    expect(errors.map(String)).toEqual([])
  } finally {
    await context.close()
  }
}
