// The route table of the API. Every path is under /api/v1; a GET route also answers HEAD.
#include "app/routes.h"

#include <algorithm>
#include <array>

#include "app/baseline_compare.h"
#include "app/baseline_endpoints.h"
#include "app/baseline_export.h"
#include "app/dictionaries.h"
#include "app/document_download.h"
#include "app/document_library.h"
#include "app/document_matches.h"
#include "app/document_upload.h"
#include "app/link_endpoints.h"
#include "app/requirement_export.h"
#include "app/requirement_navigation.h"
#include "app/requirement_options.h"
#include "app/requirement_query.h"
#include "app/requirement_read.h"
#include "app/requirement_save.h"
#include "app/requirement_status.h"
#include "app/revision_draft_compare.h"
#include "app/revision_endpoints.h"
#include "app/revision_restore.h"
#include "app/service_endpoints.h"
#include "app/settings_file.h"
#include "app/settings_plan.h"
#include "app/tags.h"
#include "app/trace_export.h"
#include "app/trace_summary.h"
#include "app/trace_tree.h"

namespace vantrel::app {

// Builds the table that ties a method and a path pattern to a handler, and tells by operation id
// whether an operation may run on the I/O thread. The table grows in three steps: fixed service
// and settings routes, three routes for each dictionary kind, then the remaining resources. The
// router tries the entries from first to last, so a literal path has to stand before a pattern
// that would match it too. The operation id links the table to the short list of quick reads,
// which is compared by text.
std::vector<ApiRoute> apiRoutes() {
  // The braces fill ApiRoute by position: method, path, operation id, handler. Swapping two of the
  // strings would still compile.
  std::vector<ApiRoute> routes = {
      {"GET", "/openapi.json", "get_openapi.json", &openAPIHTTP},
      {"GET", "/health", "get_health", &healthHTTP},
      {"GET", "/config", "get_config", &configHTTP},
      {"GET", "/settings/export", "get_settings_export", &exportSettingsHTTP},
      {"GET", "/settings/schema", "get_settings_schema", &settingsSchemaHTTP},
      {"POST", "/settings/import/preview", "post_settings_import_preview", &previewSettingsHTTP},
      {"POST", "/settings/import", "post_settings_import", &applySettingsHTTP},
  };
  // A kind added to kDictKinds gets its routes here without further edits. A resource named units
  // would give GET /units as get_units, POST /units as post_units and PUT /units/{id} as
  // put_units_id.
  for (const auto& kind : kDictKinds) {
    const std::string name(kind.resource);
    // A handler is a plain function pointer and gets no kind passed in, so these shared handlers
    // can tell the dictionaries apart only by the request.
    routes.push_back({"GET", "/" + name, "get_" + name, &listDict});
    routes.push_back({"POST", "/" + name, "post_" + name, &saveDict});
    routes.push_back({"PUT", "/" + name + "/{id}", "put_" + name + "_id", &saveDict});
  }
  // Order matters where patterns overlap. GET /requirements/options would also fit
  // /requirements/{id}, so the literal entry stands first. /requirements/by-code/links fits both
  // /requirements/by-code/{code} and /requirements/{id}/links, and the earlier by-code entry takes
  // it. The HEAD entry for a document preview precedes the GET entry, which would answer HEAD as
  // well, so HEAD keeps its own operation id.
  routes.insert(
      routes.end(),
      {
          {"GET", "/tags", "get_tags", &tagsHTTP},
          {"GET", "/requirements", "get_requirements", &list},
          {"GET", "/requirements/options", "get_requirement_options", &requirementOptionsHTTP},
          {"GET", "/requirements/navigation/{id}", "get_requirement_navigation",
           &requirementNavigationHTTP},
          {"POST", "/requirements", "post_requirements", &saveHTTP},
          {"GET", "/requirements/by-code/{code}", "get_requirements_by-code_code",
           &requirementByCodeHTTP},
          {"GET", "/requirements/{id}", "get_requirements_id", &requirementHTTP},
          {"PUT", "/requirements/{id}", "put_requirements_id", &saveHTTP},
          {"PATCH", "/requirements/{id}/status", "patch_requirements_id_status", &statusHTTP},
          {"GET", "/requirements/{id}/revisions", "get_requirement_revisions", &revisionsHTTP},
          {"GET", "/requirements/{id}/revisions/{version}", "get_requirement_revision",
           &revisionHTTP},
          {"POST", "/requirements/{id}/revisions/{version}/restore",
           "post_requirement_revision_restore", &restoreHTTP},
          {"GET", "/requirements/{id}/compare", "get_requirement_compare", &compareHTTP},
          {"POST", "/requirements/{id}/compare-draft", "post_requirement_compare_draft",
           &compareDraftHTTP},
          {"GET", "/requirements/{id}/links", "get_requirement_links", &linksHTTP},
          {"POST", "/requirements/{id}/links", "post_requirement_link", &createLinkHTTP},
          {"DELETE", "/requirements/{id}/links/{link_id}", "delete_requirement_link",
           &deleteLinkHTTP},
          {"POST", "/requirements/{id}/links/{link_id}/review", "post_requirement_link_review",
           &reviewLinkHTTP},
          {"GET", "/requirements/{id}/trace", "get_requirement_trace", &traceHTTP},
          {"GET", "/trace/summary", "get_trace_summary", &traceSummaryHTTP},
          {"POST", "/requirements/export", "post_requirements_export", &exportHTTP},
          {"POST", "/baselines", "post_baseline", &createBaselineHTTP},
          {"GET", "/baselines", "get_baselines", &baselinesHTTP},
          {"GET", "/baselines/{id}", "get_baseline", &baselineHTTP},
          {"PATCH", "/baselines/{id}", "patch_baseline", &patchBaselineHTTP},
          {"DELETE", "/baselines/{id}", "delete_baseline", &deleteBaselineHTTP},
          {"GET", "/baselines/{id}/requirements", "get_baseline_requirements",
           &baselineRequirementsHTTP},
          {"GET", "/baselines/{id}/compare", "get_baseline_compare", &baselineCompareHTTP},
          {"POST", "/baselines/{id}/export", "post_baseline_export", &baselineExportHTTP},
          {"POST", "/trace/export", "post_trace_export", &traceExportHTTP},
          {"POST", "/documents", "post_documents", &uploadHTTP},
          {"GET", "/documents", "get_documents", &documentsHTTP},
          {"GET", "/documents/matches", "get_document_matches", &documentMatchesHTTP},
          {"GET", "/documents/{id}/download", "get_documents_id_download", &downloadHTTP},
          {"HEAD", "/documents/{id}/preview", "head_documents_id_preview", &previewHTTP},
          {"GET", "/documents/{id}/preview", "get_documents_id_preview", &previewHTTP},
          {"PATCH", "/documents/{id}", "patch_document", &patchDocumentHTTP},
          {"DELETE", "/documents/{id}", "delete_document", &deleteDocumentHTTP},
          {"GET", "/documents/{id}/requirements", "get_document_requirements",
           &documentRequirementsHTTP},
      });
  return routes;
}

// Reads that take microseconds and return one small record. Lists, searches, exports and file
// transfers stay on workers: their time grows with the data.
constexpr std::array<std::string_view, 4> kInlineOperations = {
    "get_health", "get_config", "get_requirements_id", "get_requirements_by-code_code"};

// The id must equal a listed name exactly; an unknown or empty id gives false. An operation
// renamed in the table therefore moves to the workers without any error until the list is changed
// too. Work that can block for long must stay off the list, since it would hold up the I/O thread.
bool isInlineOperation(std::string_view operationId) {
  return std::ranges::find(kInlineOperations, operationId) != kInlineOperations.end();
}

}  // namespace vantrel::app
