// Restoring a revision: its snapshot becomes a save request, sections keep (or revive) their
// ids, and the save records the new version as kind restored.
#include "app/revision_restore.h"

#include <algorithm>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/requirement_save.h"
#include "app/revision_endpoints.h"
#include "app/revision_store.h"

namespace vantrel::app {

namespace {

// The version here is the current one the client expects to overwrite; the revision to restore
// comes from the path.
struct RestoreRequest {
  int64_t version = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("version", &RestoreRequest::version)};
  }
};

struct LeftOutDocument {
  int64_t id = 0;
  std::string original_name;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &LeftOutDocument::id),
                      json::field("original_name", &LeftOutDocument::original_name)};
  }
};

// `version` is the newly saved version and `restored_from` the revision whose content it repeats.
struct RestoreResult {
  int64_t id = 0;
  int64_t version = 0;
  int64_t restored_from = 0;
  std::vector<LeftOutDocument> left_out_documents;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &RestoreResult::id),
                      json::field("version", &RestoreResult::version),
                      json::field("restored_from", &RestoreResult::restored_from),
                      json::field("left_out_documents", &RestoreResult::left_out_documents)};
  }
};

// Only the ids go on to the save, in the snapshot's order; the codes and names stored in the
// snapshot are dropped.
std::vector<int64_t> dictIDs(const std::vector<Dict>& dicts) {
  std::vector<int64_t> ids;
  for (const auto& d : dicts) ids.push_back(d.id);
  return ids;
}

// The save request that writes `old` again over `currentVersion`.
SaveRequest saveRequestOf(const Requirement& old, int64_t currentVersion) {
  SaveRequest s;
  s.platform_scope = old.platform_scope;
  s.model_scope = old.model_scope;
  // Not `old.version`: the save checks this number against the stored requirement, so the
  // revision's own number would look like an outdated edit.
  s.version = currentVersion;
  s.domain_id = old.domain_id;
  s.name = old.name;
  s.status = old.status;
  s.type_id = old.type_id;
  s.registered_on = old.registered_on;
  // The sections keep the ids they had in the snapshot, which the save needs to revive them.
  s.sections = old.sections;
  s.platform_ids = dictIDs(old.platforms);
  s.model_ids = dictIDs(old.models);
  s.tags = old.tags;
  std::vector<int64_t> documents;
  for (const auto& d : old.documents) documents.push_back(d.id);
  s.document_ids = std::move(documents);
  return s;
}

}  // namespace

Status restoreHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  TRY_ASSIGN(int64_t version, versionParam(r.param("version")));
  RestoreRequest body;
  TRY(decode(w, r, body));
  if (body.version <= 0) return validationError(std::string(kMsgBadVersion));
  Requirement old;
  {
    // The scope gives the connection back before `save` runs, since `save` gets the app and not
    // this connection. A revision that was never recorded ends the request here, before anything
    // is written.
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(old, revisionRequirement(*conn, id, version));
    tx.rollback();
  }
  std::vector<int64_t> leftOut;
  SaveOptions options;
  options.kind = kRevisionRestored;
  options.restored_from = version;
  options.revive_sections = true;
  // `save` fills `leftOut` through this pointer, so the vector has to outlive the call.
  options.left_out = &leftOut;
  TRY(save(app, r, id, saveRequestOf(old, body.version), options));

  RestoreResult out;
  out.id = id;
  // Restoring revision 3 over current version 7 answers version 8 with restored_from 3.
  out.version = body.version + 1;  // the save checked it was current and raised it by one
  out.restored_from = version;
  for (int64_t doc : leftOut) {
    // `saveRequestOf` copied from `old`, so its document list is still intact here and supplies
    // the names as of the revision; an id not found there gets an empty name.
    auto named = std::ranges::find(old.documents, doc, &Document::id);
    out.left_out_documents.push_back(
        {doc, named != old.documents.end() ? named->original_name : std::string()});
  }
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
