// Rules of the API that a client generated from its description must see, written as types
// that compile only when the generated ones carry them (typescript_client.mjs compiles this
// file against the types it generates).
import type { components, paths } from "./api";

type Assert<T extends true> = T;
type Not<T extends boolean> = T extends true ? false : true;
// Whether `K` is a member of `T` that is declared, not merely allowed by an index signature.
type Declared<T, K extends PropertyKey> = K extends keyof T
  ? unknown extends T[K] ? false : true
  : false;
type Required<T, K extends keyof T> = {} extends Pick<T, K> ? false : true;

type JsonBody<Op> = Op extends { requestBody: { content: { "application/json": infer B } } }
  ? B
  : never;
type Answer<Op, S extends PropertyKey> = Op extends { responses: infer R }
  ? S extends keyof R ? R[S] : never
  : never;
type Content<Op, S extends PropertyKey> = Answer<Op, S> extends { content: infer C } ? C : never;
type AnswerHeaders<Op, S extends PropertyKey> =
  Answer<Op, S> extends { headers: infer H } ? H : never;
type HeaderParams<Op> = Op extends { parameters: { header?: infer H } } ? NonNullable<H> : never;

// Members that one operation requires and its twin does not.
type Create = JsonBody<paths["/requirements"]["post"]>;
type Update = JsonBody<paths["/requirements/{id}"]["put"]>;
type Apply = JsonBody<paths["/settings/import"]["post"]>;
type PreviewImport = JsonBody<paths["/settings/import/preview"]["post"]>;
type DomainCreate = JsonBody<paths["/functional-domains"]["post"]>;
type PlatformCreate = JsonBody<paths["/platforms"]["post"]>;
type PlatformUpdate = JsonBody<paths["/platforms/{id}"]["put"]>;
export type RequiredMembers = [
  Assert<Required<Create, "submission_key">>,
  Assert<Not<Required<Create, "version">>>,
  Assert<Required<Update, "version">>,
  Assert<Not<Required<Update, "submission_key">>>,
  Assert<Required<Apply, "expected_revision">>,
  Assert<Not<Required<PreviewImport, "expected_revision">>>,
  Assert<Required<DomainCreate, "code">>,
  Assert<Not<Required<PlatformCreate, "code">>>,
  Assert<Required<PlatformUpdate, "code">>,
];

// A body without the member is refused by the compiler, one with it accepted.
const sections = [{ is_default: true, content_html: "<p>描述</p>" }];
const save = {
  domain_id: 1,
  name: "需求",
  status: "active" as const,
  type_id: 1,
  registered_on: "2026-12-01",
  sections,
};
export const created: Create = { ...save, submission_key: "k1" };
// @ts-expect-error submission_key is required on creation
export const createdWithoutKey: Create = { ...save };
export const updated: Update = { ...save, version: 3 };
// @ts-expect-error version is required on update
export const updatedWithoutVersion: Update = { ...save };

// File transfers: the answers and headers of ranges and conditional requests.
type Download = paths["/documents/{id}/download"]["get"];
type Preview = paths["/documents/{id}/preview"]["get"];
type PreviewHead = paths["/documents/{id}/preview"]["head"];
type AllTrue<T extends boolean[]> = T[number] extends true ? true : false;
type FileOperationRules<Op> = AllTrue<[
  Declared<Content<Op, 206>, "multipart/byteranges">,
  Declared<AnswerHeaders<Op, 206>, "Content-Range">,
  Declared<AnswerHeaders<Op, 416>, "Content-Range">,
  Declared<AnswerHeaders<Op, 200>, "Accept-Ranges">,
  Declared<AnswerHeaders<Op, 200>, "ETag">,
  Declared<AnswerHeaders<Op, 200>, "Last-Modified">,
  Declared<AnswerHeaders<Op, 200>, "Content-Disposition">,
  Declared<HeaderParams<Op>, "Range">,
  Declared<HeaderParams<Op>, "If-Range">,
  Declared<HeaderParams<Op>, "If-None-Match">,
  Declared<HeaderParams<Op>, "If-Modified-Since">,
]>;
export type FileRules = [
  Assert<FileOperationRules<Download>>,
  Assert<FileOperationRules<Preview>>,
  Assert<FileOperationRules<PreviewHead>>,
  Assert<Declared<Content<Preview, 206>, "application/pdf">>,
  Assert<Declared<Content<Preview, 200>, "application/json">>,
  Assert<Declared<Content<PreviewHead, 200>, "application/json">>,
  Assert<Declared<AnswerHeaders<PreviewHead, 200>, "Content-Length">>,
];

// What the service always returns is required in what a client reads; what the service fills in
// when it is absent is optional in what a client sends.
type StoredSection = components["schemas"]["RequirementSection"];
type StoredSections = paths["/requirements/{id}"]["get"] extends {
  responses: { 200: { content: { "application/json": { sections: (infer S)[] } } } };
}
  ? S
  : never;
export type ReadAndSentMembers = [
  Assert<Required<StoredSection, "id">>,
  Assert<Required<StoredSection, "content_text">>,
  Assert<Not<Required<StoredSection, "is_summary">>>,
  Assert<Required<StoredSections, "content_text">>,
  Assert<Not<Required<PlatformCreate, "sort_order">>>,
  Assert<Not<Required<PlatformCreate, "enabled">>>,
];

// Client errors are told apart by status, each with the error envelope.
type ErrorEnvelope<Op, S extends PropertyKey> = Content<Op, S> extends {
  "application/json": components["schemas"]["Error"];
}
  ? true
  : false;
type RequirementPut = paths["/requirements/{id}"]["put"];
export type ErrorRules = [
  Assert<ErrorEnvelope<RequirementPut, 403>>,
  Assert<ErrorEnvelope<RequirementPut, 404>>,
  Assert<ErrorEnvelope<RequirementPut, 409>>,
  Assert<ErrorEnvelope<RequirementPut, 422>>,
  Assert<ErrorEnvelope<paths["/documents"]["post"], 413>>,
  Assert<ErrorEnvelope<Preview, 415>>,
  Assert<ErrorEnvelope<paths["/requirements/{id}"]["head"], 404>>,
];
