// Tags in their two namespaces: suggestions while typing, and the upsert of the requirement save.
#include "app/tags.h"

#include <tuple>

#include "app/api.h"
#include "app/app.h"
#include "base/text.h"

namespace vantrel::app {

namespace {

constexpr int64_t kTagSuggestionLimit = 200;

struct TagSuggestion {
  int64_t id = 0;
  std::string name;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &TagSuggestion::id),
                      json::field("name", &TagSuggestion::name)};
  }
};

bool isTagNamespace(std::string_view ns) {
  return ns == kTagNamespaceRequirement || ns == kTagNamespaceSection;
}

}  // namespace

Result<int64_t> ensureTag(db::Conn& conn, std::string_view ns, std::string_view name) {
  const std::string key = text::normalized(name);
  // The first spelling stored is kept; later spellings with the same key link to it.
  TRY(conn.exec(
      "INSERT INTO tags(namespace,name,normalized_name) VALUES(?,?,?) ON CONFLICT DO NOTHING", ns,
      name, key));
  return conn.queryInt64("SELECT id FROM tags WHERE namespace=? AND normalized_name=?", ns, key);
}

Status tagsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  const std::string ns = r.query("namespace").value_or("");
  if (!isTagNamespace(ns)) return validationError(std::string(kMsgTagNamespace));
  // An empty key is contained in every name, so an absent q lists the whole namespace.
  const std::string key = text::normalized(r.query("q").value_or(""));
  std::vector<TagSuggestion> items;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto st, conn->prepare("SELECT id,name FROM tags WHERE namespace=? AND "
                                      "instr(normalized_name,?)>0 ORDER BY name LIMIT ?"));
    st.bindAll(ns, key, kTagSuggestionLimit);
    for (;;) {
      TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      items.push_back(TagSuggestion{st.int64(0), st.text(1)});
    }
  }
  jsonResponse(w, 200, items);
  return {};
}

}  // namespace vantrel::app
