// The records of the update subsystem, shared by the service and the client: a published
// release, one upgrade operation (the journal's content) and the manager's status view. JSON
// members are written in the order declared here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json_record.h"
#include "update/instant.h"

namespace vantrel::update {

// Phases of an operation; "succeeded" and "failed" are final.
inline constexpr std::string_view kPhaseDownloading = "downloading";
inline constexpr std::string_view kPhaseVerifying = "verifying";
inline constexpr std::string_view kPhaseInstalling = "installing";
inline constexpr std::string_view kPhaseSucceeded = "succeeded";
inline constexpr std::string_view kPhaseFailed = "failed";

inline bool isFinalPhase(std::string_view phase) {
  return phase == kPhaseSucceeded || phase == kPhaseFailed;
}

struct Release {
  std::string Version;  // a stable version, without a leading v
  std::string Commit;   // the repository commit the release was read from
  std::string Archive;  // the package file name
  std::string SHA256;   // expected digest of the package, lower-case hex

  bool operator==(const Release&) const = default;

  static constexpr auto jsonFields() {
    return std::tuple{
        json::field("version", &Release::Version), json::field("commit", &Release::Commit),
        json::field("archive", &Release::Archive), json::field("sha256", &Release::SHA256)};
  }
};

struct Operation {
  std::string ID;
  std::string TargetVersion;
  std::string PreviousVersion;
  std::string Phase;
  Instant StartedAt;
  Instant UpdatedAt;  // set on every journal write
  std::string Error;  // failure text of a failed operation
  update::Release Release;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &Operation::ID),
                      json::field("target_version", &Operation::TargetVersion),
                      json::field("previous_version", &Operation::PreviousVersion),
                      json::field("phase", &Operation::Phase),
                      json::field("started_at", &Operation::StartedAt),
                      json::field("updated_at", &Operation::UpdatedAt),
                      json::field("error", &Operation::Error, json::omitEmpty),
                      json::field("release", &Operation::Release)};
  }
};

struct View {
  std::string CurrentVersion;
  std::string Platform;  // "linux/amd64"
  std::optional<Instant> CheckedAt;
  std::optional<update::Release> Latest;
  bool Available = false;
  bool CanUpgrade = false;
  std::string UnsupportedReason;
  std::string CheckError;
  std::optional<update::Operation> Operation;

  static constexpr auto jsonFields() {
    return std::tuple{json::field("current_version", &View::CurrentVersion),
                      json::field("platform", &View::Platform),
                      json::field("checked_at", &View::CheckedAt, json::omitEmpty),
                      json::field("latest", &View::Latest, json::omitEmpty),
                      json::field("available", &View::Available),
                      json::field("can_upgrade", &View::CanUpgrade),
                      json::field("unsupported_reason", &View::UnsupportedReason, json::omitEmpty),
                      json::field("check_error", &View::CheckError, json::omitEmpty),
                      json::field("operation", &View::Operation, json::omitEmpty)};
  }
};

}  // namespace vantrel::update
