// The settings exchange: the format the service reads, export, preview and import.
import { api } from './client'
import type { operations } from './schema'
import type { components } from './schema'

export type SettingsSchema = operations['get_settings_schema']['responses']['200']['content']['application/json']
export type SettingsFile = components['schemas']['SettingsFileV1']
export type SettingsPlan = components['schemas']['SettingsPlan']
export type SettingsChange = SettingsPlan['changes'][number]
export type SettingsSummary = SettingsPlan['summary'][number]

export function getSettingsSchema(): Promise<SettingsSchema> {
  return api<SettingsSchema>('/settings/schema')
}

export function exportSettings(): Promise<SettingsFile> {
  return api<SettingsFile>('/settings/export')
}

/** What importing the configuration would change; nothing is written. */
export function previewImport(configuration: unknown): Promise<SettingsPlan> {
  return api<SettingsPlan>('/settings/import/preview', { method: 'POST', body: { configuration } })
}

/** Imports the configuration if the local data are still at the previewed revision. */
export function applyImport(configuration: unknown, expectedRevision: string): Promise<SettingsPlan> {
  return api<SettingsPlan>('/settings/import', { method: 'POST', body: { configuration, expected_revision: expectedRevision } })
}
