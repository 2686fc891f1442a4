// Checks JSON values against the schemas of an OpenAPI 3.0 document, so that tests can hold
// real request and response bodies against the published description. Understands the subset
// the description uses: $ref (local), allOf / anyOf / oneOf, type (integer apart from number),
// nullable, enum, required (also beside allOf, where it adds to the referenced record),
// properties, additionalProperties, minProperties / maxProperties, items, minItems / maxItems,
// minLength / maxLength (in code points), minimum / maximum and pattern. `format` is not
// checked. A record member that its schema does not list fails when additionalProperties is
// false, so a member added in code without the description shows up.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class SchemaChecker {
 public:
  explicit SchemaChecker(boost::json::value document) : doc_(std::move(document)) {}

  // Every way `value` breaks `schema`, each as "<where>: <what>" with where a member path such
  // as $.sections[1].tag; empty when the value conforms.
  std::vector<std::string> check(const boost::json::value& schema,
                                 const boost::json::value& value) const;
  // The same against the component schema `name` (components/schemas/<name>).
  std::vector<std::string> checkComponent(std::string_view name,
                                          const boost::json::value& value) const;
  // The node at a local reference such as "#/components/schemas/Dict"; nullptr when absent.
  const boost::json::value* resolve(std::string_view ref) const;
  const boost::json::value& document() const { return doc_; }

 private:
  void walk(const boost::json::value& schema, const boost::json::value& value,
            const std::string& where, std::vector<std::string>& faults, int depth) const;

  boost::json::value doc_;
};

// The faults joined by line feeds, for test messages.
std::string joinFaults(const std::vector<std::string>& faults);

}  // namespace testing_support
