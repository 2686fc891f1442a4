/*
 * Reads members out of a parsed JSON answer without failing on absent or mistyped ones. The typed
 * readers share one lookup, memberOf, and each adds its own type check and empty value. Pointers
 * and references to members point into the value passed in, so that value must outlive them.
 */
#include "client/answer_view.h"

#include <boost/json/parse.hpp>

#include "client/error.h"

namespace vantrel::client {

namespace bj = boost::json;

Result<bj::value> parseAnswerObject(std::string_view json) {
  boost::system::error_code ec;
  bj::value v = bj::parse(json, ec);
  if (ec || !v.is_object()) return invalidAnswer("expected an object");
  return v;
}

const bj::value* memberOf(const bj::value& v, std::string_view key) {
  const bj::object* o = v.if_object();
  return o ? o->if_contains(key) : nullptr;
}

const bj::value& memberOrNull(const bj::value& v, std::string_view key) {
  // Static, so the reference stays valid after the return and lookups can be nested.
  static const bj::value kNull;
  const bj::value* m = memberOf(v, key);
  return m ? *m : kNull;
}

std::string textOf(const bj::value& v, std::string_view key) {
  const bj::value* m = memberOf(v, key);
  return m && m->is_string() ? std::string(m->get_string()) : std::string();
}

int64_t integerOf(const bj::value& v, std::string_view key, int64_t fallback) {
  const bj::value* m = memberOf(v, key);
  if (m && m->is_int64()) return m->get_int64();
  // An unsigned value above INT64_MAX gives the fallback instead of wrapping to a negative number.
  if (m && m->is_uint64() && m->get_uint64() <= INT64_MAX) return int64_t(m->get_uint64());
  return fallback;
}

bool flagOf(const bj::value& v, std::string_view key) {
  const bj::value* m = memberOf(v, key);
  return m && m->is_bool() && m->get_bool();
}

const bj::array& arrayOf(const bj::value& v, std::string_view key) {
  static const bj::array kNone;
  const bj::value* m = memberOf(v, key);
  return m && m->is_array() ? m->get_array() : kNone;
}

}  // namespace vantrel::client
