// POST /api/v1/documents: the one file of a multipart body is streamed into a receiving file
// under tmp/, checked against its extension once it is complete, moved under uploads/ with a
// random storage key and recorded as a documents row. A request ends with both the file and the
// row, or with neither.
#include "app/document_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/api.h"
#include "app/api_frame.h"
#include "app/app.h"
#include "app/document.h"
#include "app/document_storage.h"
#include "app/document_validation.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/time.h"
#include "http/multipart.h"

namespace vantrel::app {

namespace {

constexpr std::string_view kMsgBadRetain = "retain 参数不正确";
constexpr std::string_view kFileNameLabel = "文件名";
constexpr size_t kFileNameLimit = 200;

// What the whole body may hold beyond the file: part headers, delimiters, a preamble.
constexpr uint64_t kFramingAllowance = 1 << 20;
// Body bytes asked of the connection per read (large reads mean fewer wake-ups); file bytes
// written per system call.
constexpr size_t kReadChunk = 1024 * 1024;
constexpr size_t kWriteChunk = 256 * 1024;
// Written bytes handed to the disk early, so that the final fsync finds little left to do.
constexpr uint64_t kWritebackStep = 4 << 20;
// Random bytes in a receiving file's name, and how many names to try before giving up.
constexpr size_t kReceivingSuffixBytes = 8;
constexpr int kCreateAttempts = 16;

constexpr std::string_view kInsertDocument =
    "INSERT INTO documents(original_name, storage_key, size, media_type, state, expires_at, "
    "created_at, retained) VALUES(?, ?, ?, ?, ?, ?, ?, ?) RETURNING id";

// The query parameter `retain`: absent or empty means false; otherwise exactly "true" or
// "false" (the first occurrence counts).
Result<bool> retainParam(const http::Request& r) {
  const auto value = r.query("retain");
  if (!value || value->empty() || *value == "false") return false;
  if (*value == "true") return true;
  return validationError(std::string(kMsgBadRetain));
}

// Removes a file when it goes out of scope, unless disarmed: the stored file between its
// rename into uploads/ and the commit of its row.
class RemoveGuard {
 public:
  explicit RemoveGuard(std::string path) : path_(std::move(path)) {}
  RemoveGuard(RemoveGuard&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RemoveGuard& operator=(RemoveGuard&&) = delete;
  ~RemoveGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void disarm() { path_.clear(); }

 private:
  std::string path_;
};

// The file one upload is received into: created exclusively under tmp/ with mode 0600, written
// through a fixed-size buffer, and closed and removed when it goes out of scope unless it was
// moved into place first.
class ReceivingFile {
 public:
  ReceivingFile() = default;
  ReceivingFile(const ReceivingFile&) = delete;
  ReceivingFile& operator=(const ReceivingFile&) = delete;
  ~ReceivingFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // REQUIRES: not created yet.
  Status create(const std::string& dir) {
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      TRY_ASSIGN(const std::string suffix, crypto::randomHex(kReceivingSuffixBytes));
      std::string path = dir + "/" + std::string(kReceivingPrefix) + suffix;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = fs::Fd(fd);
        path_ = std::move(path);
        buffer_ = std::make_unique_for_overwrite<char[]>(kWriteChunk);
        return {};
      }
      if (errno != EEXIST) return fs::errnoError("create", path);
    }
    return Error::failure("create receiving file in " + dir + ": every name tried is taken");
  }

  // REQUIRES: created, not finished.
  Status write(std::string_view data) {
    // A large piece goes to the file as it is, without a copy through the buffer.
    if (buffered_ == 0 && data.size() >= kWriteChunk / 2) return writeOut(data);
    while (!data.empty()) {
      const size_t n = std::min(data.size(), kWriteChunk - buffered_);
      std::memcpy(buffer_.get() + buffered_, data.data(), n);
      buffered_ += n;
      data.remove_prefix(n);
      if (buffered_ == kWriteChunk) TRY(flush());
    }
    return {};
  }

  // Writes what is buffered, flushes the file to stable storage and closes it.
  Status finish() {
    TRY(flush());
    if (::fsync(fd_.get()) != 0) return fs::errnoError("fsync", path_);
    if (::close(fd_.release()) != 0) return fs::errnoError("close", path_);
    return {};
  }

  // Renames the finished file to `target`; from then on the guard returned removes it.
  Result<RemoveGuard> moveTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fs::errnoError("rename", path_);
    path_.clear();
    return RemoveGuard(target);
  }

  const std::string& path() const { return path_; }

 private:
  Status flush() {
    if (buffered_ == 0) return {};
    const size_t n = std::exchange(buffered_, 0);
    return writeOut(std::string_view(buffer_.get(), n));
  }

