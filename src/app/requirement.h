// The Requirement record every client reads, shared by the read endpoints, the list and the
// workbook export. Its loader is in requirement_load.h.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/dictionaries.h"
#include "app/document.h"
#include "app/requirement_input.h"
#include "base/json_record.h"
#include "base/result.h"
#include "db/sqlite.h"

namespace vantrel::app {

// Carries one requirement as plain values, with the domain and type names beside their ids so that
// a reader needs no second lookup. The member function at the end pairs each JSON key with its
// member, which lets generic record code handle the struct without knowing it. In an export,
// records of this type are loaded one by one, collected in a vector and handed to the workbook
// builder.
struct Requirement {
  std::string platform_scope;
  std::string model_scope;
  // The integer members start at 0, so a default-built record has no indeterminate values.
  int64_t id = 0;
  std::string requirement_code;
  int64_t domain_id = 0;
  std::string domain_name;
  std::string name;
  std::string status;
  int64_t type_id = 0;
  std::string type_name;
  std::string registered_on;
  int64_t version = 0;
  std::string created_at;
  std::string updated_at;
  // The export adds up the HTML and plain text sizes of these against its 64 MiB limit.
  std::vector<Section> sections;  // summary, default, then special sections by sort order
  std::vector<Dict> platforms;    // by sort order, then id
  std::vector<Dict> models;
  std::vector<std::string> tags;    // by tag id
  std::vector<Document> documents;  // in link order

  static constexpr auto jsonFields() {
    // Keep this in step with the members above: a renamed member fails to compile here, but a new
    // one left out compiles and is simply absent from the tuple.
    return std::tuple{json::field("platform_scope", &Requirement::platform_scope),
                      json::field("model_scope", &Requirement::model_scope),
                      json::field("id", &Requirement::id),
                      json::field("requirement_code", &Requirement::requirement_code),
                      json::field("domain_id", &Requirement::domain_id),
                      json::field("domain_name", &Requirement::domain_name),
                      json::field("name", &Requirement::name),
                      json::field("status", &Requirement::status),
                      json::field("type_id", &Requirement::type_id),
                      json::field("type_name", &Requirement::type_name),
                      json::field("registered_on", &Requirement::registered_on),
                      json::field("version", &Requirement::version),
                      json::field("created_at", &Requirement::created_at),
                      json::field("updated_at", &Requirement::updated_at),
                      json::field("sections", &Requirement::sections),
                      json::field("platforms", &Requirement::platforms),
                      json::field("models", &Requirement::models),
                      json::field("tags", &Requirement::tags),
                      json::field("documents", &Requirement::documents)};
  }
};

}  // namespace vantrel::app
