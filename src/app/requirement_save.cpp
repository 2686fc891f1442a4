// Creating and replacing a requirement: idempotent creation, optimistic versions, code
// allocation, stable section ids, links, tags and document state changes, in one transaction.
#include "app/requirement_save.h"

#include <chrono>
#include <cstdio>
#include <set>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/dictionaries.h"
#include "app/document.h"
#include "app/requirement_search.h"
#include "app/revision_store.h"
#include "app/tags.h"
#include "base/digest.h"
#include "base/time.h"

namespace vantrel::app {

// Validates a submitted requirement and stores it with its sections, links, tags and a revision.
// The entry point takes an id: 0 means create, anything else means replace that row. The order is
// fixed: normalize the request, answer a repeated submission or check domain and version, check
// references and documents, write the row, then its sections and links, refresh the search index,
// and record the revision. The helpers share one connection and its open transaction, and an error
// from any of them returns before the commit. Section, platform, model, tag and document rows are
// deleted and inserted again rather than compared.
inline constexpr std::string_view kLabelSubmissionKey = "提交标识";
inline constexpr size_t kSubmissionKeyLimit = 100;
inline constexpr std::string_view kMsgSubmissionChanged = "同一提交标识的内容已变化，请刷新后重试";
inline constexpr std::string_view kMsgDomainChanged = "保存后的功能域不能修改";
inline constexpr std::string_view kMsgStaleVersion =
    "需求已在其他页面更新，请保留当前输入并重新加载比对";
inline constexpr std::string_view kMsgDocumentMissing = "关联文档不存在，请重新上传或选择";
inline constexpr std::string_view kMsgDocumentExpired = "文档已过期，请重新上传";
inline constexpr std::string_view kMsgBadSectionID = "描述子项 ID 不正确";
// How long a document stays after losing its last link.
inline constexpr auto kPendingLifetime = std::chrono::hours(24);
// The failure of a save whose client left before the commit (logged, never shown).
inline constexpr std::string_view kClientGone =
    "the client closed the request; the save was not committed";

// Hashes the request as decoded, before validateSave normalizes it, so two submissions count as
// equal only when their JSON forms match exactly.
std::string payloadHash(const SaveRequest& request) {
  return crypto::sha256Hex(json::toJson(request));
}

namespace {

// Pads to at least four digits and never cuts: sequence 7 under domain code AB gives AB-0007, and
// 12345 gives AB-12345. The buffer has room for any 64-bit number.
std::string requirementCode(std::string_view domainCode, int64_t sequence) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(sequence));
  return std::string(domainCode) + "-" + digits;
}

// Counts the links of `requirementID` (0 on create) to `target` in a link table.
Result<bool> alreadyLinked(db::Conn& conn, std::string_view sql, int64_t requirementID,
                           int64_t target) {
  TRY_ASSIGN(int64_t count, conn.queryInt64(sql, requirementID, target));
  return count > 0;
}

// The last argument of each checkDict call tells whether the requirement already holds that value.
// It is true for the domain on every update, because save has by then refused a changed domain.
// This must run before writeLinks, which deletes the link rows counted here.
Status checkReferences(db::Conn& conn, const NormalizedSave& n, int64_t id, int64_t storedType) {
  bool update = id != 0;
  TRY(checkDict(conn, DictTable::FunctionalDomains, n.domain_id, update));
  TRY(checkDict(conn, DictTable::RequirementTypes, n.type_id, update && n.type_id == storedType));
  for (int64_t platform : n.platform_ids) {
    TRY_ASSIGN(bool linked, alreadyLinked(conn,
                                          "SELECT COUNT(*) FROM requirement_platforms "
                                          "WHERE requirement_id=? AND platform_id=?",
                                          id, platform));
    TRY(checkDict(conn, DictTable::Platforms, platform, linked));
  }
  for (int64_t model : n.model_ids) {
    TRY_ASSIGN(bool linked, alreadyLinked(conn,
                                          "SELECT COUNT(*) FROM requirement_models "
                                          "WHERE requirement_id=? AND model_id=?",
                                          id, model));
    TRY(checkDict(conn, DictTable::Models, model, linked));
  }
  return {};
}

