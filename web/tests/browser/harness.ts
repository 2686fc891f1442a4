// What the browser tests stand on: the real service on a free loopback port with a fresh data
// directory, seeded through its API, and Debian's Chromium driven by playwright-core.
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'

const webDir = resolve(import.meta.dirname, '../..')

export const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium'
export const varnholtPath = process.env.VARNHOLT ?? resolve(webDir, '../build/cmd/varnholt/varnholt')

export async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer()
    server.once('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const address = server.address()
      server.close(() => done(typeof address === 'object' && address ? address.port : 0))
    })
  })
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))

/** A varnholt process; `stop` and `start` keep the port and the data directory. */
export class Service {
  readonly dataDir = mkdtempSync(join(tmpdir(), 'vantrel-web-'))
  private child: ChildProcess | null = null
  private log = ''
  port = 0

  /** `options`: further command-line options of the service, such as ['-max-file-mib', '2']. */
  constructor(private readonly options: string[] = []) {}

  get url(): string {
    return `http://127.0.0.1:${this.port}`
  }

  async start(): Promise<void> {
    if (!existsSync(varnholtPath)) throw new Error(`no service program at ${varnholtPath}; build it first`)
    if (this.port === 0) this.port = await freePort()
    const child = spawn(varnholtPath, ['-listen', `127.0.0.1:${this.port}`, '-data-dir', this.dataDir, '-timezone', 'UTC', ...this.options], {
      stdio: ['ignore', 'ignore', 'pipe'],
    })
    child.stderr!.on('data', (chunk: Buffer) => (this.log += chunk.toString()))
    this.child = child
    for (let i = 0; i < 200; i++) {
      if (child.exitCode !== null) break
      try {
        if ((await fetch(`${this.url}/api/v1/health`)).ok) return
      } catch {
        // not listening yet
      }
      await sleep(50)
    }
    throw new Error(`the service did not become healthy:\n${this.log}`)
  }

  async stop(): Promise<void> {
    const child = this.child
    if (!child || child.exitCode !== null) return
    const exited = new Promise((done) => child.once('exit', done))
    child.kill('SIGTERM')
    await exited
    this.child = null
  }

  async dispose(): Promise<void> {
    await this.stop()
    rmSync(this.dataDir, { recursive: true, force: true })
  }

  /** A JSON call as a script would make it; fails the test on a non-2xx answer. */
  async call<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.url}/api/v1${path}`, {
      method,
      headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const text = await response.text()
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`)
    return JSON.parse(text) as T
  }

  /** Uploads one file as the file library does (retained) or as the editor does (temporary). */
  async upload(name: string, content: string | Uint8Array<ArrayBuffer>, retain = true): Promise<{ id: number; original_name: string }> {
    const body = new FormData()
    body.append('file', new Blob([content]), name)
    const response = await fetch(`${this.url}/api/v1/documents${retain ? '?retain=true' : ''}`, { method: 'POST', body })
    const text = await response.text()
    if (!response.ok) throw new Error(`upload ${name}: ${response.status} ${text}`)
    return JSON.parse(text) as { id: number; original_name: string }
  }
}

export async function startService(options: string[] = []): Promise<Service> {
  const service = new Service(options)
  await service.start()
  return service
}

export async function launchBrowser(): Promise<Browser> {
  // playwright starts the browser with a fresh temporary --user-data-dir of its own.
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}

export interface Opened {
  context: BrowserContext
  page: Page
  /**
   * Uncaught errors of the page's scripts and errors they log (the framework logs the errors of
   * its callbacks); a test that ends with any has found a fault. Failed requests are left out:
   * some tests make them on purpose.
   */
  errors: Error[]
}

/** A fresh browser context (own storage) with one page, optionally with stored preferences. */
export async function openPage(
  browser: Browser,
  options: { width?: number; height?: number; preferences?: string } = {},
): Promise<Opened> {
  const context = await browser.newContext({
    viewport: { width: options.width ?? 1440, height: options.height ?? 900 },
    locale: 'zh-CN',
    acceptDownloads: true,
  })
  if (options.preferences !== undefined) {
    await context.addInitScript((raw: string) => localStorage.setItem('kestrum.preferences', raw), options.preferences)
  }
  const page = await context.newPage()
  const errors: Error[] = []
  page.on('pageerror', (e) => errors.push(e))
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(new Error(m.text()))
  })
  return { context, page, errors }
}

// ---- seeding through the API ----

export interface Dict {
  id: number
  code: string
  name: string
  sort_order: number
  enabled: boolean
}

export interface SeedRequirement {
  domain: string
  name: string
  type?: string
  status?: 'active' | 'inactive'
  registered_on?: string
  summary?: string[]
  description?: string[]
  /** The default section's HTML as it is, instead of `description` as paragraphs. */
  descriptionHtml?: string
  platforms?: string[] | 'all' | 'unspecified'
  models?: string[] | 'all' | 'unspecified'
  tags?: string[]
  specials?: { tag: string; lines: string[] }[]
  documents?: number[]
}

