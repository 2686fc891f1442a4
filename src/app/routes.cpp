// The route table of the API. Every path is under /api/v1; a GET route also answers HEAD.
#include <algorithm>
#include <array>
#include <string_view>

#include "app/app.h"
#include "app/dictionaries.h"

namespace vantrel::app {

void App::routes() {
  route("GET", "/openapi.json", "get_openapi.json", &App::openAPIHTTP);
  route("GET", "/health", "get_health", &App::healthHTTP);
  route("GET", "/config", "get_config", &App::configHTTP);
  route("GET", "/settings/export", "get_settings_export", &App::exportSettingsHTTP);
  route("GET", "/settings/schema", "get_settings_schema", &App::settingsSchemaHTTP);
  route("POST", "/settings/import/preview", "post_settings_import_preview",
        &App::previewSettingsHTTP);
  route("POST", "/settings/import", "post_settings_import", &App::applySettingsHTTP);
  for (const auto& kind : kDictKinds) {
    const std::string name(kind.resource);
    route("GET", "/" + name, "get_" + name, &App::listDict);
    route("POST", "/" + name, "post_" + name, &App::saveDict);
    route("PUT", "/" + name + "/{id}", "put_" + name + "_id", &App::saveDict);
  }
  route("GET", "/tags", "get_tags", &App::tagsHTTP);
  route("GET", "/requirements", "get_requirements", &App::list);
  route("GET", "/requirements/options", "get_requirement_options", &App::requirementOptionsHTTP);
  route("GET", "/requirements/navigation/{id}", "get_requirement_navigation",
        &App::requirementNavigationHTTP);
  route("POST", "/requirements", "post_requirements", &App::saveHTTP);
  route("GET", "/requirements/by-code/{code}", "get_requirements_by-code_code",
        &App::requirementByCodeHTTP);
  route("GET", "/requirements/{id}", "get_requirements_id", &App::requirementHTTP);
  route("PUT", "/requirements/{id}", "put_requirements_id", &App::saveHTTP);
  route("PATCH", "/requirements/{id}/status", "patch_requirements_id_status", &App::statusHTTP);
  route("POST", "/requirements/export", "post_requirements_export", &App::exportHTTP);
  route("POST", "/documents", "post_documents", &App::uploadHTTP);
  route("GET", "/documents", "get_documents", &App::documentsHTTP);
  route("GET", "/documents/{id}/download", "get_documents_id_download", &App::downloadHTTP);
  route("HEAD", "/documents/{id}/preview", "head_documents_id_preview", &App::previewHTTP);
  route("GET", "/documents/{id}/preview", "get_documents_id_preview", &App::previewHTTP);
  route("PATCH", "/documents/{id}", "patch_document", &App::patchDocumentHTTP);
  route("DELETE", "/documents/{id}", "delete_document", &App::deleteDocumentHTTP);
  route("GET", "/documents/{id}/requirements", "get_document_requirements",
        &App::documentRequirementsHTTP);
}

// Reads that take microseconds and return one small record. Lists, searches, exports and file
// transfers stay on workers: their time grows with the data.
constexpr std::array<std::string_view, 4> kInlineOperations = {
    "get_health", "get_config", "get_requirements_id", "get_requirements_by-code_code"};

bool App::runsInline(http::Request& r) const {
  if (r.method != "GET" && r.method != "HEAD") return false;
  // A handler that had to wait for the connection would hold up every connection of the I/O
  // thread.
  if (!db_->idle()) return false;
  const http::Route* route = handler_.match(r);
  return route &&
         std::ranges::find(kInlineOperations, route->operationId) != kInlineOperations.end();
}

}  // namespace vantrel::app