// Why document `doc` cannot be linked, or nothing when it can.
Result<std::optional<std::string_view>> documentProblem(db::Conn& conn, int64_t doc) {
  // An active document passes whatever its expiry says, and so does one with no expiry. A pending
  // one is refused once its expiry lies strictly before the current time.
  TRY_ASSIGN(auto st, conn.prepare("SELECT state,expires_at FROM documents WHERE id=?"));
  st.bind(1, doc);
  auto row = st.step();
  if (!row || !*row) return std::optional(kMsgDocumentMissing);
  std::string state = st.text(0);
  auto expires = st.optionalText(1);
  if (state == kDocDeleting) return std::optional(kMsgDocumentExpired);
  // Expiry instants are compared as stored text.
  if (expires && *expires < timeutil::timestamp() && state != kDocActive) {
    return std::optional(kMsgDocumentExpired);
  }
  return std::optional<std::string_view>();
}

// Refuses the first document that cannot be linked or, when `leftOut` is given, drops those
// from `ids` and names them there.
Status checkDocuments(db::Conn& conn, std::vector<int64_t>& ids, std::vector<int64_t>* leftOut) {
  // Keeps the order of the accepted ids, since writeLinks stores each document's place in the
  // list. When a document is refused, `ids` is left as it was.
  std::vector<int64_t> kept;
  for (int64_t doc : ids) {
    TRY_ASSIGN(auto problem, documentProblem(conn, doc));
    if (!problem) {
      kept.push_back(doc);
    } else if (leftOut) {
      leftOut->push_back(doc);
    } else {
      return validationError(std::string(*problem));
    }
  }
  ids = std::move(kept);
  return {};
}

// Creation: allocates the domain's next number, inserts the row and binds the submission key.
Result<int64_t> insertRequirement(db::Conn& conn, const NormalizedSave& n, const std::string& hash,
                                  const std::string& now) {
  // Makes sure the domain has a counter row, starting at 0, so that the UPDATE below always finds
  // one to raise. A domain's first requirement therefore gets number 1. The raise belongs to the
  // caller's transaction, so a save that fails later does not use up the number.
  TRY(conn.exec(
      "INSERT INTO domain_counters(domain_id,last_number) VALUES(?,0) ON CONFLICT DO NOTHING",
      n.domain_id));
  TRY_ASSIGN(
      int64_t sequence,
      conn.queryInt64("UPDATE domain_counters SET last_number=last_number+1 WHERE domain_id=? "
                      "RETURNING last_number",
                      n.domain_id));
  TRY_ASSIGN(std::string domainCode,
             conn.queryText("SELECT code FROM functional_domains WHERE id=?", n.domain_id));
  TRY(conn.exec(
      "INSERT INTO requirements(requirement_code,domain_id,domain_sequence,name,status,type_id,"
      "registered_on,created_at,updated_at,platform_scope,model_scope) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?)",
      requirementCode(domainCode, sequence), n.domain_id, sequence, n.name, n.status, n.type_id,
      n.registered_on, now, now, n.platform_scope, n.model_scope));
  // Read before the next INSERT, which could change the connection's last row id.
  int64_t id = conn.lastInsertRowid();
  TRY(conn.exec("INSERT INTO requirement_submissions VALUES(?,?,?)", n.submission_key, hash, id));
  return id;
}

