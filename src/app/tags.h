// Tags in their two namespaces: suggestions while typing, and the upsert that the requirement
// save and the settings import run inside their own transactions.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "db/sqlite.h"
#include "http/message.h"

namespace vantrel::app {

class App;

inline constexpr std::string_view kTagNamespaceRequirement = "requirement";
inline constexpr std::string_view kTagNamespaceSection = "section";

inline constexpr std::string_view kMsgTagNamespace = "标签类别不正确";

// The id of the tag with the normalised form of `name` in `ns` ("requirement" or "section"),
// created with this spelling when absent. REQUIRES: runs in the caller's transaction.
Result<int64_t> ensureTag(db::Conn& conn, std::string_view ns, std::string_view name);

// GET /tags?namespace=&q=: up to 200 tags of the namespace whose normalised name contains the
// normalised q, by name.
Status tagsHTTP(App& app, http::ResponseWriter& w, http::Request& r);

}  // namespace vantrel::app
