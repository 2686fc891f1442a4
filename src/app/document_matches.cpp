// Duplicate uploads: the editor hashes a file before sending it and asks whether the library
// already holds it. Nothing is stored for this: files with the same name and size are few, so
// their contents are hashed when asked.
#include "app/document_matches.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/document.h"
#include "app/document_storage.h"
#include "app/requirement_load.h"
#include "base/digest.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

constexpr std::string_view kMsgBadMatch = "查重参数不正确：需要文件名、大小和 SHA-256 摘要";

constexpr size_t kDigestLength = 64;
// Candidates hashed at most; more files of one name and size than this are not looked at.
constexpr int64_t kMaxCandidates = 20;

// Live files of this name and size; the storage key follows the Document columns.
constexpr std::string_view kCandidates =
    "SELECT d.id,d.original_name,d.size,d.media_type,d.created_at,d.retained,d.state,"
    "d.expires_at,(SELECT COUNT(*) FROM requirement_documents rd WHERE rd.document_id=d.id),"
    "d.storage_key FROM documents d WHERE d.original_name=?1 AND d.size=?2 AND "
    "d.state<>'deleting' AND (d.expires_at IS NULL OR d.expires_at>=?3) "
    "ORDER BY d.state='active' DESC,d.id DESC LIMIT ?4";

struct Matches {
  std::vector<Document> items;
  static constexpr auto jsonFields() { return std::tuple{json::field("items", &Matches::items)}; }
};

struct Candidate {
  Document document;
  std::string storage_key;
};

bool isLowerHexDigest(std::string_view s) {
  if (s.size() != kDigestLength) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Status documentMatchesHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  const std::string name = r.query("name").value_or("");
  const auto size = parseInt64(r.query("size").value_or(""));
  const std::string digest = r.query("sha256").value_or("");
  if (name.empty() || !size || *size < 0 || !isLowerHexDigest(digest)) {
    return validationError(std::string(kMsgBadMatch));
  }

  std::vector<Candidate> candidates;
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
    TRY_ASSIGN(auto st, conn->prepare(kCandidates));
    st.bindAll(name, *size, timeutil::timestamp(), kMaxCandidates);
    for (;;) {
      TRY_ASSIGN(const bool row, st.step());
      if (!row) break;
      candidates.push_back({documentFromRow(st), st.text(9)});
    }
    TRY(tx.commit());
  }

  // Hashed without the connection: reading files takes longer than any statement.
  Matches out;
  for (Candidate& c : candidates) {
    const std::string path = storedFilePath(app.config().DataDir, c.storage_key);
    auto hashed = crypto::fileSha256Hex(path, c.document.size + 1);
    // A file removed since the query (deleted, cleaned up) is simply no match.
    if (hashed && *hashed == digest) out.items.push_back(std::move(c.document));
  }
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