// Replaces the sections, keeping the ids the request sends back. With `revive`, an id that is
// not this requirement's any more is taken again when no row uses it, and replaced otherwise.
Status writeSections(db::Conn& conn, int64_t id, const std::vector<Section>& sections,
                     bool revive) {
  // Collected before the DELETE below, after which nothing would tell which ids belonged to this
  // requirement.
  std::set<int64_t> existing;
  {
    TRY_ASSIGN(auto st, conn.prepare("SELECT id FROM description_sections WHERE requirement_id=?"));
    st.bind(1, id);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      existing.insert(st.int64(0));
    }
  }
  TRY(conn.exec("DELETE FROM description_sections WHERE requirement_id=?", id));
  // Catches an id sent twice. With existing ids 5 and 6, the list 6, 0, 6 keeps 6 for the first
  // section, gives the second a new id and fails on the third.
  std::set<int64_t> used;
  for (size_t p = 0; p < sections.size(); ++p) {
    const Section& s = sections[p];
    std::optional<int64_t> tagID;
    if (!s.is_default) {
      TRY_ASSIGN(tagID, ensureTag(conn, kTagNamespaceSection, s.tag));
    }
    // Stays empty for a section without a positive id, so the insert passes NULL and the database
    // assigns one.
    std::optional<int64_t> keptID;
    if (s.id > 0 && revive && !existing.count(s.id)) {
      // Counts after the DELETE and after the earlier inserts of this loop. If a revived id
      // appears twice, the first section takes it and the second gets a new one instead of an
      // error.
      TRY_ASSIGN(int64_t taken,
                 conn.queryInt64("SELECT COUNT(*) FROM description_sections WHERE id=?", s.id));
      if (taken == 0) keptID = s.id;
    } else if (s.id > 0) {
      if (!existing.count(s.id) || !used.insert(s.id).second)
        return validationError(std::string(kMsgBadSectionID));
      keptID = s.id;
    }
    TRY(conn.exec(
        "INSERT INTO description_sections(id,requirement_id,is_default,section_tag_id,content_html,"
        "content_text,sort_order,is_summary) VALUES(?,?,?,?,?,?,?,?)",
        keptID, id, s.is_default, tagID, s.content_html, s.content_text, static_cast<int64_t>(p),
        s.is_summary));
  }
  return {};
}

Status writeLinks(db::Conn& conn, int64_t id, const NormalizedSave& n,
                  const std::string& pendingExpiry) {
  TRY(conn.exec("DELETE FROM requirement_platforms WHERE requirement_id=?", id));
  for (int64_t platform : n.platform_ids) {
    TRY(conn.exec("INSERT INTO requirement_platforms VALUES(?,?)", id, platform));
  }
  TRY(conn.exec("DELETE FROM requirement_models WHERE requirement_id=?", id));
  for (int64_t model : n.model_ids)
    TRY(conn.exec("INSERT INTO requirement_models VALUES(?,?)", id, model));

  TRY(conn.exec("DELETE FROM requirement_tags WHERE requirement_id=?", id));
  for (const auto& tag : n.tags) {
    TRY_ASSIGN(int64_t tagID, ensureTag(conn, kTagNamespaceRequirement, tag));
    // Two tag texts may resolve to the same tag id; the second link is then ignored instead of
    // failing the save.
    TRY(conn.exec("INSERT OR IGNORE INTO requirement_tags VALUES(?,?)", id, tagID));
  }

  // A document dropped from the list loses its link here but is still 'active', which is how the
  // last UPDATE finds it. That UPDATE has to stay after this DELETE, or dropped documents would
  // never start to expire.
  TRY(conn.exec("DELETE FROM requirement_documents WHERE requirement_id=?", id));
  for (size_t p = 0; p < n.document_ids.size(); ++p) {
    int64_t doc = n.document_ids[p];
    TRY(conn.exec("INSERT INTO requirement_documents VALUES(?,?,?)", id, doc,
                  static_cast<int64_t>(p)));
    // Linking turns a pending document active and clears its expiry, so it no longer runs out
    // while in use.
    TRY(conn.exec("UPDATE documents SET state='active',expires_at=NULL WHERE id=?", doc));
  }
  // Every active, non-retained document that no requirement links any more starts to expire.
  TRY(conn.exec(
      "UPDATE documents SET state='pending',expires_at=? WHERE retained=0 AND state='active' AND "
      "NOT EXISTS(SELECT 1 FROM requirement_documents rd WHERE rd.document_id=documents.id)",
      pendingExpiry));
  return {};
}

}  // namespace

