// A client as an application would write it: types generated from the description the service
// serves (openapi-typescript), calls made with openapi-fetch, compiled with strict,
// exactOptionalPropertyTypes and noUncheckedIndexedAccess, and no casts or non-null assertions
// (live_client.mjs refuses them). It compiles only where the description states what the
// service does, and runs against a live service.
import createClient from "openapi-fetch";
import type { paths } from "./api";

function check(ok: boolean, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

// Runs the calls against the service at `base` (http://host:port); answers what it checked.
export async function run(base: string): Promise<string[]> {
  const checked: string[] = [];
  // The ID lists are one comma-separated parameter; openapi-fetch repeats array parameters
  // unless told otherwise.
  const api = createClient<paths>({
    baseUrl: `${base}/api/v1`,
    querySerializer: { array: { style: "form", explode: false } },
  });

  const config = await api.GET("/config");
  check(config.data !== undefined && config.data.max_file_bytes > 0, "config");
  const description = await api.GET("/openapi.json");
  check(description.data?.["openapi"] === "3.0.3", "the description is an open object");
  checked.push("service");

  // A dictionary entry needs no sort order: its default is the service's, not the client's.
  const platform = async (name: string): Promise<number> => {
    const created = await api.POST("/platforms", { body: { name, enabled: true } });
    check(created.data !== undefined, `platform ${name}: ${created.error?.message ?? ""}`);
    return created.data.id;
  };
  const first = await platform("客户端平台甲");
  const second = await platform("客户端平台乙");
  const duplicate = await api.POST("/platforms", { body: { name: "客户端平台甲" } });
  check(duplicate.response.status === 409 && duplicate.error?.code === "conflict", "duplicate");
  const platforms = await api.GET("/platforms");
  check(platforms.data?.some((p) => p.id === second && p.enabled) === true, "platform list");
  checked.push("dictionaries");

  // An upload is a Blob in a form.
  const upload = await api.POST("/documents", {
    params: { query: { retain: true } },
    body: { file: new Blob(["# 说明\n"], { type: "text/markdown" }) },
    bodySerializer(body) {
      const form = new FormData();
      form.append("file", body.file, "guide.md");
      return form;
    },
  });
  check(upload.response.status === 201 && upload.data !== undefined, "upload");
  const document = upload.data;
  check(document.expires_at === null && document.retained, "a retained upload does not expire");

  const create = async (key: string, platformID: number): Promise<number> => {
    const created = await api.POST("/requirements", {
      body: {
        submission_key: key,
        domain_id: 1,
        type_id: 1,
        name: `客户端需求 ${key}`,
        status: "active",
        registered_on: "2026-12-15",
        platform_scope: "selected",
        platform_ids: [platformID],
        document_ids: [document.id],
        sections: [{ is_default: true, content_html: "<p>误差不超过 1 ms</p>" }],
      },
    });
    check(created.response.status === 201 && created.data !== undefined, `create ${key}`);
    return created.data.id;
  };
  const id = await create("client-1", first);
  await create("client-2", second);

  const read = await api.GET("/requirements/{id}", { params: { path: { id } } });
  check(read.data !== undefined, "read");
  const requirement = read.data;
  // The stored sections carry every member: the text is there without a check for absence.
  const main = requirement.sections.find((s) => s.is_default);
  check(main !== undefined, "default section");
  const text: string = main.content_text;
  check(text === "误差不超过 1 ms", `stored section text: ${text}`);
  check(requirement.documents[0]?.id === document.id, "linked document");
  const head = await api.HEAD("/requirements/{id}", { params: { path: { id } } });
  check(head.response.status === 200, "HEAD of a requirement");

  // The record read back is a valid update, its sections included.
  const update = {
    domain_id: requirement.domain_id,
    type_id: requirement.type_id,
    name: "客户端需求 改",
    status: requirement.status,
    registered_on: requirement.registered_on,
    platform_scope: requirement.platform_scope,
    platform_ids: requirement.platforms.map((p) => p.id),
    document_ids: requirement.documents.map((d) => d.id),
    sections: requirement.sections,
    version: requirement.version,
  };
  const saved = await api.PUT("/requirements/{id}", { params: { path: { id } }, body: update });
  check(saved.data?.id === id, "update");
  const stale = await api.PUT("/requirements/{id}", { params: { path: { id } }, body: update });
  check(stale.response.status === 409 && stale.error?.code === "conflict", "stale update");
  const status = await api.PATCH("/requirements/{id}/status", {
    params: { path: { id } },
    body: { status: "inactive", version: requirement.version + 1 },
  });
  check(status.data?.ok === true, "status");
  const revisions = await api.GET("/requirements/{id}/revisions", { params: { path: { id } } });
  check(revisions.data?.items[0]?.kind === "status", "newest revision");
  const compared = await api.GET("/requirements/{id}/compare", {
    params: { path: { id }, query: { from: 1 } },
  });
  check(compared.data?.fields.some((f) => f.field === "name") === true, "comparison");
  const missing = await api.GET("/requirements/{id}", { params: { path: { id: 999999 } } });
  check(missing.response.status === 404 && missing.error?.code === "not_found", "absent");
  const tags = await api.GET("/tags", { params: { query: { namespace: "requirement" } } });
  check(tags.data !== undefined, "tags");
  checked.push("requirements");

  // Both platforms as one list: both requirements. Repeated, as openapi-fetch sends arrays by
  // default, only the first occurrence counts: the documented answer.
  const both = await api.GET("/requirements", {
    params: { query: { platform_ids: [first, second], sort_by: "name" } },
  });
  check(both.data?.total === 2, `comma-separated list: ${both.data?.total ?? "error"}`);
  const repeated = await api.GET("/requirements", {
    params: { query: { platform_ids: [first, second] } },
    querySerializer: { array: { style: "form", explode: true } },
  });
  check(
    repeated.data?.total === 1 && repeated.data.items[0]?.id === id,
    `repeated parameter: ${repeated.data?.total ?? "error"}`,
  );
  checked.push("query lists");

  const links = await api.GET("/documents/{id}/requirements", {
    params: { path: { id: document.id } },
  });
  check(links.data?.total === 2, "document links");
  const download = await api.GET("/documents/{id}/download", {
    params: { path: { id: document.id } },
    parseAs: "text",
  });
  check(download.data === "# 说明\n", "download");
  const renamed = await api.PATCH("/documents/{id}", {
    params: { path: { id: document.id } },
    body: { original_name: "guide-v2.md" },
  });
  check(renamed.data?.ok === true, "rename");
  const linked = await api.DELETE("/documents/{id}", { params: { path: { id: document.id } } });
  check(linked.response.status === 409 && linked.error?.code === "conflict", "delete linked");
  checked.push("documents");

  const exported = await api.GET("/settings/export");
  check(exported.data !== undefined, "settings export");
  const plan = await api.POST("/settings/import/preview", {
    body: { configuration: exported.data },
  });
  check(plan.data?.changes.length === 0, "settings preview of the own file");
  checked.push("settings");
  return checked;
}
