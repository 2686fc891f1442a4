// Names for the records this client reads, taken from the generated API types.
import type { components, operations } from './schema'

type Schemas = components['schemas']

export type Dict = Schemas['Dict']
export type Requirement = Schemas['Requirement']
export type RequirementPage = Schemas['RequirementPage']
export type RequirementSection = Schemas['RequirementSection']
export type SavedId = Schemas['SavedId']
export type RequirementDocument = Schemas['Document']
export type TextPreview = Schemas['TextPreview']
export type Filter = Schemas['Filter']
export type ExportRequest = Schemas['ExportRequest']
export type Config = operations['get_config']['responses']['200']['content']['application/json']
export interface TagItem {
  id: number
  name: string
}
