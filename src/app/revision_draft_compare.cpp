// The draft goes through the save's input rules and is read into the Requirement record the way
// the save would store it (tags under their stored spelling and order, dictionary entries in
// sort order, the names of the day), so the comparison shows only what saving it would change.
#include "app/revision_draft_compare.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/requirement_load.h"
#include "app/revision_compare.h"
#include "app/revision_endpoints.h"
#include "app/revision_store.h"
#include "app/tags.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

// The comparison answer with the draft in place of the newer revision.
struct DraftComparison {
  int64_t requirement_id = 0;
  RevisionHead from;
  int64_t draft_version = 0;  // the version the draft was edited from
  boost::json::value fields;
  boost::json::value sections;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("requirement_id", &DraftComparison::requirement_id),
                      json::field("from", &DraftComparison::from),
                      json::field("draft_version", &DraftComparison::draft_version),
                      json::field("fields", &DraftComparison::fields),
                      json::field("sections", &DraftComparison::sections)};
  }
};

// A tag as the save would link it: the stored spelling and id, or the draft's own spelling and
// no id (kNewTag) when the tag does not exist yet.
struct StoredTag {
  int64_t id = 0;
  std::string name;
};
constexpr int64_t kNewTag = std::numeric_limits<int64_t>::max();

Result<StoredTag> storedTag(db::Conn& conn, std::string_view ns, const std::string& name) {
  TRY_ASSIGN(auto st, conn.prepare("SELECT id,name FROM tags WHERE namespace=? AND "
                                   "normalized_name=?"));
  st.bindAll(ns, text::normalized(name));
  TRY_ASSIGN(bool row, st.step());
  if (!row) return StoredTag{kNewTag, name};
  return StoredTag{st.int64(0), st.text(1)};
}

// The requirement's tags once saved: one per tag, stored ones by id, new ones after them in
// the order first written.
Result<std::vector<std::string>> requirementTags(db::Conn& conn,
                                                 const std::vector<std::string>& names) {
  std::vector<StoredTag> tags;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    if (!seen.insert(text::normalized(name)).second) continue;
    TRY_ASSIGN(StoredTag tag, storedTag(conn, kTagNamespaceRequirement, name));
    tags.push_back(std::move(tag));
  }
  std::stable_sort(tags.begin(), tags.end(),
                   [](const StoredTag& a, const StoredTag& b) { return a.id < b.id; });
  std::vector<std::string> out;
  for (StoredTag& t : tags) out.push_back(std::move(t.name));
  return out;
}

// The entries `ids` names, in the record's order (sort order, then id). `sql` selects id, code,
// name, sort_order and enabled of one entry by id; an id that names none is left out.
Result<std::vector<Dict>> dictsByID(db::Conn& conn, std::string_view sql,
                                    const std::vector<int64_t>& ids) {
  std::vector<Dict> out;
  for (int64_t id : ids) {
    TRY_ASSIGN(auto st, conn.prepare(sql));
    st.bind(1, id);
    TRY_ASSIGN(bool row, st.step());
    if (row)
      out.push_back(Dict{st.int64(0), st.text(1), st.text(2), st.int64(3), st.int64(4) != 0});
  }
  std::sort(out.begin(), out.end(), [](const Dict& a, const Dict& b) {
    return std::tie(a.sort_order, a.id) < std::tie(b.sort_order, b.id);
  });
  return out;
}

// The draft's documents in link order; only the id and the name take part in a comparison.
Result<std::vector<Document>> draftDocuments(db::Conn& conn, const std::vector<int64_t>& ids) {
  std::vector<Document> out;
  for (int64_t id : ids) {
    TRY_ASSIGN(auto st, conn.prepare("SELECT original_name FROM documents WHERE id=?"));
    st.bind(1, id);
    TRY_ASSIGN(bool row, st.step());
    Document d;
    d.id = id;
    if (row) d.original_name = st.text(0);
    out.push_back(std::move(d));
  }
  return out;
}

// The draft as the record `GET /requirements/{id}` would answer after saving it, as far as a
// comparison looks.
Result<Requirement> draftRequirement(db::Conn& conn, NormalizedSave n) {
  Requirement d;
  d.name = std::move(n.name);
  d.status = std::move(n.status);
  d.type_id = n.type_id;
  {
    TRY_ASSIGN(auto st, conn.prepare("SELECT name FROM requirement_types WHERE id=?"));
    st.bind(1, n.type_id);
    TRY_ASSIGN(bool row, st.step());
    if (row) d.type_name = st.text(0);
  }
  d.registered_on = std::move(n.registered_on);
  d.platform_scope = std::move(n.platform_scope);
  d.model_scope = std::move(n.model_scope);
  for (Section& s : n.sections) {
    if (!s.is_default) {
      TRY_ASSIGN(StoredTag tag, storedTag(conn, kTagNamespaceSection, s.tag));
      s.tag = std::move(tag.name);
    }
  }
  d.sections = std::move(n.sections);
  TRY_ASSIGN(d.platforms,
             dictsByID(conn, "SELECT id,code,name,sort_order,enabled FROM platforms WHERE id=?",
                       n.platform_ids));
  TRY_ASSIGN(d.models,
             dictsByID(conn, "SELECT id,code,name,sort_order,enabled FROM models WHERE id=?",
                       n.model_ids));
  TRY_ASSIGN(d.tags, requirementTags(conn, n.tags));
  TRY_ASSIGN(d.documents, draftDocuments(conn, n.document_ids));
  return d;
}

}  // namespace

Status compareDraftHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(int64_t id, pathID(r));
  SaveRequest request;
  TRY(decode(w, r, request));
  if (request.version <= 0) return validationError(std::string(kMsgBadVersion));
  // The same rules as the save, without any lock: a draft the save would refuse has nothing to
  // compare yet, and its message says why.
  TRY_ASSIGN(NormalizedSave n, validateSave(request, SaveLimits{app.config().MaxDocuments},
                                            app.descriptionSanitizer()));
  DraftComparison out;
  out.requirement_id = id;
  out.draft_version = n.version;
  Requirement stored, draft;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(stored, loadRequirement(*conn, id));
    auto head = revisionHead(*conn, id, stored.version);
    if (head) {
      out.from = std::move(*head);
    } else if (head.error().isNoRows()) {
      // Not recorded yet (the recorder has not reached it): the state as found.
      out.from =
          RevisionHead{stored.version, stored.updated_at, "", std::string(kRevisionFirstKnown)};
    } else {
      return head.error();
    }
    TRY_ASSIGN(draft, draftRequirement(*conn, std::move(n)));
    tx.rollback();  // nothing was written
  }
  // The text differences run with the connection released.
  setComparison(out, stored, draft);
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
