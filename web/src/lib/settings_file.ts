// The settings file on the user's side: the name an export is saved under, its text, and the
// checks a chosen file passes before it is sent for preview.

/** The largest file the service accepts in one request body. */
export const settingsFileLimit = 8 * 1024 * 1024

export const tooLargeText = '配置文件不能超过 8 MiB'
export const notJsonText = '配置文件不是有效的 JSON，请重新选择'

/** kestrum-settings-v1-2025-05-06T02-11-12-345Z.json: the UTC instant with every : and . as -. */
export function settingsExportName(formatVersion: number, now: Date): string {
  return `kestrum-settings-v${formatVersion}-${now.toISOString().replace(/[:.]/g, '-')}.json`
}

/** The saved file's text: indented by two spaces, ending with a newline. */
export function settingsFileText(value: unknown): string {
  return JSON.stringify(value, null, 2) + '\n'
}

/** What a chosen file must offer; a File does. */
export interface ChosenFile {
  readonly size: number
  text(): Promise<string>
}

export type CheckedFile = { ok: true; configuration: unknown } | { ok: false; message: string }

/** Checks the size before reading anything, then the JSON syntax. */
export async function checkSettingsFile(file: ChosenFile): Promise<CheckedFile> {
  if (file.size > settingsFileLimit) return { ok: false, message: tooLargeText }
  try {
    return { ok: true, configuration: JSON.parse(await file.text()) as unknown }
  } catch {
    return { ok: false, message: notJsonText }
  }
}

/** "配置格式 v1 · 支持导入 v1、v2" */
export function formatLine(exportVersion: number, supported: readonly number[]): string {
  return `配置格式 v${exportVersion} · 支持导入 ${supported.map((v) => `v${v}`).join('、')}`
}