const paragraphs = (lines: string[]) => lines.map((l) => `<p>${l}</p>`).join('')

export class Seeder {
  private keys = 0
  constructor(private readonly service: Service) {}

  async dict(resource: string, name: string, code = '', enabled = true, sortOrder = 10): Promise<Dict> {
    const { id } = await this.service.call<{ id: number }>('POST', `/${resource}`, { code, name, sort_order: sortOrder, enabled })
    return { id, code, name, sort_order: sortOrder, enabled }
  }

  async all(resource: string): Promise<Dict[]> {
    return this.service.call<Dict[]>('GET', `/${resource}`)
  }

  async requirement(r: SeedRequirement): Promise<number> {
    const [domains, types, platforms, models] = await Promise.all([
      this.all('functional-domains'),
      this.all('requirement-types'),
      this.all('platforms'),
      this.all('models'),
    ])
    const byName = (list: Dict[], name: string) => {
      const found = list.find((d) => d.name === name || d.code === name)
      if (!found) throw new Error(`no entry ${name}`)
      return found.id
    }
    const scope = (value: SeedRequirement['platforms'], list: Dict[]) =>
      value === undefined || value === 'all'
        ? { scope: 'all', ids: [] }
        : value === 'unspecified'
          ? { scope: 'unspecified', ids: [] }
          : { scope: 'selected', ids: value.map((n) => byName(list, n)) }
    const p = scope(r.platforms, platforms)
    const m = scope(r.models, models)
    const sections = [
      ...(r.summary ? [{ id: 0, is_default: false, is_summary: true, tag: '摘要', content_html: paragraphs(r.summary) }] : []),
      { id: 0, is_default: true, tag: '', content_html: r.descriptionHtml ?? paragraphs(r.description ?? [`${r.name}的默认描述`]) },
      ...(r.specials ?? []).map((s) => ({ id: 0, is_default: false, tag: s.tag, content_html: paragraphs(s.lines) })),
    ]
    const { id } = await this.service.call<{ id: number }>('POST', '/requirements', {
      submission_key: `seed-${Date.now()}-${++this.keys}`,
      domain_id: byName(domains, r.domain),
      type_id: byName(types, r.type ?? types[0].name),
      name: r.name,
      status: r.status ?? 'active',
      registered_on: r.registered_on ?? '2025-03-01',
      sections,
      platform_scope: p.scope,
      platform_ids: p.ids,
      model_scope: m.scope,
      model_ids: m.ids,
      tags: r.tags ?? [],
      document_ids: r.documents ?? [],
    })
    return id
  }
}

/** What a save through `Seeder.save` replaces; everything else is sent as it was read. */
export interface SeedChange {
  name?: string
  /** The default section's paragraphs. */
  description?: string[]
  tags?: string[]
  documents?: number[]
}

export interface StoredRequirement {
  id: number
  version: number
  name: string
  status: string
  tags: string[]
  sections: { id: number; is_default: boolean; is_summary: boolean; tag: string; content_html: string; content_text: string }[]
  documents: { id: number; original_name: string }[]
  platforms: { id: number }[]
  models: { id: number }[]
  [member: string]: unknown
}

/** Saves a requirement as the editor does (PUT under the version just read), with some members replaced. */
export async function saveRequirement(service: Service, id: number, change: SeedChange): Promise<void> {
  const r = await service.call<StoredRequirement>('GET', `/requirements/${id}`)
  await service.call('PUT', `/requirements/${id}`, {
    ...Object.fromEntries(['platform_scope', 'model_scope', 'version', 'domain_id', 'status', 'type_id', 'registered_on'].map((k) => [k, r[k]])),
    name: change.name ?? r.name,
    tags: change.tags ?? r.tags,
    sections: r.sections.map(({ id: sid, is_default, is_summary, tag, content_html }) => ({
      id: sid,
      is_default,
      is_summary,
      tag,
      content_html: is_default && change.description ? paragraphs(change.description) : content_html,
    })),
    platform_ids: r.platforms.map((p) => p.id),
    model_ids: r.models.map((m) => m.id),
    document_ids: change.documents ?? r.documents.map((d) => d.id),
  })
}

// ---- the address the browser opens ----

/** The application's address: the service itself serves the start page and its assets. */
export interface AppAddress {
  url: string
  close(): Promise<void>
}

export async function appAddress(service: Service): Promise<AppAddress> {
  const start = await fetch(`${service.url}/`)
  const page = await start.text()
  // The service compiles web/dist in; one built from an older tree would test other code.
  const built = readFileSync(join(webDir, 'dist', 'index.html'), 'utf8')
  if (!start.ok || page !== built) throw new Error(`${varnholtPath} does not serve the current web/dist; rebuild it`)
  return { url: service.url, close: async () => {} }
}
