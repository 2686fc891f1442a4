// The four dictionaries: listing, creation and update over HTTP, and the reference check of
// the requirement save.
#include "app/dictionaries.h"

#include <boost/json/value.hpp>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "base/crypto.h"
#include "base/text.h"
#include "http/router.h"

namespace vantrel::app {

namespace {

// 16 random bytes written as 32 hexadecimal characters.
constexpr size_t kGeneratedCodeBytes = 16;
constexpr size_t kDomainCodeMaxLength = 24;

bool isUpperAscii(char c) {
  return c >= 'A' && c <= 'Z';
}
bool isDigitAscii(char c) {
  return c >= '0' && c <= '9';
}

// The functional domain code as stored: trimmed, upper case, an ASCII capital followed by up to
// 23 capitals or digits. Users see it in every requirement code, so nothing else is allowed.
Result<std::string> domainCode(std::string_view sent) {
  std::string code = text::toUpper(text::trimSpace(sent));
  bool ok = !code.empty() && code.size() <= kDomainCodeMaxLength && isUpperAscii(code[0]);
  for (size_t i = 1; ok && i < code.size(); ++i)
    ok = isUpperAscii(code[i]) || isDigitAscii(code[i]);
  if (!ok) return validationError(std::string(kMsgDomainCodePattern));
  return code;
}

// Uniqueness of code and normalised name is the database's to enforce; its refusal becomes
// the conflict answer, any other failure stays unexpected.
Error writeFailure(Error failure) {
  if (!failure.isApi() && failure.text().find("UNIQUE constraint") != std::string::npos) {
    return conflictError(std::string(kMsgDictDuplicate));
  }
  return failure;
}

// The name as stored: trimmed, 1-80 characters.
Result<std::string> dictName(std::string_view sent) {
  std::string name(text::trimSpace(sent));
  TRY(validateText(name, kDictNameLimit, kMsgDictNameLabel));
  return name;
}

// The dictionary a routed request addresses: the path segment after /api/v1.
Result<DictTable> dictOf(const http::Request& r) {
  auto segments = http::splitPath(r.path);
  if (segments && segments->size() >= 3) {
    if (auto table = dictByResource((*segments)[2])) return *table;
  }
  return Error::failure("no dictionary behind path " + r.path);
}

}  // namespace

const DictKind& dictKind(DictTable table) {
  for (const auto& kind : kDictKinds) {
    if (kind.table == table) return kind;
  }
  assert(false && "every DictTable has a kind");
  return kDictKinds[0];
}

std::optional<DictTable> dictByResource(std::string_view resource) {
  for (const auto& kind : kDictKinds) {
    if (kind.resource == resource) return kind.table;
  }
  return std::nullopt;
}

Result<std::vector<Dict>> listDicts(db::Conn& conn, DictTable table) {
  const std::string sql = "SELECT id,code,name,sort_order,enabled FROM " +
                          std::string(dictKind(table).tableName) + " ORDER BY sort_order,id";
  TRY_ASSIGN(auto st, conn.prepare(sql));
  std::vector<Dict> items;
  for (;;) {
    TRY_ASSIGN(bool row, st.step());
    if (!row) return items;
    items.push_back(Dict{st.int64(0), st.text(1), st.text(2), st.int64(3), st.int64(4) != 0});
  }
}

Result<int64_t> createDict(db::Conn& conn, DictTable table, const Dict& input) {
  const DictKind& kind = dictKind(table);
  TRY_ASSIGN(std::string name, dictName(input.name));
  std::string code;
  if (kind.generatedCode) {
    TRY_ASSIGN(code, crypto::randomHex(kGeneratedCodeBytes));
  } else {
    TRY_ASSIGN(code, domainCode(input.code));
  }
  const std::string sql = "INSERT INTO " + std::string(kind.tableName) +
                          "(code,name,normalized_name,sort_order,enabled) VALUES(?,?,?,?,?)";
  if (auto st = conn.exec(sql, code, name, text::normalized(name), input.sort_order, input.enabled);
      !st) {
    return writeFailure(std::move(st).error());
  }
  return conn.lastInsertRowid();
}

Status updateDict(db::Conn& conn, DictTable table, int64_t id, const Dict& input) {
  const std::string tableName(dictKind(table).tableName);
  TRY_ASSIGN(std::string name, dictName(input.name));
  // Codes appear in requirement codes and settings files; they are fixed once created.
  TRY_ASSIGN(std::string stored,
             conn.queryText("SELECT code FROM " + tableName + " WHERE id=?", id));
  if (input.code != stored) return validationError(std::string(kMsgDictCodeChanged));
  const std::string sql =
      "UPDATE " + tableName + " SET name=?,normalized_name=?,sort_order=?,enabled=? WHERE id=?";
  if (auto st = conn.exec(sql, name, text::normalized(name), input.sort_order, input.enabled, id);
      !st) {
    return writeFailure(std::move(st).error());
  }
  return {};
}

Status checkDict(db::Conn& conn, DictTable table, int64_t id, bool alreadyReferenced) {
  const std::string sql =
      "SELECT enabled FROM " + std::string(dictKind(table).tableName) + " WHERE id=?";
  auto enabled = conn.queryInt64(sql, id);
  if (!enabled) {
    if (enabled.error().isNoRows()) return validationError(std::string(kMsgDictMissing));
    return std::move(enabled).error();
  }
  // A retired entry stays valid where it is already used, but gains no new references.
  if (*enabled == 0 && !alreadyReferenced) return validationError(std::string(kMsgDictDisabled));
  return {};
}

Status listDict(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(DictTable table, dictOf(r));
  std::vector<Dict> items;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(items, listDicts(*conn, table));
  }
  jsonResponse(w, 200, items);
  return {};
}

Status saveDict(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(DictTable table, dictOf(r));
  // The PUT routes carry the entry in the path; POST creates.
  std::optional<int64_t> id;
  if (!r.param("id").empty()) {
    TRY_ASSIGN(id, pathID(r));
  }
  Dict input;
  TRY(decode(w, r, input));
  {
    auto conn = app.db().acquire();
    if (id) {
      TRY(updateDict(*conn, table, *id, input));
    } else {
      TRY_ASSIGN(id, createDict(*conn, table, input));
    }
  }
  jsonResponse(w, 200, boost::json::value({{"id", *id}}));
  return {};
}

}  // namespace vantrel::app