  Status writeOut(std::string_view data) {
    if (auto st = fs::writeAll(fd_.get(), data); !st) return st.error().wrap(path_);
    written_ += data.size();
    if (written_ - writebackFrom_ >= kWritebackStep) {
      // Only starts the write-out; the disk then works while the rest still arrives. A failure
      // here is reported again by the fsync that follows.
      (void)::sync_file_range(fd_.get(), static_cast<off_t>(writebackFrom_),
                              static_cast<off_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
      writebackFrom_ = written_;
    }
    return {};
  }

  fs::Fd fd_;
  std::string path_;
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;
  uint64_t written_ = 0;
  uint64_t writebackFrom_ = 0;
};

// Follows the multipart events of an upload body: the upload rules decide at each step, and
// the file part's content goes straight into the receiving file.
class UploadReceiver : public http::MultipartHandler {
 public:
  UploadReceiver(std::string receivingDir, int64_t maxFileBytes)
      : receivingDir_(std::move(receivingDir)), rules_(maxFileBytes) {}

  Status onPartBegin(const http::PartHeaders& part) override {
    TRY_ASSIGN(name_, rules_.partBegin(part));
    TRY(validateText(name_, kFileNameLimit, kFileNameLabel));
    return file_.create(receivingDir_);
  }
  Status onPartData(std::string_view data) override {
    // The rules count the bytes before they are written: nothing beyond the limit is stored.
    TRY(rules_.partData(data.size()));
    return file_.write(data);
  }
  Status onPartEnd() override { return rules_.partEnd(); }
  Status onBodyEnd() override { return rules_.bodyEnd(); }

  const UploadRules& rules() const { return rules_; }
  // The stored name: the last path element of the part's file name.
  const std::string& name() const { return name_; }
  ReceivingFile& file() { return file_; }

 private:
  std::string receivingDir_;
  UploadRules rules_;
  std::string name_;
  ReceivingFile file_;
};

// Reads the body, at most `cap` bytes of it, through the multipart reader until the body's close
// delimiter; what follows that (the epilogue) is left unread. A reader fault, a failed read or
// the cap becomes the upload rules' refusal for the step reached; a refusal of the receiver
// itself is returned as it is.
Status receiveBody(http::ResponseWriter& w, http::Request& r, http::MultipartReader& reader,
                   UploadReceiver& receiver, uint64_t cap) {
  auto failure = [&](Status st) -> Status {
    if (reader.fault() != http::MultipartFault::None) return receiver.rules().readFailure();
    return st;
  };
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  uint64_t total = 0;
  while (!reader.done()) {
    // One byte past the cap is enough to tell that the body exceeds it.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kReadChunk, cap - total + 1));
    Result<size_t> n = r.body ? r.body->read(buffer.get(), want) : Result<size_t>(size_t{0});
    if (!n) return receiver.rules().readFailure();
    if (*n == 0) return failure(reader.finish());
    // The bytes within the cap count first: a file over its own limit is "too large" even
    // when the same read also crosses the body cap.
    const size_t usable = static_cast<size_t>(std::min<uint64_t>(*n, cap - total));
    total += *n;
    if (auto st = reader.feed(std::string_view(buffer.get(), usable)); !st) return failure(st);
    if (total > cap) {
      // The rest of an oversized body is never read, so the connection cannot carry another
      // request.
      w.closeAfterResponse();
      if (!reader.done()) return receiver.rules().readFailure();
    }
  }
  return {};
}

}  // namespace

Status uploadHTTP(App& app, http::ResponseWriter& w, http::Request& r) {
  // Refusals that need no body come first: the body of such a request is never read (and a
  // client waiting for 100 Continue never sends it).
  TRY_ASSIGN(const bool retain, retainParam(r));
  TRY_ASSIGN(const std::string boundary, uploadBoundary(r.headers.get("Content-Type")));

  // Receive the file part into tmp/; the receiver removes it on every exit path.
  UploadReceiver receiver(app.config().DataDir + "/" + std::string(kReceivingDir),
                          app.config().MaxFileBytes);
  http::MultipartReader reader(boundary, receiver);
  const uint64_t cap = static_cast<uint64_t>(app.config().MaxFileBytes) + kFramingAllowance;
  TRY(receiveBody(w, r, reader, receiver, cap));
  ReceivingFile& file = receiver.file();
  TRY(file.finish());

  // The content is judged only now that the whole file is on disk.
  TRY_ASSIGN(std::string mediaType, validateFile(file.path(), receiver.name()));
  TRY_ASSIGN(const std::string key, randomKey());

  // The rename and the row are one change under fileMu, so a clean-up pass never sees a stored
  // file without its row. The lock is held until the handler returns.
  std::lock_guard lock(app.fileMu());
  TRY_ASSIGN(RemoveGuard stored, file.moveTo(storedFilePath(app.config().DataDir, key)));

  const auto now = timeutil::Clock::now();
  Document doc;
  doc.retained = retain;
  doc.state = retain ? kDocActive : kDocTemporary;
  if (!retain) doc.expires_at = timeutil::formatInstant(now + kUnlinkedLifetime);
  doc.original_name = receiver.name();
  doc.size = receiver.rules().fileBytes();
  doc.media_type = std::move(mediaType);
  doc.created_at = timeutil::formatInstant(now);
  {
    auto conn = app.db().acquire();
    TRY_ASSIGN(doc.id,
               conn->queryInt64(kInsertDocument, doc.original_name, key, doc.size, doc.media_type,
                                doc.state, doc.expires_at, doc.created_at, doc.retained));
  }
  stored.disarm();  // committed: the file now belongs to its row

  jsonResponse(w, 201, doc);
  return {};
}

}  // namespace vantrel::app
