// The Document record: how every endpoint shows an uploaded file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "base/json_record.h"

namespace vantrel::app {

// Gives the JSON shape of one stored file, together with the state names its row can hold. The
// library search and the duplicate check build these records and list them in their answers. The
// SQL in the document sources spells the same states as literals, so a constant changed here has
// to be changed there too.
inline constexpr std::string_view kDocTemporary = "temporary";
inline constexpr std::string_view kDocActive = "active";
inline constexpr std::string_view kDocPending = "pending";
inline constexpr std::string_view kDocDeleting = "deleting";

struct Document {
  bool retained = false;
  std::string state;
  std::optional<std::string> expires_at;  // null when the file does not expire
  int64_t reference_count = 0;            // requirements that link the file
  int64_t id = 0;
  std::string original_name;
  int64_t size = 0;
  std::string media_type;
  std::string created_at;

  // Pairs members with their JSON keys; a member added above stays out of the answers until it is
  // listed here.
  static constexpr auto jsonFields() {
    return std::tuple{json::field("retained", &Document::retained),
                      json::field("state", &Document::state),
                      json::field("expires_at", &Document::expires_at),
                      json::field("reference_count", &Document::reference_count),
                      json::field("id", &Document::id),
                      json::field("original_name", &Document::original_name),
                      json::field("size", &Document::size),
                      json::field("media_type", &Document::media_type),
                      json::field("created_at", &Document::created_at)};
  }
};

}  // namespace vantrel::app
