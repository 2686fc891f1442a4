/*
 * Walks a schema and a JSON value side by side and collects the mismatches as text instead of
 * stopping at the first. References and combinators apply further schemas to the same value, while
 * array items and object members recurse with a longer path. Each recursion raises a depth count,
 * so a reference cycle ends as a fault. The document is only read, and the list of faults is the
 * sole result.
 */
#include "support/schema_check.h"

#include <boost/json/serialize.hpp>

#include <regex>

namespace testing_support {

namespace bj = boost::json;

namespace {

// Guards against a reference cycle in a broken document.
constexpr int kMaxDepth = 64;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), because schema lengths are in
// characters. "é" is C3 A9: C3 counts, A9 does not, so the length is 1.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Goes by how the number is stored: 1 is both "integer" and "number", while 1.0 is held as a
// double and is only "number". An unknown type name matches nothing, so the value is reported.
// Null never gets here, as walk() deals with it first.
bool hasType(const bj::value& v, std::string_view type) {
  if (type == "integer") return v.is_int64() || v.is_uint64();
  if (type == "number") return v.is_number();
  if (type == "string") return v.is_string();
  if (type == "boolean") return v.is_bool();
  if (type == "array") return v.is_array();
  if (type == "object") return v.is_object();
  return false;
}

// Uses the schema's own type names, so a fault reads like "string where integer is required".
std::string kindOf(const bj::value& v) {
  switch (v.kind()) {
    case bj::kind::null:
      return "null";
    case bj::kind::bool_:
      return "boolean";
    case bj::kind::int64:
    case bj::kind::uint64:
      return "integer";
    case bj::kind::double_:
      return "number";
    case bj::kind::string:
      return "string";
    case bj::kind::array:
      return "array";
    case bj::kind::object:
      return "object";
  }
  return "?";
}

// Gives integers and doubles a common type, so that a value of 0.5 can be compared with a bound
// written as 0.
double asDouble(const bj::value& v) {
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return v.is_double() ? v.get_double() : 0;
}

const bj::value* member(const bj::object& o, std::string_view key) {
  return o.if_contains(key);
}

}  // namespace

// Only references within the document are followed. Without its '#', the rest is a JSON Pointer:
// "#/components/schemas/Dict" becomes "/components/schemas/Dict", and a bare "#" means the whole
// document. The result points into doc_, so it must not outlive the checker.
const bj::value* SchemaChecker::resolve(std::string_view ref) const {
  if (ref.empty() || ref.front() != '#') return nullptr;
  ref.remove_prefix(1);
  boost::system::error_code ec;
  const bj::value* node = doc_.find_pointer(ref, ec);
  return ec ? nullptr : node;
}

std::vector<std::string> SchemaChecker::check(const bj::value& schema,
                                              const bj::value& value) const {
  std::vector<std::string> faults;
  walk(schema, value, "$", faults, 0);
  return faults;
}

std::vector<std::string> SchemaChecker::checkComponent(std::string_view name,
                                                       const bj::value& value) const {
  // The name goes into the pointer as it stands, so a '/' or '~' in it must already be escaped as
  // "~1" or "~0".
  const std::string ref = "#/components/schemas/" + std::string(name);
  const bj::value* schema = resolve(ref);
  // An unknown name is returned as a fault, so a test that expects an empty list fails instead of
  // passing unchecked.
  if (!schema) return {"$: no schema " + ref};
  return check(*schema, value);
}

