// The trace links between requirements: one row per link, created on its downstream end, and
// the suspect state read from the upstream's current version, so that a version written by any
// program counts. The tables live outside the schema version, like the revisions, so that older
// releases open the database unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

inline constexpr std::string_view kMsgLinkSelf = "不能关联需求自身";
inline constexpr std::string_view kMsgLinkTarget = "关联的需求不存在";
inline constexpr std::string_view kMsgLinkRole = "追溯关系类型不正确";
inline constexpr std::string_view kMsgLinkExists = "追溯关系已存在";
inline constexpr std::string_view kMsgLinkCycle = "追溯关系不能形成循环";
inline constexpr std::string_view kMsgLinkNoReview = "相关关系无需确认";

// The link events' actions.
inline constexpr std::string_view kLinkAdded = "link_added";
inline constexpr std::string_view kLinkRemoved = "link_removed";
inline constexpr std::string_view kLinkReviewed = "link_reviewed";

// The requirement at a link's other end.
struct LinkOther {
  int64_t id = 0;
  std::string requirement_code;
  std::string name;
  std::string status;
  int64_t version = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &LinkOther::id),
                      json::field("requirement_code", &LinkOther::requirement_code),
                      json::field("name", &LinkOther::name),
                      json::field("status", &LinkOther::status),
                      json::field("version", &LinkOther::version)};
  }
};

// A link as seen from one of its ends.
struct Link {
  int64_t id = 0;
  std::string role;
  std::string direction;  // outgoing: the end it is seen from is the link's source
  LinkOther other;
  bool suspect = false;
  std::optional<int64_t> reviewed_version;
  std::optional<std::string> reviewed_at;
  std::string reviewed_by;
  std::string created_at;
  std::string created_by;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &Link::id),
                      json::field("role", &Link::role),
                      json::field("direction", &Link::direction),
                      json::field("other", &Link::other),
                      json::field("suspect", &Link::suspect),
                      json::field("reviewed_version", &Link::reviewed_version),
                      json::field("reviewed_at", &Link::reviewed_at),
                      json::field("reviewed_by", &Link::reviewed_by),
                      json::field("created_at", &Link::created_at),
                      json::field("created_by", &Link::created_by)};
  }
};

struct LinkList {
  std::vector<Link> items;
  static constexpr auto jsonFields() { return std::tuple{json::field("items", &LinkList::items)}; }
};

// The tracked roles, for IN (...).
const std::string& trackedRolesSQL();
// The directional roles, for IN (...).
const std::string& directionalRolesSQL();
// A condition true when link `l` (joined to its target as `t`) is suspect.
std::string suspectCondition(std::string_view l, std::string_view t);

// Creates the tables when missing. REQUIRES: no transaction is open on `conn`.
Status prepareLinks(db::Conn& conn);

// The links of requirement `id` (404 when it does not exist): by role in table order, outgoing
// before incoming, then by the other's code.
Result<std::vector<Link>> requirementLinks(db::Conn& conn, int64_t id);

// The link as seen from `id`; 404 when it does not touch `id`.
Result<Link> linkSeenFrom(db::Conn& conn, int64_t id, int64_t linkId);

// The three changes, each with its events on both ends.
// REQUIRES: inside the caller's writing transaction.
Result<int64_t> createLink(db::Conn& conn, int64_t sourceId, std::string_view role,
                           int64_t targetId, std::string_view actor);
Status deleteLink(db::Conn& conn, int64_t id, int64_t linkId, std::string_view actor);
Status reviewLink(db::Conn& conn, int64_t id, int64_t linkId, std::string_view actor);

}  // namespace vantrel::app
