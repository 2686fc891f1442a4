// The schema checker that holds API bodies against the published description: a fault it
// misses would let the description drift unnoticed.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "support/schema_check.h"

using testing_support::joinFaults;
using testing_support::SchemaChecker;
namespace bj = boost::json;

namespace {

// A record with the features the description uses: a required integer, a nullable instant,
// an enumeration, a bounded text with a pattern, a list of referenced records, a number.
const char* const kDocument = R"({
  "components": {"schemas": {
    "Item": {
      "type": "object",
      "required": ["id", "state", "expires_at"],
      "properties": {
        "id": {"type": "integer", "minimum": 1},
        "state": {"type": "string", "enum": ["active", "pending"]},
        "expires_at": {"type": "string", "nullable": true},
        "code": {"type": "string", "minLength": 1, "maxLength": 4, "pattern": "^[A-Z]*$"},
        "ratio": {"type": "number", "maximum": 1},
        "children": {"type": "array", "maxItems": 2, "items": {"$ref": "#/components/schemas/Child"}},
        "extra": {"allOf": [{"$ref": "#/components/schemas/Child"}, {"required": ["name"]}]},
        "named": {"allOf": [{"$ref": "#/components/schemas/Child"}], "required": ["name"]},
        "patch": {
          "type": "object",
          "minProperties": 1,
          "maxProperties": 1,
          "properties": {"a": {"type": "integer"}, "b": {"type": "integer"}},
          "additionalProperties": false
        }
      },
      "additionalProperties": false
    },
    "Child": {
      "type": "object",
      "properties": {"name": {"type": "string", "maxLength": 2}},
      "additionalProperties": false
    }
  }}
})";

}  // namespace

// Passing means joinFaults gives an empty string. The first value holds just the three required
// members, with null allowed for expires_at by its nullable flag. The second fills all nine
// properties and sits on several limits: "ABCD" has exactly 4 characters, "甲乙" has 2 characters
// though 6 bytes in UTF-8, and patch has exactly one member. The empty child conforms because
// Child requires nothing.
TEST(SchemaChecker, AcceptsConformingRecords) {
  SchemaChecker checker(bj::parse(kDocument));
  const char* const values[] = {
      R"({"id":1,"state":"active","expires_at":null})",
      R"({"id":7,"state":"pending","expires_at":"x","code":"ABCD","ratio":0.5,
          "children":[{"name":"甲乙"},{}],"extra":{"name":"a"},"named":{"name":"b"},
          "patch":{"b":1}})",
      R"({"id":2,"state":"active","expires_at":null,"ratio":1})",  // an integer is a number
  };
  for (const char* v : values) {
    EXPECT_EQ(joinFaults(checker.checkComponent("Item", bj::parse(v))), "") << v;
  }
}

// Each value breaks one rule of Item and is otherwise conforming. The whole joined output is
// compared, so an extra fault fails the case just as a missing or reworded one does.
TEST(SchemaChecker, RejectsEachKindOfFault) {
  SchemaChecker checker(bj::parse(kDocument));
  struct Case {
    const char* value;
    // Written without the newline that joinFaults puts after a fault; the loop below adds it.
    const char* fault;  // the one fault expected
  };
  // Paths start at $ for the checked value and grow with .member and [index], counted from zero,
  // so the second child's name is $.children[1].name. The type follows how the number is written:
  // 1.0 parses as a double and is refused for id, although its value is whole. Numbers in messages
  // use Boost's serialized form, hence 1.5E0 for 1.5. The undocumented x under named is caught by
  // Child, reached through allOf, since named itself lists no properties.
  const Case cases[] = {
      {R"({"state":"active","expires_at":null})", "$: missing required member id"},
      {R"({"id":1,"state":"active","expires_at":null,"added":0})", "$: undocumented member added"},
      {R"({"id":"1","state":"active","expires_at":null})",
       "$.id: string where integer is required"},
      {R"({"id":1.0,"state":"active","expires_at":null})",
       "$.id: number where integer is required"},
      {R"({"id":1,"state":"deleting","expires_at":null})",
       R"($.state: "deleting" is not one of ["active","pending"])"},
      {R"({"id":1,"state":null,"expires_at":null})", "$.state: null where string is required"},
      {R"({"id":0,"state":"active","expires_at":null})", "$.id: 0 is below 1"},
      {R"({"id":1,"state":"active","expires_at":null,"ratio":1.5})", "$.ratio: 1.5E0 is above 1"},
      {R"({"id":1,"state":"active","expires_at":null,"code":""})",
       "$.code: shorter than 1 characters"},
      {R"({"id":1,"state":"active","expires_at":null,"code":"ABCDE"})",
       "$.code: longer than 4 characters"},
      {R"({"id":1,"state":"active","expires_at":null,"code":"AbC"})",
       R"($.code: "AbC" does not match ^[A-Z]*$)"},
      // Through $ref into list items, and lengths in characters, not bytes.
      {R"({"id":1,"state":"active","expires_at":null,"children":[{},{"name":"甲乙丙"}]})",
       "$.children[1].name: longer than 2 characters"},
      {R"({"id":1,"state":"active","expires_at":null,"children":[{"age":3}]})",
       "$.children[0]: undocumented member age"},
      {R"({"id":1,"state":"active","expires_at":null,"children":[{},{},{}]})",
       "$.children: more than 2 items"},
      {R"({"id":1,"state":"active","expires_at":null,"extra":{}})",
       "$.extra: missing required member name"},
      // A member required beside allOf, and the member count of an object.
      {R"({"id":1,"state":"active","expires_at":null,"named":{}})",
       "$.named: missing required member name"},
      {R"({"id":1,"state":"active","expires_at":null,"named":{"name":"a","x":1}})",
       "$.named: undocumented member x"},
      {R"({"id":1,"state":"active","expires_at":null,"patch":{}})",
       "$.patch: fewer than 1 members"},
      {R"({"id":1,"state":"active","expires_at":null,"patch":{"a":1,"b":2}})",
       "$.patch: more than 1 members"},
  };
  for (const auto& c : cases) {
    // The fault is turned into a std::string first, because two C strings cannot be joined with +.
    EXPECT_EQ(joinFaults(checker.checkComponent("Item", bj::parse(c.value))),
              std::string(c.fault) + "\n")
        << c.value;
  }
}

// A reference that leads nowhere must show up as a fault in the result. If it were skipped, any
// value under it would pass unchecked.
TEST(SchemaChecker, ReportsBrokenReferences) {
  // Building the checker from this document raises nothing; the dangling reference is reported
  // once a value reaches it.
  SchemaChecker checker(bj::parse(R"({"components":{"schemas":{
      "A":{"type":"array","items":{"$ref":"#/components/schemas/Missing"}}}}})"));
  // The list itself conforms, so the fault is placed at the element whose schema could not be
  // found, $[0].
  EXPECT_EQ(joinFaults(checker.checkComponent("A", bj::parse("[1]"))),
            "$[0]: unresolvable $ref \"#/components/schemas/Missing\"\n");
  // An unknown component name is reported at the root, with the full reference path made from the
  // name, so a misspelt name cannot pass as a clean check.
  EXPECT_EQ(joinFaults(checker.checkComponent("Nope", bj::parse("1"))),
            "$: no schema #/components/schemas/Nope\n");
}