// Appends the faults of one value to `faults`. Combinators come first, then null, type and enum,
// then the limits for the value's own kind. A keyword meant for another kind has no effect, such
// as minLength on a number.
void SchemaChecker::walk(const bj::value& schemaValue, const bj::value& value,
                         const std::string& where, std::vector<std::string>& faults,
                         int depth) const {
  auto fault = [&](const std::string& what) { faults.push_back(where + ": " + what); };
  // Nesting in the value counts as well as references: depth 64 is still checked, 65 is a fault.
  if (depth > kMaxDepth) return fault("schema nesting too deep");
  if (!schemaValue.is_object()) return fault("schema is not an object");
  const bj::object& schema = schemaValue.get_object();

  if (const bj::value* ref = member(schema, "$ref")) {
    const bj::value* target = ref->is_string() ? resolve(ref->get_string()) : nullptr;
    if (!target) return fault("unresolvable $ref " + bj::serialize(*ref));
    // Members beside $ref are ignored, as OpenAPI 3.0 says.
    return walk(*target, value, where, faults, depth + 1);
  }
  // The parts write straight into the caller's list, so each one's faults are reported. There is
  // no return, because keywords beside allOf, such as required, still apply.
  if (const bj::value* all = member(schema, "allOf")) {
    for (const auto& s : all->as_array()) walk(s, value, where, faults, depth + 1);
  }
  for (const char* key : {"anyOf", "oneOf"}) {
    const bj::value* alternatives = member(schema, key);
    if (!alternatives) continue;
    size_t passed = 0;
    for (const auto& s : alternatives->as_array()) {
      // Each alternative gets its own list, since failing one of them is not a fault in itself.
      // Only the number that passed is used: 0 is a fault for both keywords, 2 or more only for
      // oneOf. The details in sub are dropped.
      std::vector<std::string> sub;
      walk(s, value, where, sub, depth + 1);
      passed += sub.empty();
    }
    if (passed == 0) fault(std::string("matches none of ") + key);
    // The string_view makes this compare text; two char pointers would be compared by address.
    if (key == std::string_view("oneOf") && passed > 1) fault("matches more than one of oneOf");
  }

  const bj::value* type = member(schema, "type");
  // Null passes when the schema has no type of its own or says nullable: true beside it. Returning
  // here also means that enum is not applied to null.
  if (value.is_null()) {
    const bj::value* nullable = member(schema, "nullable");
    if (type && !(nullable && nullable->is_bool() && nullable->get_bool())) {
      fault("null where " + std::string(type->as_string()) + " is required");
    }
    return;
  }
  // Stops at a wrong type, because the remaining checks would only add faults that follow from it.
  if (type && !hasType(value, type->as_string())) {
    return fault(kindOf(value) + " where " + std::string(type->as_string()) + " is required");
  }
  if (const bj::value* choices = member(schema, "enum")) {
    bool listed = false;
    for (const auto& c : choices->as_array()) listed = listed || c == value;
    if (!listed) fault(bj::serialize(value) + " is not one of " + bj::serialize(*choices));
  }

  if (value.is_string()) {
    const std::string_view s = value.get_string();
    const size_t n = codePoints(s);
    // Both length limits are inclusive. to_number throws when the bound does not fit a size_t, for
    // example when it is negative.
    if (const bj::value* min = member(schema, "minLength"); min && n < min->to_number<size_t>()) {
      fault("shorter than " + bj::serialize(*min) + " characters");
    }
    if (const bj::value* max = member(schema, "maxLength"); max && n > max->to_number<size_t>()) {
      fault("longer than " + bj::serialize(*max) + " characters");
    }
    if (const bj::value* pattern = member(schema, "pattern")) {
      const std::regex re(std::string(pattern->as_string()), std::regex::ECMAScript);
      // A search, not a full match, as JSON Schema defines pattern: "b" accepts "abc", so a
      // pattern for the whole string needs ^ and $.
      if (!std::regex_search(s.begin(), s.end(), re)) {
        fault(bj::serialize(value) + " does not match " + std::string(pattern->as_string()));
      }
    }
  }
  if (value.is_number()) {
    const double n = asDouble(value);
    // The bounds themselves are allowed: 5 passes a minimum of 5.
    if (const bj::value* min = member(schema, "minimum"); min && n < asDouble(*min)) {
      fault(bj::serialize(value) + " is below " + bj::serialize(*min));
    }
    if (const bj::value* max = member(schema, "maximum"); max && n > asDouble(*max)) {
      fault(bj::serialize(value) + " is above " + bj::serialize(*max));
    }
  }
  if (value.is_array()) {
    const bj::array& items = value.get_array();
    if (const bj::value* min = member(schema, "minItems");
        min && items.size() < min->to_number<size_t>()) {
      fault("fewer than " + bj::serialize(*min) + " items");
    }
    if (const bj::value* max = member(schema, "maxItems");
        max && items.size() > max->to_number<size_t>()) {
      fault("more than " + bj::serialize(*max) + " items");
    }
    if (const bj::value* itemSchema = member(schema, "items")) {
      for (size_t i = 0; i < items.size(); ++i) {
        // The index extends the path, so the third item of $.tags is reported as $.tags[2].
        walk(*itemSchema, items[i], where + "[" + std::to_string(i) + "]", faults, depth + 1);
      }
    }
  }
  if (value.is_object()) {
    const bj::object& obj = value.get_object();
    if (const bj::value* min = member(schema, "minProperties");
        min && obj.size() < min->to_number<size_t>()) {
      fault("fewer than " + bj::serialize(*min) + " members");
    }
    if (const bj::value* max = member(schema, "maxProperties");
        max && obj.size() > max->to_number<size_t>()) {
      fault("more than " + bj::serialize(*max) + " members");
    }
    if (const bj::value* required = member(schema, "required")) {
      for (const auto& name : required->as_array()) {
        // Presence is enough here, even with a null value; whether null is allowed is decided by
        // the member's own schema below.
        if (!obj.contains(name.as_string())) {
          fault("missing required member " + std::string(name.as_string()));
        }
      }
    }
    const bj::value* props = member(schema, "properties");
    const bj::value* additional = member(schema, "additionalProperties");
    // A listed member is checked against its own schema. An unlisted one is a fault when
    // additionalProperties is false, is checked against it when it is a schema, and is otherwise
    // accepted. Under allOf each part sees the whole object, so false in one part also rejects
    // members that only another part lists.
    for (const auto& [key, item] : obj) {
      const std::string path = where + "." + std::string(key);
      const bj::value* propSchema = props ? props->as_object().if_contains(key) : nullptr;
      if (propSchema) {
        walk(*propSchema, item, path, faults, depth + 1);
      } else if (additional && additional->is_bool() && !additional->get_bool()) {
        fault("undocumented member " + std::string(key));
      } else if (additional && additional->is_object()) {
        walk(*additional, item, path, faults, depth + 1);
      }
    }
  }
}

// Each fault ends with a line feed, the last one too; no faults give an empty string.
std::string joinFaults(const std::vector<std::string>& faults) {
  std::string out;
  for (const auto& f : faults) out.append(f).push_back('\n');
  return out;
}

}  // namespace testing_support
