#include "update/release_client.h"

#include <tuple>
#include <vector>

#include "base/json_record.h"
#include "base/json_text.h"
#include "update/identity.h"
#include "update/package_checksum.h"
#include "update/release_paths.h"
#include "update/stable_version.h"

namespace vantrel::update {

namespace {

constexpr std::string_view kRepoApi = "/api/v1/repos/released/kestrum_release";

// The parts of the server's answers that are read; other members are ignored.
struct BranchCommit {
  std::string id;
  static constexpr auto jsonFields() { return std::tuple{json::field("id", &BranchCommit::id)}; }
};
struct Branch {
  BranchCommit commit;
  static constexpr auto jsonFields() { return std::tuple{json::field("commit", &Branch::commit)}; }
};
// An entry of the release list: a release directory is named v and its version.
struct ReleaseEntry {
  std::string name;
  std::string type;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &ReleaseEntry::name),
                      json::field("type", &ReleaseEntry::type)};
  }
};
// An entry of one release directory.
struct Entry {
  std::string name;
  std::string type;
  int64_t size = 0;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("name", &Entry::name), json::field("type", &Entry::type),
                      json::field("size", &Entry::size)};
  }
};

class StringSink : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

Error decodeFailure(std::string_view reason) {
  return Error::failure("decode release metadata: " + std::string(reason));
}

// The highest version first; versions that differ only in build identifiers by greater text.
bool higher(const std::string& a, const std::string& b) {
  auto c = CompareStable(a, b);
  int order = c ? *c : 0;
  return order != 0 ? order > 0 : a > b;
}

}  // namespace

RepositoryClient::RepositoryClient(std::string origin, TlsTrust trust)
    : Origin(std::move(origin)), trust_(std::move(trust)) {}

Status RepositoryClient::get(const Stop& stop, std::string_view path, int64_t limit,
                             ByteSink& sink) const {
  return fetchRelease(trust_, stop, Origin + std::string(path), limit, sink);
}

template <class T>
Status RepositoryClient::json(const Stop& stop, std::string_view path, T& target) const {
  StringSink body;
  TRY(get(stop, path, kMaxMetadataBytes, body));
  auto parsed = json::parseJsonText(body.data);
  if (!parsed.fault.empty()) return decodeFailure(parsed.fault);
  if (parsed.trailing) return decodeFailure("invalid character after top-level value");
  json::ReadFault fault;
  if (!json::readIgnoringUnknown(parsed.value, target, &fault)) return decodeFailure(fault.text());
  return {};
}

Result<Release> RepositoryClient::Latest(const Stop& stop, std::string_view os,
                                         std::string_view arch) {
  Branch branch;
  TRY(json(stop, std::string(kRepoApi) + "/branches/main", branch));
  const std::string commit = branch.commit.id;
  if (!isCommitID(commit)) return Error::failure("invalid release commit");

  std::vector<ReleaseEntry> releases;
  TRY(json(stop, std::string(kRepoApi) + "/contents/service?ref=" + commit, releases));
  std::string version;
  for (const auto& e : releases) {
    if (e.type != "dir" || e.name.size() < 2 || e.name[0] != 'v') continue;
    std::string candidate = e.name.substr(1);
    if (!isStableVersion(candidate)) continue;
    if (version.empty() || higher(candidate, version)) version = std::move(candidate);
  }
  if (version.empty()) return Error::failure("no stable service release published");

  TRY_ASSIGN(std::string package, packageName(version, os, arch));

  std::vector<Entry> files;
  TRY(json(
      stop,
      std::string(kRepoApi) + "/contents/service/" + pathEscape("v" + version) + "?ref=" + commit,
      files));
  bool available = false;
  for (const auto& e : files) {
    available = available || (e.name == package && e.type == "file" && e.size >= 1 &&
                              e.size <= kMaxPackageBytes);
  }
  if (!available) {
    return Error::failure("release package unavailable for " + std::string(os) + "/" +
                          std::string(arch));
  }

  StringSink sums;
  TRY(get(stop, rawPath(commit, version, "SHA256SUMS"), kMaxChecksumListBytes, sums));
  TRY_ASSIGN(std::string sha256, packageChecksum(sums.data, package));
  return Release{version, commit, package, sha256};
}

Status RepositoryClient::Download(const Stop& stop, const Release& release, ByteSink& sink) {
  if (!isCommitID(release.Commit) || !isStableVersion(release.Version) ||
      release.Archive.find_first_of("/\\") != std::string::npos) {
    return Error::failure("invalid pinned release");
  }
  return get(stop, rawPath(release.Commit, release.Version, release.Archive), kMaxPackageBytes,
             sink);
}

}  // namespace vantrel::update
