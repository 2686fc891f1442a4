// The document library: the paged search of files in its two views, rename and permanent
// retention, deletion, and the requirements that link a file. Changes hold fileMu; the two
// lists read without a lock inside read-only transactions.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/document.h"
#include "app/document_library.h"
#include "app/document_storage.h"
#include "app/page.h"
#include "app/requirement.h"
#include "app/requirement_load.h"
#include "base/fs.h"
#include "base/json_record.h"
#include "base/text.h"
#include "base/time.h"

namespace vantrel::app {

namespace {

// Answers the library's search, rename, retain, delete and linking-requirement requests, and holds
// the test of whether a file is live. The two lists take their total and their rows in one read
// transaction, so the numbers agree with each other. The two changes take fileMu first and the
// database connection second, then check the row and write inside one write transaction. Deletion
// goes further: it commits the 'deleting' mark before it touches the disk, which lets the clean-up
// pass finish whatever fails afterwards.
constexpr std::string_view kMsgBadPage = "分页参数不正确";
constexpr std::string_view kMsgBadView = "view 参数不正确";
constexpr std::string_view kMsgBadRetained = "retained 参数不正确";
constexpr std::string_view kMsgPatchEmpty = "请提供文件名或保留设置";
constexpr std::string_view kMsgNoUnretain = "不支持取消长期保留";
constexpr std::string_view kMsgNotLive = "文件已过期或正在删除";
constexpr std::string_view kMsgBadRename = "文件名不能包含路径，且必须保持扩展名不变";
constexpr std::string_view kMsgStillLinked = "文件仍被需求引用，请先解除关联";
constexpr std::string_view kMsgDeleted = "文件已删除";
constexpr std::string_view kMsgDeletePending = "文件已移出列表，后台将重试清理";
constexpr std::string_view kFileNameLabel = "文件名";
constexpr size_t kFileNameLimit = 200;
constexpr std::string_view kManagementView = "management";

constexpr int64_t kPageSize = 20;
// Also bounds the offset computed from the page: (1000000 - 1) * 20 is 19,999,980, far from
// overflowing.
constexpr int64_t kMaxPage = 1000000;

// The condition shared by count and page: ?1 selects the management view (every live file,
// ?2 being the current instant) over the library view ('active' only); ?3 is the retained
// filter or null; ?4 the escaped LIKE pattern of the name.
#define VANTREL_DOCUMENT_MATCH                                                                \
  " FROM documents d WHERE (CASE WHEN ?1 THEN d.state<>'deleting' AND (d.expires_at IS NULL " \
  "OR d.expires_at>=?2) ELSE d.state='active' END) AND (?3 IS NULL OR d.retained=?3) "        \
  "AND d.original_name LIKE ?4 ESCAPE '\\'"

constexpr std::string_view kCountDocuments = "SELECT COUNT(*)" VANTREL_DOCUMENT_MATCH;
// documentFromRow takes the row by column position, and the duplicate check selects the same
// leading columns in the same order, so the two lists have to change together. The descending id
// keeps pages in a fixed order.
constexpr std::string_view kPageDocuments =
    "SELECT d.id,d.original_name,d.size,d.media_type,d.created_at,d.retained,d.state,"
    "d.expires_at,(SELECT COUNT(*) FROM requirement_documents rd WHERE "
    "rd.document_id=d.id)" VANTREL_DOCUMENT_MATCH " ORDER BY d.id DESC LIMIT ?5 OFFSET ?6";
#undef VANTREL_DOCUMENT_MATCH

constexpr std::string_view kReadForPatch =
    "SELECT original_name,state,expires_at FROM documents WHERE id=?";
constexpr std::string_view kWriteName = "UPDATE documents SET original_name=? WHERE id=?";
// Clears the expiry and makes the row active in the same statement, which also brings a temporary
// or pending file into the library view. With retained=1 the clean-up's expiry no longer selects
// it.
constexpr std::string_view kRetain =
    "UPDATE documents SET retained=1,state='active',expires_at=NULL WHERE id=?";
// Fetches the link count along with the key, so the refusal of linked files needs no second query.
constexpr std::string_view kReadForDelete =
    "SELECT storage_key,(SELECT COUNT(*) FROM requirement_documents rd WHERE "
    "rd.document_id=documents.id) FROM documents WHERE id=?";
constexpr std::string_view kMarkDeleting = "UPDATE documents SET state='deleting' WHERE id=?";
// The state condition means that only a row already marked for deletion can be removed.
constexpr std::string_view kDeleteRow = "DELETE FROM documents WHERE id=? AND state='deleting'";
constexpr std::string_view kCountLinks =
    "SELECT COUNT(*) FROM requirement_documents WHERE document_id=?";
constexpr std::string_view kPageLinks =
    "SELECT r.id,r.requirement_code,r.name FROM requirement_documents rd JOIN requirements r "
    "ON r.id=rd.requirement_id WHERE rd.document_id=? ORDER BY r.id DESC LIMIT ? OFFSET ?";

struct Reference {
  int64_t id = 0;
  std::string requirement_code;
  std::string name;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("id", &Reference::id),
                      json::field("requirement_code", &Reference::requirement_code),
                      json::field("name", &Reference::name)};
  }
};