Result<int64_t> save(App& app, const http::Request& r, int64_t id, const SaveRequest& request,
                     const SaveOptions& options) {
  // Held until the function returns, so it covers the document checks, the state changes and the
  // commit together.
  std::lock_guard fileLock(app.fileMu());
  std::string hash = payloadHash(request);
  // Runs before a connection is taken, so a malformed request costs no transaction.
  TRY_ASSIGN(NormalizedSave n, validateSave(request, SaveLimits{app.config().MaxDocuments},
                                            app.descriptionSanitizer()));

  auto lease = app.db().acquire();
  db::Conn& conn = *lease;
  TRY_ASSIGN(auto tx, db::Transaction::begin(conn, true));
  int64_t storedType = 0;
  if (id == 0) {
    TRY(validateText(n.submission_key, kSubmissionKeyLimit, kLabelSubmissionKey));
    TRY_ASSIGN(auto st,
               conn.prepare("SELECT payload_hash,requirement_id FROM requirement_submissions "
                            "WHERE submission_key=?"));
    st.bind(1, n.submission_key);
    TRY_ASSIGN(bool found, st.step());
    if (found) {
      if (st.text(0) != hash) return conflictError(std::string(kMsgSubmissionChanged));
      // Returns before the reference and document checks, so a retry still succeeds if, say, a
      // dictionary entry has changed since the first creation. Nothing has been written at this
      // point.
      return st.int64(1);  // a replay: the first creation answers it
    }
  } else {
    TRY_ASSIGN(auto st,
               conn.prepare("SELECT domain_id,type_id,version FROM requirements WHERE id=?"));
    st.bind(1, id);
    TRY_ASSIGN(bool found, st.step());
    if (!found) return Error::noRows();
    // The requirement code and its sequence number were allocated from the domain, so the domain
    // stays fixed once they exist.
    if (st.int64(0) != n.domain_id) return validationError(std::string(kMsgDomainChanged));
    // Each update raises the version by one. If two pages load version 3 and one saves, the row
    // moves to 4 and the other page's save, still carrying 3, is refused.
    if (st.int64(2) != n.version) return conflictError(std::string(kMsgStaleVersion));
    storedType = st.int64(1);
  }
  TRY(checkReferences(conn, n, id, storedType));
  // May shorten n.document_ids; writeLinks later stores only what remains.
  TRY(checkDocuments(conn, n.document_ids, options.left_out));
  if (id != 0) {
    // A state no revision holds yet (an older program's write) is kept before it is replaced.
    TRY(recordFirstKnown(conn, id));
  }

  // One clock reading serves the row's timestamps and the expiry of unlinked documents, which
  // falls exactly 24 hours after it.
  auto nowTime = timeutil::Clock::now();
  std::string now = timeutil::formatInstant(nowTime);
  // Taken now because insertRequirement's result overwrites `id`, after which a creation could not
  // be told from an update.
  const bool created = id == 0;
  if (created) {
    TRY_ASSIGN(id, insertRequirement(conn, n, hash, now));
  } else {
    TRY(conn.exec(
        "UPDATE requirements SET "
        "name=?,status=?,type_id=?,registered_on=?,platform_scope=?,model_scope=?,"
        "version=version+1,updated_at=? WHERE id=?",
        n.name, n.status, n.type_id, n.registered_on, n.platform_scope, n.model_scope, now, id));
  }
  TRY(writeSections(conn, id, n.sections, options.revive_sections));
  TRY(writeLinks(conn, id, n, timeutil::formatInstant(nowTime + kPendingLifetime)));
  // The search index takes the new texts in the same transaction.
  TRY(refreshRequirementSearch(conn));
  std::string_view kind = created ? kRevisionCreated : options.kind;
  // Receives only the id and not the content, so it has to follow the writes of the row, sections
  // and links.
  TRY(recordRevision(conn, id, kind, "", options.restored_from));
  // A client that went away gets nothing stored.
  if (r.gone()) return Error::failure(std::string(kClientGone));
  TRY(tx.commit());
  return id;
}

Status saveHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  // Stays 0 for any method but PUT, which makes save create a requirement.
  int64_t id = 0;
  if (r.method == "PUT") {
    TRY_ASSIGN(id, pathID(r));
  }
  SaveRequest request;
  TRY(decode(w, r, request));
  TRY_ASSIGN(int64_t saved, save(app, r, id, request));
  // save takes the id by value, so it is still 0 here after a creation. A repeated submission
  // therefore also answers 201, with the id of the first one.
  jsonResponse(w, id == 0 ? 201 : 200, boost::json::value({{"id", saved}}));
  return {};
}

}  // namespace vantrel::app
