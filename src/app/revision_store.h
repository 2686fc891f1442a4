// The revisions of the requirements: one row per recorded version holding the requirement as
// GET /requirements/{id} answered it then, as a zstd frame (whole, or against the revision
// before it), with a short summary of what changed. The table lives outside the schema version,
// like the keyword index, so that older releases open the database unchanged; versions they
// write are never invented afterwards and show as gaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/requirement.h"
#include "app/revision_cache.h"
#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

// The kinds of revision.
inline constexpr std::string_view kRevisionCreated = "created";
inline constexpr std::string_view kRevisionSaved = "saved";
inline constexpr std::string_view kRevisionStatus = "status";
inline constexpr std::string_view kRevisionRestored = "restored";
inline constexpr std::string_view kRevisionFirstKnown = "first_known";

// Every kWholeEvery-th frame of a chain is a whole snapshot, so reading one decodes at most
// that many frames.
inline constexpr int kWholeEvery = 32;

// Creates the table when missing. REQUIRES: no transaction is open on `conn`.
Status prepareRevisions(db::Conn& conn);

// Records the requirement's current state (loaded here, after the caller's writes) as the
// revision of its current version. REQUIRES: inside the caller's writing transaction.
Status recordRevision(RevisionCache& cache, db::Conn& conn, int64_t id, std::string_view kind,
                      std::string_view actor, std::optional<int64_t> restoredFrom);

// Records the current state as kind first_known unless its version has a revision already;
// true when it recorded. Run before a change, inside its transaction.
Result<bool> recordFirstKnown(RevisionCache& cache, db::Conn& conn, int64_t id);

// The snapshot of `version` (the no-rows failure when it has no revision).
Result<std::string> revisionSnapshot(db::Conn& conn, int64_t id, int64_t version);

// The snapshot of `version` read back into the record.
Result<Requirement> revisionRequirement(db::Conn& conn, int64_t id, int64_t version);

// A JSON text kept as it was written.
struct RawJson {
  std::string text;
  void writeJson(json::Writer& w) const { w.raw(text); }
  static bool readJson(const boost::json::value& j, RawJson& out, json::ReadFault*);
};

struct VersionRange {
  int64_t from = 0;
  int64_t to = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("from", &VersionRange::from),
                      json::field("to", &VersionRange::to)};
  }
};

// The requirement at a link event's other end.
struct RevisionLinkOther {
  int64_t id = 0;
  std::string requirement_code;
  std::string name;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &RevisionLinkOther::id),
                      json::field("requirement_code", &RevisionLinkOther::requirement_code),
                      json::field("name", &RevisionLinkOther::name)};
  }
};

// The link a link event is about, as the requirement saw it then.
struct RevisionLink {
  int64_t id = 0;
  std::string role;
  std::string direction;
  RevisionLinkOther other;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &RevisionLink::id),
                      json::field("role", &RevisionLink::role),
                      json::field("direction", &RevisionLink::direction),
                      json::field("other", &RevisionLink::other)};
  }
};

// A revision, or a link event (kind link_added, link_removed or link_reviewed, which gives no
// version: `version` is the one the requirement had then).
struct Revision {
  int64_t version = 0;
  std::string recorded_at;
  std::string actor;
  std::string kind;
  std::optional<int64_t> restored_from;
  std::optional<VersionRange> unrecorded_before;
  RawJson changes;
  std::optional<RevisionLink> link;  // null for a revision
  static constexpr auto jsonFields() {
    return std::tuple{json::field("version", &Revision::version),
                      json::field("recorded_at", &Revision::recorded_at),
                      json::field("actor", &Revision::actor),
                      json::field("kind", &Revision::kind),
                      json::field("restored_from", &Revision::restored_from),
                      json::field("unrecorded_before", &Revision::unrecorded_before),
                      json::field("changes", &Revision::changes),
                      json::field("link", &Revision::link)};
  }
};

struct RevisionPage {
  std::vector<Revision> items;
  int64_t total = 0;
  int64_t page = 1;
  int64_t page_size = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("items", &RevisionPage::items),
                      json::field("total", &RevisionPage::total),
                      json::field("page", &RevisionPage::page),
                      json::field("page_size", &RevisionPage::page_size)};
  }
};

// One page of the requirement's revisions and link events, newest first: the revisions by
// version, each link event before the revisions recorded before it.
Result<RevisionPage> revisionPage(db::Conn& conn, int64_t id, int64_t page, int64_t pageSize);

// Who and when of one revision, as a comparison names its two ends.
struct RevisionHead {
  int64_t version = 0;
  std::string recorded_at;
  std::string actor;
  std::string kind;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("version", &RevisionHead::version),
                      json::field("recorded_at", &RevisionHead::recorded_at),
                      json::field("actor", &RevisionHead::actor),
                      json::field("kind", &RevisionHead::kind)};
  }
};
// The no-rows failure when `version` has no revision.
Result<RevisionHead> revisionHead(db::Conn& conn, int64_t id, int64_t version);

}  // namespace vantrel::app