// Optional members keep an absent key apart from a given value: no retained key leaves the setting
// alone, while false is refused.
struct DocumentPatch {
  std::optional<std::string> original_name;
  std::optional<bool> retained;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("original_name", &DocumentPatch::original_name),
                      json::field("retained", &DocumentPatch::retained)};
  }
};

struct OkBody {
  bool ok = true;
  static constexpr auto jsonFields() { return std::tuple{json::field("ok", &OkBody::ok)}; }
};

// Keys in ascending order, as for every ad-hoc answer.
struct DeleteBody {
  bool cleanup_pending = false;
  std::string message;
  bool ok = true;
  static constexpr auto jsonFields() {
    return std::tuple{json::field("cleanup_pending", &DeleteBody::cleanup_pending),
                      json::field("message", &DeleteBody::message),
                      json::field("ok", &DeleteBody::ok)};
  }
};

// `page`: absent or empty is 1; otherwise a decimal integer from 1 to 1,000,000.
Result<int64_t> documentPage(const http::Request& r) {
  const auto value = r.query("page");
  if (!value || value->empty()) return int64_t{1};
  const auto n = parseInt64(*value);
  if (!n || *n < 1 || *n > kMaxPage) return validationError(std::string(kMsgBadPage));
  return *n;
}

// A LIKE pattern that finds `q` anywhere, with its own wildcards taken literally.
std::string containsPattern(std::string_view q) {
  // A query of 5%_a becomes %5\%\_a%. The backslash is escaped too, being the ESCAPE character of
  // the SQL, and an empty query becomes %%, which matches every name.
  std::string p = "%";
  for (char c : q) {
    if (c == '%' || c == '_' || c == '\\') p.push_back('\\');
    p.push_back(c);
  }
  p.push_back('%');
  return p;
}

// From the last "." to the end; "" without a dot. Compared ignoring case by the caller.
std::string_view rawExtension(std::string_view name) {
  // The dot is part of the result: a.tar.gz gives ".gz", and "a." gives "." rather than the empty
  // string.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

// Removes a stored file; an absent file counts as removed.
bool removeStoredFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

// A file is still live at the very instant it expires. The search SQL keeps rows with >= and the
// clean-up expires them with <, so the three agree at the boundary; change them together.
bool isLive(std::string_view state, const std::optional<std::string>& expiresAt,
            std::string_view now) {
  return state != kDocDeleting && (!expiresAt || *expiresAt >= now);
}

Status documentsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  const std::string q(text::trimSpace(r.query("q").value_or("")));
  TRY_ASSIGN(const int64_t page, documentPage(r));
  const std::string view = r.query("view").value_or("");
  if (!view.empty() && view != kManagementView) return validationError(std::string(kMsgBadView));
  const std::string retainedText = r.query("retained").value_or("");
  // Left empty, this binds as null and switches the retained filter off in the SQL; false binds 0
  // and selects the files not retained.
  std::optional<int64_t> retained;
  if (retainedText == "true") {
    retained = 1;
  } else if (retainedText == "false") {
    retained = 0;
  } else if (!retainedText.empty()) {
    return validationError(std::string(kMsgBadRetained));
  }

  const bool management = view == kManagementView;
  // Taken once for both statements, so that a file expiring between them cannot be counted and
  // then left off the page.
  const std::string now = timeutil::timestamp();
  const std::string pattern = containsPattern(q);
  Page<Document> out;
  out.page = page;
  auto conn = app.db().acquire();
  // The count and the page read the same snapshot, even if another connection writes in between.
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  TRY_ASSIGN(out.total, conn->queryInt64(kCountDocuments, management, now, retained, pattern));
  {
    TRY_ASSIGN(auto st, conn->prepare(kPageDocuments));
    // Page 3 skips (3 - 1) * 20 = 40 rows. A page past the end gives no items but still the true
    // total.
    st.bindAll(management, now, retained, pattern, kPageSize, (page - 1) * kPageSize);
    for (;;) {
      TRY_ASSIGN(const bool row, st.step());
      if (!row) break;
      out.items.push_back(documentFromRow(st));
    }
  }
  TRY(tx.commit());
  jsonResponse(w, 200, out);
  return {};
}

Status patchDocumentHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(const int64_t id, pathID(r));
  DocumentPatch patch;
  TRY(decode(w, r, patch));
  if (!patch.original_name && !patch.retained) return validationError(std::string(kMsgPatchEmpty));
  // Retention goes one way: true is the only value accepted, so the write below need not look at
  // it again.
  if (patch.retained && !*patch.retained) return validationError(std::string(kMsgNoUnretain));

  // The clean-up also takes this mutex before a connection. In the reverse order, a request
  // holding the connection could wait for a pass that is itself waiting for that connection.
  std::lock_guard lock(app.fileMu());
  auto conn = app.db().acquire();
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn, true));
  std::string name;
  {
    // The block ends the life of this statement, stepped only once, before the updates and the
    // commit run.
    TRY_ASSIGN(auto st, conn->prepare(kReadForPatch));
    st.bind(1, id);
    TRY_ASSIGN(const bool row, st.step());
    // An unknown id and a file no longer live get different errors: no row here, a conflict below.
    if (!row) return Error::noRows();
    name = st.text(0);
    if (!isLive(st.text(1), st.optionalText(2), timeutil::timestamp())) {
      return conflictError(std::string(kMsgNotLive));
    }
  }
  if (patch.original_name) {
    const std::string next(text::trimSpace(*patch.original_name));
    TRY(validateText(next, kFileNameLimit, kFileNameLabel));
    // Letter case is ignored, so plan.pdf may become Report.PDF but not plan.txt; a name without a
    // dot may only become another without one. Since previews are chosen by the name's extension,
    // a rename cannot change how a file is previewed.
    if (next.find_first_of("/\\") != std::string::npos ||
        !text::equalFold(rawExtension(next), rawExtension(name))) {
      return validationError(std::string(kMsgBadRename));
    }
    name = next;
  }
  // When only retention was asked for, this writes back the name just read and changes nothing.
  TRY(conn->exec(kWriteName, name, id));
  // In the same transaction as the name, so a failure here undoes the rename as well.
  if (patch.retained) TRY(conn->exec(kRetain, id));
  TRY(tx.commit());
  jsonResponse(w, 200, OkBody{});
  return {};
}

Status deleteDocumentHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(const int64_t id, pathID(r));
  std::lock_guard lock(app.fileMu());
  auto conn = app.db().acquire();
  std::string key;
  {
    // The mark has to be committed before the file is removed. If the process stops after that,
    // the row still says 'deleting' and a later clean-up pass finds it; with the unlink first, a
    // failed commit would leave a normal-looking row with no file.
    TRY_ASSIGN(auto tx, db::Transaction::begin(*conn, true));
    {
      TRY_ASSIGN(auto st, conn->prepare(kReadForDelete));
      st.bind(1, id);
      TRY_ASSIGN(const bool row, st.step());
      if (!row) return Error::noRows();
      key = st.text(0);
      // Read inside the write transaction, so no link can be added between this count and the
      // mark.
      if (st.int64(1) > 0) return conflictError(std::string(kMsgStillLinked));
    }
    TRY(conn->exec(kMarkDeleting, id));
    TRY(tx.commit());
  }
  // The row is hidden everywhere from here on; a removal left unfinished is retried by the
  // clean-up pass, so neither failure below is the request's failure.
  DeleteBody out;
  bool done = removeStoredFile(storedFilePath(app.config().DataDir, key));
  // Skipped when the unlink failed, because the row holds the key the clean-up needs to try again.
  // If only this statement fails, the next pass finds the file absent, accepts that and deletes
  // the row.
  if (done) done = conn->exec(kDeleteRow, id).ok();
  out.cleanup_pending = !done;
  out.message = done ? kMsgDeleted : kMsgDeletePending;
  // 202 tells the caller that the file has left the library but its removal is still to be
  // finished.
  jsonResponse(w, done ? 200 : 202, out);
  return {};
}

Status documentRequirementsHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  TRY_ASSIGN(const int64_t id, pathID(r));
  TRY_ASSIGN(const int64_t page, documentPage(r));
  Page<Reference> out;
  out.page = page;
  auto conn = app.db().acquire();
  TRY_ASSIGN(auto tx, db::Transaction::begin(*conn));
  {
    // Liveness is read in the same transaction as the links, so the answer cannot mix a live file
    // with links read after its deletion.
    TRY_ASSIGN(auto st, conn->prepare("SELECT state,expires_at FROM documents WHERE id=?"));
    st.bind(1, id);
    TRY_ASSIGN(const bool row, st.step());
    if (!row || !isLive(st.text(0), st.optionalText(1), timeutil::timestamp())) {
      return notFoundError();
    }
  }
  // A live file without links gives a total of 0 and an empty page, not an error.
  TRY_ASSIGN(out.total, conn->queryInt64(kCountLinks, id));
  {
    TRY_ASSIGN(auto st, conn->prepare(kPageLinks));
    st.bindAll(id, kPageSize, (page - 1) * kPageSize);
    for (;;) {
      TRY_ASSIGN(const bool row, st.step());
      if (!row) break;
      out.items.push_back(Reference{st.int64(0), st.text(1), st.text(2)});
    }
  }
  TRY(tx.commit());
  jsonResponse(w, 200, out);
  return {};
}

}  // namespace vantrel::app
